// Saving a journal entry, copying it and memorizing it: the editor's posting members.
#include "retail/accounting/journal_entry_editor.h"
#include "retail/accounting/journal_lines.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/nav/retail_nav.h"
#include "retail/services/attachment_pending.h"
#include "retail/services/books_access.h"
#include "retail/services/business_currencies.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/memorize.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QVariantList>

#include <cmath>

namespace {

// The one reading of the rate field for a save and for a template: commas removed, trimmed,
// read as a number; none when it does not read.
std::optional<double> readRate(const QString& text)
{
    // Commas go before the number is read, so "1,234.5" gives 1234.5. Empty text does not read and
    // gives none, which keeps "nothing typed" apart from a typed 0.
    QString t = text;
    t.remove(QLatin1Char(','));
    bool read = false;
    const double rate = t.trimmed().toDouble(&read);
    if (!read || !std::isfinite(rate)) {
        return std::nullopt;
    }
    return rate;
}

// An id from the loaded entry's value (a number or its digits); none otherwise.
std::optional<qint64> idOf(const QVariant& v)
{
    // Going through text lets one path serve both forms: the number 42 and the text " 42 " both
    // give 42, while "42.5", an empty value and a missing one give none.
    bool read = false;
    const qint64 id = v.toString().trimmed().toLongLong(&read);
    if (!read) {
        return std::nullopt;
    }
    return id;
}

} // namespace

