#pragma once

// Payables: every supplier the business owes, how much is open and how old it is, and the way
// into paying a supplier's bills. Paints the last list it held at once, replaces it when the
// backend answers, and reloads 300 ms after the books change. Only the latest of overlapping
// loads paints.

#include "retail/payments/ageing_screen_parts.h"
#include "retail/payments/payables_ageing.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class LedgerReloadDebouncer;
class QLabel;
class QVBoxLayout;
class RButton;
class RDataTable;

// The screen's state, in the order the screen keeps it.
struct _PayablesScreenState {
    bool _loading = true;          // a load runs with nothing cached to show
    std::optional<QString> _error; // a failed load that had no cached list to show
    QList<_AgedSupplier> _rows;
    std::array<double, kAgeBuckets> _buckets{};
    double _total = 0;
    bool _capped = false; // a bill fetch came back full: the figures are a floor
};

class PayablesScreen : public QWidget, public _PayablesScreenState {
    Q_OBJECT
public:
    // Bills of each payment status read in one go; a full page makes the figures a floor.
    static constexpr int kBillPage = 200;

    explicit PayablesScreen(QWidget* parent = nullptr);
    ~PayablesScreen() override;

    QCoro::Task<void> _load();
    // Groups and ages the row list at the time of the call; does not repaint.
    void _apply(const QJsonArray& rows);
    // Asks the right to record a supplier payment, then opens Pay Bills for the supplier.
    QCoro::Task<void> _pay(_AgedSupplier supplier);
    // Repaints from the state.
    void build();

    // The number of the latest load started; an answer of an older one is dropped.
    int loadSequence() const { return m_loadSeq; }

    RDataTable* table() const { return m_table; }
    RButton* refreshButton() const { return m_refresh; }
    QLabel* countLabel() const { return m_count; }
    QWidget* body() const { return m_body; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Below this width the tiles go three to a line and the footer notes stack.
    static constexpr int kNarrowWidth = 760;
    QWidget* tiles();
    void fillTable();

    int m_loadSeq = 0;
    bool m_narrow = false;
    std::unique_ptr<LedgerReloadDebouncer> m_reload;
    QVBoxLayout* m_layout = nullptr;
    QLabel* m_count = nullptr;
    RButton* m_refresh = nullptr;
    QWidget* m_body = nullptr; // the notice and the tiles, made again on each repaint
    QVBoxLayout* m_bodyLayout = nullptr;
    QWidget* m_failure = nullptr;
    RDataTable* m_table = nullptr;
    ageingui::ScreenFrame m_frame;
};
