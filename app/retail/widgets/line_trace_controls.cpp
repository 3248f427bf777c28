/*
 * Lets the user pick a stock batch and a warranty for a document line, and shows both choices as
 * chips. The build functions make the dialogs and the show functions wait for them: a button or
 * row pops its route with a QVariant, and an invalid one means Cancel. A batch travels through
 * that QVariant as its raw JSON map and is rebuilt on the other side, with a special lot standing
 * for "Clear batch". LineTraceStrip builds the chips from the line's trace and the RetailTrace
 * settings, and hands their clicks to the host's callbacks.
 */
#include "retail/widgets/line_trace_controls.h"

#include "retail/sales/line_trace.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/retail_trace.h"
#include "retail/services/tax_values.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_widgets.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/app_modal.h"
#include "widgets/overlay_layer.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QColor kSuccess(0x0B, 0x8A, 0x5C);
const QColor kAmber(0xB4, 0x53, 0x09);

// Text of a key: empty when missing or the text "null".
QString textKey(const QJsonObject& raw, const char* key)
{
    const QString t = taxvalues::textOf(raw.value(QLatin1String(key))).value_or(QString());
    return t == QLatin1String("null") ? QString() : t;
}

QString longDate(const QDate& d)
{
    // The month name is English whatever the system's language, in line with the other texts.
    return QLocale(QLocale::English).toString(d, QStringLiteral("MMM d, yyyy"));
}

QLabel* dialogTitle(const QString& text)
{
    auto* title = new QLabel(text);
    QFont f = title->font();
    // Scales the default font instead of fixing a size: 10 points become 12.5.
    f.setPointSizeF(f.pointSizeF() * 1.25);
    f.setBold(true);
    title->setFont(f);
    return title;
}

QLabel* grey(const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #6B7280;"));
    return label;
}

// The value function runs at the click and not when the button is built, so "Apply" sees the
// latest ticks. An empty function pops an invalid QVariant, which the show functions read as
// Cancel.
QPushButton* popButton(const QString& label, std::function<QVariant()> value, bool primary)
{
    auto* b = new RButton(label, QString(), RButton::Style{primary, false, false});
    QObject::connect(b, &QPushButton::clicked, b, [b, value] {
        if (ModalRoute* route = ModalRoute::of(b)) {
            route->pop(value ? value() : QVariant());
        }
    });
    return b;
}

QWidget* dialogOf(const QString& title, const QString& subtitle, QWidget* body,
                  QList<QWidget*> actions)
{
    // The dialog has a single title slot, so the title and the grey subtitle are stacked in one
    // widget.
    auto* head = new QWidget;
    auto* col = new QVBoxLayout(head);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(dialogTitle(title));
    col->addWidget(grey(subtitle));
    RAlertDialog::Fields fields;
    fields.title = head;
    fields.content = body;
    fields.actions = std::move(actions);
    fields.backgroundColor = QColor(Qt::white);
    fields.radius = 14;
    return new RAlertDialog(fields);
}

// Only the height is a maximum: a short list gives a low dialog, a long one scrolls, and the width
// stays the same. The scroll area takes ownership of the list.
QScrollArea* scrolling(QWidget* list, int maxHeight, int width)
{
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);
    scroll->setMaximumHeight(maxHeight);
    scroll->setFixedWidth(width);
    return scroll;
}

} // namespace

// A missing or blank number, or the text "null", becomes a dash, so a row's title never ends in
// nothing.
QString RetailLot::lotNumber() const
{
    const QString t =
        taxvalues::textOf(m_raw.value(QStringLiteral("lot_number"))).value_or(QString()).trimmed();
    return t.isEmpty() || t == QLatin1String("null") ? QStringLiteral("—") : t;
}

double RetailLot::qtyAvailable() const
{
    const QJsonValue v = m_raw.value(QStringLiteral("qty_available"));
    // Only a JSON number counts; a missing value or a figure sent as text reads as 0.
    return v.isDouble() ? v.toDouble() : 0.0;
}

qint64 RetailLot::purchaseLineId() const
{
    // Gives 0 when there is no readable id, which keeps such a lot apart from the clear lot's -1.
    return taxvalues::idOf(m_raw.value(QStringLiteral("purchase_line_id"))).value_or(0);
}

QString RetailLot::purchaseRef() const { return textKey(m_raw, "purchase_ref"); }
QString RetailLot::supplier() const { return textKey(m_raw, "supplier"); }

QString RetailLot::locationName() const
{
    return taxvalues::textOf(m_raw.value(QStringLiteral("location_name"))).value_or(QString());
}

