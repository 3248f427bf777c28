#pragma once

// The detail page of one journal entry: its lines with a total row, whether it balances, and
// what may be done with it. A manual entry can be edited, deleted, reversed at once, scheduled to
// reverse itself, or memorized; an entry a document produced only opens that document.

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class MemorizeKey;
class QPushButton;
class QVBoxLayout;
class RetailNavState;

// What the page reads of an entry.
qint64 journalEntryId(const QJsonObject& entry);
// `transaction_id` as an integer; none when the entry came from no document.
std::optional<qint64> journalEntryDocument(const QJsonObject& entry);
// `reversed` or `is_a_reversal` is true.
bool journalEntrySpokenFor(const QJsonObject& entry);
// An id above 0 and no `transaction_id`.
bool journalEntryManual(const QJsonObject& entry);
// The intro: the message when set, else the first rule of the entry that applies.
QString journalEntryIntro(const QJsonObject& entry, const std::optional<QString>& message);
// The template a memorized entry keeps (note, adjusting, lines with an account id of 1 or
// more) and the name the memorize dialog proposes for it.
QJsonObject journalEntryTemplate(const QJsonObject& entry);
QString journalTemplateName(const QJsonObject& payload);
// A typed reversal date: only yyyy-MM-dd that names a real day reads.
bool journalDateReads(const QString& text);
// The date dialog of a reversal ("Reverse this entry", or "Reverse it automatically" when
// scheduling): the trimmed text when confirmed, none when cancelled. The confirm button takes
// only a date that reads as yyyy-MM-dd (or, when scheduling, nothing: a cleared schedule) and
// otherwise says so under the field. Object names "journal-reverse-dialog" and
// "journal-schedule-dialog".
QCoro::Task<std::optional<QString>> askJournalDate(QWidget* context, bool schedule,
                                                   QString prefill);

struct _JournalEntryDetailState {
    bool _busy = false;
    std::optional<QString> _message;
};

class _JournalEntryDetail : public QWidget, public _JournalEntryDetailState {
    Q_OBJECT
public:
    // `onChange` runs after the entry was reversed, scheduled, deleted or saved from the editor.
    explicit _JournalEntryDetail(QJsonObject entry, std::function<void()> onChange = {},
                                 QWidget* parent = nullptr);
    ~_JournalEntryDetail() override;

    const QJsonObject& entry() const { return m_entry; }
    qint64 _id() const;
    std::optional<QString> _autoOn() const;
    bool _spokenFor() const;

    void build();
    QCoro::Task<void> _reverseNow();
    QCoro::Task<void> _scheduleReversal();
    QCoro::Task<void> _deleteEntry();
    QCoro::Task<void> _editEntry();
    QCoro::Task<void> _memorize();
    void memorizeFromKey();

    QWidget* frame() const { return m_frame; }

private:
    // A reverse or schedule request starts: busy, and the last message goes.
    void startRequest();

    QJsonObject m_entry;
    std::function<void()> m_onChange;
    std::unique_ptr<MemorizeKey> m_memorizeKey;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_frame = nullptr;
};

// The journal right `action` ("create", "edit", "delete") of the accounting module, asked
// through the books rights (a manager may approve one action); false when refused.
QCoro::Task<bool> mayWriteJournals(QPointer<QWidget> context, QString action);

// Installs the entry page as what `openJournalEntry` opens: the entry is fetched by id and
// pushed as a drill page; a failure or a vanished id says so in a red snack bar.
void installJournalEntryOpener();
