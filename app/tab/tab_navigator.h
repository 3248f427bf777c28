#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class Navigator;
class QStackedLayout;
class QStackedWidget;

// One tab of a register shell: the screen at the root of the tab's own stack.
struct TabItem {
    QString name;                   // the tab's object name, for tests and logs
    std::function<QWidget*()> page; // builds the root screen
};

// The tabs of a register shell, each with its own navigation stack. Only the current tab is
// shown; the others stay alive with their whole stack, so switching tabs returns to exactly
// where each was left. Both the phone and the tablet shell use it.
class TabNavigator final : public QWidget {
    Q_OBJECT
public:
    explicit TabNavigator(QList<TabItem> tabs, QWidget* parent = nullptr);
    ~TabNavigator() override;

    // Shows tab `currentIndex` (an index outside the tabs is held to the nearest tab); with
    // `popToRoot`, first sends that tab's stack back to its first page.
    void show(int currentIndex, bool popToRoot);
    int currentIndex() const { return m_current; }
    int count() const { return static_cast<int>(m_navigators.size()); }

    // The stack of tab `index` (null outside the tabs).
    Navigator* navigatorAt(int index) const;
    Navigator* currentNavigator() const { return navigatorAt(m_current); }

    // A back request to the visible tab: pops a page above its first one and answers true;
    // on the first page nothing happens and the answer is false.
    bool maybePop();
    // Asks the register screen to return to its default menu (after a sale).
    void refreshTabScreen();

    // While on, this is the tablet shell's tab navigator: tabletState() finds it and the
    // process-wide tabNavigator() is attached to it.
    void setTabletNavigator(bool on);
    static TabNavigator* tabletState();

    // The stack a screen inside a tab pushes onto: the nearest tab's, else the root navigator.
    static Navigator& nearestNavigator(const QWidget* widget);

private:
    void popStackIfRequired(bool popToRoot);

    QList<TabItem> m_tabs;
    QList<Navigator*> m_navigators;
    QList<QStackedWidget*> m_hosts;
    QStackedLayout* m_stack = nullptr;
    QStackedWidget* m_tabletAnchor = nullptr;
    int m_current = 0;
    bool m_isTablet = false;
};
