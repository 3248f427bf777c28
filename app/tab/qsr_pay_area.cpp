/*
 * Turns the register state into a plan of button rows, draws that plan and routes each tap to its
 * action. QsrPayArea::refresh() asks plan() for the contents, compares them and the sizes and
 * colours with what was drawn last, and rebuilds the child widgets only on a difference. A tap
 * runs a closure that holds the controller weakly and calls run(), which either changes the state
 * through update() or starts a coroutine from the register_seams hooks. The long-press dialogs
 * write the two button scales into the state, and refresh() has to be called after such a change
 * for the buttons to follow it.
 */
#include "tab/qsr_pay_area.h"

#include "diagnostics/safe_run.h"
#include "services/beep_service.h"
#include "tab/qsr_keypad.h"
#include "tab/register_controller.h"
#include "tab/register_seams.h"
#include "themes/theme_style.h"
#include "widgets/pay_button_size_dialog.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace qsr_pay {

namespace {

constexpr int kGap = 4;

const QColor kGreen(0x2E, 0x7D, 0x32);
const QColor kBlue(0x15, 0x65, 0xC0);
const QColor kPurple(0x6A, 0x1B, 0x9A);
const QColor kTeal(0x00, 0x89, 0x7B);
const QColor kDarkTeal(0x00, 0x4D, 0x40);
const QColor kOrange(0xEF, 0x6C, 0x00);
const QColor kIndigo(0x39, 0x49, 0xAB);
const QColor kBlueGrey(0x54, 0x6E, 0x7A);
const QColor kRed(0xD3, 0x2F, 0x2F);
const QColor kDarkRed(0x8E, 0x00, 0x00);

// `open` matters only for More/Less, whose arrow points down while the overflow is open. The
// switch has no default, so a compiler that warns about unhandled enum values can point at a Kind
// added without an icon; the empty string at the end serves only values outside the enum.
QString iconOf(Kind kind, bool open)
{
    switch (kind) {
    case Kind::Cash:
        return QStringLiteral("$");
    case Kind::Debit:
        return QStringLiteral("▭");
    case Kind::Credit:
        return QStringLiteral("✓");
    case Kind::Custom:
        return QStringLiteral("◫");
    case Kind::MoreLess:
        return open ? QStringLiteral("▾") : QStringLiteral("▴");
    case Kind::Qty:
        return QStringLiteral("#");
    case Kind::Hold:
        return QStringLiteral("Ⅱ");
    case Kind::Delivery:
        return QStringLiteral("➜");
    case Kind::Split:
        return QStringLiteral("⑂");
    case Kind::Print:
        return QStringLiteral("▤");
    }
    return QString();
}

} // namespace

// The order counts: plan() cuts this list by position, so the three built-in tenders must stay in
// front for its first three to be Cash, Debit and Credit. The business's own follow in the order
// of customPayLabels.
QList<Item> tenders(const RegisterState& s)
{
    QList<Item> out{{Kind::Cash, QStringLiteral("Cash")},
                    {Kind::Debit, QStringLiteral("Debit")},
                    {Kind::Credit, QStringLiteral("Credit")}};
    for (const QString& label : s.customPayLabels) {
        out.append({Kind::Custom, label});
    }
    return out;
}

