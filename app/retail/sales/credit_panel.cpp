/*
 * Turns a customer's credit position and the document total into a small panel, and words the
 * questions asked before a sale goes on account. Control runs from build to figures, which settles
 * the status, texts and bar weights without touching widgets, and then to one of two layouts, with
 * or without a limit. Nothing is kept between calls, so a changed total shows only after building
 * again. The credit_check functions stand apart: they take a plain limit and balance and use
 * neither the panel's figures nor its 0.005 tolerance.
 */
#include "retail/sales/credit_panel.h"

#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_kit_style.h"

#include <QColor>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Half away from zero.
int thousandths(double share)
{
    // Each share is rounded on its own, so three weights need not add up to 1000: 0.3333, 0.3333
    // and 0.3334 give 333 each, 999 in all. That does no harm, as the bar uses them only as
    // stretch factors.
    return int(std::round(share * 1000));
}

// A frame that runs an action on a single click.
class ClickFrame : public QFrame {
public:
    explicit ClickFrame(std::function<void()> onClick) : m_onClick(std::move(onClick))
    {
        if (m_onClick) {
            setCursor(Qt::PointingHandCursor);
        }
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A release is also delivered when the pointer has left the frame with the button held, so
        // the position is tested: dragging off before letting go cancels the click.
        if (m_onClick && event->button() == Qt::LeftButton && rect().contains(event->pos())) {
            m_onClick();
        }
        QFrame::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_onClick;
};

QLabel* caption(const QString& text)
{
    auto* l = new QLabel(text);
    r_kit::headingStyle(l);
    return l;
}

} // namespace

RetailCreditPanel::Figures RetailCreditPanel::figures(const std::optional<CreditPosition>& position,
                                                      double grandTotal, bool onAccount)
{
    Figures f;
    // The default Figures has kind hidden, so an unknown position and a walk-in customer both end
    // up as the empty box in build.
    if (!position || position->isWalkIn) {
        return f;
    }
    const CreditPosition& p = *position;
    if (!p.limit) {
        f.kind = Figures::Kind::unlimited;
        // The 0.005 margin keeps floating-point residue from counting as debt: a used of 0.004
        // still reads "Nothing owing".
        f.owing = p.used > 0.005;
        f.owingText = f.owing ? RetailFmt::money(p.used) + QStringLiteral(" owing")
                              : QStringLiteral("Nothing owing");
        return f;
    }
    f.kind = Figures::Kind::withLimit;
    const double limit = *p.limit;
    const double thisSale = onAccount ? grandTotal : 0;
    // A missing available counts as 0 and, through the tests below, can never be pushed over by
    // the sale. With a limit above 0 the status then comes out as low.
    const double available = p.available.value_or(0);
    const double after = p.available ? available - thisSale : 0;
    // Over means either already past the limit or taken past it by this sale. With 200 available
    // and a sale of 250, after is -50: the status is over and the after-line says 50 over, while
    // the figure above still reads "Available" 200, in red.
    const bool pushesOver = p.available && thisSale - available > 0.005;
    const bool over = available < -0.005 || pushesOver;
    // Low is judged on what is available before this sale, and the quarter itself is not low: on a
    // limit of 1000, 250 is ok and 249 is low.
    const bool low = !over && limit > 0 && available < 0.25 * limit;
    f.status = over ? Status::over : (low ? Status::low : Status::ok);
    f.overIcon = over;
    f.availableLabel = available >= -0.005 ? QStringLiteral("Available") : QStringLiteral("Over by");
    f.availableShown = std::abs(available);
    // For a customer already over, the line gives the whole excess and not just this sale's part:
    // available -50 with a sale of 100 reads 150 over.
    if (onAccount && grandTotal > 0.005) {
        f.afterOver = pushesOver;
        f.afterLine = pushesOver ? QStringLiteral("This invoice puts them ")
                                       + RetailFmt::money(std::abs(after)) + QStringLiteral(" over")
                                 : QStringLiteral("After this invoice · ") + RetailFmt::money(after)
                                       + QStringLiteral(" left");
    }
    const double fraction = p.fraction();
    // The sale's segment is cut to the room left beside the used part, so the bar never overflows.
    // With a limit of 1000, used 800 and a sale of 250, the share drops from 0.25 to 0.2 and the
    // weights are 800, 200 and 0.
    const double share =
        limit > 0 ? std::clamp(thisSale / limit, 0.0, 1.0 - std::clamp(fraction, 0.0, 1.0)) : 0.0;
    f.usedWeight = thousandths(fraction);
    f.saleWeight = thousandths(share);
    f.restWeight = thousandths(std::clamp(1.0 - fraction - share, 0.0, 1.0));
    return f;
}