std::optional<QDate> RetailLot::expDate() const
{
    const QString t = textKey(m_raw, "exp_date").trimmed();
    // Parses only the first ten characters, so a time of day after the date does no harm. Empty or
    // unreadable text gives none.
    const QDate d = QDate::fromString(t.left(10), Qt::ISODate);
    if (!d.isValid()) {
        return std::nullopt;
    }
    return d;
}

std::optional<qint64> RetailLot::daysToExpiry() const
{
    // Taken from the lot's data and not worked out from expDate(), so the two can be present
    // independently of each other.
    return taxvalues::idOf(m_raw.value(QStringLiteral("days_to_expiry")));
}

// Either sign is enough: a true flag, or a negative day count even where the flag is false. At 0
// days the lot is not yet expired by the count.
bool RetailLot::isExpired() const
{
    const QJsonValue flag = m_raw.value(QStringLiteral("is_expired"));
    if (flag.isBool() && flag.toBool()) {
        return true;
    }
    const std::optional<qint64> days = daysToExpiry();
    return days && *days < 0;
}

bool RetailLot::expiringSoon() const
{
    const std::optional<qint64> days = daysToExpiry();
    // Covers 0 to 30 days inclusive, so 30 is soon and 31 is not. It excludes expired lots and
    // those without a day count.
    return !isExpired() && days && *days <= 30;
}

const RetailLot& clearLot()
{
    // A marker, not real stock: it lets "Clear batch" return a lot like any other pick, while
    // Cancel returns none.
    static const RetailLot lot(QJsonObject{{QStringLiteral("purchase_line_id"), -1}});
    return lot;
}

// Compares the id and not the address, because the lot that comes back from the dialog is a new
// object built from the map.
bool isClearLot(const RetailLot& lot) { return lot.purchaseLineId() == -1; }

// Draws one batch as a radio-style row. The row only displays the state it is given: selection
// does not change on a click, since a pick closes the dialog.
LotRow::LotRow(const RetailLot& lot, bool first, bool selected, double quantity, bool blocked,
               QWidget* parent)
    : QFrame(parent), m_lot(lot), m_selected(selected), m_blocked(blocked), m_quantity(quantity)
{
    setObjectName(QStringLiteral("lotRow"));
    setStyleSheet(selected ? QStringLiteral("#lotRow { background: %1; border: 1px solid %2; "
                                            "border-radius: 8px; }")
                                 .arg(RetailTheme::primary50().name(), RetailTheme::primary().name())
                           : QStringLiteral("#lotRow { border: 1px solid #E5E7EB; "
                                            "border-radius: 8px; }"));
    // The badge marks the first row of the caller's order and is withheld when that lot has
    // expired.
    if (first && !lot.isExpired()) {
        m_pills << QStringLiteral("FEFO");
    }
    if (lot.isExpired()) {
        m_pills << QStringLiteral("EXPIRED");
    } else if (lot.expiringSoon()) {
        // The day count can be read without a test, as expiringSoon() is true only when there is
        // one.
        m_pills << QString::number(*lot.daysToExpiry()) + QStringLiteral("d left");
    }
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    auto* radio = new QLabel(selected ? QStringLiteral("\u25C9") : QStringLiteral("\u25CB"), this);
    row->addWidget(radio);
    auto* texts = new QVBoxLayout;
    auto* titleRow = new QHBoxLayout;
    m_title = new QLabel(title(), this);
    titleRow->addWidget(m_title);
    for (const QString& pill : m_pills) {
        // The pill's colour is chosen by its text, so a changed label has to be changed here too,
        // or it falls to the last kind.
        const RPillKind kind = pill == QLatin1String("FEFO")      ? RPillKind::info
                               : pill == QLatin1String("EXPIRED") ? RPillKind::unpaid
                                                                  : RPillKind::partial;
        titleRow->addWidget(new RStatusPill(pill, kind, this));
    }
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    m_subtitle = grey(subtitle());
    m_subtitle->setVisible(!m_subtitle->text().isEmpty());
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    m_available = new QLabel(availableText(), this);
    m_available->setStyleSheet(QStringLiteral("color: %1;").arg(availableColor().name()));
    row->addWidget(m_available);
    // Fading is only the visible side of blocking; mouseReleaseEvent() is what refuses the pick.
    if (blocked) {
        auto* fade = new QGraphicsOpacityEffect(this);
        fade->setOpacity(0.5);
        setGraphicsEffect(fade);
    } else {
        setCursor(Qt::PointingHandCursor);
    }
}

QString LotRow::title() const { return QStringLiteral("Batch ") + m_lot.lotNumber(); }

