#include "retail/retail_shell.h"

#include "retail/retail_nav_hooks.h"

#include <QVBoxLayout>

struct RetailShell::Impl {
    QVBoxLayout* layout = nullptr;
};

namespace {
QPointer<RetailShell> g_current;
bool g_businessHasBooks = false;
bool g_booksShellActive = false;
} // namespace

RetailShell::RetailShell(QWidget* parent) : QWidget(parent), d(std::make_unique<Impl>())
{
    setObjectName(QStringLiteral("RetailShell"));
    d->layout = new QVBoxLayout(this);
    g_current = this;
    start();
}

RetailShell::~RetailShell() { shutdown(); }

RetailShell* RetailShell::current() { return g_current; }
bool RetailShell::businessHasBooks() { return g_businessHasBooks; }
bool RetailShell::booksShellActive() { return g_booksShellActive; }

RetailNavState* RetailShell::nav() const { return nullptr; }

RetailShellRules RetailShell::rules() const
{
    RetailShellFacts f;
    f.businessHasBooks = g_businessHasBooks;
    f.hidden = m_hidden;
    f.unavailable = m_unavailable;
    return RetailShellRules(f);
}

QList<RetailModule> RetailShell::visibleModules() const { return rules().visibleModules(); }
QStringList RetailShell::visibleSubTabs(RetailModule module) const { return rules().visibleSubTabs(module); }
bool RetailShell::tabApplies(RetailModule module, const QString& subTab) const { return rules().tabApplies(module, subTab); }
std::optional<QString> RetailShell::landingSubTab(RetailModule module) const { return rules().landingSubTab(module); }

QCoro::Task<void> RetailShell::goModule(RetailModule, std::optional<QString>) { co_return; }
QCoro::Task<void> RetailShell::goSubTab(QString) { co_return; }
QCoro::Task<bool> RetailShell::mayOpen(RetailModule, QString) { co_return false; }
bool RetailShell::quickAvailable(RetailModule, const QString&) const { return false; }
void RetailShell::settleOnVisibleModule() {}
bool RetailShell::homeAvailable() const { return false; }
bool RetailShell::homeInFront() const { return false; }
bool RetailShell::openHomePage() { return false; }
bool RetailShell::openBooksAdmin(const QString&) { return false; }

void RetailShell::start() { g_booksShellActive = true; }

void RetailShell::shutdown()
{
    if (m_shutDown) {
        return;
    }
    m_shutDown = true;
    g_booksShellActive = false;
    RetailNavHooks::clearOwnedBy(this);
}

void RetailShell::rebuild() { emit rebuilt(); }
QCoro::Task<void> RetailShell::loadLocks() { co_return; }
QCoro::Task<void> RetailShell::loadAvailability() { co_return; }
QCoro::Task<void> RetailShell::offerSetupWizard() { co_return; }
void RetailShell::openStartPage() {}
void RetailShell::openPageForNav() {}
void RetailShell::installHooks() {}
