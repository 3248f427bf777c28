#pragma once

#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QTimer;
class RegisterController;
struct RegisterState;

// The quick-pay area at the bottom of the compact cart: the tenders (Cash, Debit, Credit and the
// business's own), More/Less for those that do not fit, QTY in quantity-first mode, and the bottom
// row (Hold, Delivery, Split, Print). What goes where is worked out here without a display.
namespace qsr_pay {

enum class Kind { Cash, Debit, Credit, Custom, MoreLess, Qty, Hold, Delivery, Split, Print };

struct Item {
    Kind kind = Kind::Cash;
    QString label;
    bool operator==(const Item& o) const { return kind == o.kind && label == o.label; }
};

struct Plan {
    bool busy = false;             // only a progress mark
    QList<QList<Item>> overflowRows; // on show only while open
    QList<Item> mainRow;
    QList<Item> bottomRow;
    bool hasOverflow = false;
    bool operator==(const Plan& o) const
    {
        return busy == o.busy && overflowRows == o.overflowRows && mainRow == o.mainRow &&
               bottomRow == o.bottomRow && hasOverflow == o.hasOverflow;
    }
};

QList<Item> tenders(const RegisterState& s);
Plan plan(const RegisterState& s);
QColor colourOf(const RegisterState& s, const Item& item);
// The labels of a row, for tests and logs.
QStringList labels(const QList<Item>& row);

// What a tap on `item` does (the tender's action, More/Less, QTY, a bottom-row action).
void run(const std::shared_ptr<RegisterController>& c, QWidget* context, const Item& item);

// "Bottom Button Size" and "Payment Button Size".
QCoro::Task<void> showUtilitySizeDialog(std::shared_ptr<RegisterController> c,
                                        QPointer<QWidget> context);
QCoro::Task<void> showPaySizeDialog(std::shared_ptr<RegisterController> c, QPointer<QWidget> context);

} // namespace qsr_pay

// One button of the quick-pay area and of the compact cart's own row: a rounded plate with a white
// icon and bold label on one line, shrunk to fit; a click first, then the action; a long press
// runs `onLongPress`.
class QsrCompactPayBtn final : public QWidget {
    Q_OBJECT
public:
    QsrCompactPayBtn(QColor colour, QString icon, QString label, std::function<void()> onTap,
                     double fontSize = 15, std::function<void()> onLongPress = {}, double scale = 1.0,
                     int windowWidth = 0, QWidget* parent = nullptr);

    QString label() const { return m_label; }
    QColor colour() const { return m_colour; }
    double scale() const { return m_scale; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The vertical inner spacing for a window `windowWidth` wide.
    static double innerSpacing(int windowWidth);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    QColor m_colour;
    QString m_icon;
    QString m_label;
    std::function<void()> m_onTap;
    double m_fontSize;
    std::function<void()> m_onLongPress;
    double m_scale;
    int m_windowWidth;
    QTimer* m_hold;
    bool m_longPressed = false;
};

// The area drawn from its plan; drawn again only when the plan or the sizes change.
class QsrPayArea final : public QWidget {
    Q_OBJECT
public:
    QsrPayArea(std::shared_ptr<RegisterController> controller, QWidget* parent = nullptr);
    void refresh(int windowWidth);
    QList<QsrCompactPayBtn*> buttons() const;
    QsrCompactPayBtn* button(const QString& label) const;

private:
    void rebuild();
    std::shared_ptr<RegisterController> m_controller;
    qsr_pay::Plan m_plan;
    bool m_overflowOpen = false;
    double m_payScale = 0;
    double m_utilityScale = 0;
    int m_windowWidth = -1;
    QColor m_deliveryColour, m_qtyColour;
    bool m_built = false;
};