QString LotRow::subtitle() const
{
    QStringList parts;
    if (const std::optional<QDate> exp = m_lot.expDate()) {
        parts << QStringLiteral("expires ") + longDate(*exp);
    }
    // Empty parts are dropped before joining, so no separator is left hanging between or after
    // them.
    for (const QString& part : {m_lot.locationName(), m_lot.supplier(), m_lot.purchaseRef()}) {
        if (!part.isEmpty()) {
            parts << part;
        }
    }
    return parts.join(QStringLiteral(" · "));
}

QString LotRow::availableText() const
{
    return RetailFmt::qty(m_lot.qtyAvailable()) + QStringLiteral(" avail");
}

QColor LotRow::availableColor() const
{
    // Compared with the quantity being sold: when selling 3, a lot of 3 is green and one of 2
    // amber. Amber is only a hint; the row can still be picked.
    return m_lot.qtyAvailable() >= m_quantity ? kSuccess : kAmber;
}

void LotRow::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame::mouseReleaseEvent(event);
    // A pick needs the release to fall inside the row, so the user can drag off it to back out.
    // The signal comes last because its handler closes the dialog this row belongs to.
    if (!m_blocked && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit picked(m_lot);
    }
}

// Builds the dialog without showing it. It can end in three ways: a lot's raw map from a row, the
// clear lot's map, or an invalid value from Cancel. The lots are shown in the order given and are
// not sorted here, so the caller must pass them oldest expiry first for the subtitle and the FEFO
// badge to hold.
QWidget* buildLotPicker(const QString& itemName, const QList<RetailLot>& lots,
                        std::optional<qint64> currentLotNoLineId, double quantity)
{
    QWidget* body = nullptr;
    if (lots.isEmpty()) {
        body = grey(QStringLiteral("This item has no tracked batch stock in the selected "
                                   "location. Receive it on a purchase to create a batch."));
        body->setFixedWidth(560);
    } else {
        auto* list = new QWidget;
        auto* col = new QVBoxLayout(list);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(6);
        const bool stopSelling = RetailTrace::instance().stopSellingExpired();
        for (int i = 0; i < lots.size(); ++i) {
            const RetailLot& lot = lots.at(i);
            const bool selected = currentLotNoLineId && lot.purchaseLineId() == *currentLotNoLineId;
            // An expired lot is blocked only while the setting to stop selling expired stock is
            // on; otherwise it carries its EXPIRED pill and can still be picked.
            auto* row = new LotRow(lot, i == 0, selected, quantity, lot.isExpired() && stopSelling,
                                   list);
            QObject::connect(row, &LotRow::picked, row, [row](const RetailLot& picked) {
                if (ModalRoute* route = ModalRoute::of(row)) {
                    route->pop(QVariant(picked.raw().toVariantMap()));
                }
            });
            col->addWidget(row);
        }
        col->addStretch(1);
        body = scrolling(list, 380, 560);
    }
    QList<QWidget*> actions;
    // There is something to clear only when the line already has a batch.
    if (currentLotNoLineId) {
        actions << popButton(QStringLiteral("Clear batch"),
                             [] { return QVariant(clearLot().raw().toVariantMap()); }, false);
    }
    actions << popButton(QStringLiteral("Cancel"), {}, false);
    const QString subtitle =
        lots.isEmpty() ? QStringLiteral("No batches with stock at this location.")
                       : QStringLiteral("Oldest expiry first (FEFO). Selling ") +
                             RetailFmt::qty(quantity) + QStringLiteral(" unit(s).");
    return dialogOf(QStringLiteral("Pick batch — ") + itemName, subtitle, body, actions);
}

// Returns none on Cancel. A returned lot may be the clear lot, so the caller has to test it with
// isClearLot() before using it as a batch.
QCoro::Task<std::optional<RetailLot>> showLotPicker(QWidget* context, QString itemName,
                                                    QList<RetailLot> lots,
                                                    std::optional<qint64> currentLotNoLineId,
                                                    double quantity)
{
    QWidget* dialog = buildLotPicker(itemName, lots, currentLotNoLineId, quantity);
    const ModalOptions options;
    const QVariant result = co_await showOverlayDialog(context, dialog, options);
    if (!result.isValid()) {
        co_return std::nullopt;
    }
    const RetailLot lot(QJsonObject::fromVariantMap(result.toMap()));
    co_return lot;
}

qint64 warrantyIdOf(const QJsonObject& plan)
{
    return taxvalues::idOf(plan.value(QStringLiteral("id"))).value_or(0);
}

