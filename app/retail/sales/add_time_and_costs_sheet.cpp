/*
 * Builds the sheet on which a user ticks a customer's uncharged time and costs so that they can be
 * added to an invoice. The free functions in time_and_costs turn raw JSON rows into ids, texts,
 * amounts and picks, and hold no state of their own. The widget keeps the offered rows and the set
 * of ticked ids, and those two drive the list, the footer and the result. showAddTimeAndCostsSheet
 * creates the sheet, starts its load, opens the dialog around it and returns the picks once the
 * dialog has closed.
 */
#include "retail/sales/add_time_and_costs_sheet.h"

#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_movable_dialog.h"
#include "widgets/app_modal.h"
#include "widgets/overlay_layer.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace time_and_costs {

namespace {

// Reads a number through its text, so 12, "12" and " 12.0 " all give 12. Null, unparsable text and
// fractions such as 12.5 give nullopt instead of a rounded id that could match another row.
std::optional<qint64> wholeNumber(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        return std::nullopt;
    }
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    if (!ok || d != std::floor(d)) {
        return std::nullopt;
    }
    return qint64(d);
}

// A missing key, a null and a blank text all come back as an empty string, so callers need just
// one isEmpty() test.
QString trimmedText(const QVariantMap& m, const char* key)
{
    const QVariant v = m.value(QLatin1String(key));
    return v.isNull() ? QString() : v.toString().trimmed();
}

} // namespace

std::optional<qint64> idOf(const QVariantMap& billable)
{
    return wholeNumber(billable.value(QStringLiteral("id")));
}

// Zero and negative ids count as having no service item. The rest of the sheet relies on this
// answer to decide whether a row may be ticked.
std::optional<qint64> variationOf(const QVariantMap& billable)
{
    const std::optional<qint64> v = wholeNumber(billable.value(QStringLiteral("variation_id")));
    if (v && *v > 0) {
        return v;
    }
    return std::nullopt;
}

// Falls back to 0 for a missing, unparsable or non-finite amount, so one bad row cannot turn the
// whole total into NaN or infinity.
double amountOf(const QVariantMap& billable)
{
    const QVariant v = billable.value(QStringLiteral("amount"));
    bool ok = false;
    const double d = v.isNull() ? 0 : v.toString().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0;
}

// A row without a description is named by its kind: exactly "time" gives "Time", and any other
// value, a missing one included, gives "Re-charged cost".
QString label(const QVariantMap& billable)
{
    const QString description = trimmedText(billable, "description");
    if (!description.isEmpty()) {
        return description;
    }
    return trimmedText(billable, "kind") == QLatin1String("time") ? QStringLiteral("Time")
                                                                   : QStringLiteral("Re-charged cost");
}

QString subtitle(const QVariantMap& billable)
{
    QStringList parts;
    const QString date = trimmedText(billable, "entry_date");
    if (!date.isEmpty()) {
        parts << date;
    }
    // The hours part is left out when the value is null or not a number, because ok then stays
    // false. A real 0 is still shown.
    const QVariant hours = billable.value(QStringLiteral("hours"));
    bool ok = false;
    const double h = hours.isNull() ? 0 : hours.toString().toDouble(&ok);
    if (ok) {
        parts << RetailFmt::qty(h) + QStringLiteral(" h");
    }
    const QString project = trimmedText(billable, "project_name");
    if (!project.isEmpty()) {
        parts << project;
    }
    if (!variationOf(billable)) {
        parts << QStringLiteral("no service item — set one in Time & Costs first");
    }
    return parts.join(QStringLiteral("  ·  "));
}

// Drops the rows whose id is already on the document, so they are not offered twice. A row with no
// usable id is kept: it is listed for the user to see but cannot be ticked.
QList<QVariantMap> offered(const QJsonArray& listed, const QList<qint64>& onDocument)
{
    QList<QVariantMap> out;
    for (const QJsonValue& v : listed) {
        if (!v.isObject()) {
            continue;
        }
        const QVariantMap m = v.toObject().toVariantMap();
        const std::optional<qint64> id = idOf(m);
        if (id && onDocument.contains(*id)) {
            continue;
        }
        out.append(m);
    }
    return out;
}