QColor RetailCreditPanel::statusColor(Status status)
{
    switch (status) {
    case Status::over:
        return r_kit::danger();
    case Status::low:
        return r_kit::amber();
    case Status::ok:
        break;
    }
    return r_kit::success();
}

QWidget* RetailCreditPanel::build(const std::optional<CreditPosition>& position, double grandTotal,
                                  bool onAccount, std::function<void()> onClick)
{
    const Figures f = figures(position, grandTotal, onAccount);
    if (f.kind == Figures::Kind::hidden) {
        // Callers get a real widget even when there is nothing to show, so they can add the result
        // to a layout without a null test.
        auto* empty = new QWidget;
        empty->setObjectName(QStringLiteral("creditPanelEmpty"));
        empty->setFixedSize(0, 0);
        return empty;
    }
    auto* frame = new ClickFrame(std::move(onClick));
    frame->setObjectName(QStringLiteral("creditPanel"));
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(0, 0, 0, 0);
    // Dereferencing position is valid here because figures returns a kind other than hidden only
    // when a position is present.
    QWidget* content = f.kind == Figures::Kind::unlimited ? _unlimited(*position, f)
                                                          : _withLimit(*position, f);
    col->addWidget(content);
    frame->setToolTip(f.kind == Figures::Kind::unlimited
                          ? QStringLiteral("No credit limit set for this customer.\n"
                                           "Double-click the customer to set one.")
                          : QStringLiteral("Their limit, what is already outstanding, and what is "
                                           "left.\nThe same figures the sale is checked against."));
    // Qt's own tooltip wake-up delay is the 700 ms the house style asks for.
    return frame;
}

QWidget* RetailCreditPanel::_withLimit(const CreditPosition& position, const Figures& f)
{
    const QColor color = statusColor(f.status);
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(3);
    auto* head = new QHBoxLayout;
    head->addWidget(caption(QStringLiteral("CREDIT")));
    if (f.overIcon) {
        auto* icon = new QLabel(QStringLiteral("⚠"));
        icon->setObjectName(QStringLiteral("creditOverIcon"));
        icon->setStyleSheet(QStringLiteral("color:%1;").arg(r_kit::danger().name()));
        head->addWidget(icon);
    }
    head->addStretch(1);
    col->addLayout(head);
    col->addWidget(_statRow(QStringLiteral("Limit"), RetailFmt::money(position.limit.value_or(0)),
                            r_kit::mainText()));
    col->addWidget(_statRow(QStringLiteral("Used"), RetailFmt::money(position.used), r_kit::mainText()));
    col->addWidget(_statRow(f.availableLabel, RetailFmt::money(f.availableShown), color, true));
    col->addWidget(_bar(f, color));
    if (!f.afterLine.isEmpty()) {
        auto* after = new QLabel(f.afterLine);
        after->setObjectName(QStringLiteral("creditAfter"));
        after->setWordWrap(true);
        // Wrapped text is held to two lines, plus 2 pixels of slack, so a long amount cannot keep
        // stretching the panel's height.
        after->setMaximumHeight(after->fontMetrics().lineSpacing() * 2 + 2);
        after->setStyleSheet(f.afterOver ? QStringLiteral("color:%1;font-weight:700;").arg(r_kit::danger().name())
                                         : QStringLiteral("color:%1;").arg(r_kit::mutedText().name()));
        col->addWidget(after);
    }
    return box;
}

