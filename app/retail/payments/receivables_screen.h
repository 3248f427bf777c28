#pragma once

// Receivables: every customer who owes money, how much is open and how old it is, and the way
// into receiving a payment. Paints the last list it held at once, replaces it when the backend
// answers, and reloads 300 ms after the books change. Only the latest of overlapping loads paints.

#include "retail/payments/ageing_screen_parts.h"
#include "retail/payments/receivables_ageing.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class ContactSearchField;
class LedgerReloadDebouncer;
class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class RButton;
class RDataTable;

// The screen's state, in the order the screen keeps it.
struct _ReceivablesScreenState {
    bool _loading = true;          // a load runs with nothing cached to show
    std::optional<QString> _error; // a failed load that had no cached list to show
    QList<_AgedCustomer> _rows;
    std::array<double, kAgeBuckets> _buckets{};
    double _total = 0;
    bool _capped = false; // the open-invoice fetch came back full: the figures are a floor
    QStringList _balanceNotes;
    int _pickerGen = 0; // raised after every pick in "RECEIVED FROM": the field comes back empty
};

class ReceivablesScreen : public QWidget, public _ReceivablesScreenState {
    Q_OBJECT
public:
    explicit ReceivablesScreen(QWidget* parent = nullptr);
    ~ReceivablesScreen() override;

    QCoro::Task<void> _load();
    // Groups and ages the open-invoice list at the time of the call.
    void _apply(const QJsonArray& list);
    // Asks the right to record a received payment, then opens the form for the customer.
    QCoro::Task<void> _receive(_AgedCustomer customer);
    // The customer's statement of account: a PDF, an e-mail draft or a WhatsApp message.
    QCoro::Task<void> _statement(_AgedCustomer customer);
    // A pick in "RECEIVED FROM".
    void _receiveFrom(qint64 contactId, const QString& name);
    // Repaints from the state.
    void build();

    // The number of the latest load started; an answer of an older one is dropped.
    int loadSequence() const { return m_loadSeq; }

    RDataTable* table() const { return m_table; }
    RButton* refreshButton() const { return m_refresh; }
    ContactSearchField* picker() const { return m_picker; }
    QLabel* countLabel() const { return m_count; }
    QWidget* body() const { return m_body; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Below this width the header, the summary and the footer stack.
    static constexpr int kNarrowWidth = 760;
    void rebuildPicker();
    QWidget* summary();
    QWidget* failureCard();
    void fillTable();

    int m_loadSeq = 0;
    std::optional<qint64> m_walkIn; // the walk-in customer, as the latest load found it
    int m_builtPickerGen = -1;
    std::unique_ptr<LedgerReloadDebouncer> m_reload;
    QVBoxLayout* m_layout = nullptr;
    QLabel* m_count = nullptr;
    QHBoxLayout* m_pickerSlot = nullptr;
    QBoxLayout* m_header = nullptr;
    QBoxLayout* m_footRow = nullptr;
    bool m_narrow = false;
    ContactSearchField* m_picker = nullptr;
    RButton* m_refresh = nullptr;
    QWidget* m_body = nullptr; // notices and the summary, made again on each repaint
    QVBoxLayout* m_bodyLayout = nullptr;
    QWidget* m_failure = nullptr;
    RDataTable* m_table = nullptr;
    ageingui::ScreenFrame m_frame;
};
