/*
 * Backs the report viewer with the shared catalogue, the user's pinned reports, the memorize
 * dialog and the page of a commented report. The catalogue and the pins are process-wide
 * singletons: the first is filled from the backend through RetailApi, the second from local
 * preferences. Memorizing runs from showMemorizeReportDialog through saveAndClose to the form's
 * _save, which sends what _body builds and lets the dialog close only after the backend accepts
 * it. Code that resumes after a request checks a QPointer before it touches a widget, because the
 * dialog can go away while the answer is awaited.
 */
#include "retail/reports/report_centre.h"

#include "diagnostics/safe_run.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/reports/report_email_dialog.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "themes/theme_style.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

// ThemedLabel is handed this function itself and not a finished style, so the colours come from
// whichever theme it is called with; the other style functions here work the same way.
TextStyle bodyStyle(const AppTheme& t)
{
    return TextStyle{kitFont(QString(), 14, 400), textRoles(t).onSurface, 0, 0};
}

TextStyle mutedStyle(const AppTheme& t)
{
    return TextStyle{kitFont(QString(), 12, 400), textRoles(t).onSurfaceMuted, 0, 0};
}

TextStyle errorStyle(const AppTheme& t)
{
    return TextStyle{kitFont(QString(), 12, 400), textRoles(t).errorText, 0, 0};
}

TextStyle titleStyle(const AppTheme& t)
{
    return TextStyle{kitFont(QString(), 18, 700), textRoles(t).onSurface, 0, 0};
}

// Pins are kept apart per business: with "bid" at 7 the key is "report_favourites.7", and with no
// "bid" stored it is "report_favourites.0". Both load and toggle build their key here, so they
// read and write the same entry.
QString favouritesKey()
{
    const qint64 business = platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
    return ReportFavourites::kPrefsKey + QLatin1Char('.') + QString::number(business);
}

} // namespace

ReportCentreCache& ReportCentreCache::instance()
{
    static ReportCentreCache cache;
    return cache;
}

// Gives back a copy, so the caller's entry stays valid if setAll replaces the list later. Should
// two entries share an id, the first one wins.
std::optional<ReportInfo> ReportCentreCache::find(const QString& id) const
{
    for (const ReportInfo& info : m_all) {
        if (info.id == id) {
            return info;
        }
    }
    return std::nullopt;
}

// A catalogue that came back empty does not count as loaded, so the next call asks again.
QCoro::Task<void> ReportCentreCache::ensureLoaded()
{
    if (!m_all.isEmpty()) {
        co_return;
    }
    const RetailResult<QList<ReportInfo>> result = co_await reportCatalogueInfos();
    // The emptiness is tested a second time because another caller may have filled the list while
    // this request was under way; what is already there is then kept.
    if (result.ok() && m_all.isEmpty()) {
        m_all = result.data().value_or(QList<ReportInfo>());
    }
}

// Entries that are not JSON objects are skipped and the others keep their order, so one odd entry
// does not lose the rest of the catalogue.
QList<ReportInfo> reportInfosOf(const QJsonArray& data)
{
    QList<ReportInfo> out;
    for (const QJsonValue& entry : data) {
        if (entry.isObject()) {
            out.append(ReportInfo::fromJson(entry));
        }
    }
    return out;
}

QCoro::Task<RetailResult<QList<ReportInfo>>> reportCatalogueInfos()
{
    const RetailResult<QJsonArray> answer = co_await RetailApi::instance().reportCatalogue();
    // The failure is rebuilt with the same message and status because the two results carry
    // different data types.
    if (!answer.ok()) {
        co_return RetailResult<QList<ReportInfo>>::failure(answer.msg().value_or(QString()),
                                                           answer.status());
    }
    // A successful answer without data becomes an empty list, not a failure.
    co_return RetailResult<QList<ReportInfo>>::success(
        reportInfosOf(answer.data().value_or(QJsonArray())));
}

ReportFavourites& ReportFavourites::instance()
{
    static ReportFavourites favourites;
    return favourites;
}