// Starts with every chargeable row ticked. Rows lacking an id or a service item are left out here,
// matching the rule that toggle() and row() apply.
QSet<qint64> initialSelection(const QList<QVariantMap>& billables)
{
    QSet<qint64> s;
    for (const QVariantMap& b : billables) {
        const std::optional<qint64> id = idOf(b);
        if (id && variationOf(b)) {
            s.insert(*id);
        }
    }
    return s;
}

double total(const QList<QVariantMap>& billables, const QSet<qint64>& selected)
{
    double sum = 0;
    for (const QVariantMap& b : billables) {
        const std::optional<qint64> id = idOf(b);
        if (id && selected.contains(*id)) {
            sum += amountOf(b);
        }
    }
    return sum;
}

QString summary(int count, double sum)
{
    return QString::number(count) + QStringLiteral(" selected · ") + RetailFmt::money(sum);
}

// Walks the rows rather than the set, so the picks come out in list order; a QSet has no
// dependable order. If an id occurs twice, its first row supplies the label, amount and variation.
QList<PickedBillable> picked(const QList<QVariantMap>& billables, const QSet<qint64>& selected)
{
    QList<PickedBillable> out;
    QSet<qint64> seen;
    for (const QVariantMap& b : billables) {
        const std::optional<qint64> id = idOf(b);
        if (!id || !selected.contains(*id) || seen.contains(*id)) {
            continue;
        }
        seen.insert(*id);
        out.append(PickedBillable{*id, label(b), amountOf(b), variationOf(b)});
    }
    return out;
}

// Keeps first-seen order and drops repeats: [3, 5] merged with [5, 7] gives [3, 5, 7].
QList<qint64> mergedIds(const QList<qint64>& ids, const QList<qint64>& added)
{
    QList<qint64> out;
    for (const qint64 id : ids + added) {
        if (!out.contains(id)) {
            out.append(id);
        }
    }
    return out;
}

// Adds tax to the amount when it is exclusive but the document's prices include tax; otherwise the
// amount passes through unchanged. The result is rounded to four decimals by way of text: 9.99 at
// 8.25 % is 10.814175 and becomes 10.8142. Writing the test as !(taxPct > 0) also lets a NaN rate
// fall through to the plain amount.
double linePrice(double amount, bool exclusiveUnderIncTax, double taxPct)
{
    if (!exclusiveUnderIncTax || !(taxPct > 0)) {
        return amount;
    }
    return QString::number(amount * (1 + taxPct / 100.0), 'f', 4).toDouble();
}

QString addedToast(int count, const QStringList& missing)
{
    if (!missing.isEmpty()) {
        return QString::number(count) + QStringLiteral(" added. Not on this till yet: ") +
               missing.join(QStringLiteral(", "));
    }
    return QString::number(count) +
           QStringLiteral(" line(s) added. They are marked as charged when you save.");
}

} // namespace time_and_costs

namespace {

// The default loader. A failed call carries the server's message or a fixed text, while a
// successful reply without a "billables" array counts as an empty list, so the sheet reports
// nothing waiting rather than an error.
QCoro::Task<AddTimeAndCostsSheet::Loaded> loadFromBooks(qint64 contactId)
{
    const std::optional<qint64> contact = contactId;
    const RetailResult<QJsonObject> r = co_await RetailApi::instance().accountingBillables(contact);
    AddTimeAndCostsSheet::Loaded out;
    if (!r.ok()) {
        out.error = r.msg().value_or(QStringLiteral("Could not load the billables."));
        co_return out;
    }
    out.ok = true;
    const QJsonObject data = r.data().value_or(QJsonObject());
    const QJsonValue list = data.value(QStringLiteral("billables"));
    out.billables = list.isArray() ? list.toArray() : QJsonArray();
    co_return out;
}

} // namespace

