#pragma once

// The dialog in which a journal line chooses the customer or supplier it is about, or nobody. It
// lists the business's contacts from the till's database at once and adds the books' matches
// once the query has three characters.

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;
class QWidget;

// The dialog's answer: id 0 and an empty name for nobody.
struct JournalName {
    qint64 id = 0;
    // As stored, not trimmed.
    QString name;
};
Q_DECLARE_METATYPE(JournalName)

// The picker's rules without a display.
namespace journal_name_picker {

// The local read: the business's customers, suppliers and both, not deleted, not inactive, by
// name without regard to case. The business id is the one bound value.
QString localContactsSql();

// A row's id as text ("" when missing), and as an integer (0 when unreadable).
QString _idText(const QJsonObject& row);
qint64 _idOf(const QJsonObject& row);

// The books' matches of one search: customers first, then suppliers, one entry per id (a row
// met twice keeps its first place and takes the later row); rows without an id are skipped and
// a missing answer contributes nothing.
QList<QJsonObject> _remoteRows(const std::optional<QList<QJsonObject>>& customers,
                               const std::optional<QList<QJsonObject>>& suppliers);

// What the list shows for `query`: the local rows (with an id) matching by name, phone and
// company, then the remote rows whose id is not among them.
QList<QJsonObject> _results(const QList<QJsonObject>& local, const QList<QJsonObject>& remote,
                            const QString& query);

// The row's title ("Name  ·  Company" when the company differs) and subtitle ("Customer  ·  555").
QString _title(const QJsonObject& row);
QString _subtitle(const QJsonObject& row);

} // namespace journal_name_picker

// The dialog's body. It closes its modal with a JournalName, or nothing.
class _NamePickerDialog : public QWidget {
    Q_OBJECT
public:
    _NamePickerDialog(std::optional<qint64> currentContactId, int lineNumber,
                      QWidget* parent = nullptr);
    ~_NamePickerDialog() override;

    QLineEdit* queryField() const { return m_query; }
    bool loading() const { return m_loading; }
    bool searching() const { return m_searching; }
    QString lastRemoteQuery() const { return m_lastRemoteQuery; }
    const QList<QJsonObject>& localContacts() const { return m_local; }
    const QList<QJsonObject>& remoteMatches() const { return m_remote; }
    QList<QJsonObject> results() const;

    // What the dialog closed with (none until it closes, or when closed without a choice).
    std::optional<JournalName> answer() const { return m_answer; }
    void setOnDone(std::function<void(std::optional<JournalName>)> onDone)
    {
        m_onDone = std::move(onDone);
    }

    // The "Nobody" row and the result rows as shown (tests press them).
    QWidget* nobodyRow() const { return m_nobody; }
    QList<QWidget*> resultRows() const;

    // What choosing the "Nobody" row, a result row, or "Cancel" does.
    void pickNobody();
    void pickResult(int index);
    void cancel();

private:
    QCoro::Task<void> _load();
    void _onQueryChanged(const QString& text);
    QCoro::Task<void> _searchRemote(QString query);
    void rebuild();
    void finish(std::optional<JournalName> answer);

    std::optional<qint64> m_currentId;
    int m_lineNumber = 1;
    QList<QJsonObject> m_local;
    QList<QJsonObject> m_remote;
    bool m_loading = true;
    bool m_searching = false;
    QString m_lastRemoteQuery;
    bool m_done = false;
    std::optional<JournalName> m_answer;
    std::function<void(std::optional<JournalName>)> m_onDone;
    QLineEdit* m_query = nullptr;
    int m_debounce = 0; // the pending remote search's timer, 0 when none
    QWidget* m_spinner = nullptr;
    QWidget* m_nobody = nullptr;
    QVBoxLayout* m_list = nullptr;
    QWidget* m_listHost = nullptr;
};

// Shows the picker over the window of `context` for line `lineNumber` (from 1). Answers the
// chosen name, id 0 for "Nobody", or none when closed without a choice (the caller then leaves
// the line as it was).
QCoro::Task<std::optional<JournalName>> showJournalNamePicker(QWidget* context,
                                                              std::optional<qint64> currentContactId,
                                                              int lineNumber);
