/*
 * Runs three tabs over a bottom bar and keeps both in step with the stored preferences. Changes
 * reach the screen two ways: a bar tap goes through setIndex(), which writes the tab to the
 * preferences, while a followed key changed elsewhere queues fetch(), which reads them back. Both
 * end in apply(), the one place that updates the tabs, the lit button and the cart badge.
 */
#include "screens/dashboard_screen.h"

#include "diagnostics/safe_run.h"
#include "navigator.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "screens/cart_screen.h"
#include "screens/home_screen.h"
#include "services/beep_service.h"
#include "tab/plain_page.h"
#include "tab/shell_bar.h"
#include "tab/shell_prefs.h"
#include "tab/tab_navigator.h"
#include "utils/retail_pos.h"

#include <QTimer>
#include <QVBoxLayout>

DashboardScreen::DashboardScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DashboardScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_tabs = new TabNavigator(
        {TabItem{QStringLiteral("homeTab"), [] { return new HomeScreen; }},
         TabItem{QStringLiteral("categoryTab"), [] { return plain_pages::categoryScreen(); }},
         TabItem{QStringLiteral("cartTab"), [] { return new CartScreen; }}},
        this);
    layout->addWidget(m_tabs, 1);
    m_bar = new ShellBar(
        {QStringLiteral("home"), QStringLiteral("category"), QStringLiteral("cart")},
        [this](int i) { setIndex(i); }, this);
    layout->addWidget(m_bar);

    connect(&platform::preferences(), &PreferenceStore::changed, this, [this](const QString& key) {
        if (shell_prefs::isFollowedKey(key)) {
            scheduleFetch();
        }
    });
    fetch();
    // After the first turn: the retail flag follows the stored `isRetail` either way.
    QTimer::singleShot(0, this, [this] { retail_pos::syncRetailModeFromPrefs(this); });
}

DashboardScreen::~DashboardScreen() = default;

void DashboardScreen::scheduleFetch()
{
    // The queued flag goes along so that a burst of preference writes can share one pending fetch.
    shell_prefs::postOnce(this, m_fetchQueued, [this] { fetch(); });
}

void DashboardScreen::fetch()
{
    bool pop = false;
    const std::optional<qint64> index = shell_prefs::readInt(shell_prefs::kIndex);
    // A missing or unknown index, say 7, changes nothing: the tab shown before stays.
    if (index && *index == 0) {
        m_currentIndex = 0;
        // The hold mark is used once: it is cleared as it is read, or every later fetch would send
        // the home tab back to its first page. With index 1 or 2 it stays stored until index is 0.
        if (shell_prefs::readInt(shell_prefs::kPayHold).value_or(0) == 1) {
            pop = true;
            platform::preferences().setInt(shell_prefs::kPayHold, 0);
        }
    } else if (index && (*index == 1 || *index == 2)) {
        m_currentIndex = static_cast<int>(*index);
    }
    m_cartCount = shell_prefs::cartCount();
    apply(pop);
}

void DashboardScreen::apply(bool popToRoot)
{
    m_tabs->show(m_currentIndex, popToRoot);
    m_bar->setLit(m_currentIndex);
    m_bar->setBadge(m_cartCount);
}

void DashboardScreen::setIndex(int index)
{
    BeepService::instance().beep();
    shell_prefs::writeTab(index);
    // Must be compared before m_currentIndex is overwritten, or every tap would look like a second
    // tap on the same tab.
    const bool popToRoot = index == m_currentIndex;
    m_currentIndex = index;
    apply(popToRoot);
}

bool DashboardScreen::back()
{
    Navigator* nav = m_tabs->navigatorAt(m_currentIndex);
    // A depth of 1 is the tab's first page, which must stay.
    if (!nav || nav->depth() < 2) {
        return false;
    }
    return nav->pop();
}
