/*
 * Keeps one QStackedWidget host and one Navigator per tab, at matching indexes in two lists,
 * inside a layout that shows the current host. show() picks the tab, optionally pops its stack,
 * then brings its host to the front; back requests act on the same current index. A screen finds
 * its own stack by walking up its parents to a host marked with a property. The tablet shell's
 * instance is also published through a shared slot and the process-wide navigator.
 */
#include "tab/tab_navigator.h"

#include "models/app_state.h"
#include "navigator.h"

#include <QDebug>
#include <QStackedLayout>
#include <QStackedWidget>
#include <algorithm>

namespace {

QPointer<TabNavigator>& tabletSlot()
{
    // QPointer turns null by itself when the navigator is destroyed, so tabletState() then answers
    // null.
    static QPointer<TabNavigator> slot;
    return slot;
}

const char* const kTabHostProperty = "kb_tab_navigator";

} // namespace

TabNavigator::TabNavigator(QList<TabItem> tabs, QWidget* parent)
    : QWidget(parent), m_tabs(std::move(tabs))
{
    setObjectName(QStringLiteral("TabNavigator"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    for (const TabItem& tab : std::as_const(m_tabs)) {
        auto* host = new QStackedWidget(this);
        host->setObjectName(tab.name);
        host->setProperty(kTabHostProperty, true);
        auto* nav = new Navigator(this);
        nav->attach(host);
        // A tab without a page builder gets an empty widget as its root.
        nav->push(tab.page ? tab.page : [] { return new QWidget; });
        m_hosts << host;
        m_navigators << nav;
        m_stack->addWidget(host);
    }
    if (!m_hosts.isEmpty()) {
        m_stack->setCurrentIndex(0);
    }
}

TabNavigator::~TabNavigator()
{
    // Detaches the process-wide navigator before the anchor, a child widget, is deleted by the
    // base destructor. Does nothing when tablet mode is off.
    setTabletNavigator(false);
}

Navigator* TabNavigator::navigatorAt(int index) const
{
    if (index < 0 || index >= m_navigators.size()) {
        return nullptr;
    }
    return m_navigators.at(index);
}

void TabNavigator::show(int currentIndex, bool popToRoot)
{
    if (m_navigators.isEmpty()) {
        return;
    }
    // Set before the pop, which works on the current tab. With three tabs, 7 becomes 2 and -1
    // becomes 0; the empty case has returned already, since clamp needs an upper bound not below
    // 0.
    m_current = std::clamp(currentIndex, 0, static_cast<int>(m_navigators.size()) - 1);
    // The stack that becomes visible is already at its root when it shows.
    popStackIfRequired(popToRoot);
    m_stack->setCurrentIndex(m_current);
}

void TabNavigator::popStackIfRequired(bool popToRoot)
{
    if (!popToRoot) {
        return;
    }
    Navigator* nav = currentNavigator();
    if (!nav) {
        return;
    }
    while (nav->depth() > 1) {
        // A refused pop leaves the depth as it was, so the loop has to stop here.
        if (!nav->pop()) {
            break;
        }
    }
}

bool TabNavigator::maybePop()
{
    Navigator* nav = currentNavigator();
    if (!nav || nav->depth() < 2) {
        return false;
    }
    return nav->pop();
}

void TabNavigator::refreshTabScreen()
{
    AppState::instance().requestMenuReset();
}

void TabNavigator::setTabletNavigator(bool on)
{
    if (on == m_isTablet) {
        return;
    }
    m_isTablet = on;
    if (on) {
        tabletSlot() = this;
        // The process-wide key answers only while the tablet shell shows: it is attached to an
        // anchor of this navigator and pushes nothing onto the tabs themselves.
        if (!m_tabletAnchor) {
            m_tabletAnchor = new QStackedWidget(this);
            m_tabletAnchor->hide();
        }
        tabNavigator().attach(m_tabletAnchor);
    } else {
        if (tabletSlot() == this) {
            tabletSlot() = nullptr;
        }
        tabNavigator().attach(nullptr);
    }
}

TabNavigator* TabNavigator::tabletState()
{
    return tabletSlot().data();
}

Navigator& TabNavigator::nearestNavigator(const QWidget* widget)
{
    // Starts at the widget itself, so the innermost tab host wins. A host not found in the list
    // gives index -1, hence a null navigator, and the walk goes on upward.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w->property(kTabHostProperty).toBool()) {
            if (auto* tabs = qobject_cast<TabNavigator*>(w->parentWidget())) {
                const int index = static_cast<int>(tabs->m_hosts.indexOf(
                    const_cast<QStackedWidget*>(qobject_cast<const QStackedWidget*>(w))));
                if (Navigator* nav = tabs->navigatorAt(index)) {
                    return *nav;
                }
            }
        }
    }
    return navigatorKey();
}
