#pragma once

// Payments: every payment the books hold for a period, money received and money paid alike,
// with the period's totals. Paints the last answer for the period at once, then fetches; only
// the latest of overlapping loads paints, and a failed fetch keeps what is shown (and the
// cached copy) under a notice. Reloads 300 ms after the books change.

#include "retail/payments/ageing_screen_parts.h"
#include "retail/widgets/r_period_picker.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class LedgerReloadDebouncer;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class RButton;
class RDataTable;

// The screen's state, in the order the screen keeps it.
struct _PaymentsListScreenState {
    bool _loading = true; // a load runs with nothing cached to show
    bool _busy = false;   // a document fetch, void or delete is under way
    QList<QJsonObject> _rows;
    double _received = 0;
    double _paid = 0;
    QString _direction; // "", "in" or "out"
    RPeriodRange _range;
    // The latest fetch failed: its message. The rows shown stay.
    std::optional<QString> _error;
};

class PaymentsListScreen : public QWidget, public _PaymentsListScreenState {
    Q_OBJECT
public:
    static constexpr auto kCacheKey = "payments_list";

    explicit PaymentsListScreen(QWidget* parent = nullptr);
    ~PaymentsListScreen() override;

    // "payments|<start>|<end>", both yyyy-MM-dd.
    static QString signatureFor(const RPeriodRange& range);

    QCoro::Task<void> _load();
    // The rows passing the direction filter and the search, in the backend's order.
    QList<QJsonObject> _filtered() const;
    static bool _isIn(const QJsonObject& row);
    static QString _method(const QJsonObject& row);
    static QString _chequeRef(const QJsonObject& row);
    // The Amount column's text: "- " before a sent payment's money text.
    static QString _amountText(const QJsonObject& row);
    QCoro::Task<void> _open(QJsonObject row);
    // Void or delete; only a row whose `id` is an integer above 0.
    QCoro::Task<void> _deletePayment(QJsonObject row);
    // The period picker; a chosen range is taken and loaded.
    QCoro::Task<void> _pickPeriod();
    // Takes a new period and loads it.
    QCoro::Task<void> _setRange(RPeriodRange range);
    void _setDirection(const QString& direction);
    void build();

    int loadSequence() const { return m_loadSeq; }
    RDataTable* table() const { return m_table; }
    QLabel* countLabel() const { return m_count; }
    QLineEdit* searchBox() const { return m_search; }
    RButton* refreshButton() const { return m_refresh; }
    RButton* periodButton() const { return m_period; }
    QWidget* body() const { return m_body; }

private:
    QWidget* tiles();
    void fillTable();
    void fillChips();

    int m_loadSeq = 0;
    bool m_hasList = false; // a list (cached or fetched) of the current period is shown
    std::unique_ptr<LedgerReloadDebouncer> m_reload;
    QVBoxLayout* m_layout = nullptr;
    QLabel* m_count = nullptr;
    QLineEdit* m_search = nullptr;
    QHBoxLayout* m_chips = nullptr;
    QHBoxLayout* m_periodSlot = nullptr;
    RButton* m_period = nullptr;
    RButton* m_refresh = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    QWidget* m_failure = nullptr;
    RDataTable* m_table = nullptr;
    ageingui::ScreenFrame m_frame;
};
