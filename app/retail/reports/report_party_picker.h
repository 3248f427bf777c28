#pragma once

// The dialog that narrows a report to one customer or one supplier (a vendor on screen), or to
// all of them. It lists the business's contacts of that kind from the till's database at once
// and adds the books' matches once the query has three characters.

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

// The contact chosen; id 0 and an empty name for all parties (no narrowing).
struct ReportParty {
    qint64 id = 0;
    QString name; // as stored
};
Q_DECLARE_METATYPE(ReportParty)

namespace report_party_picker {

// The local read of one kind: the bound values are the business id and the type ("customer"
// or "supplier"); contacts of both kinds count too, deleted ones do not; by name, any case.
QString localContactsSql();
// "vendor" or "customer".
QString _word(bool supplier);

} // namespace report_party_picker

class _PartyPickerDialog : public QWidget {
    Q_OBJECT
public:
    _PartyPickerDialog(bool supplier, std::optional<qint64> contactId, QWidget* parent = nullptr);
    ~_PartyPickerDialog() override;

    QLineEdit* queryField() const { return m_query; }
    bool loading() const { return m_loading; }
    bool searching() const { return m_searching; }
    QString lastRemote() const { return m_lastRemote; }
    const QList<QJsonObject>& remoteMatches() const { return m_remote; }
    // The local matches of the query, in their order, then the books' matches not among them.
    QList<QJsonObject> results() const;

    void setOnDone(std::function<void(std::optional<ReportParty>)> onDone)
    {
        m_onDone = std::move(onDone);
    }

    // The "All …" line and the result lines as shown.
    QWidget* allRow() const { return m_all; }
    QList<QWidget*> resultRows() const;
    // The text shown instead of the list ("No vendor matches that."), empty while the list shows.
    QString emptyText() const;

    void pickAll();
    void pickResult(int index);
    void cancel();

private:
    QCoro::Task<void> _load();
    void _onQueryChanged(const QString& text);
    QCoro::Task<void> _searchRemote(QString query);
    void rebuild();
    void finish(std::optional<ReportParty> answer);

    bool m_supplier = false;
    std::optional<qint64> m_contactId;
    QList<QJsonObject> m_rows;   // local, in load order
    QList<QJsonObject> m_remote; // the last remote search's, in reply order, one per id
    bool m_loading = true;
    bool m_searching = false;
    QString m_lastRemote;
    bool m_done = false;
    std::function<void(std::optional<ReportParty>)> m_onDone;
    QLineEdit* m_query = nullptr;
    int m_debounce = 0; // the pending remote search's timer, 0 when none
    QWidget* m_spinner = nullptr;
    QWidget* m_all = nullptr;
    QVBoxLayout* m_list = nullptr;
    QLabel* m_empty = nullptr;
};

// Shows the picker over the window of `context`: the party chosen, id 0 for all, or none when
// closed without a choice.
QCoro::Task<std::optional<ReportParty>>
showReportPartyPicker(QWidget* context, std::optional<qint64> contactId, bool supplier);