QWidget* RetailCreditPanel::_unlimited(const CreditPosition& position, const Figures& f)
{
    // Everything this layout shows about the customer was already put into the figures, so the
    // position itself is not read.
    Q_UNUSED(position);
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(3);
    col->addWidget(caption(QStringLiteral("ACCOUNT")));
    auto* row = new QHBoxLayout;
    const QString tint = (f.owing ? r_kit::amber() : r_kit::mutedText()).name();
    auto* wallet = new QLabel(QStringLiteral("👛"));
    wallet->setStyleSheet(QStringLiteral("color:%1;").arg(tint));
    auto* owing = new QLabel(f.owingText);
    owing->setObjectName(QStringLiteral("creditOwing"));
    owing->setStyleSheet(f.owing ? QStringLiteral("color:%1;font-weight:600;").arg(tint)
                                 : QStringLiteral("color:%1;").arg(r_kit::mainText().name()));
    row->addWidget(wallet);
    row->addWidget(owing, 1);
    col->addLayout(row);
    auto* note = new QLabel(QStringLiteral("No credit limit set"));
    note->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(r_kit::mutedText().name()));
    col->addWidget(note);
    return box;
}

QWidget* RetailCreditPanel::_bar(const Figures& f, const QColor& color)
{
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("creditBar"));
    bar->setFixedHeight(5);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QColor faint = color;
    faint.setAlphaF(0.35);
    const struct {
        int weight;
        QColor colour;
        const char* name;
    } segments[] = {{f.usedWeight, color, "creditBarUsed"},
                    {f.saleWeight, faint, "creditBarSale"},
                    {f.restWeight, r_kit::line(), "creditBarRest"}};
    for (const auto& s : segments) {
        if (s.weight <= 0) {
            continue; // a segment of weight 0 takes no room
        }
        auto* seg = new QFrame;
        seg->setObjectName(QLatin1String(s.name));
        // HexArgb keeps the alpha in the colour text. The default name() drops it, and the sale's
        // segment would then look the same as the used one.
        seg->setStyleSheet(QStringLiteral("background:%1;border-radius:2px;")
                               .arg(s.colour.name(QColor::HexArgb)));
        row->addWidget(seg, s.weight);
    }
    return bar;
}

QWidget* RetailCreditPanel::_statRow(const QString& label, const QString& value,
                                     const QColor& color, bool bold)
{
    auto* rowWidget = new QWidget;
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    auto* l = new QLabel(label);
    l->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(r_kit::mutedText().name()));
    auto* v = new QLabel(value);
    // The name follows the label's text, so the third row is creditValue_Available or
    // creditValue_Over by depending on the figures. Rewording a label changes the name a lookup
    // has to use.
    v->setObjectName(QStringLiteral("creditValue_") + label);
    v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // With text interaction off the label leaves mouse events unhandled, and they pass up to the
    // clickable frame around the panel.
    v->setTextInteractionFlags(Qt::NoTextInteraction);
    v->setStyleSheet(QStringLiteral("color:%1;font-weight:%2;")
                         .arg(color.name(), bold ? QStringLiteral("700") : QStringLiteral("500")));
    row->addWidget(l);
    row->addStretch(1);
    row->addWidget(v);
    return rowWidget;
}

namespace credit_check {

bool checks(std::optional<double> limit)
{
    // An absent limit and a limit of 0 are both left unchecked here, although the panel still
    // draws a limit of 0 as a limit.
    return limit.value_or(0) > 0;
}

Question unavailable(const QString& customerName, const QString& failure)
{
    return {QStringLiteral("Credit check unavailable"),
            QStringLiteral("Could not fetch ") + customerName + QStringLiteral("'s balance (")
                + failure + QStringLiteral("). Record this on-account sale anyway?")};
}

std::optional<Question> overLimit(const QString& customerName, double limit, double openBalance,
                                  double grandTotal)
{
    const double after = openBalance + grandTotal;
    // The comparison is strict and has no tolerance: with a limit of 1000 and 900 owing, a sale of
    // 100 passes and one of 100.01 asks. A limit of 0 is not exempted here, so call checks first.
    if (!(after > limit)) {
        return std::nullopt;
    }
    return Question{QStringLiteral("Over credit limit"),
                    customerName + QStringLiteral(" owes ") + RetailFmt::money(openBalance)
                        + QStringLiteral(" now; this sale takes them to ") + RetailFmt::money(after)
                        + QStringLiteral(" — over their ") + RetailFmt::money(limit)
                        + QStringLiteral(" limit. Proceed anyway?")};
}

} // namespace credit_check
