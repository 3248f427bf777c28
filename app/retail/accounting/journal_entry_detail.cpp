/*
 * Shows one journal entry with its lines and lets the user reverse, schedule, edit, delete or
 * memorize it. The page holds the entry as JSON, and build() redraws the whole frame from it, the
 * busy flag and the last message. Reversing, scheduling and deleting are coroutines that check the
 * right, ask the user, mark the page busy, call the backend and then tell the owner. The page can
 * close during a wait, so these flows hold it by a guarded pointer and test that before going on.
 * The opener at the end loads an entry by id and pushes this page.
 */
#include "retail/accounting/journal_entry_detail.h"

#include "diagnostics/safe_run.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/accounting/accounting_page.h"
#include "retail/accounting/accounting_shared.h"
#include "retail/accounting/journal_entry_editor.h"
#include "retail/accounting/journal_entry_open.h"
#include "retail/nav/retail_nav.h"
#include "retail/sales/invoice_open.h"
#include "retail/services/books_access.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/f9_saves_form.h"
#include "retail/widgets/memorize.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QDate>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

// A field's text, empty when missing or null.
QString entryText(const QJsonObject& map, const char* key)
{
    const QJsonValue v = map.value(QLatin1String(key));
    // Numbers become text through QVariant, so 123 reads "123"; an object or array has no string
    // form there and comes out empty.
    return v.isNull() || v.isUndefined() ? QString() : v.toVariant().toString();
}

// A memo as text: empty when missing or when its text is "null".
QString memoText(const QJsonObject& map)
{
    const QString text = entryText(map, "note");
    return text == QStringLiteral("null") ? QString() : text;
}

// A `lines` field that is missing or not an array gives an empty list, and elements that are not
// objects are skipped.
QList<QJsonObject> entryLines(const QJsonObject& entry)
{
    QList<QJsonObject> lines;
    for (const QJsonValue& v : entry.value(QStringLiteral("lines")).toArray()) {
        if (v.isObject()) {
            lines.append(v.toObject());
        }
    }
    return lines;
}

// A money cell of a line: empty when the field is absent.
RCell lineMoney(const QJsonObject& line, const char* key, bool strong = false)
{
    const QJsonValue v = line.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        return rCellNum(QString());
    }
    // A zero that is present is still printed as money; only a missing or null field leaves the
    // cell blank.
    return rCellNum(RetailFmt::money(asNum(v)), std::nullopt, strong);
}

// Callers reach this after a wait, when the widget they started from may be gone; with a null
// context the message is dropped.
void tellRed(QWidget* context, const QString& text)
{
    if (context) {
        showSnackBar(context, text, std::chrono::seconds(4), r_kit::danger());
    }
}

} // namespace

// Zero stands for no usable id, which is why the actions test for an id above zero before they
// start.
qint64 journalEntryId(const QJsonObject& entry)
{
    return ledgerId(entry.value(QStringLiteral("id"))).value_or(0);
}

std::optional<qint64> journalEntryDocument(const QJsonObject& entry)
{
    return ledgerId(entry.value(QStringLiteral("transaction_id")));
}

// True for an entry that was reversed and for one that is itself a contra. The flags must be JSON
// true; 1 or the text "true" does not count.
bool journalEntrySpokenFor(const QJsonObject& entry)
{
    return entry.value(QStringLiteral("reversed")) == QJsonValue(true) ||
           entry.value(QStringLiteral("is_a_reversal")) == QJsonValue(true);
}

// A manual entry has a positive id and no document behind it. build() offers Open document only
// when there is a document, so that button and the manual ones never show together.
bool journalEntryManual(const QJsonObject& entry)
{
    return journalEntryId(entry) > 0 && !journalEntryDocument(entry);
}