// The id is taken by value because this is a coroutine: a reference could outlive the caller's
// string once the body is suspended.
QCoro::Task<void> ReportFavourites::toggle(QString id)
{
    // QSet::remove returns false when the id was not pinned, which makes one call both the test
    // and the unpinning.
    if (!m_pinned.remove(id)) {
        m_pinned.insert(id);
    }
    // Listeners hear of the change before the write starts, so the stars or lists they draw do not
    // wait for storage.
    emit changed();
    QStringList ids = m_pinned.values();
    // QSet has no defined order; sorting makes the same pins always store as the same list.
    ids.sort();
    co_await platform::preferences().setStringList(favouritesKey(), ids);
}

QCoro::Task<void> ReportFavourites::load()
{
    const std::optional<QStringList> stored =
        platform::preferences().getStringList(favouritesKey());
    // A stored empty list still counts as stored and clears the pins; only a missing value leaves
    // the present set alone and sends no signal.
    if (stored) {
        m_pinned = QSet<QString>(stored->begin(), stored->end());
        emit changed();
    }
    co_return;
}

// These keys drive both the check boxes of the form and what _body strips and puts back. A key
// added here also needs a label in the form's constructor, or its box reads just "Keep ".
QStringList memorizeKeptParams()
{
    return {QStringLiteral("basis"), QStringLiteral("contact_id"), QStringLiteral("location_id"),
            QStringLiteral("project_id")};
}

// Builds the fields in reading order and ends with a hidden error line. The report's parameters
// are kept whole in m_params; the boxes only decide later which of them _body sends.
MemorizeReportForm::MemorizeReportForm(QJsonObject params, QString reportId, QString title,
                                       QWidget* parent)
    : QWidget(parent), m_params(std::move(params)), m_reportId(std::move(reportId))
{
    setObjectName(QStringLiteral("memorize-report-form"));
    setFixedWidth(380);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new ThemedLabel(QStringLiteral("Name"), mutedStyle, this));
    m_name = new QLineEdit(title, this);
    m_name->setObjectName(QStringLiteral("memorize-name"));
    layout->addWidget(m_name);
    layout->addWidget(new ThemedLabel(QStringLiteral("Period"), mutedStyle, this));
    m_period = new QComboBox(this);
    m_period->setObjectName(QStringLiteral("memorize-period"));
    // The first of each pair is shown and the second is sent as the period. They are relative
    // words, not dates, and the first row, last month, is the one selected at the start.
    const QList<QPair<const char*, const char*>> periods{
        {"Last month", "last_month"},     {"This month", "this_month"},
        {"Last quarter", "last_quarter"}, {"This quarter", "this_quarter"},
        {"Last year", "last_year"},       {"This year to date", "this_year"}};
    for (const auto& [label, value] : periods) {
        m_period->addItem(QString::fromUtf8(label), QString::fromLatin1(value));
    }
    layout->addWidget(m_period);
    layout->addWidget(new ThemedLabel(QStringLiteral("E-mail it"), mutedStyle, this));
    m_schedule = new QComboBox(this);
    m_schedule->setObjectName(QStringLiteral("memorize-schedule"));
    // The empty data of this row is what _body reads as "no schedule". It must also stay at index
    // 0, since the recipients field is enabled for indexes above 0.
    m_schedule->addItem(QStringLiteral("Never"), QString());
    m_schedule->addItem(QStringLiteral("Weekly"), QStringLiteral("weekly"));
    m_schedule->addItem(QStringLiteral("Monthly"), QStringLiteral("monthly"));
    layout->addWidget(m_schedule);
    m_recipients = new QLineEdit(this);
    m_recipients->setObjectName(QStringLiteral("memorize-recipients"));
    m_recipients->setPlaceholderText(QStringLiteral("Recipients, separated by commas"));
    m_recipients->setEnabled(false);
    connect(m_schedule, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_recipients->setEnabled(index > 0); });
    layout->addWidget(m_recipients);
    const QMap<QString, QString> labels{{QStringLiteral("basis"), QStringLiteral("Cash basis")},
                                        {QStringLiteral("contact_id"), QStringLiteral("Contact")},
                                        {QStringLiteral("location_id"), QStringLiteral("Location")},
                                        {QStringLiteral("project_id"), QStringLiteral("Project")}};
    for (const QString& key : memorizeKeptParams()) {
        // A parameter the report was not run with gets no box, as there is no value to keep.
        if (!m_params.contains(key)) {
            continue;
        }
        auto* box = new QCheckBox(QStringLiteral("Keep ") + labels.value(key), this);
        // The object name is more than a label for lookups: _body reads the parameter key back
        // from it.
        box->setObjectName(key);
        box->setChecked(true);
        m_paramBoxes.append(box);
        layout->addWidget(box);
    }
    m_error = new ThemedLabel(QString(), errorStyle, this);
    m_error->setObjectName(QStringLiteral("memorize-error"));
    m_error->setWordWrap(true);
    m_error->hide();
    layout->addWidget(m_error);
}

