#pragma once

// The dialog that chooses one ledger account from rows the caller hands it (usually the chart
// prepared for pickers), grouped by primary type, searchable by name, code and type. It never
// reads anything itself.

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

// The picker's rules without a display.
namespace account_picker {

// The primary type text of a row (`account_primary_type`), empty when missing.
QString _type(const QJsonObject& row);
// The place of a primary type text in the list: asset 0, liability 1, equity 2, income 3,
// expense 4, anything else 99 (compared exactly, case and all).
int _rank(const QString& type);
// The group label of a primary type text: "Assets" … "Expenses", another text itself, "Other".
QString _typeLabel(const QString& type);
// The rows (JSON objects only, others ignored) matching `query` by name, code and type, ordered
// by type rank and then by name.
QList<QJsonObject> _matches(const QJsonArray& accounts, const QString& query);
// The highlight after a step of +1 or -1 among `count` matches, held within them; `highlight`
// unchanged when there are none.
int _move(int highlight, int step, int count);
// Whether Enter picks: there are matches, and the query is not blank, or the highlight has left
// the first row, or the arrows have been used (Enter on an untouched dialog picks nothing).
bool enterPicks(const QString& query, int highlight, bool navigated, int count);
// The group headings over `matches`: for each row, its label in capitals when it differs from
// the row above (always for the first), else the empty text.
QStringList headings(const QList<QJsonObject>& matches);

} // namespace account_picker

// The dialog's body. It closes its modal with the chosen id, 0 for "Clear", or nothing.
class AccountPickerDialog : public QWidget {
    Q_OBJECT
public:
    AccountPickerDialog(QJsonArray accounts, std::optional<qint64> currentId, QString title,
                        QWidget* parent = nullptr);
    ~AccountPickerDialog() override;

    QLineEdit* searchField() const { return m_search; }
    QString query() const { return m_query; }
    int highlight() const { return m_highlight; }
    bool navigated() const { return m_navigated; }
    QList<QJsonObject> matches() const { return m_matches; }
    // "3 of 40".
    QString countText() const;

    // What a close answered (invalid: none); set once the dialog has closed.
    std::optional<QVariant> answer() const { return m_answer; }
    // Called with the answer when the dialog closes (besides closing its modal, if any).
    void setOnDone(std::function<void(const QVariant&)> onDone) { m_onDone = std::move(onDone); }

    // What a click on the match at `index` does.
    void pickMatch(int index);
    // What "Clear" does.
    void clear();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setQuery(const QString& text);
    void enter();
    void moveHighlight(int step);
    void finish(const QVariant& value);
    void rebuildList();

    QJsonArray m_accounts;
    std::optional<qint64> m_currentId;
    QString m_title;
    QString m_query;
    int m_highlight = 0;
    bool m_navigated = false;
    QList<QJsonObject> m_matches;
    std::optional<QVariant> m_answer;
    std::function<void(const QVariant&)> m_onDone;
    QLineEdit* m_search = nullptr;
    QVBoxLayout* m_list = nullptr;
    QWidget* m_listHost = nullptr;
    QLabel* m_count = nullptr;
};

// Shows the picker over the window of `context`. Answers the chosen account's id, 0 when the user
// pressed "Clear" (no account), none when the dialog was closed without a choice (a click
// outside, Escape or the close button), which callers take as leaving their choice unchanged.
QCoro::Task<std::optional<qint64>> showAccountPicker(QWidget* context, QJsonArray accounts,
                                                     std::optional<qint64> currentId,
                                                     QString title);