// The first case that applies wins: the message of the last action, the imbalance warning, the
// reversed note, then the two hints on how to correct. An entry that is both reversed and
// unbalanced therefore shows the warning about balance.
QString journalEntryIntro(const QJsonObject& entry, const std::optional<QString>& message)
{
    if (message) {
        return *message;
    }
    // Only an explicit false raises the warning; a missing or null field falls through to the next
    // cases.
    if (entry.value(QStringLiteral("balanced")) == QJsonValue(false)) {
        return QStringLiteral("This entry does NOT balance. Debits and credits must be equal.");
    }
    if (journalEntrySpokenFor(entry)) {
        return QStringLiteral("This entry has already been reversed. The original stays in the "
                              "books with its contra beside it.");
    }
    if (!journalEntryDocument(entry)) {
        return QStringLiteral("Debits and credits agree. A correction is a REVERSAL — the "
                              "original stays.");
    }
    return QStringLiteral("This entry came from a document, so it is corrected by correcting the "
                          "document rather than reversed on its own.");
}

// Keeps the reusable part of an entry: memo, adjusting flag and lines in their order. The date,
// the reference and the entry's own id are left out, so the template is not tied to this one
// posting.
QJsonObject journalEntryTemplate(const QJsonObject& entry)
{
    QJsonArray lines;
    for (const QJsonObject& line : entryLines(entry)) {
        const std::optional<qint64> account =
            ledgerId(line.value(QStringLiteral("accounting_account_id")));
        // A line without a usable account is dropped, so the template can hold fewer lines than
        // the entry.
        if (!account || *account < 1) {
            continue;
        }
        // The choice goes by whether the key exists, not by its value: an `account_name` that is
        // present but null gives an empty name and does not fall back to `account`.
        const QString accountName = line.contains(QStringLiteral("account_name"))
                                        ? entryText(line, "account_name")
                                        : entryText(line, "account");
        QJsonObject kept{{QStringLiteral("accounting_account_id"), *account},
                         {QStringLiteral("account_name"), accountName},
                         {QStringLiteral("type"), entryText(line, "type")},
                         {QStringLiteral("amount"), asNum(line.value(QStringLiteral("amount")))},
                         {QStringLiteral("note"), memoText(line)}};
        // These ids are copied as raw values and only where the line has the key, so a null stays
        // null and an absent key stays absent.
        for (const char* key : {"contact_id", "class_id", "project_id"}) {
            if (line.contains(QLatin1String(key))) {
                kept.insert(QLatin1String(key), line.value(QLatin1String(key)));
            }
        }
        lines.append(kept);
    }
    return QJsonObject{{QStringLiteral("note"), memoText(entry)},
                       {QStringLiteral("adjusting"),
                        entry.value(QStringLiteral("adjusting")) == QJsonValue(true)},
                       {QStringLiteral("lines"), lines}};
}

// The memo doubles as the suggested name. journalEntryTemplate has already turned a missing memo
// into empty text, so one test covers both.
QString journalTemplateName(const QJsonObject& payload)
{
    const QString note = payload.value(QStringLiteral("note")).toString();
    return note.isEmpty() ? QStringLiteral("General Journal") : note;
}

bool journalDateReads(const QString& text)
{
    // The parser takes a one-digit month or day too; the books want exactly yyyy-MM-dd.
    static const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    // Both tests are needed: "2024-2-3" fails the shape, while "2024-02-30" has the right shape
    // and fails as a calendar day.
    return shape.match(text).hasMatch() &&
           QDate::fromString(text, QStringLiteral("yyyy-MM-dd")).isValid();
}

