#pragma once

// One account's ledger, opened as a drill page from the ledger screens, and the one rule by
// which a ledger or register row opens the transaction, payment or journal behind it.

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class RetailNavState;

// The document reference of a ledger row: the first of `invoice_no`, `ref_no`, `journal_ref`
// that is neither blank nor "null"; empty when none is.
QString ledgerRowRef(const QJsonObject& row);
// The row's memo: `memo`, else `note`, trimmed; "null" counts as empty.
QString ledgerRowMemo(const QJsonObject& row);

// What a tap on a ledger row opens: a transaction (a landed cost opens the first document it
// was landed onto) or, only without one, the journal behind a manual line.
struct LedgerRowTarget {
    std::optional<qint64> mappingId;
    std::optional<qint64> transactionId;
    bool empty() const { return !mappingId && !transactionId; }
};
LedgerRowTarget ledgerRowTarget(const QJsonObject& row);

// Opens the row's target: a payment line's receipt, the transaction's own screen, or the
// journal entry. False, with no message, when the row has no target. `nav` is the navigation
// state to drill into; none takes the one around `context`.
QCoro::Task<bool> openLedgerRow(QWidget* context, QJsonObject row, RetailNavState* nav = nullptr);

// The date cell of a ledger row: "MMM d, yyyy" of `operation_date` (a date or a date-time);
// text shorter than 10 characters unchanged; text that is no date, its first 10 characters.
QString ledgerRowDate(const QJsonObject& row);
// The details cell: party, sub-type in words and memo joined with " · "; "—" when none.
QString ledgerRowDetails(const QJsonObject& row);

// The page's state, in the order the page keeps it.
struct _AccountLedgerPageState {
    bool loading = true;
    std::optional<QString> error;
    QJsonObject data;
};

class AccountLedgerPage : public QWidget, public _AccountLedgerPageState {
    Q_OBJECT
public:
    // The ledger answer, not the widget's own data.
    using _AccountLedgerPageState::data;

    // Dates as "yyyy-MM-dd"; with `allDates` the period reads as all dates up to `endDate` while
    // the request still carries `startDate`. The first load starts at once.
    AccountLedgerPage(qint64 accountId, QString accountName, QString startDate, QString endDate,
                      bool allDates, QWidget* parent = nullptr);
    ~AccountLedgerPage() override;

    const qint64 accountId;
    const QString accountName;
    const QString startDate;
    const QString endDate;
    const bool allDates;

    // Reads the ledger again; an answer that lands after the page closed is dropped.
    QCoro::Task<void> _load();
    void build();
    QString _periodLabel() const;
    // The period as the page states it (the label above).
    QString periodText() const { return _periodLabel(); }

    // The parts a test looks at.
    QPushButton* refreshButton() const { return m_refresh; }
    QWidget* content() const { return m_content; }

private:
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_frame = nullptr;
    QWidget* m_content = nullptr;
    QPushButton* m_refresh = nullptr;
    quint64 m_sequence = 0;
};