// Works from the state alone and touches no widget, so the same state gives an equal plan, which
// refresh() relies on to skip redrawing. With two custom tenders, quantity-first mode gives Cash,
// Debit, Credit, QTY in the main row and More at the start of the bottom row; the other mode gives
// Cash, Debit, Credit, More, with Hold starting the bottom row.
Plan plan(const RegisterState& s)
{
    Plan p;
    // While a payment runs the rows stay empty, so no tender can be tapped a second time once the
    // area has been refreshed.
    if (s.qsrPayBusy) {
        p.busy = true;
        return p;
    }
    const QList<Item> all = tenders(s);
    const Item moreLess{Kind::MoreLess,
                        s.qsrPayOverflowOpen ? QStringLiteral("Less") : QStringLiteral("More")};
    QList<Item> overflow;
    if (s.qsrQuantityFirst) {
        p.mainRow = all.mid(0, 3);
        // The typed number shows on the button only while the keypad is open for a quantity; for
        // example, the text 12 gives "QTY 12". As the label is part of the plan, each digit typed
        // makes the plan differ and the button is drawn again.
        const bool typed = s.qsrKeypadOpen && s.qsrQtyPending && !s.qsrKeypadText.isEmpty();
        p.mainRow.append({Kind::Qty, typed ? QStringLiteral("QTY ") + s.qsrKeypadText : QStringLiteral("QTY")});
        overflow = all.mid(3);
        if (!overflow.isEmpty()) {
            p.bottomRow.append(moreLess);
        }
    } else {
        // The main row has four places. One custom tender makes four in all and takes the last
        // place; two make five, so More takes that place and both custom tenders go to the
        // overflow.
        if (all.size() <= 4) {
            p.mainRow = all;
        } else {
            p.mainRow = all.mid(0, 3);
            p.mainRow.append(moreLess);
            overflow = all.mid(3);
        }
        p.bottomRow.append({Kind::Hold, QStringLiteral("Hold")});
    }
    if (s.qsrShowDeliveryButton) {
        p.bottomRow.append({Kind::Delivery, QStringLiteral("Delivery")});
    }
    if (s.qsrShowSplit) {
        p.bottomRow.append({Kind::Split, QStringLiteral("Split")});
    }
    p.bottomRow.append({Kind::Print, QStringLiteral("Print")});
    // Set from the tenders that did not fit, whether or not they are on show; overflowRows is
    // filled only while the overflow is open.
    p.hasOverflow = !overflow.isEmpty();
    if (s.qsrPayOverflowOpen) {
        // Rows of up to four, the last one taking what is left, as mid() stops at the end of the
        // list: six tenders give rows of four and two.
        for (int i = 0; i < overflow.size(); i += 4) {
            p.overflowRows.append(overflow.mid(i, 4));
        }
    }
    return p;
}

// Only QTY and Delivery take their colour from the state as well as from the kind. The plan does
// not hold colours, so refresh() compares these two by themselves; a further colour that depends
// on the state needs the same there.
QColor colourOf(const RegisterState& s, const Item& item)
{
    switch (item.kind) {
    case Kind::Cash:
        return kGreen;
    case Kind::Debit:
        return kBlue;
    case Kind::Credit:
        return kPurple;
    case Kind::Custom:
        return kTeal;
    case Kind::MoreLess:
        return kBlueGrey;
    case Kind::Qty:
        return s.qsrKeypadOpen && s.qsrQtyPending ? kDarkRed : kRed;
    case Kind::Hold:
        return kOrange;
    case Kind::Delivery:
        return s.isDeliveryMode ? kDarkTeal : kTeal;
    case Kind::Split:
        return kIndigo;
    case Kind::Print:
        return kBlue;
    }
    return kBlue;
}

QStringList labels(const QList<Item>& row)
{
    QStringList out;
    for (const Item& i : row) {
        out << i.label;
    }
    return out;
}

// The state is read at the moment of the tap and not when the button was built. The window is held
// through a QPointer because it can be destroyed while a payment or a dialog is still running.
void run(const std::shared_ptr<RegisterController>& c, QWidget* context, const Item& item)
{
    register_seams::Hooks& h = register_seams::hooks();
    QPointer<QWidget> where(context);
    const auto later = [](std::function<QCoro::Task<void>()> start) { diagnostics::safeRun(std::move(start)); };
    switch (item.kind) {
    case Kind::Cash:
        later([c, where, &h] { return h.qsrCashPay(c, where); });
        return;
    case Kind::Debit:
    case Kind::Credit: {
        const QString kind = item.kind == Kind::Debit ? QStringLiteral("debit") : QStringLiteral("credit");
        // Delivery mode sends both card kinds to a hook of their own; the other tenders take the
        // same hook in either mode.
        if (c->state().isDeliveryMode) {
            later([c, where, kind, &h] { return h.qsrDeliveryCardPay(c, where, kind); });
        } else {
            later([c, where, kind, &h] { return h.qsrCardPay(c, where, kind); });
        }
        return;
    }
    case Kind::Custom: {
        const QString label = item.label;
        later([c, where, label, &h] { return h.qsrCustomPay(c, where, label); });
        return;
    }
    case Kind::MoreLess:
        c->update([c] { c->state().qsrPayOverflowOpen = !c->state().qsrPayOverflowOpen; });
        return;
    case Kind::Qty:
        c->update([c] { qsr_keypad::toggleQtyPending(c->state()); });
        return;
    case Kind::Hold:
        later([c, &h] { return h.qsrHold(c); });
        return;
    case Kind::Delivery:
        later([c, where, &h] { return h.toggleDeliveryMode(c, where); });
        return;
    case Kind::Split:
        later([c, where, &h] { return h.qsrSplit(c, where); });
        return;
    case Kind::Print:
        later([c, where, &h] { return h.qsrQuickPrint(c, where); });
        return;
    }
}