AddTimeAndCostsSheet::AddTimeAndCostsSheet(qint64 contactId, QString customerName,
                                           QList<qint64> onDocument, Loader loader, QWidget* parent)
    : QWidget(parent),
      m_contactId(contactId),
      m_customerName(std::move(customerName)),
      m_onDocument(std::move(onDocument)),
      m_loader(loader ? std::move(loader) : Loader(&loadFromBooks))
{
    setObjectName(QStringLiteral("addTimeAndCostsSheet"));
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(12, 8, 12, 8);
    m_body->setSpacing(8);

    // The summary and the two buttons are never put into m_body, because rebuild() deletes
    // whatever that layout holds. The dialog takes them as footer actions instead. They must exist
    // before rebuild() runs, since it ends in syncFooter(), which uses them.
    m_summary = new QLabel;
    m_summary->setObjectName(QStringLiteral("timeCostsSummary"));
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    m_add = new QPushButton(QStringLiteral("Add to invoice"));
    m_add->setObjectName(QStringLiteral("timeCostsAdd"));
    m_add->setDefault(true);
    QPointer<AddTimeAndCostsSheet> self(this);
    connect(m_cancel, &QPushButton::clicked, this, [self] {
        if (self) {
            // An invalid QVariant means cancelled and a valid one means accepted; the closeWith
            // handler in showAddTimeAndCostsSheet tells the two apart by isValid().
            emit self->closeWith(QVariant());
        }
    });
    connect(m_add, &QPushButton::clicked, this, [self] {
        if (self && !self->m_selected.isEmpty()) {
            emit self->closeWith(QVariant(true));
        }
    });
    rebuild();
}

// Fetches the rows, then replaces the progress bar with the list, the error or the empty message.
QCoro::Task<void> AddTimeAndCostsSheet::load()
{
    QPointer<AddTimeAndCostsSheet> self(this);
    // The loader and contact are copied into the coroutine's own frame, so the running call does
    // not depend on members of a sheet that may be destroyed while it waits.
    const Loader loader = m_loader;
    const qint64 contact = m_contactId;
    const Loaded loaded = co_await loader(contact);
    if (!self) {
        co_return; // the sheet closed meanwhile
    }
    m_loading = false;
    if (!loaded.ok) {
        m_error = loaded.error;
    } else {
        m_billables = time_and_costs::offered(loaded.billables, m_onDocument);
        m_selected = time_and_costs::initialSelection(m_billables);
    }
    rebuild();
}

// Flips one id in the selection and refreshes just the footer, as the check box has already
// changed its own look. An id that is not listed changes nothing.
void AddTimeAndCostsSheet::toggle(qint64 id)
{
    for (const QVariantMap& b : std::as_const(m_billables)) {
        if (time_and_costs::idOf(b) == id) {
            if (!time_and_costs::variationOf(b)) {
                return; // no service item: it cannot be ticked
            }
            if (m_selected.contains(id)) {
                m_selected.remove(id);
            } else {
                m_selected.insert(id);
            }
            syncFooter();
            return;
        }
    }
}

QList<PickedBillable> AddTimeAndCostsSheet::picks() const
{
    return time_and_costs::picked(m_billables, m_selected);
}

