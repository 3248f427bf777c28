/*
 * Lets the user choose a customer or supplier for a journal line from local contacts, joined by
 * the answers of a remote search. Typing filters the local rows at once and, from three characters
 * on, starts a remote search after a short pause. The shown list is computed from the local rows,
 * the remote rows and the query text, so a change to one of these has to be followed by rebuild().
 * Picking, choosing nobody and cancelling end in finish(), which hands the answer to the modal
 * route that showJournalNamePicker awaits.
 */
#include "retail/accounting/journal_name_picker.h"

#include "Local_db/local_db.h"
#include "diagnostics/safe_run.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/services/retail_api.h"
#include "retail/services/search_match.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/contact_pick_row.h"
#include "retail/widgets/r_movable_dialog.h"
#include "retail/widgets/r_widgets.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QAction>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

#include <chrono>
#include <exception>

namespace journal_name_picker {

// Takes one bound value, the business id. A contact counts as not deleted when deleted_at is NULL,
// empty or the text 'null', and one without a contact_status counts as active.
QString localContactsSql()
{
    return QStringLiteral(
        "SELECT id, name, type, mobile, supplier_business_name FROM contacts "
        "WHERE business_id = ? AND type IN ('customer', 'supplier', 'both') "
        "AND (deleted_at IS NULL OR deleted_at = '' OR deleted_at = 'null') "
        "AND (contact_status IS NULL OR contact_status <> 'inactive') "
        "ORDER BY name COLLATE NOCASE");
}

// Ids come as numbers or as strings. Bringing both to text lets 7 and "7" meet as the same contact
// when lists are merged; a row without a usable id gives an empty text.
QString _idText(const QJsonObject& row)
{
    const QJsonValue v = row.value(QStringLiteral("id"));
    if (v.isDouble()) {
        return QString::number(qint64(v.toDouble()));
    }
    return v.isString() ? v.toString() : QString();
}

// Gives 0 for an id that is missing or not a whole number. Rows with 0 are shown but cannot be
// picked, because 0 stands for "nobody" in the answer.
qint64 _idOf(const QJsonObject& row)
{
    bool ok = false;
    const qint64 id = _idText(row).trimmed().toLongLong(&ok);
    return ok ? id : 0;
}

// Joins the two searches by id. A failed search has no value and is skipped, so the other one
// still counts. A contact found twice keeps its first place but takes the later row: customers 5,
// 8 and suppliers 8, 9 give 5, 8, 9, with 8 as the supplier search sent it.
QList<QJsonObject> _remoteRows(const std::optional<QList<QJsonObject>>& customers,
                               const std::optional<QList<QJsonObject>>& suppliers)
{
    QStringList order;
    QHash<QString, QJsonObject> rows;
    for (const auto* answer : {&customers, &suppliers}) {
        if (!answer->has_value()) {
            continue;
        }
        for (const QJsonObject& row : **answer) {
            const QString id = _idText(row);
            if (id.isEmpty()) {
                continue;
            }
            if (!rows.contains(id)) {
                order.append(id);
            }
            rows.insert(id, row);
        }
    }
    QList<QJsonObject> out;
    out.reserve(order.size());
    for (const QString& id : order) {
        out.append(rows.value(id));
    }
    return out;
}

QList<QJsonObject> _results(const QList<QJsonObject>& local, const QList<QJsonObject>& remote,
                            const QString& query)
{
    const QString q = query.trimmed().toLower();
    QList<QJsonObject> out;
    QSet<QString> seen;
    for (const QJsonObject& row : local) {
        const QString id = _idText(row);
        if (id.isEmpty()) {
            continue;
        }
        if (matchesSearch(q, {row.value(QStringLiteral("name")).toVariant(),
                              row.value(QStringLiteral("mobile")).toVariant(),
                              row.value(QStringLiteral("supplier_business_name")).toVariant()})) {
            out.append(row);
            // Only local rows that match are noted. A contact whose local row does not match the
            // query can therefore still appear through the remote answer.
            seen.insert(id);
        }
    }
    for (const QJsonObject& row : remote) {
        // Remote rows are not matched against the query again, and the local row wins when both
        // lists hold the same contact.
        if (!seen.contains(_idText(row))) {
            out.append(row);
        }
    }
    return out;
}

QString _title(const QJsonObject& row)
{
    const QString name = row.value(QStringLiteral("name")).toString().trimmed();
    const QString company = row.value(QStringLiteral("supplier_business_name")).toString().trimmed();
    // The company is left out when it repeats the name, so the same words are not shown twice.
    if (!company.isEmpty() && company != name) {
        return name + QStringLiteral("  \u00b7  ") + company;
    }
    return name;
}

QString _subtitle(const QJsonObject& row)
{
    static const QHash<QString, QString> kinds{{QStringLiteral("customer"), QStringLiteral("Customer")},
                                               {QStringLiteral("supplier"), QStringLiteral("Supplier")},
                                               {QStringLiteral("both"), QStringLiteral("Both")}};
    QStringList parts;
    const QString kind = kinds.value(row.value(QStringLiteral("type")).toString());
    if (!kind.isEmpty()) {
        parts << kind;
    }
    const QJsonValue mobile = row.value(QStringLiteral("mobile"));
    // A phone stored as a number goes through qint64 to show its digits in full; toString() on a
    // JSON number would give an empty text.
    const QString phone = mobile.isDouble() ? QString::number(qint64(mobile.toDouble()))
                                            : mobile.toString();
    if (!phone.trimmed().isEmpty()) {
        parts << phone;
    }
    return parts.join(QStringLiteral("  \u00b7  "));
}

} // namespace journal_name_picker