// Asks for a date in one of two modes and returns the typed text; no value means cancelled. With
// `schedule`, an empty string is a real answer that means clear the schedule. Without it, a
// returned text is a real yyyy-MM-dd day. `prefill` is taken by value, so the coroutine has its
// own copy.
QCoro::Task<std::optional<QString>> askJournalDate(QWidget* context, bool schedule, QString prefill)
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* text = new QLabel(
        schedule ? QStringLiteral("Marks the entry to reverse itself on a date. An accrual posted at "
                                  "month end and reversed on the first of the next month is the "
                                  "ordinary case, and this is how it stops depending on somebody "
                                  "remembering.")
                 : QStringLiteral("This writes a contra entry. The original stays exactly where it "
                                  "is — that is what makes it a reversal rather than an edit, and "
                                  "it is what an auditor expects to find."));
    text->setWordWrap(true);
    column->addWidget(text);
    column->addWidget(new QLabel(schedule ? QStringLiteral("Reverse on")
                                          : QStringLiteral("Reversal date")));
    auto* field = new QLineEdit(prefill);
    field->setObjectName(QStringLiteral("journal-date-field"));
    field->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    column->addWidget(field);
    auto* help = new QLabel(schedule ? QStringLiteral("Clear it to cancel a scheduled reversal.")
                                     : QStringLiteral("The period the contra entry lands in."));
    help->setStyleSheet(QStringLiteral("color:%1;").arg(r_kit::mutedText().name()));
    column->addWidget(help);
    auto* error = new QLabel;
    error->setObjectName(QStringLiteral("journal-date-error"));
    error->setStyleSheet(QStringLiteral("color:%1;").arg(r_kit::danger().name()));
    error->hide();
    column->addWidget(error);

    auto* confirm = new KitButton(schedule ? QStringLiteral("Save") : QStringLiteral("Reverse it"),
                                  KitButton::Variant::Filled, KitButton::Tone::Primary);
    confirm->setObjectName(QStringLiteral("journal-date-confirm"));
    // Only a real day typed as yyyy-MM-dd goes to the books; scheduling may also clear.
    confirm->setAction([confirm, field, error, schedule] {
        const QString typed = field->text().trimmed();
        // An empty field passes only when scheduling; anything else must read as a date. On a miss
        // the dialog stays open with the typed text still in the field, so the user can correct
        // it.
        if (!(schedule && typed.isEmpty()) && !journalDateReads(typed)) {
            error->setText(QStringLiteral("Enter the date as YYYY-MM-DD."));
            error->show();
            return;
        }
        if (ModalRoute* route = ModalRoute::of(confirm)) {
            // The text popped here is the value that the wait on showOverlayDialog below gets
            // back.
            route->pop(QVariant(typed));
        }
    });

    RAlertDialog::Fields f;
    f.title = rAlertTitle(schedule ? QStringLiteral("Reverse it automatically")
                                   : QStringLiteral("Reverse this entry"));
    f.content = content;
    f.actions = {rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                            KitButton::Tone::Primary, QVariant()),
                 confirm};
    f.backgroundColor = QColor(Qt::white);
    f.radius = 14;
    auto* dialog = new RAlertDialog(f);
    dialog->setObjectName(schedule ? QStringLiteral("journal-schedule-dialog")
                                   : QStringLiteral("journal-reverse-dialog"));
    dialog->setFixedWidth(460);
    const ModalOptions options;
    const QVariant v = co_await showOverlayDialog(context, dialog, options);
    // Cancel pops a QVariant without a type, while a cleared field pops a QString that is empty.
    // Testing the type keeps the two apart; testing for empty text would turn clearing a schedule
    // into a cancel.
    if (v.typeId() != QMetaType::QString) {
        co_return std::nullopt;
    }
    const QString chosen = v.toString();
    co_return chosen;
}