QCoro::Task<void> showUtilitySizeDialog(std::shared_ptr<RegisterController> c,
                                        QPointer<QWidget> context)
{
    // The callback holds the controller weakly, so a kept copy of it does not keep the register
    // alive. The isShown() test also drops a size that arrives when the register is no longer on
    // show.
    std::weak_ptr<RegisterController> weak = c;
    const SizeChanged changed = [weak](double size) {
        if (auto s = weak.lock(); s && s->isShown()) {
            s->update([s, size] { s->state().utilityButtonScale = size; });
        }
    };
    const QString key = button_size::kUtilityButtonKey;
    const QString subtitle = QStringLiteral("Applies to Hold, Delivery, Adjust, Split and Print");
    const QString title = QStringLiteral("Bottom Button Size");
    const double current = c->state().utilityButtonScale;
    QWidget* where = context.data();
    co_await showButtonSizeDialog(where, changed, key, subtitle, title, current);
}

QCoro::Task<void> showPaySizeDialog(std::shared_ptr<RegisterController> c, QPointer<QWidget> context)
{
    // Same guard as in showUtilitySizeDialog(), but the size goes to payButtonScale, which the
    // tenders, QTY and a More/Less in the main row use.
    std::weak_ptr<RegisterController> weak = c;
    const SizeChanged changed = [weak](double size) {
        if (auto s = weak.lock(); s && s->isShown()) {
            s->update([s, size] { s->state().payButtonScale = size; });
        }
    };
    const double current = c->state().payButtonScale;
    QWidget* where = context.data();
    co_await showPayButtonSizeDialog(where, changed, current);
}

} // namespace qsr_pay

// ---- the button ----

QsrCompactPayBtn::QsrCompactPayBtn(QColor colour, QString icon, QString label,
                                   std::function<void()> onTap, double fontSize,
                                   std::function<void()> onLongPress, double scale, int windowWidth,
                                   QWidget* parent)
    : QWidget(parent)
    , m_colour(std::move(colour))
    , m_icon(std::move(icon))
    , m_label(std::move(label))
    , m_onTap(std::move(onTap))
    , m_fontSize(fontSize)
    , m_onLongPress(std::move(onLongPress))
    , m_scale(scale)
    , m_windowWidth(windowWidth)
    , m_hold(new QTimer(this))
{
    setObjectName(QStringLiteral("qsrPayButton"));
    // The label is painted by hand, so without this name assistive tools would find no text on the
    // widget.
    setAccessibleName(m_label);
    setCursor(Qt::PointingHandCursor);
    // The width is shared out by the row's layout, while the height is held to the one sizeHint()
    // works out from the scale.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The timer has two uses: running out at 500 ms makes the press a long one, and still running
    // on release tells mouseReleaseEvent() that the press was short enough for a tap.
    m_hold->setSingleShot(true);
    m_hold->setInterval(500);
    connect(m_hold, &QTimer::timeout, this, [this] {
        if (m_onLongPress) {
            m_longPressed = true;
            m_onLongPress();
        }
    });
}

// Takes 4% of a third of the window's width, held between 4 and 10: a window of 600 gives 8, one
// of 300 or less gives 4 and one of 750 or more gives 10.
double QsrCompactPayBtn::innerSpacing(int windowWidth)
{
    return std::clamp(windowWidth / 3.0 * 0.04, 4.0, 10.0);
}

// At scale 1 in a window 600 wide this gives 60 by 38, from 22 for the text line and 8 above and
// below. At scale 1.5 it gives 90 by 57, since the spacing grows with the scale too.
QSize QsrCompactPayBtn::sizeHint() const
{
    const int h = qRound(22 * m_scale + 2 * innerSpacing(m_windowWidth) * m_scale);
    return {qRound(60 * m_scale), h};
}

// A crowded row may squeeze a button down to 24 wide, because paintEvent() shrinks the text to
// fit; the height is not given up.
QSize QsrCompactPayBtn::minimumSizeHint() const
{
    return {24, sizeHint().height()};
}