QWidget* buildWarrantyPicker(const QString& itemName, const QList<qint64>& warrantyIds,
                             const QDateTime& opened)
{
    // A line carries one warranty: the picker keeps one plan ticked at most.
    auto chosen = std::make_shared<QList<qint64>>();
    if (!warrantyIds.isEmpty()) {
        chosen->append(warrantyIds.first());
    }
    const QJsonArray plans = RetailTrace::instance().warranties();
    QWidget* body = nullptr;
    if (plans.isEmpty()) {
        body = grey(QStringLiteral("No warranty plans set up yet — add them in the back office "
                                   "under Warranties."));
        body->setFixedWidth(470);
    } else {
        auto* list = new QWidget;
        auto* col = new QVBoxLayout(list);
        col->setContentsMargins(0, 0, 0, 0);
        for (const QJsonValue& v : plans) {
            const QJsonObject plan = v.toObject();
            const qint64 id = warrantyIdOf(plan);
            // The end date is counted from the moment passed in, so every plan in the list is
            // measured from the same start.
            QString sub = QStringLiteral("covered until ") +
                          longDate(RetailTrace::warrantyEnd(plan, opened).date());
            const QString description = textKey(plan, "description").trimmed();
            if (!description.isEmpty()) {
                sub += QStringLiteral(" · ") + description;
            }
            auto* tick = new QCheckBox(textKey(plan, "name") + QStringLiteral(" · ") +
                                           RetailTrace::warrantyDuration(plan),
                                       list);
            tick->setObjectName(QStringLiteral("warrantyTick"));
            // Set before the handler is connected, so the first tick does not run it.
            tick->setChecked(chosen->contains(id));
            tick->setToolTip(sub);
            // Ticking one plan unticks the rest through their own handlers. With plan 4 chosen,
            // ticking 7 makes the list 4, 7; unticking 4 then runs its handler, which removes 4
            // and stops, leaving 7. The removal at the start keeps an id from being listed twice.
            QObject::connect(tick, &QCheckBox::toggled, tick, [chosen, id, list, tick](bool on) {
                chosen->removeAll(id);
                if (!on) {
                    return;
                }
                chosen->append(id);
                // Finds the other boxes by object name among the list's children, so each tick
                // needs both that name and that parent.
                for (QCheckBox* other : list->findChildren<QCheckBox*>(QStringLiteral("warrantyTick"))) {
                    if (other != tick) {
                        other->setChecked(false);
                    }
                }
            });
            col->addWidget(tick);
            auto* subLabel = grey(sub);
            subLabel->setObjectName(QStringLiteral("warrantySubtitle"));
            subLabel->setContentsMargins(24, 0, 0, 6);
            col->addWidget(subLabel);
        }
        col->addStretch(1);
        body = scrolling(list, 340, 470);
    }
    QList<QWidget*> actions{popButton(QStringLiteral("Cancel"), {}, false),
                            popButton(
                                QStringLiteral("Apply"),
                                [chosen] {
                                    // With nothing ticked this is an empty list inside a valid
                                    // QVariant, which is how removing the warranty differs from
                                    // Cancel.
                                    QVariantList ids;
                                    for (qint64 id : *chosen) {
                                        ids << QVariant(id);
                                    }
                                    return QVariant(ids);
                                },
                                true)};
    return dialogOf(QStringLiteral("Warranty — ") + itemName,
                    QStringLiteral("Cover starts today; the end date is printed on the invoice."),
                    body, actions);
}

// None means the user cancelled and the line should stay as it is; an empty list means its
// warranty was taken off.
QCoro::Task<std::optional<QList<qint64>>> showWarrantyPicker(QWidget* context, QString itemName,
                                                            QList<qint64> warrantyIds)
{
    QWidget* dialog = buildWarrantyPicker(itemName, warrantyIds, QDateTime::currentDateTime());
    const ModalOptions options;
    const QVariant result = co_await showOverlayDialog(context, dialog, options);
    if (!result.isValid()) {
        co_return std::nullopt;
    }
    QList<qint64> ids;
    for (const QVariant& v : result.toList()) {
        ids << v.toLongLong();
    }
    co_return ids;
}

namespace {

struct ToneColours {
    QColor text;
    QColor fill;
};

ToneColours toneColours(TraceChip::Tone tone)
{
    switch (tone) {
    case TraceChip::Tone::good:
        return {kSuccess, QColor(0xEC, 0xF8, 0xF2)};
    case TraceChip::Tone::bad:
        return {QColor(0xC2, 0x2F, 0x2F), QColor(0xFD, 0xEC, 0xEC)};
    case TraceChip::Tone::idle:
        break;
    }
    // Idle leaves the switch and ends here, so a value outside the named tones would also get the
    // grey pair.
    return {QColor(0x6B, 0x72, 0x80), RetailTheme::scanBg()};
}

} // namespace