// Posts the form in a fixed order: checks, save, remembered rate, auto-reversal, attachments,
// onSaved, then navigation. Each check returns before `saving` is set, so a refused press leaves
// the form open and editable. With andDuplicate the screen gives way to a copy, with andNew to an
// empty entry, otherwise it closes.
QCoro::Task<void> JournalEntryEditor::_post(bool andNew, bool andDuplicate)
{
    // A second press while the save is still waiting ends here, so one form does not send two
    // saves at once.
    if (saving) {
        co_return;
    }
    const JournalTotals totals = _totals();
    if (totals.message) {
        _toast(*totals.message, true);
        co_return;
    }
    const std::optional<double> typedRate = readRate(rateText);
    const double rate = typedRate.value_or(0);
    const QString code = currencyText.trimmed().toUpper();
    if (!currencyText.trimmed().isEmpty() && code.size() != 3) {
        _toast(QStringLiteral("A currency is three letters, such as USD."), true);
        co_return;
    }
    // An empty currency passes the length check above and means home currency. A home currency
    // adjustment needs no rate; any other entry in a named currency needs one above zero, and
    // unreadable text counts as 0 here and is refused.
    const bool threeLetters = code.size() == 3;
    if (threeLetters && !homeAdjust && !(rate > 0)) {
        _toast(QStringLiteral("Enter the exchange rate: 1 ") + code +
                   QStringLiteral(" = how much in home currency?"),
               true);
        co_return;
    }
    // This must be set before the first co_await, because other presses can run while the
    // coroutine is suspended and they test this flag.
    saving = true;
    _rebuild();
    // A key left by a failed attempt is used again, so a retry of the same entry carries the same
    // idempotency key. It is dropped only after a successful save.
    if (!writeKey) {
        writeKey = RetailApi::newWriteKey();
    }

    RetailApi::JournalEntrySave save;
    save.operationDate = entryDate.toString(QStringLiteral("yyyy-MM-dd"));
    for (const std::shared_ptr<JournalLineDraft>& line : lines) {
        // Lines without an account or an amount are left out silently. _asJournal applies the same
        // test, so a copy or template holds the same lines as the post.
        if (!line || !line->accountId || !line->hasAmount()) {
            continue;
        }
        QJsonObject sent{{QStringLiteral("accounting_account_id"), *line->accountId}};
        // Each side goes in whole cents, as the check counted it.
        if (line->sentDebit() > 0) {
            sent.insert(QStringLiteral("debit"), line->sentDebit());
        }
        if (line->sentCredit() > 0) {
            sent.insert(QStringLiteral("credit"), line->sentCredit());
        }
        if (!line->noteText.trimmed().isEmpty()) {
            sent.insert(QStringLiteral("note"), line->noteText.trimmed());
        }
        // The one job of the form is written on each line. When projects exist but no job is
        // chosen, the key is still sent with empty text; when there are no projects the key is
        // absent. Classes below follow the same pattern, while the contact key is sent in either
        // case.
        if (!projects.isEmpty()) {
            sent.insert(QStringLiteral("project_id"),
                        jobId ? QJsonValue(*jobId) : QJsonValue(QString()));
        }
        sent.insert(QStringLiteral("contact_id"),
                    line->contactId ? QJsonValue(*line->contactId) : QJsonValue(QString()));
        if (!classes.isEmpty()) {
            sent.insert(QStringLiteral("class_id"),
                        line->classId ? QJsonValue(*line->classId) : QJsonValue(QString()));
        }
        save.lines.append(sent);
    }
    save.autoReverse = autoReverse;
    save.adjusting = isAdjusting;
    save.currency = threeLetters ? code : QString();
    save.exchangeRate = typedRate;
    save.homeCurrencyAdjustment = threeLetters && homeAdjust;
    save.note = memoText;
    save.refNo = refNoText;
    // An edit sends back the stamp the entry was loaded with, so the save can be matched to the
    // version the user was looking at.
    if (entry && entry->contains(QStringLiteral("updated_at"))) {
        save.expectedUpdatedAt = entry->value(QStringLiteral("updated_at")).toString();
    }
    if (entry) {
        save.id = idOf(entry->value(QStringLiteral("id")));
    }
    save.idempotencyKey = *writeKey;
    const bool editing = _editing();

    // Every step after a wait first checks that the screen is still there.
    const std::shared_ptr<bool> alive = m_alive;
    const RetailResult<bool> result = co_await RetailApi::instance().saveJournalEntry(save);
    if (!*alive) {
        co_return;
    }
    saving = false;
    _rebuild();
    // A refused save leaves the lines, the entry and writeKey as they are, so the user can correct
    // the form or simply press again.
    if (!result.ok()) {
        const QString why = result.msg().value_or(QString());
        _toast(why.isEmpty() ? QStringLiteral("Could not post the journal.") : why, true);
        co_return;
    }

    // The rate is kept per currency code and only once the save went through, so a mistyped rate
    // on a refused entry is not remembered.
    if (threeLetters && !homeAdjust && rate > 0) {
        const QString key = BusinessCurrencies::kLastRatePrefix + code;
        co_await platform::preferences().setDouble(key, rate);
        if (!*alive) {
            co_return;
        }
    }
    if (editing) {
        const QString loadedOn = entry->value(QStringLiteral("auto_reverse_on")).toString();
        // A missing key, an empty value and the text "null" all count as not reversing.
        const bool wasReversing = entry->contains(QStringLiteral("auto_reverse_on")) &&
                                  !loadedOn.isEmpty() && loadedOn != QStringLiteral("null");
        const std::optional<qint64> id = idOf(entry->value(QStringLiteral("id")));
        // The schedule is touched only when the choice differs from the loaded entry. For example,
        // an entry loaded with a reversal day and now switched off gives wasReversing true and
        // autoReverse false, so `clear` is true. A failure here is reported but does not stop the
        // steps below, since the entry itself is already saved.
        if (wasReversing != autoReverse && id) {
            const bool clear = !autoReverse;
            const qint64 entryId = *id;
            const QString onTheDefaultDay;
            const RetailResult<QJsonObject> scheduled =
                co_await RetailApi::instance().scheduleJournalReversal(entryId, clear,
                                                                       onTheDefaultDay);
            if (!*alive) {
                co_return;
            }
            if (!scheduled.ok()) {
                const QString what =
                    autoReverse ? QStringLiteral("scheduled") : QStringLiteral("cancelled");
                _toast(QStringLiteral("The entry saved, but its auto-reversal could not be ") +
                           what + QStringLiteral(": ") + scheduled.msg().value_or(QString()),
                       true);
            }
        }
    }
    // The saved entry is finished with this key. Keeping it would make a later, different post
    // look like a repeat of this one.
    writeKey.reset();
    if (!editing) {
        const qint64 newId = RetailApi::instance().lastJournalId.value_or(0);
        const QString kind = QStringLiteral("journal");
        // Attachments chosen before the entry existed can only be tied to it now that it has an
        // id, so this waits until after the save and applies to new entries only.
        co_await flushPendingAttachments(this, pendingAttachments.get(), kind, newId);
        if (!*alive) {
            co_return;
        }
        _toast(QStringLiteral("Journal entry posted \u2014 ") + RetailFmt::money(totals.debits) +
               QStringLiteral(" each side."));
    } else {
        _toast(QStringLiteral("Journal entry updated."));
    }
    if (onSaved) {
        onSaved();
    }
    saved = true;
    // The copy is taken from the form as just posted, not from `entry`, which still holds the
    // values loaded earlier. If the copy cannot be opened, for instance because the permission is
    // refused, control falls through and the editor is left in the normal way.
    if (andDuplicate) {
        const std::optional<QVariantMap> source = _asJournal(true);
        const bool copied = co_await _duplicate(source, true);
        if (!*alive || copied) {
            co_return;
        }
    }
    RetailNavState* nav = _nav();
    if (!nav) {
        co_return;
    }
    if (andNew) {
        nav->replaceDrill(JournalEntryEditor::newEntryPage(onSaved));
    } else {
        nav->popDrill();
    }
}