// isVisible is false while the parent window is not shown, even after show() on the label. Testing
// isHidden as well gives the text of an error raised on a form that is not on screen yet.
QString MemorizeReportForm::errorText() const
{
    return m_error->isVisible() || !m_error->isHidden() ? m_error->text() : QString();
}

// Checks the entries in order and stops at the first problem, so one error shows at a time. The
// name is trimmed first, so a name of spaces counts as missing.
std::optional<QJsonObject> MemorizeReportForm::_body()
{
    const auto fail = [this](const QString& text) {
        m_error->setText(text);
        m_error->show();
        return std::nullopt;
    };
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        return fail(QStringLiteral("Give the report a name."));
    }
    // All the optional keys are taken out, then the ticked ones are put back with their original
    // values. With basis and location_id present and only basis ticked, location_id is left out;
    // parameters outside memorizeKeptParams pass through untouched.
    QJsonObject params = m_params;
    for (const QString& key : memorizeKeptParams()) {
        params.remove(key);
    }
    for (QCheckBox* box : m_paramBoxes) {
        if (box->isChecked()) {
            params.insert(box->objectName(), m_params.value(box->objectName()));
        }
    }
    QJsonObject body{{QStringLiteral("name"), name},
                     {QStringLiteral("report_id"), m_reportId},
                     {QStringLiteral("period"), m_period->currentData().toString()},
                     {QStringLiteral("params"), params}};
    const QString schedule = m_schedule->currentData().toString();
    // Recipients are read and checked only when a schedule is chosen. With "Never", neither key is
    // in the body, and text left in the disabled field is ignored.
    if (!schedule.isEmpty()) {
        const QStringList to = reportRecipients(m_recipients->text());
        if (to.isEmpty()) {
            return fail(QStringLiteral("Add at least one recipient."));
        }
        for (const QString& address : to) {
            if (!_emailShape(address)) {
                return fail(QStringLiteral("Not an e-mail address: ") + address);
            }
        }
        body.insert(QStringLiteral("schedule"), schedule);
        body.insert(QStringLiteral("recipients"), QJsonArray::fromStringList(to));
    }
    // Clears the message of an earlier attempt once everything passes.
    m_error->hide();
    return body;
}

// Validates, sends and reports the outcome on the form. It does not close anything; saveAndClose
// does that on true.
QCoro::Task<bool> MemorizeReportForm::_save()
{
    // A second press while a request is running is dropped, so it does not send the report twice.
    if (m_saving) {
        co_return false;
    }
    std::optional<QJsonObject> body = _body();
    if (!body) {
        co_return false;
    }
    QPointer<MemorizeReportForm> self(this);
    // Set only after the body is valid, so a rejected entry does not leave the form locked.
    m_saving = true;
    const QString path = QStringLiteral("reports/memorized");
    const RetailResult<QJsonObject> result =
        co_await RetailApi::instance().postForMap(path, *body, RetailApi::newWriteKey());
    // The form may have been destroyed during the request; no member may be touched before this
    // test.
    if (!self) {
        co_return false;
    }
    m_saving = false;
    if (!result.ok()) {
        m_error->setText(result.msg().value_or(QStringLiteral("The report was not memorized.")));
        m_error->show();
        co_return false;
    }
    co_return true;
}

namespace {

// The pointer is tested on entry and again after the wait, as the form can vanish at either point.
// After a failed save the route stays open, so the user can correct the entry and try again.
QCoro::Task<void> saveAndClose(QPointer<MemorizeReportForm> form)
{
    if (!form) {
        co_return;
    }
    const bool saved = co_await form->_save();
    if (saved && form) {
        if (ModalRoute* route = ModalRoute::of(form)) {
            route->pop(true);
        }
    }
}

} // namespace