void QsrCompactPayBtn::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(plate, isEnabled() ? m_colour : m_colour.lighter(140));
    // Icon, gap and label on one line, scaled down as a whole to fit.
    const QFont iconFont = kitFont(QString(), 18 * m_scale, 400);
    const QFont labelFont = kitFont(QString(), m_fontSize * m_scale, 700);
    const double iconW = QFontMetricsF(iconFont).horizontalAdvance(m_icon);
    const double labelW = QFontMetricsF(labelFont).horizontalAdvance(m_label);
    const double gap = 4 * m_scale;
    const double contentW = iconW + gap + labelW;
    // Keeps 4 pixels free on each side, and at least 1 so that the scale factor stays above zero
    // on a very narrow button. Content 100 wide on a button of 88 has room for 80 and is drawn at
    // 0.8.
    const double room = std::max(1.0, width() - 8.0);
    const double shrink = contentW > room ? room / contentW : 1.0;
    // The origin moves to the middle before scaling, so the content shrinks towards the centre.
    // The rectangles below are therefore laid out around zero, starting at minus half the
    // content's width.
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(shrink, shrink);
    p.setPen(Qt::white);
    p.setFont(iconFont);
    const double h = 22 * m_scale;
    p.drawText(QRectF(-contentW / 2, -h / 2, iconW, h), Qt::AlignVCenter | Qt::AlignLeft, m_icon);
    p.setFont(labelFont);
    p.drawText(QRectF(-contentW / 2 + iconW + gap, -h / 2, labelW + 1, h),
               Qt::AlignVCenter | Qt::AlignLeft, m_label);
}

void QsrCompactPayBtn::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        m_longPressed = false;
        m_hold->start();
    }
}

// A tap needs the left button, a timer still running and the pointer still over the button. A
// press held past 500 ms is no tap, even on a button without a long-press action. The release of
// another button stops the timer as well, which cancels a left press in progress.
void QsrCompactPayBtn::mouseReleaseEvent(QMouseEvent* e)
{
    // Has to be read before stop(), after which isActive() is false for every press.
    const bool wasHolding = m_hold->isActive();
    m_hold->stop();
    if (e->button() != Qt::LeftButton || m_longPressed || !wasHolding || !rect().contains(e->pos())) {
        return;
    }
    BeepService::instance().beep();
    if (m_onTap) {
        m_onTap();
    }
}

// ---- the area ----