void AddTimeAndCostsSheet::rebuild()
{
    // Both pointers refer to widgets deleted below, so they are cleared first and set again by the
    // branch that needs them.
    m_message = nullptr;
    m_list = nullptr;
    while (QLayoutItem* item = m_body->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // deleteLater() waits for the event loop, so the old widget is hidden at once to keep
            // it from showing beside the new content. takeAt() hands over the layout item, which
            // is why it is deleted here; stretches have no widget.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The order of the branches matters: a failed load also leaves the list empty, so the error
    // must be tested before the empty case or it would read as nothing waiting.
    if (m_loading) {
        auto* progress = new QProgressBar(this);
        // A range of 0 to 0 makes Qt draw a busy indicator without a percentage.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        m_body->addWidget(progress);
        m_body->addStretch(1);
    } else if (m_error) {
        m_message = new QLabel(*m_error, this);
        m_message->setWordWrap(true);
        m_message->setStyleSheet(QStringLiteral("color:%1;").arg(r_kit::danger().name()));
        m_body->addWidget(m_message);
        m_body->addStretch(1);
    } else if (m_billables.isEmpty()) {
        m_message = new QLabel(time_and_costs::kNothingWaiting, this);
        m_body->addWidget(m_message);
        m_body->addStretch(1);
    } else {
        m_message = new QLabel(QStringLiteral("Ticked lines are added to this invoice. They are "
                                              "only marked as charged when you save it."),
                               this);
        m_message->setWordWrap(true);
        m_body->addWidget(m_message);
        auto* scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* rows = new QWidget;
        auto* column = new QVBoxLayout(rows);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        for (const QVariantMap& b : std::as_const(m_billables)) {
            column->addWidget(row(b));
        }
        column->addStretch(1);
        scroll->setWidget(rows);
        m_list = scroll;
        m_body->addWidget(scroll, 1);
    }
    syncFooter();
}

QWidget* AddTimeAndCostsSheet::row(const QVariantMap& billable)
{
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("billableRow"));
    auto* line = new QHBoxLayout(w);
    line->setContentsMargins(4, 2, 4, 2);
    const std::optional<qint64> id = time_and_costs::idOf(billable);
    const bool tickable = id && time_and_costs::variationOf(billable);
    auto* box = new QCheckBox(w);
    // The state is set before the signal is connected. In the other order, ticking the box here
    // would call toggle() and take the id straight out of the selection again.
    box->setChecked(id && m_selected.contains(*id));
    box->setEnabled(tickable);
    box->setAccessibleName(time_and_costs::label(billable));
    if (tickable) {
        const qint64 key = *id;
        // toggle() flips the set and ignores the box's new value, so the two agree because they
        // start out equal.
        connect(box, &QCheckBox::toggled, this, [this, key](bool) { toggle(key); });
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* title = new QLabel(time_and_costs::label(billable), w);
    auto* sub = new QLabel(time_and_costs::subtitle(billable), w);
    sub->setObjectName(QStringLiteral("billableSubtitle"));
    sub->setStyleSheet(tickable ? QStringLiteral("font-size:11px;")
                                : QStringLiteral("font-size:11px;color:%1;").arg(r_kit::amber().name()));
    texts->addWidget(title);
    texts->addWidget(sub);
    auto* amount = new QLabel(RetailFmt::money(time_and_costs::amountOf(billable)), w);
    amount->setStyleSheet(QStringLiteral("font-weight:700;"));
    line->addWidget(box);
    line->addLayout(texts, 1);
    line->addWidget(amount);
    return w;
}

// Must run after each change to the rows or the selection. The summary is hidden while there is no
// list, and Add is enabled only with something ticked.
void AddTimeAndCostsSheet::syncFooter()
{
    const bool listed = !m_loading && !m_billables.isEmpty();
    m_summary->setVisible(listed);
    m_summary->setText(listed ? time_and_costs::summary(int(m_selected.size()),
                                                        time_and_costs::total(m_billables, m_selected))
                              : QString());
    m_add->setEnabled(!m_selected.isEmpty());
}

QCoro::Task<std::optional<QList<PickedBillable>>> showAddTimeAndCostsSheet(
    QWidget* context, qint64 contactId, QString customerName, QList<qint64> onDocument)
{
    auto* sheet = new AddTimeAndCostsSheet(contactId, customerName, std::move(onDocument));
    // Shared between the signal handler and this coroutine. It stays nullopt unless the sheet
    // reports acceptance, so a cancelled dialog gives no result.
    auto picks = std::make_shared<std::optional<QList<PickedBillable>>>();
    QObject::connect(sheet, &AddTimeAndCostsSheet::closeWith, sheet,
                     [sheet, picks](const QVariant& value) {
                         // The picks are copied out before the route is popped, while the sheet
                         // still holds its rows and selection.
                         if (value.isValid()) {
                             *picks = sheet->picks();
                         }
                         if (ModalRoute* route = ModalRoute::of(sheet)) {
                             route->pop(value);
                         }
                     });
    RMovableDialog::Fields f;
    f.title = QStringLiteral("Time & costs");
    f.subtitle = QStringLiteral("Waiting to be charged to ") + customerName;
    f.child = sheet;
    f.id = QStringLiteral("add_time_and_costs");
    f.width = 680;
    f.height = 520;
    f.minWidth = 480;
    f.minHeight = 380;
    f.footerActions = {sheet->summaryLabel(), sheet->cancelButton(), sheet->addButton()};
    f.context = context;
    ModalOptions options;
    options.barrierOpacity = 0.15;
    options.escapeMaybePops = true;
    // Not awaited: a QCoro task starts running at once, so the dialog opens with the progress bar
    // while the rows are still being fetched.
    sheet->load();
    co_await showOverlayDialog(context, new RMovableDialog(std::move(f)), options);
    const std::optional<QList<PickedBillable>> result = *picks;
    co_return result;
}
