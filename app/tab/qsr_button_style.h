#pragma once

#include "tab/register_seams.h"
#include "widgets/app_modal.h"

#include <QColor>
#include <QCoroTask>
#include <QPointF>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class KitButton;
class QAbstractButton;
class QComboBox;
class QLineEdit;
class ThemedLabel;

// The colour arithmetic of the "Button Style" dialog.
namespace qsr_colour {

// A colour as hue (0..360), saturation, value and alpha (0..1 each).
struct Hsv {
    double alpha = 1;
    double hue = 0;
    double saturation = 0;
    double value = 1;
    friend bool operator==(const Hsv&, const Hsv&) = default;
};

// A stored colour text ("ff8800", "#1565C0", "80FF0000"); opaque white when it is not hex.
QColor fromHex(const QString& text);
// "#" and six capital digits; alpha is not written.
QString toHex(const QColor& colour);
Hsv toHsv(const QColor& colour);
QColor fromHsv(const Hsv& hsv);
// Black on a fill of relative luminance 0.35 or more, white below.
QColor autoFontColour(const QColor& fill);
// The preview's label size: the chosen size, else the automatic one, within 12..40.
double previewFontSize(int fontSize, double autoFontSize);
// A point on the saturation/value square (`width` × 200) or the hue strip (`width` wide).
Hsv fromSquare(const Hsv& current, QPointF point, double width, double height = 200);
Hsv fromStrip(const Hsv& current, double x, double width);

} // namespace qsr_colour

// What the dialog decides: the working values, the hex field's text, and the result map.
class QsrButtonStyleForm {
public:
    struct Options {
        QString label;
        QString initialColor;
        QString initialFontColor;
        bool initialDouble = false;
        int initialFontSize = 0;
        double autoFontSize = 12;
        bool initialBold = false;
        bool initialAskQuantity = false;
        bool hideDoubleHeight = false;
        bool showAskQuantity = false;
        bool showGroupOrder = false;
        QString initialSorting;
        bool showGridLayout = false;
        int initialColumns = 0;
        int initialRows = 0;
        int initialSortOrder = 0;
        bool showEnableDrag = false;
    };
    static Options forProduct(const register_seams::ProductStyleRequest& r);
    static Options forCategory(const register_seams::CategoryStyleRequest& r);

    explicit QsrButtonStyleForm(Options options);

    const Options& options() const { return m_options; }
    QString color;
    QString fontColor;
    bool isDouble = false;
    int fontSize = 0;
    bool isBold = false;
    bool askQuantity = false;
    QString sorting;
    int qsrColumns = 0;
    int qsrRows = 0;
    int sortOrder = 0;
    bool enableDrag = false;
    qsr_colour::Hsv hsv;
    QString hexText;
    QString sortText;

    // Typed (no revert), submitted or pasted (revert) hex text.
    void applyHexInput(const QString& text, bool revertOnInvalid);
    // The hex field shows the colour text, or the colour of `hsv` when there is none.
    void syncHex();
    void onHsvChanged(const qsr_colour::Hsv& next);
    // Steps within 0..limit.
    static int stepped(int value, int delta, int limit);
    // Typed sort text: a whole number 0..999 becomes the sort number; the text stays as typed.
    void typeSort(const QString& text);
    void stepSort(int delta);

    QColor previewFill() const;
    QColor previewText() const;
    double previewSize() const { return qsr_colour::previewFontSize(fontSize, m_options.autoFontSize); }
    QVariantMap result() const;

private:
    Options m_options;
};

// The "Button Style" dialog over the form; closes with the result map on Save, nothing else.
class QsrButtonStyleDialog : public ResponsiveDialog {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 520, kMaxWidth = 760, kMinHeight = 680, kMaxHeight = 920;

    explicit QsrButtonStyleDialog(QsrButtonStyleForm::Options options, QWidget* parent = nullptr);

    static QCoro::Task<std::optional<QVariantMap>> open(QWidget* context, QsrButtonStyleForm::Options options);

    QsrButtonStyleForm& form() { return m_form; }
    QLineEdit* hexField() const { return m_hex; }
    QLineEdit* sortField() const { return m_sort; }
    QWidget* square() const { return m_square; }
    QWidget* strip() const { return m_strip; }
    QWidget* preview() const { return m_preview; }
    KitButton* saveButton() const { return m_save; }
    QAbstractButton* pasteButton() const { return m_paste; }
    QWidget* findRow(const QString& caption) const;

    void refresh();
    void pasteHex();

    QRect placeIn(const QSize& area) override;

private:
    QsrButtonStyleForm m_form;
    QLineEdit* m_hex = nullptr;
    QLineEdit* m_sort = nullptr;
    QWidget* m_square = nullptr;
    QWidget* m_strip = nullptr;
    QWidget* m_swatch = nullptr;
    QWidget* m_preview = nullptr;
    KitButton* m_save = nullptr;
    QAbstractButton* m_paste = nullptr;
    QList<std::pair<QString, QWidget*>> m_rows;
    std::function<void()> m_render;
};