QsrPayArea::QsrPayArea(std::shared_ptr<RegisterController> controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(std::move(controller))
{
    setObjectName(QStringLiteral("qsrPayArea"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

// The search goes through all levels of children, which is needed because the buttons sit inside
// row widgets and not directly in the area.
QList<QsrCompactPayBtn*> QsrPayArea::buttons() const
{
    return findChildren<QsrCompactPayBtn*>();
}

QsrCompactPayBtn* QsrPayArea::button(const QString& label) const
{
    for (QsrCompactPayBtn* b : buttons()) {
        if (b->label() == label) {
            return b;
        }
    }
    return nullptr;
}

void QsrPayArea::refresh(int windowWidth)
{
    const RegisterState& s = m_controller->state();
    const qsr_pay::Plan p = qsr_pay::plan(s);
    // colourOf() looks only at the kind, so the empty labels here do no harm.
    const QColor delivery = qsr_pay::colourOf(s, {qsr_pay::Kind::Delivery, {}});
    const QColor qty = qsr_pay::colourOf(s, {qsr_pay::Kind::Qty, {}});
    // m_built lets the first call through whatever the values are. Switching delivery mode can
    // leave the plan equal and change only the Delivery button's colour, hence the two colour
    // tests. The arrow on More/Less needs no test, because the label in the plan changes with it.
    if (m_built && p == m_plan && s.payButtonScale == m_payScale &&
        s.utilityButtonScale == m_utilityScale && windowWidth == m_windowWidth &&
        delivery == m_deliveryColour && qty == m_qtyColour) {
        return;
    }
    // These are stored before rebuild(), which reads the plan and the window width from the
    // members.
    m_plan = p;
    m_payScale = s.payButtonScale;
    m_utilityScale = s.utilityButtonScale;
    m_windowWidth = windowWidth;
    m_deliveryColour = delivery;
    m_qtyColour = qty;
    rebuild();
}

void QsrPayArea::rebuild()
{
    m_built = true;
    // The cast holds because the constructor installs a QVBoxLayout and nothing here replaces it.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    // takeAt() hands the layout item over to the caller, so it is deleted here; the spacings
    // between rows are items without a widget.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (item->widget()) {
            // Hidden at once because deleteLater() waits for the event loop, and the old row would
            // otherwise stay visible over the new one. Deleting directly would be wrong if the
            // rebuild came from a tap, as the button's own mouseReleaseEvent() would still be
            // running.
            item->widget()->hide();
            item->widget()->deleteLater();
        }
        delete item;
    }
    if (m_plan.busy) {
        auto* busy = new QProgressBar(this);
        busy->setObjectName(QStringLiteral("qsrPayBusy"));
        // A range from 0 to 0 makes Qt show a moving bar without a percentage.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedSize(48, 6);
        layout->addWidget(busy, 0, Qt::AlignCenter);
        return;
    }
    const RegisterState& s = m_controller->state();
    std::weak_ptr<RegisterController> weak = m_controller;
    QPointer<QWidget> self(this);
    const auto makeRow = [this](const QList<QWidget*>& buttons) {
        auto* row = new QWidget(this);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(qsr_pay::kGap);
        for (QWidget* b : buttons) {
            b->setParent(row);
            // The equal stretch gives the buttons of a row the same share of its width.
            h->addWidget(b, 1);
        }
        return row;
    };
    // The closure outlives this call inside the button, so it copies the item and holds the
    // controller and the area weakly; after the register is gone a tap does nothing.
    const auto tapOf = [weak, self](qsr_pay::Item item, bool closesOverflow) {
        return [weak, self, item, closesOverflow] {
            auto c = weak.lock();
            if (!c) {
                return;
            }
            // The overflow closes before the tender starts, so it stays closed even if the payment
            // is then cancelled. More/Less itself is never in an overflow row, so its toggle is
            // not upset by this.
            if (closesOverflow) {
                c->update([c] { c->state().qsrPayOverflowOpen = false; });
            }
            qsr_pay::run(c, self ? self->window() : nullptr, item);
        };
    };
    const auto paySize = [weak, self] {
        if (auto c = weak.lock()) {
            QPointer<QWidget> where(self ? self->window() : nullptr);
            diagnostics::safeRun([c, where] { return qsr_pay::showPaySizeDialog(c, where); });
        }
    };
    const auto utilitySize = [weak, self] {
        if (auto c = weak.lock()) {
            QPointer<QWidget> where(self ? self->window() : nullptr);
            diagnostics::safeRun([c, where] { return qsr_pay::showUtilitySizeDialog(c, where); });
        }
    };
    const int w = m_windowWidth;
    // Captures the locals by reference and so may be called only inside this function, unlike the
    // closures it hands to the button.
    const auto button = [&](const qsr_pay::Item& item, bool overflow, bool bottomRow) -> QWidget* {
        // Depends on Cash, Debit, Credit and Custom being declared first in Kind; a new tender has
        // to go before MoreLess to count as one.
        const bool tender = item.kind <= qsr_pay::Kind::Custom;
        double scale = s.payButtonScale;
        std::function<void()> longPress;
        // More/Less follows the row it stands in: payment size in the main row, utility size in
        // the bottom one. QTY matches neither branch, so it takes the payment size but has no long
        // press.
        if (tender || (item.kind == qsr_pay::Kind::MoreLess && !bottomRow)) {
            longPress = paySize; // sizable
        } else if (bottomRow) {
            scale = s.utilityButtonScale;
            longPress = utilitySize;
        }
        auto* b = new QsrCompactPayBtn(qsr_pay::colourOf(s, item),
                                       qsr_pay::iconOf(item.kind, s.qsrPayOverflowOpen), item.label,
                                       tapOf(item, overflow), 15, longPress, scale, w);
        return b;
    };
    // Open overflow rows are stacked above the main row, and the bottom row comes last.
    for (const QList<qsr_pay::Item>& row : m_plan.overflowRows) {
        QList<QWidget*> buttons;
        for (const qsr_pay::Item& item : row) {
            buttons << button(item, true, false);
        }
        layout->addWidget(makeRow(buttons));
        layout->addSpacing(qsr_pay::kGap);
    }
    QList<QWidget*> main;
    for (const qsr_pay::Item& item : m_plan.mainRow) {
        main << button(item, false, false);
    }
    layout->addWidget(makeRow(main));
    layout->addSpacing(qsr_pay::kGap);
    QList<QWidget*> bottom;
    for (const qsr_pay::Item& item : m_plan.bottomRow) {
        bottom << button(item, false, true);
    }
    layout->addWidget(makeRow(bottom));
}