TraceChip::TraceChip(const QString& icon, const QString& text, Tone tone, const QString& tooltip,
                     std::function<void()> onTap, QWidget* parent)
    : QToolButton(parent), m_tone(tone), m_text(text)
{
    const ToneColours c = toneColours(tone);
    // The idle border is a light grey; the others are the tone's colour at 55 %.
    QColor border = tone == Tone::idle ? QColor(0xD1, 0xD5, 0xDB) : c.text;
    border.setAlphaF(0.55);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIcon(asset_icons::icon(icon, c.text, 14));
    // Long texts, such as a batch with its expiry, are cut at 240 pixels; m_text keeps the whole
    // text.
    setText(fontMetrics().elidedText(text, Qt::ElideRight, 240));
    setToolTip(tooltip);
    setCursor(Qt::PointingHandCursor);
    // The border colour is written with its alpha part, since the plain colour name would drop the
    // transparency.
    setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3; "
                                 "border-radius: 10px; padding: 2px 8px; }")
                      .arg(c.text.name(), c.fill.name(), border.name(QColor::HexArgb)));
    connect(this, &QToolButton::clicked, this, [onTap] {
        // Without a callback the chip still shows its text, and a click does nothing.
        if (onTap) {
            onTap();
        }
    });
}

// Reads the settings and the trace once, so a changed batch, warranty or setting shows only in a
// newly built strip. The batch chip depends on the lot or expiry setting, the warranty chip on
// there being plans at all, and each is left null when it does not apply.
LineTraceStrip::LineTraceStrip(const LineTrace& trace, std::function<void()> pickBatch,
                               std::function<void()> pickWarranties, QWidget* parent)
    : QWidget(parent)
{
    RetailTrace& settings = RetailTrace::instance();
    const QJsonArray plans = settings.warranties();
    const bool lots = settings.lotNumbersOn() || settings.productExpiryOn();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    if (lots) {
        // The purchase line id decides whether a batch is picked, not the lot number, which may be
        // missing on a picked batch.
        if (!trace.lotLineId) {
            m_batch = new TraceChip(QStringLiteral("box"), QStringLiteral("Pick batch"),
                                    TraceChip::Tone::idle,
                                    QStringLiteral("Choose which batch this line comes out of"),
                                    pickBatch, this);
        } else {
            QString text = QStringLiteral("Batch ") + trace.lotNumber.value_or(QString());
            if (trace.expiry) {
                text += QStringLiteral(" · exp ") + longDate(*trace.expiry);
            }
            // Only the trace's own expired flag turns the chip red; the expiry date in its text is
            // not compared with today.
            m_batch = trace.expired
                          ? new TraceChip(QStringLiteral("box"), text, TraceChip::Tone::bad,
                                          QStringLiteral("This batch is PAST its expiry date"),
                                          pickBatch, this)
                          : new TraceChip(QStringLiteral("box"), text, TraceChip::Tone::good,
                                          QStringLiteral("Batch picked for this line — tap to "
                                                         "change"),
                                          pickBatch, this);
        }
        row->addWidget(m_batch);
    }
    if (!plans.isEmpty()) {
        if (trace.warrantyIds.isEmpty()) {
            m_warranty = new TraceChip(
                QStringLiteral("task_alt"), QStringLiteral("Warranty"), TraceChip::Tone::idle,
                QStringLiteral("Add a warranty or extended warranty to this line"), pickWarranties,
                this);
        } else {
            QStringList names;
            // Names follow the order of the line's ids, not that of the plans, and are joined as
            // in "Basic + Extended". An id without a plan adds no name.
            for (qint64 id : trace.warrantyIds) {
                for (const QJsonValue& v : plans) {
                    if (warrantyIdOf(v.toObject()) == id) {
                        names << textKey(v.toObject(), "name");
                        break;
                    }
                }
            }
            m_warranty = new TraceChip(QStringLiteral("task_alt"),
                                       names.join(QStringLiteral(" + ")), TraceChip::Tone::good,
                                       QStringLiteral("Warranty on this line — tap to change"),
                                       pickWarranties, this);
        }
        row->addWidget(m_warranty);
    }
    row->addStretch(1);
    // With neither chip the strip is hidden and has no height, so it takes no room in the line.
    setVisible(m_batch || m_warranty);
    if (!m_batch && !m_warranty) {
        setFixedHeight(0);
    }
}
