#pragma once

#include <QCoroTask>
#include <QFrame>
#include <QJsonObject>
#include <QStringList>

#include <functional>
#include <optional>

class QLabel;

// One answer of the books' ledger health check.
struct LedgerHealth {
    bool enabled = true;
    bool healthy = true;
    int unpostedCount = 0;
    int mismatchedCount = 0;
    double mismatchedTotal = 0;
    // Labels of the control accounts that do not tie out to their sub-ledgers.
    QStringList untiedControls;
    int legacyRows = 0;
    QStringList notes;

    // The `data` map of the check. None when a count is neither missing, null nor a number (the
    // answer cannot be read); an empty map reads as a ledger nothing reaches.
    static std::optional<LedgerHealth> fromJson(const QJsonObject& data);
    // The one-line wording of the answer.
    QString headline() const;
};

// The last answer of the ledger health check, shared by the whole program. Asks the backend at
// most every 180 seconds unless forced, one request at a time.
class LedgerHealthService {
public:
    static constexpr qint64 kStaleAfterMs = 180'000;

    // Reads the check again unless a read is running or, without `force`, the last answer is
    // not stale. A failed or unreadable answer keeps the last one: it is logged, never raised.
    static QCoro::Task<void> refresh(bool force = false);
    // Drops the answer and its time and tells the listeners; a read still running keeps nothing.
    static void clear();

    static std::optional<LedgerHealth> last();
    // The last answer, or the default (healthy) answer before any.
    static LedgerHealth value();
    // When the answer was read, ms since the epoch; none without an answer.
    static std::optional<qint64> checkedAtMs();
    static bool busy();
    // No answer yet, or it was read more than 180 seconds ago.
    static bool stale();

    // Called after every kept answer and at clear.
    static int subscribe(std::function<void()> listener);
    static void unsubscribe(int id);
};

// A banner naming what is wrong with the ledger; takes no space while the books are healthy or
// no answer has come yet. A tap shows or hides what to do about it.
class LedgerHealthBanner : public QFrame {
    Q_OBJECT
public:
    explicit LedgerHealthBanner(QWidget* parent = nullptr);
    ~LedgerHealthBanner() override;

    bool expanded() const { return m_expanded; }
    QString headlineText() const;
    QString toggleText() const;
    // The lines shown while expanded, in order.
    QStringList detailLines() const;

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void redraw();

    bool m_expanded = false;
    std::optional<int> m_listener;
    QLabel* m_icon = nullptr;
    QLabel* m_headline = nullptr;
    QLabel* m_toggle = nullptr;
    QWidget* m_details = nullptr;
};