// Turns the current form, unsaved edits included, into the map that both a copy's prefill and a
// memorized template are built from. It holds neither the entry's id nor its updated_at stamp, so
// what is built from it is not tied to the posted entry.
QVariantMap JournalEntryEditor::_asJournal(bool withDate) const
{
    QVariantMap journal;
    journal.insert(QStringLiteral("note"), memoText.trimmed());
    journal.insert(QStringLiteral("adjusting"), isAdjusting);
    if (_foreign()) {
        journal.insert(QStringLiteral("currency"), _currency());
        const std::optional<double> rate = readRate(rateText);
        // An unreadable rate is stored as a null value under the key, not as 0.
        journal.insert(QStringLiteral("exchange_rate"), rate ? QVariant(*rate) : QVariant());
        journal.insert(QStringLiteral("home_adjustment"), homeAdjust);
    }
    QVariantList kept;
    for (const std::shared_ptr<JournalLineDraft>& line : lines) {
        if (!line || !line->accountId || !line->hasAmount()) {
            continue;
        }
        // Each kept line is reduced to one side and one amount: a line with a debit of 12.50
        // becomes type "debit", amount 12.50. The credit is used only when there is no debit to
        // send.
        const bool debit = line->sentDebit() > 0;
        QVariantMap m;
        m.insert(QStringLiteral("accounting_account_id"), *line->accountId);
        m.insert(QStringLiteral("account_name"), line->accountLabel);
        m.insert(QStringLiteral("type"), debit ? QStringLiteral("debit") : QStringLiteral("credit"));
        m.insert(QStringLiteral("amount"), debit ? line->sentDebit() : line->sentCredit());
        m.insert(QStringLiteral("note"), line->noteText.trimmed());
        if (line->contactId) {
            m.insert(QStringLiteral("contact_id"), *line->contactId);
        }
        if (line->classId) {
            m.insert(QStringLiteral("class_id"), *line->classId);
        }
        if (jobId) {
            m.insert(QStringLiteral("project_id"), *jobId);
        }
        kept.append(m);
    }
    journal.insert(QStringLiteral("lines"), kept);
    if (withDate) {
        journal.insert(QStringLiteral("operation_date"),
                       entryDate.toString(QStringLiteral("yyyy-MM-dd")));
    }
    return journal;
}

QCoro::Task<bool> JournalEntryEditor::_duplicate(std::optional<QVariantMap> source, bool replace)
{
    // Without a source the copy starts from the entry as loaded. The value is taken before the
    // wait, so it no longer depends on the editor's fields.
    const QVariantMap from = source ? *source : entry.value_or(QVariantMap());
    const std::shared_ptr<bool> alive = m_alive;
    const QPointer<QWidget> context(this);
    const QString module = QStringLiteral("accounting");
    const QString subTab = QStringLiteral("journal");
    const QString action = QStringLiteral("create");
    const QString label;
    const bool allowed = co_await BooksAccess::instance().ensureAction(context, module, subTab,
                                                                       action, label);
    if (!allowed || !*alive) {
        co_return false;
    }
    RetailNavState* nav = _nav();
    if (!nav) {
        co_return false;
    }
    Params params;
    params.prefill = from;
    params.keepPrefillDate = true;
    params.onSaved = onSaved;
    const RetailDrillPage copy =
        JournalEntryEditor::page(QStringLiteral("General Entry (copy)"), std::move(params));
    // After a post the copy takes the editor's place; from an unchanged entry it opens on top, so
    // going back returns to the original.
    if (replace) {
        nav->replaceDrill(copy);
    } else {
        nav->pushDrill(copy);
    }
    co_return true;
}

QCoro::Task<void> JournalEntryEditor::_duplicatePressed()
{
    if (saving) {
        co_return;
    }
    // A new or edited entry is posted first and then copied, so the copy does not carry changes
    // that the original lacks. An untouched entry is copied without another save.
    const bool changed = loadedSignature && _signature() != *loadedSignature;
    if (!_editing() || changed) {
        co_await _post(false, true);
        co_return;
    }
    const std::optional<QVariantMap> asLoaded;
    co_await _duplicate(asLoaded, false);
}

QCoro::Task<void> JournalEntryEditor::_memorize()
{
    const QString memo = memoText.trimmed();
    const QString name = memo.isEmpty() ? QStringLiteral("General Journal") : memo;
    const QJsonObject payload = QJsonObject::fromVariantMap(_asJournal());
    const QPointer<QWidget> context(this);
    co_await memorize::memorizeJournal(context, payload, name);
}
