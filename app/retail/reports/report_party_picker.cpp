/*
 * Runs a modal search over contacts of one kind and hands back one party, all parties or no
 * answer. Local rows are read once on opening; an edit of the query redraws their matches at once
 * and may start a delayed remote search. Both sources are kept in members and merged afresh by
 * results(). A change to either source or to the query is followed by rebuild(), so a clicked
 * line's index still fits what results() gives. Picks and cancel go through finish(), which
 * answers once and closes the route.
 */
#include "retail/reports/report_party_picker.h"

#include "Local_db/local_db.h"
#include "diagnostics/safe_run.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/accounting/journal_name_picker.h"
#include "retail/reports/report_model.h"
#include "retail/services/retail_api.h"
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
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>
#include <exception>

namespace report_party_picker {

QString localContactsSql()
{
    // The brackets round the deleted_at tests are needed: AND binds tighter than OR, so without
    // them a row with an empty deleted_at would match whatever its business or type. The
    // placeholders are filled by position, so their order is tied to that of args in _load.
    return QStringLiteral("SELECT id, name, mobile, supplier_business_name FROM contacts "
                          "WHERE business_id = ? AND type IN (?, 'both') "
                          "AND (deleted_at IS NULL OR deleted_at = '' OR deleted_at = 'null') "
                          "ORDER BY name COLLATE NOCASE");
}

QString _word(bool supplier)
{
    // The screen word may differ from the stored type; the queries keep using the plain "supplier"
    // or "customer".
    return reportWords(supplier ? QStringLiteral("supplier") : QStringLiteral("customer"));
}

} // namespace report_party_picker

using namespace report_party_picker;

namespace {

// The pause in typing before the books are asked.
constexpr std::chrono::milliseconds kRemotePause{350};

QString mobileOf(const QJsonObject& row)
{
    const QJsonValue mobile = row.value(QStringLiteral("mobile"));
    // A number goes through qint64 because QString::number on a double keeps six significant
    // digits by default: 9876543210 would read 9.87654e+09.
    const QString phone =
        mobile.isDouble() ? QString::number(qint64(mobile.toDouble())) : mobile.toString();
    // The word null stored as text counts as no number, with or without spaces around it.
    return phone.trimmed() == QLatin1String("null") ? QString() : phone.trimmed();
}

} // namespace