// The layout has to exist before build(), which adds the frame to it. `onChange` may be empty, so
// the actions test it before calling.
_JournalEntryDetail::_JournalEntryDetail(QJsonObject entry, std::function<void()> onChange,
                                         QWidget* parent)
    : QWidget(parent), m_entry(std::move(entry)), m_onChange(std::move(onChange))
{
    setObjectName(QStringLiteral("JournalEntryDetail"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_memorizeKey = std::make_unique<MemorizeKey>(this, [this] { memorizeFromKey(); });
    build();
}

_JournalEntryDetail::~_JournalEntryDetail() = default;

qint64 _JournalEntryDetail::_id() const
{
    return journalEntryId(m_entry);
}

// A missing, null or empty date counts as not scheduled. That is how a cleared schedule, stored as
// null, turns the button label back to "Reverse later".
std::optional<QString> _JournalEntryDetail::_autoOn() const
{
    const QString on = entryText(m_entry, "auto_reverse_on");
    return on.isEmpty() ? std::nullopt : std::optional<QString>(on);
}

bool _JournalEntryDetail::_spokenFor() const
{
    return journalEntrySpokenFor(m_entry);
}

// Replaces the whole frame, so pointers to widgets in it must not be kept across a call. A change
// to m_entry, _busy or _message shows only once this has run again.
void _JournalEntryDetail::build()
{
    dropLedgerFrame(m_layout, m_frame);
    QPointer<_JournalEntryDetail> self(this);
    // Turns a member coroutine into a click handler. The guarded pointer is tested when the click
    // arrives, so a handler that outlives the page does nothing.
    const auto run = [self](QCoro::Task<void> (_JournalEntryDetail::*action)()) {
        return [self, action] {
            if (self) {
                diagnostics::safeRun([self, action] { return (self.data()->*action)(); });
            }
        };
    };
    const QString reference = entryText(m_entry, "reference");
    QList<QWidget*> actions;
    if (const std::optional<qint64> document = journalEntryDocument(m_entry)) {
        const qint64 id = *document;
        auto* open = new RButton(
            QStringLiteral("Open document"),
            [self, id] {
                if (self) {
                    openDocument(self, id);
                }
            },
            RButton::Options{.icon = QStringLiteral("receipt")});
        open->setObjectName(QStringLiteral("journal-open-document"));
        actions.append(open);
    }
    const bool manual = journalEntryManual(m_entry);
    // Buttons gathered here are disabled while a request runs, which keeps a second click from
    // sending another one. Open document is not in the list and stays usable.
    QList<RButton*> guarded;
    // A reversed entry or a contra loses these four buttons but keeps Memorize below, since
    // copying its lines into a template leaves the entry as it is.
    if (manual && !_spokenFor()) {
        auto* edit = new RButton(QStringLiteral("Edit"), run(&_JournalEntryDetail::_editEntry),
                                 RButton::Options{});
        edit->setObjectName(QStringLiteral("journal-edit"));
        auto* remove = new RButton(QStringLiteral("Delete"), run(&_JournalEntryDetail::_deleteEntry),
                                   RButton::Options{});
        remove->setObjectName(QStringLiteral("journal-delete"));
        const std::optional<QString> on = _autoOn();
        // The label doubles as status: with a date set it reads, for example, "Reverses
        // 2025-01-01", and a click opens the dialog with that date filled in.
        auto* schedule = new RButton(on ? QStringLiteral("Reverses ") + *on
                                        : QStringLiteral("Reverse later"),
                                     run(&_JournalEntryDetail::_scheduleReversal), RButton::Options{});
        schedule->setObjectName(QStringLiteral("journal-schedule"));
        auto* reverse = new RButton(QStringLiteral("Reverse"), run(&_JournalEntryDetail::_reverseNow),
                                    RButton::Options{.icon = QStringLiteral("undo"), .primary = true});
        reverse->setObjectName(QStringLiteral("journal-reverse"));
        guarded << edit << remove << schedule << reverse;
    }
    if (manual) {
        auto* memorize = new RButton(QStringLiteral("Memorize"), run(&_JournalEntryDetail::_memorize),
                                     RButton::Options{.icon = QStringLiteral("bookmark")});
        memorize->setObjectName(QStringLiteral("journal-memorize"));
        guarded << memorize;
    }
    for (RButton* button : guarded) {
        button->setEnabled(!_busy);
        actions.append(button);
    }

    RDataTableOptions options;
    options.columns = {
        RColumn::of(QStringLiteral("Code"), 110),
        RColumn::of(QStringLiteral("Account"), std::nullopt, 2),
        RColumn::of(QStringLiteral("Memo"), std::nullopt, 2),
        RColumn::of(QStringLiteral("Name"), std::nullopt, 2),
        RColumn::of(QStringLiteral("Debit"), 140, 1, true),
        RColumn::of(QStringLiteral("Credit"), 140, 1, true),
    };
    options.title = QStringLiteral("Journal entry ") + reference;
    options.subtitle = QString();
    for (const QJsonObject& line : entryLines(m_entry)) {
        const QString code = entryText(line, "gl_code");
        RRow row;
        // A missing or null code shows a dash, but an empty string that is present shows blank.
        row.cells = {rCellCode(line.contains(QStringLiteral("gl_code")) &&
                                       !line.value(QStringLiteral("gl_code")).isNull()
                                   ? code
                                   : QStringLiteral("—")),
                     rCellText(entryText(line, "account"), true), rCellText(entryText(line, "note")),
                     rCellText(entryText(line, "contact_name")), lineMoney(line, "debit"),
                     lineMoney(line, "credit")};
        options.rows.append(row);
    }
    // The totals come from the entry's own debit and credit fields, not from adding up the rows.
    // The six cells have to line up with the six columns above.
    RRow total;
    total.cells = {rCellText(QString()),
                   rCellText(QStringLiteral("Total"), true),
                   rCellText(QString()),
                   rCellText(QString()),
                   rCellNum(RetailFmt::money(asNum(m_entry.value(QStringLiteral("debit")))),
                            std::nullopt, true),
                   rCellNum(RetailFmt::money(asNum(m_entry.value(QStringLiteral("credit")))),
                            std::nullopt, true)};
    options.rows.append(total);
    auto* table = new RDataTable(options);
    table->setObjectName(QStringLiteral("journalLines"));

    AccountingPage::Params params;
    params.title = reference.isEmpty() ? QStringLiteral("Journal entry") : reference;
    params.subtitle = entryText(m_entry, "date") + QStringLiteral(" · ") + entryText(m_entry, "source");
    // A message from the last action takes the place of the standing explanation until
    // startRequest clears it.
    params.intro = journalEntryIntro(m_entry, _message);
    params.actions = actions;
    params.body = table;
    m_frame = new AccountingPage(std::move(params), this);
    m_layout->addWidget(m_frame);
}

namespace {

// A contra entry, now or on a scheduled day, is a new journal in the books: the right to write
// one first, then the date. None when refused, cancelled or the page is gone.
QCoro::Task<std::optional<QString>> rightThenReversalDate(QPointer<QWidget> context, bool schedule,
                                                          QString prefill)
{
    const QString action = QStringLiteral("create");
    // The right is checked before the dialog opens, so a user who may not post is not asked for a
    // date first.
    const bool allowed = co_await mayWriteJournals(context, action);
    if (!allowed || !context) {
        co_return std::nullopt;
    }
    QWidget* where = context.data();
    const std::optional<QString> typed = co_await askJournalDate(where, schedule, prefill);
    // The page may have closed while the dialog was up; the date is then thrown away and nothing
    // is sent.
    if (!context) {
        co_return std::nullopt;
    }
    co_return typed;
}

} // namespace

// Marks the page busy and clears the last message, then redraws so that the buttons are off before
// the request goes out. The caller has to reset _busy and call build() once the answer is in, or
// the buttons stay off.
void _JournalEntryDetail::startRequest()
{
    _busy = true;
    _message.reset();
    build();
}

// Posts a contra entry on a chosen day, with today as the suggestion. The id is read before the
// first wait, and after a wait members are reached through `self`, which is null once the page is
// deleted. _busy is set only after a date is chosen, so cancelling leaves the page as it was.
QCoro::Task<void> _JournalEntryDetail::_reverseNow()
{
    QPointer<_JournalEntryDetail> self(this);
    const qint64 id = _id();
    if (id <= 0 || _busy) {
        co_return;
    }
    const QPointer<QWidget> context(self.data());
    const QString today = ledgerYmd(platform::clock().now().date());
    const std::optional<QString> typed = co_await rightThenReversalDate(context, false, today);
    if (!typed || !self) {
        co_return;
    }
    const QString date = *typed;
    self->startRequest();
    const RetailResult<bool> r = co_await RetailApi::instance().reverseJournalEntry(id, date);
    if (!self) {
        co_return;
    }
    self->_busy = false;
    if (r.ok()) {
        self->_message = QStringLiteral("Reversed on ") + date +
                         QStringLiteral(". The contra entry is in the ledger beside this one.");
        // The held entry is patched instead of loaded again. With `reversed` set, the rebuild
        // below leaves out the edit, delete, schedule and reverse buttons.
        self->m_entry.insert(QStringLiteral("reversed"), true);
    } else {
        self->_message = r.msg().value_or(QString());
    }
    self->build();
    // The owner is told on success only, and last: nothing of the page is used after the callback,
    // so the callback may close it.
    if (r.ok() && self->m_onChange) {
        self->m_onChange();
    }
}

// Takes the same path as _reverseNow in scheduling mode, with the date already set, if there is
// one, as prefill. An empty answer goes out with `clear` true, a typed day as the new schedule.
QCoro::Task<void> _JournalEntryDetail::_scheduleReversal()
{
    QPointer<_JournalEntryDetail> self(this);
    const qint64 id = _id();
    if (id <= 0 || _busy) {
        co_return;
    }
    const QPointer<QWidget> context(self.data());
    const QString prefill = _autoOn().value_or(QString());
    const std::optional<QString> typed = co_await rightThenReversalDate(context, true, prefill);
    if (!typed || !self) {
        co_return;
    }
    const QString on = *typed;
    const bool clear = on.isEmpty();
    self->startRequest();
    const RetailResult<QJsonObject> r =
        co_await RetailApi::instance().scheduleJournalReversal(id, clear, on);
    if (!self) {
        co_return;
    }
    self->_busy = false;
    if (r.ok()) {
        self->_message = clear ? QStringLiteral("The scheduled reversal is cleared.")
                               : QStringLiteral("It will reverse itself on ") + on + QStringLiteral(".");
        // Null or the new day is written into the held entry, so that _autoOn and the button label
        // match what the backend accepted without a reload.
        if (clear) {
            self->m_entry.insert(QStringLiteral("auto_reverse_on"), QJsonValue());
        } else {
            self->m_entry.insert(QStringLiteral("auto_reverse_on"), on);
        }
    } else {
        self->_message = r.msg().value_or(QString());
    }
    self->build();
    if (r.ok() && self->m_onChange) {
        self->m_onChange();
    }
}

// Deletes the entry after the right check and a confirmation. It does not go through startRequest,
// so an earlier message stays in the intro while the request runs and also if it fails.
QCoro::Task<void> _JournalEntryDetail::_deleteEntry()
{
    QPointer<_JournalEntryDetail> self(this);
    const qint64 id = _id();
    if (id <= 0 || _busy) {
        co_return;
    }
    const QPointer<QWidget> context(self.data());
    const QString action = QStringLiteral("delete");
    const bool allowed = co_await mayWriteJournals(context, action);
    if (!allowed || !self) {
        co_return;
    }
    const QString reference = entryText(self->m_entry, "reference");
    const QString title = QStringLiteral("Delete ") +
                          (reference.isEmpty() ? QStringLiteral("this entry") : reference) +
                          QStringLiteral("?");
    const QString text =
        QStringLiteral("The entry leaves the books entirely, with nothing to show it was ever "
                       "there.\n\nIf this period has been reported on, REVERSE it instead — that "
                       "leaves the original and its contra side by side, which is what an auditor "
                       "expects to find.");
    const QString confirmLabel = QStringLiteral("Delete it");
    QWidget* where = self.data();
    const bool confirmed = co_await rConfirm(where, title, text, confirmLabel, true);
    if (!confirmed || !self) {
        co_return;
    }
    self->_busy = true;
    self->build();
    const RetailResult<bool> r = co_await RetailApi::instance().deleteJournalEntry(id);
    if (!self) {
        co_return;
    }
    self->_busy = false;
    // The page stays open on failure, so it is rebuilt to enable the buttons again before the red
    // message shows. An empty backend message is replaced by a general one.
    if (!r.ok()) {
        self->build();
        const QString msg = r.msg().value_or(QString());
        tellRed(self, msg.isEmpty() ? QStringLiteral("It could not be deleted.") : msg);
        co_return;
    }
    // The owner hears of the deletion before the page is popped. There is no rebuild on success,
    // because the entry on show no longer exists.
    if (self->m_onChange) {
        self->m_onChange();
    }
    if (RetailNavState* nav = RetailNavScope::maybeOf(self)) {
        nav->popDrill();
    }
}

// Opens the editor on a copy of the entry and sends nothing itself. The right to edit is checked
// first, and without a navigation scope around the page it ends there.
QCoro::Task<void> _JournalEntryDetail::_editEntry()
{
    QPointer<_JournalEntryDetail> self(this);
    if (_id() <= 0 || _busy) {
        co_return;
    }
    const QPointer<QWidget> context(self.data());
    const QString action = QStringLiteral("edit");
    const bool allowed = co_await mayWriteJournals(context, action);
    if (!allowed || !self) {
        co_return;
    }
    RetailNavState* nav = RetailNavScope::maybeOf(self);
    if (!nav) {
        co_return;
    }
    const QString reference = entryText(self->m_entry, "reference");
    JournalEntryEditor::Params params;
    params.entry = self->m_entry.toVariantMap();
    // The editor calls this later, when this page may be gone, so it goes through the guarded
    // pointer.
    params.onSaved = [self] {
        if (self && self->m_onChange) {
            self->m_onChange();
        }
    };
    nav->pushDrill(JournalEntryEditor::page(
        QStringLiteral("Edit ") + (reference.isEmpty() ? QStringLiteral("journal entry") : reference),
        params));
}

// Payload and name are worked out before the wait and no member is read after it, so this action
// needs no test of the page afterwards. The result is dropped, as nothing on the page depends on
// it.
QCoro::Task<void> _JournalEntryDetail::_memorize()
{
    if (!journalEntryManual(m_entry)) {
        co_return;
    }
    const QJsonObject payload = journalEntryTemplate(m_entry);
    const QString name = journalTemplateName(payload);
    const QPointer<QWidget> context(this);
    const bool saved = co_await memorize::memorizeJournal(context, payload, name);
    Q_UNUSED(saved);
}

// A key press is not held back by a disabled button, and _memorize does not look at _busy, so the
// busy test is made here along with the test for a manual entry.
void _JournalEntryDetail::memorizeFromKey()
{
    if (_id() > 0 && !journalEntryDocument(m_entry) && !_busy) {
        diagnostics::safeRun([this] { return _memorize(); });
    }
}

namespace {

// Loads an entry by id and shows it as a drill page. A failed call shows the backend's message, a
// call that worked but found nothing says the entry is gone, and a found entry is pushed. Both
// pointers are guarded because the widget or the navigation may go away during the load.
QCoro::Task<void> openJournalEntryFlow(QPointer<QWidget> context, qint64 journalId,
                                       QPointer<RetailNavState> nav)
{
    const RetailResult<std::optional<QJsonObject>> r =
        co_await RetailApi::instance().journalEntryById(journalId);
    if (!r.ok()) {
        tellRed(context, r.msg().value_or(QString()));
        co_return;
    }
    // The answer is an optional inside an optional; flattening it lets an answer without data and
    // one without an entry end the same way.
    const std::optional<QJsonObject> found = r.data().value_or(std::nullopt);
    if (!found) {
        tellRed(context, QStringLiteral("That journal entry is not in these books any more."));
        co_return;
    }
    if (!nav) {
        co_return;
    }
    const QJsonObject entry = *found;
    const QString reference = entryText(entry, "reference");
    // The factory holds its own copy of the entry, so it can run after this coroutine has
    // finished. No `onChange` is passed, so actions on a page opened this way notify no owner.
    nav->pushDrill(RetailDrillPage(reference.isEmpty() ? QStringLiteral("Journal entry") : reference,
                                   [entry] { return new _JournalEntryDetail(entry); }));
}

} // namespace

// Fixes the module and tab for the right check, so callers name just the action: "create" for a
// reversal now or later, "edit" or "delete". The caller's page can close during this wait, so
// callers test their pointer again afterwards.
QCoro::Task<bool> mayWriteJournals(QPointer<QWidget> context, QString action)
{
    const QString module = QStringLiteral("accounting");
    const QString subTab = QStringLiteral("journal");
    const bool allowed =
        co_await BooksAccess::instance().ensureAction(context, module, subTab, action);
    co_return allowed;
}

void installJournalEntryOpener()
{
    setJournalEntryOpener([](QWidget* context, qint64 journalId, RetailNavState* nav) {
        // The raw pointers are wrapped before the asynchronous load starts. It uses them after its
        // wait, when the objects may have been deleted, and a guarded pointer is null by then
        // instead of dangling.
        QPointer<QWidget> where(context);
        QPointer<RetailNavState> into(nav);
        diagnostics::safeRun([where, journalId, into] {
            return openJournalEntryFlow(where, journalId, into);
        });
    });
}