using namespace journal_name_picker;

namespace {

// The pause in typing before the books are asked.
constexpr std::chrono::milliseconds kRemotePause{350};

} // namespace

_NamePickerDialog::_NamePickerDialog(std::optional<qint64> currentContactId, int lineNumber,
                                     QWidget* parent)
    : QWidget(parent), m_currentId(currentContactId), m_lineNumber(lineNumber)
{
    setObjectName(QStringLiteral("journal_name_picker"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);

    const RContactSearchRow top = rContactSearchRow(QStringLiteral("journal_name"));
    m_query = top.field;
    m_spinner = top.spinner;
    v->addLayout(top.layout);

    m_nobody =
        new RContactPickRow(QStringLiteral("journal_name"),
                            QStringLiteral("Nobody \u2014 leave this line unattributed"), QString(),
                            !m_currentId || *m_currentId == 0, true, [this] { pickNobody(); });
    m_nobody->setObjectName(QStringLiteral("journal_name_nobody"));
    v->addWidget(m_nobody);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: #E2E5EA;"));
    v->addWidget(divider);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("journal_name_list"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_listHost = new QWidget;
    m_list = new QVBoxLayout(m_listHost);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    scroll->setWidget(m_listHost);
    v->addWidget(scroll, 1);

    connect(m_query, &QLineEdit::textChanged, this, [this](const QString& t) { _onQueryChanged(t); });
    m_query->setFocus();
    // Draws the list once before the load starts; _load draws it again when the local rows are
    // there.
    rebuild();
    diagnostics::safeRun([this] { return _load(); });
}

_NamePickerDialog::~_NamePickerDialog()
{
    // The pending timer's callback uses this dialog, so it must not fire after the dialog is gone.
    if (m_debounce != 0) {
        platform::clock().cancel(m_debounce);
    }
}

QCoro::Task<void> _NamePickerDialog::_load()
{
    const QPointer<_NamePickerDialog> self(this);
    const qint64 business = platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
    const QString sql = localContactsSql();
    const QVariantList args{business};
    const QString failureLog = QStringLiteral("[RETAIL] journal name picker load failed: ");
    const QList<QJsonObject> rows = co_await rLocalContacts(sql, args, failureLog);
    // The dialog may have been closed while the query ran; its members must not be touched then.
    if (!self) {
        co_return;
    }
    m_local = rows;
    // Until this is cleared, rebuild() shows the loading spinner in place of rows, even if a
    // remote answer arrives first.
    m_loading = false;
    rebuild();
}

void _NamePickerDialog::_onQueryChanged(const QString& text)
{
    // The local rows answer the new text immediately, without waiting for the pause.
    rebuild();
    // Each change restarts the pause, so typing "anna" quickly leads to one search 350 ms after
    // the last letter, not one for "ann" and another for "anna".
    if (m_debounce != 0) {
        platform::clock().cancel(m_debounce);
        m_debounce = 0;
    }
    const QString trimmed = text.trimmed();
    if (trimmed.size() >= 3) {
        m_debounce = platform::clock().singleShot(kRemotePause, this, [this, trimmed] {
            m_debounce = 0;
            diagnostics::safeRun([this, trimmed] { return _searchRemote(trimmed); });
        });
    } else if (!m_remote.isEmpty()) {
        // Below three characters nothing is searched remotely, and the rows of an earlier search
        // no longer belong to the text.
        m_remote.clear();
        rebuild();
    }
}

QCoro::Task<void> _NamePickerDialog::_searchRemote(QString query)
{
    const QPointer<_NamePickerDialog> self(this);
    m_searching = true;
    // Set before the requests go out, so that an earlier search still waiting sees on its return
    // that it was overtaken.
    m_lastRemoteQuery = query;
    rebuild();
    RetailApi& api = RetailApi::instance();
    const QString customerType = QStringLiteral("customer");
    const QString supplierType = QStringLiteral("supplier");
    // Both searches are under way before either is awaited.
    QCoro::Task<RetailResult<QJsonArray>> customerSearch = api.searchContacts(query, customerType);
    QCoro::Task<RetailResult<QJsonArray>> supplierSearch = api.searchContacts(query, supplierType);
    const RetailResult<QJsonArray> customers = co_await customerSearch;
    const RetailResult<QJsonArray> suppliers = co_await supplierSearch;
    // A closed dialog, or an answer overtaken by a later search, changes nothing.
    if (!self || m_done || query != m_lastRemoteQuery) {
        // m_searching is left alone here; when a later search has overtaken this one, that search
        // still needs the spinner and clears it itself.
        co_return;
    }
    // Keeps a failed search apart from one that found nothing: failure gives no value, success a
    // list that may be empty.
    const auto rowsOf = [](const RetailResult<QJsonArray>& r) -> std::optional<QList<QJsonObject>> {
        if (!r.ok()) {
            return std::nullopt;
        }
        QList<QJsonObject> rows;
        for (const QJsonValue& v : r.data().value_or(QJsonArray())) {
            if (v.isObject()) {
                rows.append(v.toObject());
            }
        }
        return rows;
    };
    m_remote = _remoteRows(rowsOf(customers), rowsOf(suppliers));
    m_searching = false;
    rebuild();
}

// Both rebuild() and pickResult() use this, which is what makes a row's index valid when it is
// clicked. They agree as long as the list is redrawn after each change to the rows or the text.
QList<QJsonObject> _NamePickerDialog::results() const
{
    return _results(m_local, m_remote, m_query->text());
}

QList<QWidget*> _NamePickerDialog::resultRows() const
{
    QList<QWidget*> rows;
    for (int i = 0; i < m_list->count(); ++i) {
        QWidget* w = m_list->itemAt(i)->widget();
        // The closing stretch has no widget, and the spinner and the "no match" label carry other
        // names, so none of them is counted as a row.
        if (w && w->objectName() == QStringLiteral("journal_name_row")) {
            rows.append(w);
        }
    }
    return rows;
}

void _NamePickerDialog::rebuild()
{
    m_spinner->setVisible(m_searching);
    rEmptyPickList(m_list);
    if (m_loading) {
        auto* busy = new Spinner(28, 3, [] { return RetailTheme::primary(); });
        busy->setObjectName(QStringLiteral("journal_name_loading"));
        m_list->addStretch(1);
        m_list->addWidget(busy, 0, Qt::AlignCenter);
        m_list->addStretch(1);
        return;
    }
    const QList<QJsonObject> shown = results();
    if (shown.isEmpty()) {
        auto* none = new QLabel(QStringLiteral("No customer or supplier matches that."));
        none->setObjectName(QStringLiteral("journal_name_none"));
        none->setAlignment(Qt::AlignCenter);
        none->setContentsMargins(12, 24, 12, 24);
        none->setStyleSheet(QStringLiteral("color: %1;").arg(RetailTheme::mutedText().name()));
        m_list->addWidget(none);
        m_list->addStretch(1);
        return;
    }
    for (int i = 0; i < shown.size(); ++i) {
        const QJsonObject& row = shown.at(i);
        const qint64 id = _idOf(row);
        // A current id of 0 marks no contact; the "Nobody" row is shown as selected in that case.
        const bool selected = m_currentId && id != 0 && id == *m_currentId;
        m_list->addWidget(new RContactPickRow(QStringLiteral("journal_name"), _title(row),
                                              _subtitle(row), selected, id != 0,
                                              [this, i] { pickResult(i); }));
    }
    m_list->addStretch(1);
}

void _NamePickerDialog::pickNobody()
{
    // Id 0 with an empty name is a real answer that clears the line's name, whereas cancel() gives
    // no answer at all.
    finish(JournalName{0, QString()});
}

void _NamePickerDialog::pickResult(int index)
{
    const QList<QJsonObject> shown = results();
    // The list is computed afresh here, so the index from the clicked row is checked against it
    // before use.
    if (index < 0 || index >= shown.size()) {
        return;
    }
    const QJsonObject& row = shown.at(index);
    const qint64 id = _idOf(row);
    if (id == 0) {
        return;
    }
    const QJsonValue name = row.value(QStringLiteral("name"));
    finish(JournalName{id, name.isString() ? name.toString() : name.toVariant().toString()});
}

void _NamePickerDialog::cancel()
{
    finish(std::nullopt);
}

// The common end for picking, nobody and cancel. Just the first call counts, so a second click
// while the dialog closes cannot change the answer.
void _NamePickerDialog::finish(std::optional<JournalName> answer)
{
    if (m_done) {
        return;
    }
    // Set before the callback and the pop, so that a call back into finish() from either one
    // returns at once and a late remote answer is ignored.
    m_done = true;
    m_answer = answer;
    if (m_debounce != 0) {
        platform::clock().cancel(m_debounce);
        m_debounce = 0;
    }
    if (m_onDone) {
        m_onDone(answer);
    }
    if (ModalRoute* route = ModalRoute::of(this)) {
        // Cancelling pops an invalid QVariant, which showJournalNamePicker turns back into "no
        // answer".
        route->pop(answer ? QVariant::fromValue(*answer) : QVariant());
    }
}

QCoro::Task<std::optional<JournalName>> showJournalNamePicker(QWidget* context,
                                                              std::optional<qint64> currentContactId,
                                                              int lineNumber)
{
    auto* body = new _NamePickerDialog(currentContactId, lineNumber);
    auto* cancel = new RButton(QStringLiteral("Cancel"), [body] { body->cancel(); }, RButton::Options{});
    RMovableDialog::Fields f;
    f.title = QStringLiteral("Name for line ") + QString::number(lineNumber);
    f.subtitle = QStringLiteral("The customer or supplier this line is about");
    f.child = body;
    f.id = QStringLiteral("journal_name_picker");
    f.width = 520;
    f.height = 560;
    f.minWidth = 380;
    f.minHeight = 360;
    f.footerActions = {cancel};
    f.bodyPadding = QMargins(16, 12, 16, 8);
    f.context = context;
    ModalOptions options;
    options.barrierOpacity = 0.15;
    options.escapeMaybePops = true;
    const QVariant v = co_await showOverlayDialog(context, new RMovableDialog(std::move(f)), options);
    std::optional<JournalName> answer;
    // Anything other than a JournalName leaves the answer unset, which the caller takes as
    // cancelled. The "Nobody" choice does pass this test, as it is a JournalName with id 0.
    if (v.isValid() && v.canConvert<JournalName>()) {
        answer = v.value<JournalName>();
    }
    co_return answer;
}