_PartyPickerDialog::_PartyPickerDialog(bool supplier, std::optional<qint64> contactId,
                                       QWidget* parent)
    : QWidget(parent), m_supplier(supplier), m_contactId(contactId)
{
    setObjectName(QStringLiteral("report_party_picker"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);

    const RContactSearchRow top = rContactSearchRow(QStringLiteral("report_party"));
    m_query = top.field;
    m_spinner = top.spinner;
    v->addLayout(top.layout);

    // This line stands outside m_list, so rebuild() leaves it in place whatever is typed. It is
    // marked when no contact was passed in.
    m_all = new RContactPickRow(QStringLiteral("report_party"),
                                QStringLiteral("All ") + _word(m_supplier) + 's', QString(),
                                !m_contactId, true, [this] { pickAll(); });
    m_all->setObjectName(QStringLiteral("report_party_all"));
    v->addWidget(m_all);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: #E2E5EA;"));
    v->addWidget(divider);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("report_party_list"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* host = new QWidget;
    m_list = new QVBoxLayout(host);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    scroll->setWidget(host);
    v->addWidget(scroll, 1);

    connect(m_query, &QLineEdit::textChanged, this,
            [this](const QString& t) { _onQueryChanged(t); });
    m_query->setFocus();
    // Must follow the setup of m_spinner and m_list, which it uses. m_loading is still true, so
    // the first drawing is the busy sign.
    rebuild();
    diagnostics::safeRun([this] { return _load(); });
}

_PartyPickerDialog::~_PartyPickerDialog()
{
    // The timer's callback uses this, so a pending one must not outlive the dialog.
    if (m_debounce != 0) {
        platform::clock().cancel(m_debounce);
    }
}

QCoro::Task<void> _PartyPickerDialog::_load()
{
    const QPointer<_PartyPickerDialog> self(this);
    const qint64 business = platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
    const QString sql = localContactsSql();
    const QVariantList args{business,
                            m_supplier ? QStringLiteral("supplier") : QStringLiteral("customer")};
    const QString failureLog = QStringLiteral("[RETAIL] report party picker load failed: ");
    const QList<QJsonObject> rows = co_await rLocalContacts(sql, args, failureLog);
    // The dialog can be deleted during the read; the pointer is then null and no member may be
    // touched.
    if (!self) {
        co_return;
    }
    m_rows = rows;
    // Cleared for an empty result too, so the busy sign gives way to the "matches that" text.
    m_loading = false;
    rebuild();
}

void _PartyPickerDialog::_onQueryChanged(const QString& text)
{
    // Local matches follow every edit without waiting; only the remote search is held back by the
    // timer below.
    rebuild();
    if (m_debounce != 0) {
        platform::clock().cancel(m_debounce);
        m_debounce = 0;
    }
    const QString trimmed = text.trimmed();
    // Spaces at the ends do not count towards the three characters. Typing "anna" at 100 ms a
    // letter starts a timer at "ann", cancels it at the last letter and asks once, for "anna", 350
    // ms later.
    if (trimmed.size() > 2) {
        m_debounce = platform::clock().singleShot(kRemotePause, this, [this, trimmed] {
            // Zeroed first, so a nonzero m_debounce means a timer that has yet to fire.
            m_debounce = 0;
            diagnostics::safeRun([this, trimmed] { return _searchRemote(trimmed); });
        });
    } else if (!m_remote.isEmpty() || m_searching) {
        // A search still under way answers a query no longer typed: its reply is dropped too.
        m_remote.clear();
        // This is what drops the late reply: _searchRemote compares its query with m_lastRemote,
        // and a searched query has at least three characters, so it cannot equal an empty one.
        m_lastRemote.clear();
        m_searching = false;
        rebuild();
    }
}

// Takes the query by value: the coroutine still needs it after the await, when a caller's string
// may be gone.
QCoro::Task<void> _PartyPickerDialog::_searchRemote(QString query)
{
    const QPointer<_PartyPickerDialog> self(this);
    m_searching = true;
    m_lastRemote = query;
    rebuild();
    const QString type = m_supplier ? QStringLiteral("supplier") : QStringLiteral("customer");
    const RetailResult<QJsonArray> reply =
        co_await RetailApi::instance().searchContacts(query, type);
    // A closed dialog, or a reply overtaken by a later search, changes nothing.
    if (!self || m_done || query != m_lastRemote) {
        co_return;
    }
    m_searching = false;
    // Stays unset when the call failed, but becomes an empty list when it succeeded without data,
    // so _remoteRows is given two different inputs for the two cases.
    std::optional<QList<QJsonObject>> rows;
    if (reply.ok()) {
        rows.emplace();
        for (const QJsonValue& v : reply.data().value_or(QJsonArray())) {
            if (v.isObject()) {
                rows->append(v.toObject());
            }
        }
    }
    m_remote = journal_name_picker::_remoteRows(rows, std::nullopt);
    rebuild();
}

QList<QJsonObject> _PartyPickerDialog::results() const
{
    return journal_name_picker::_results(m_rows, m_remote, m_query->text());
}

QList<QWidget*> _PartyPickerDialog::resultRows() const
{
    QList<QWidget*> rows;
    // Reads the layout itself, so the answer is what is drawn now. Stretch items have no widget,
    // hence the null test, and the name test leaves out the busy sign and the empty text.
    for (int i = 0; i < m_list->count(); ++i) {
        QWidget* w = m_list->itemAt(i)->widget();
        if (w && w->objectName() == QStringLiteral("report_party_row")) {
            rows.append(w);
        }
    }
    return rows;
}

QString _PartyPickerDialog::emptyText() const
{
    return m_empty ? m_empty->text() : QString();
}

void _PartyPickerDialog::rebuild()
{
    // Set ahead of the early returns, so the spinner follows m_searching in each of the outcomes
    // below.
    m_spinner->setVisible(m_searching);
    // Dropped before the list is emptied, so emptyText() reads nothing while loading or while rows
    // are shown.
    m_empty = nullptr;
    rEmptyPickList(m_list);
    // Remote matches that arrive before the local rows wait in m_remote and appear with the
    // rebuild at the end of _load.
    if (m_loading) {
        auto* busy = new Spinner(28, 3, [] { return RetailTheme::primary(); });
        busy->setObjectName(QStringLiteral("report_party_loading"));
        m_list->addStretch(1);
        m_list->addWidget(busy, 0, Qt::AlignCenter);
        m_list->addStretch(1);
        return;
    }
    const QList<QJsonObject> shown = results();
    if (shown.isEmpty()) {
        m_empty = new QLabel(QStringLiteral("No ") + _word(m_supplier) +
                             QStringLiteral(" matches that."));
        m_empty->setObjectName(QStringLiteral("report_party_none"));
        m_empty->setAlignment(Qt::AlignCenter);
        m_empty->setContentsMargins(12, 24, 12, 24);
        m_empty->setStyleSheet(QStringLiteral("color: %1;").arg(RetailTheme::mutedText().name()));
        m_list->addWidget(m_empty);
        m_list->addStretch(1);
        return;
    }
    for (int i = 0; i < shown.size(); ++i) {
        const QJsonObject& row = shown.at(i);
        const qint64 id = journal_name_picker::_idOf(row);
        // Id 0 means a row without a usable id: it is never marked as the current choice, and
        // pickResult ignores it.
        const bool selected = m_contactId && id != 0 && id == *m_contactId;
        m_list->addWidget(new RContactPickRow(QStringLiteral("report_party"),
                                              journal_name_picker::_title(row), mobileOf(row),
                                              selected, id != 0, [this, i] { pickResult(i); }));
    }
    m_list->addStretch(1);
}

void _PartyPickerDialog::pickAll()
{
    // Id 0 is an answer of its own, "all parties", and differs from the empty optional that
    // cancel() gives.
    finish(ReportParty{0, QString()});
}

void _PartyPickerDialog::pickResult(int index)
{
    const QList<QJsonObject> shown = results();
    // Guards callers that pass an index of their own; the drawn lines pass one taken from the same
    // list.
    if (index < 0 || index >= shown.size()) {
        return;
    }
    const QJsonObject& row = shown.at(index);
    const qint64 id = journal_name_picker::_idOf(row);
    if (id == 0) {
        return;
    }
    const QJsonValue name = row.value(QStringLiteral("name"));
    finish(ReportParty{id, name.isString() ? name.toString() : QString()});
}

void _PartyPickerDialog::cancel()
{
    finish(std::nullopt);
}

void _PartyPickerDialog::finish(std::optional<ReportParty> answer)
{
    if (m_done) {
        return;
    }
    // Set before the callback and the pop, so a second pick or a cancel made from inside them is
    // ignored. _searchRemote also tests it to discard a late reply.
    m_done = true;
    if (m_debounce != 0) {
        platform::clock().cancel(m_debounce);
        m_debounce = 0;
    }
    if (m_onDone) {
        // The callback runs before the route is closed and must leave the dialog alive, as this is
        // used right after it.
        m_onDone(answer);
    }
    // Without a route around it the dialog only reports through the callback. A cancel pops an
    // invalid QVariant, which showReportPartyPicker reads as no choice.
    if (ModalRoute* route = ModalRoute::of(this)) {
        route->pop(answer ? QVariant::fromValue(*answer) : QVariant());
    }
}

QCoro::Task<std::optional<ReportParty>>
showReportPartyPicker(QWidget* context, std::optional<qint64> contactId, bool supplier)
{
    auto* body = new _PartyPickerDialog(supplier, contactId);
    // Cancel goes through the body, so finish() also stops a search still waiting on its timer.
    auto* cancel = new RButton(
        QStringLiteral("Cancel"), [body] { body->cancel(); }, RButton::Options{});
    RMovableDialog::Fields f;
    f.title = QStringLiteral("Filter to one ") + _word(supplier);
    f.subtitle = QStringLiteral("Type a name; the report narrows to them");
    f.child = body;
    f.id = QStringLiteral("report_party_picker");
    f.width = 520;
    f.height = 540;
    f.minWidth = 380;
    f.minHeight = 360;
    f.footerActions = {cancel};
    f.bodyPadding = QMargins(16, 12, 16, 8);
    f.context = context;
    ModalOptions options;
    options.barrierOpacity = 0.15;
    options.escapeMaybePops = true;
    const QVariant v =
        co_await showOverlayDialog(context, new RMovableDialog(std::move(f)), options);
    std::optional<ReportParty> answer;
    // "All" arrives as a valid ReportParty with id 0 and passes this test; an invalid result
    // leaves the answer empty.
    if (v.isValid() && v.canConvert<ReportParty>()) {
        answer = v.value<ReportParty>();
    }
    co_return answer;
}
