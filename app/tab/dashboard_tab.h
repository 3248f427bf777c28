#pragma once

#include "database_helper/db_result.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include "tab/tab_navigator.h"

class ShellBar;
class TabFloatingButton;
class WaiterPicker;
class QVBoxLayout;

// The tablet shell of the register module (windows from 650 wide): the tablet home and the
// register as two tabs over a bottom bar, or, when the modes say so, the kitchen display, the
// self-order kiosk, the back-office shell or the waiter picker in their place. It follows
// `index`, `PAY_HOLD` and `total` as other screens write them, and AppState and the waiter
// picker's flags as they change.
class DashboardTab final : public QWidget {
    Q_OBJECT
public:
    enum class Shown { Pages, Kds, Kiosk, RetailShell, WaiterPicker };

    explicit DashboardTab(QWidget* parent = nullptr);
    ~DashboardTab() override;

    Shown shown() const { return m_shown; }
    int mountedIndex() const { return m_mountedIndex; }
    int barIndex() const { return m_barIndex; }
    QString cartCount() const { return m_cartCount; }
    // The tabs while the pages show, else null.
    TabNavigator* tabs() const { return m_tabs; }
    ShellBar* bar() const { return m_bar; }
    TabFloatingButton* floatingButton() const { return m_fab; }
    WaiterPicker* picker() const;
    const DbRows& waiters() const { return m_waiters; }

    // `_isTabletWidth`: the window is at least 650 wide.
    bool isTabletWidth() const;
    // On a tablet width: 1 for every index above 0, else 0; narrower: the index itself.
    static int normalizeMountedIndex(int index, bool tabletWidth);

    // A bar tap (`_setIndex`): writes `index` and `screen`, shows the slot's page and sends
    // that page's stack back to its first page.
    void setIndex(int index);
    // A back request: pops the visible tab's stack; false on its first page.
    bool back();
    // The Clear action of the register's floating action button.
    QCoro::Task<void> clear();
    // Reloads the waiter picker's staff, then their held-order counts.
    QCoro::Task<void> getWaiters();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static QCoro::Task<void> runClear(QPointer<DashboardTab> self);
    static QCoro::Task<void> loadWaiters(QPointer<DashboardTab> self);

    void loadInitialModes();
    void decide();
    void showContent(Shown shown, bool reloadStaff);
    void scheduleFetch();
    void fetch();
    void apply(bool popToRoot);
    void scheduleModeCheck();
    void modeCheck();
    void waitersLoaded();

    QVBoxLayout* m_layout = nullptr;
    QPointer<QWidget> m_content;
    QPointer<TabNavigator> m_tabs;
    ShellBar* m_bar = nullptr;
    TabFloatingButton* m_fab = nullptr;
    Shown m_shown = Shown::Pages;
    bool m_built = false;
    int m_mountedIndex = 0;
    int m_barIndex = 0;
    QString m_cartCount = QStringLiteral("0");
    bool m_wasRetailLike = false;
    bool m_fetchQueued = false;
    bool m_modeCheckQueued = false;
    bool m_skipWarned = false;
    bool m_startOnRegister = false;
    DbRows m_waiters;
};