// True comes only from the pop(true) in saveAndClose. Cancel carries an empty QVariant, which
// toBool reads as false.
QCoro::Task<bool> showMemorizeReportDialog(QPointer<QWidget> context, QJsonObject params,
                                           QString reportId, QString title)
{
    // Tested before any widget is made, so nothing is left to clean up on this way out.
    if (!context) {
        co_return false;
    }
    auto* form = new MemorizeReportForm(std::move(params), std::move(reportId), title);
    auto* cancel = rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                              KitButton::Tone::Primary, QVariant());
    cancel->setObjectName(QStringLiteral("memorize-cancel"));
    auto* save = new KitButton(QStringLiteral("Memorize"), KitButton::Variant::Filled,
                               KitButton::Tone::Primary);
    save->setObjectName(QStringLiteral("memorize-save"));
    QPointer<MemorizeReportForm> formGuard(form);
    save->setAction([formGuard] {
        // The inner lambda passes the guard by value into the coroutine, which therefore does not
        // depend on the lambda's captures once it is suspended.
        diagnostics::safeRun(
            [formGuard]() -> QCoro::Task<void> { return saveAndClose(formGuard); });
    });
    RAlertDialog::Fields fields;
    fields.title = rAlertTitle(QStringLiteral("Memorize Report"));
    fields.content = form;
    fields.actions = {cancel, save};
    auto* dialog = new RAlertDialog(fields);
    dialog->setObjectName(QStringLiteral("memorize-report-dialog"));
    const ModalOptions options;
    QWidget* host = context.data();
    const QVariant closed = co_await showOverlayDialog(host, dialog, options);
    co_return closed.toBool();
}

// Draws everything once from the snapshot it was given and asks the backend for nothing. The name
// the report was saved under, when there is one, takes the place of the snapshot's own title.
CommentedReportPage::CommentedReportPage(Report snapshot, QString reportId, QJsonObject params,
                                         std::optional<QString> savedId,
                                         std::optional<QString> savedName, QJsonArray comments,
                                         QWidget* parent)
    : QWidget(parent), m_snapshot(std::move(snapshot)), m_reportId(std::move(reportId)),
      m_params(std::move(params)), m_savedId(std::move(savedId)), m_savedName(std::move(savedName)),
      m_comments(std::move(comments))
{
    setObjectName(QStringLiteral("commented-report"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new ThemedLabel(m_savedName.value_or(m_snapshot.title), titleStyle, this));
    if (m_snapshot.subtitle) {
        layout->addWidget(new ThemedLabel(*m_snapshot.subtitle, mutedStyle, this));
    }
    auto* table =
        new QTableWidget(int(m_snapshot.rows.size()), int(m_snapshot.columns.size()), this);
    table->setObjectName(QStringLiteral("commented-report-table"));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    QStringList labels;
    for (const ReportColumn& c : m_snapshot.columns) {
        labels.append(c.label);
    }
    table->setHorizontalHeaderLabels(labels);
    for (int r = 0; r < m_snapshot.rows.size(); ++r) {
        const ReportRow& row = m_snapshot.rows.at(r);
        // Bounded by both the columns and the row's cells: a row of 3 cells in a table of 5
        // columns leaves the last two blank, and cells past the last column are not shown.
        for (int c = 0; c < m_snapshot.columns.size() && c < row.cells.size(); ++c) {
            table->setItem(r, c, new QTableWidgetItem(row.cells.at(c).toString()));
        }
    }
    layout->addWidget(table, 1);
    layout->addWidget(new ThemedLabel(QStringLiteral("Comments"), bodyStyle, this));
    if (m_comments.isEmpty()) {
        layout->addWidget(new ThemedLabel(QStringLiteral("No comments yet."), mutedStyle, this));
    }
    for (const QJsonValue& comment : m_comments) {
        // A comment may be an object with a "text" member or a plain string; both are accepted.
        const QString text =
            comment.isObject() ? comment[QStringLiteral("text")].toString() : comment.toString();
        auto* line = new ThemedLabel(text, bodyStyle, this);
        line->setWordWrap(true);
        layout->addWidget(line);
    }
}
