#pragma once

#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <memory>
#include <optional>

class QPainter;
class QTimer;
class RegisterController;
struct AppTheme;
struct RegisterState;

// One quick-service button: its face drawn from a button record, its tap and long press, the
// saves of a button's and a category's look, and the two painters of the colour picker.
namespace qsr_buttons {

// Everything the face shows, worked out from the record, the theme and the settings.
struct FaceLook {
    QColor background;
    QColor label;
    int labelSize = 12;
    int weight = 400;
    int maxLines = 3;
    QString text;
    bool imageStyle = false;
    QString imageUrl;  // empty: the placeholder
    QString priceText; // image style only
    int priceSize = 11;
    QColor priceColor;
    std::optional<QColor> dot; // the food-type dot
    bool dragHandle = false;
};

// The automatic label size for the selected category's columns.
int productFontSize(const RegisterState& s, int windowWidth);
FaceLook faceLook(const QVariantMap& record, const AppTheme& theme, const RegisterState& s,
                  int windowWidth, bool showDragHandle = false);

// The face of one button (also the copy carried while dragging in the layout editor).
class QsrCardVisual : public QWidget {
    Q_OBJECT
public:
    QsrCardVisual(QVariantMap record, FaceLook look, QWidget* parent = nullptr);
    const QVariantMap& record() const { return m_record; }
    const FaceLook& look() const { return m_look; }
    // The face at `opacity` into `painter` over `rect`.
    static void paintFace(QPainter& painter, const QRectF& rect, const FaceLook& look,
                          double opacity = 1.0);

protected:
    void paintEvent(QPaintEvent* event) override;
    QVariantMap m_record;
    FaceLook m_look;
    bool m_pressed = false;
};

// A pressable button: a tap, or a long press of 500 ms.
class QsrProductCard final : public QsrCardVisual {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;
    QsrProductCard(QVariantMap record, FaceLook look, QWidget* parent = nullptr);

signals:
    void tapped(const QVariantMap& record);
    void longPressed(const QVariantMap& record);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QTimer* m_hold;
    bool m_held = false;
};

// The saturation/value square for one hue: white to the pure hue left to right, then clear to
// black top to bottom over it.
class SvSquarePainter {
public:
    explicit SvSquarePainter(double hue) : m_hue(hue) {}
    double hue() const { return m_hue; }
    void paint(QPainter& painter, const QRectF& rect) const;
    bool shouldRepaint(const SvSquarePainter& previous) const { return previous.m_hue != m_hue; }

private:
    double m_hue;
};

// The hue strip: red, yellow, green, cyan, blue, magenta and red again, corners of 4.
class HueSliderPainter {
public:
    void paint(QPainter& painter, const QRectF& rect) const;
    bool shouldRepaint(const HueSliderPainter&) const { return false; }
};

// ---- saves ----
struct ProductStyle {
    QString color;
    QString fontColor;
    bool isDouble = false;
    int fontSize = 0;
    bool bold = false;
    bool askQuantity = false;
    int sortOrder = 0;
};
QCoro::Task<void> saveQsrProductSettings(std::shared_ptr<RegisterController> c, QString productId,
                                         QString variationId, ProductStyle style);
// `values`: what the category form returned (color, font_color, font_size, is_bold,
// qsr_columns, qsr_rows, sort_order, sorting).
QCoro::Task<void> saveQsrCategorySettings(std::shared_ptr<RegisterController> c,
                                          QString categoryId, QVariantMap values);
// The long press of a button: the button-style dialog, then the save of what it returned.
QCoro::Task<void> longPressProduct(std::shared_ptr<RegisterController> c,
                                   QPointer<QWidget> context, QVariantMap record,
                                   int windowWidth);

} // namespace qsr_buttons
