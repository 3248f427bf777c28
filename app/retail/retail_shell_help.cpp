/*
 * Shows help and knowledge-base pages for a retail shell and follows links from them to commands,
 * pages, reports and sub-tabs. F1 help takes the first key from _kbScreensHere and puts it in a
 * plain page. The flag m_helpOpen spans that page's life: it is set before the screen is looked up
 * and cleared on an early exit or when the panel is destroyed. Code that awaits navigation holds
 * the shell in a local QPointer and tests it again before showing anything.
 */
#include "retail/retail_shell_help.h"

#include "diagnostics/safe_run.h"
#include "retail/nav/plain_target_page.h"
#include "retail/nav/retail_nav.h"
#include "retail/retail_nav_hooks.h"
#include "retail/retail_page_windows.h"
#include "retail/retail_shell.h"
#include "retail/windows/r_window_manager.h"
#include "retail/windows/r_windows.h"

#include <QScopeGuard>

namespace {

const QString kKnowledgebase = QStringLiteral("Knowledgebase");
const QString kHelpTitle = QStringLiteral("KavroBooks Help");

// The program carries no knowledge-base articles yet: a screen key finds none, and help for a
// screen opens a plain page naming the screen's help id.
QString helpLine(const QString& screenKey)
{
    return QStringLiteral("Help for %1").arg(screenKey);
}

// An anchor counts only together with an article. Both go in through one arg call, so a "%2"
// inside the article text is not taken for a placeholder.
QString knowledgebaseLine(const std::optional<QString>& article,
                          const std::optional<QString>& anchor)
{
    if (!article) {
        return QStringLiteral("The knowledge base");
    }
    return anchor ? QStringLiteral("Article %1, %2").arg(*article, *anchor)
                  : QStringLiteral("Article %1").arg(*article);
}

} // namespace

// With a top drill page of help id "report:sales" and title "Sales", the list starts
// "report:sales", "title:Sales"; a page without a help id adds its title alone.
QStringList kbScreensOf(const RetailNavState& pageNav, const RetailNavState& shellNav)
{
    QStringList keys;
    const QList<RetailDrillPage> drill = pageNav.drill();
    for (auto it = drill.crbegin(); it != drill.crend(); ++it) {
        if (const auto help = it->helpId()) {
            keys.append(*help);
        }
        keys.append(QStringLiteral("title:") + it->title());
    }
    if (shellNav.module() == RetailModule::dashboard &&
        shellNav.subTabId() == QLatin1String("home")) {
        keys.append(QStringLiteral("page:home"));
    }
    // Added in every case, so the result is never empty.
    keys.append(retailModuleName(shellNav.module()) + QLatin1Char('/') + shellNav.subTabId());
    return keys;
}

RetailShellHelp::RetailShellHelp(RetailShell* shell) : QObject(shell), m_shell(shell) {}

RetailShellHelp* RetailShellHelp::of(RetailShell* shell)
{
    if (!shell) {
        return nullptr;
    }
    // The constructor makes the help a child of the shell, so this search finds the one made
    // earlier and no separate registry is needed.
    if (auto* help = shell->findChild<RetailShellHelp*>(QString(), Qt::FindDirectChildrenOnly)) {
        return help;
    }
    return new RetailShellHelp(shell);
}

void RetailShellHelp::_openHelp()
{
    if (m_helpOpen) {
        return;
    }
    QPointer<RetailShellHelp> self(this);
    diagnostics::safeRun([self]() -> QCoro::Task<void> {
        if (self) {
            co_await self->_openBooksHelp();
        }
    });
}

QCoro::Task<void> RetailShellHelp::_openBooksHelp()
{
    m_helpOpen = true;
    // Anything failing on the way lets F1 work again.
    auto clearOnFailure = qScopeGuard([this] { m_helpOpen = false; });
    const QStringList screens = _kbScreensHere();
    // The list is empty only when there is no shell or it has no navigation state.
    if (!m_shell || !m_shell->isVisible() || screens.isEmpty()) {
        co_return;
    }
    QWidget* panel = showPlainTargetPage(m_shell, kHelpTitle, helpLine(screens.first()));
    if (!panel) {
        co_return;
    }
    clearOnFailure.dismiss();
    QPointer<RetailShellHelp> self(this);
    // The coroutine returns while the panel is still up, so the flag follows the panel's
    // destruction; merely hiding the panel leaves F1 blocked.
    connect(panel, &QObject::destroyed, this, [self] {
        if (self) {
            self->m_helpOpen = false;
        }
    });
    co_return;
}

QStringList RetailShellHelp::_kbScreensHere() const
{
    RetailNavState* shellNav = m_shell ? m_shell->nav() : nullptr;
    if (!shellNav) {
        return {};
    }
    // The shell's own state stands in unless the active window is a page with a state registered
    // under its id; an active tool window therefore changes nothing.
    RetailNavState* pageNav = shellNav;
    if (const RWindowEntry* active = RWindowManager::instance().active()) {
        if (active->isPage) {
            if (RetailNavState* own = _pageNavs().value(active->id)) {
                pageNav = own;
            }
        }
    }
    return kbScreensOf(*pageNav, *shellNav);
}

QCoro::Task<void> RetailShellHelp::_openKnowledgebase(std::optional<QString> article,
                                                      std::optional<QString> anchor, bool)
{
    if (!m_shell) {
        co_return;
    }
    const QString line = knowledgebaseLine(article, anchor);
    if (m_shell->tabApplies(RetailModule::dashboard, QStringLiteral("home"))) {
        const bool opened = RetailNavHooks::adminScreen(kKnowledgebase, [line] {
            return showPlainTargetPage(nullptr, kKnowledgebase, line, nullptr);
        });
        if (opened) {
            co_return;
        }
    }
    // The help object is the shell's child and can go with it during the await, so only locals are
    // used afterwards.
    QPointer<RetailShell> shell(m_shell);
    const std::optional<QString> overview = QStringLiteral("overview");
    co_await shell->goModule(RetailModule::dashboard, overview);
    if (shell && shell->nav()) {
        showPlainTargetPage(shell, kKnowledgebase, line, shell->nav());
    }
}

QCoro::Task<void> RetailShellHelp::_kbOpenScreen(QString link, QString label)
{
    if (link.startsWith(QLatin1String("command:"))) {
        RetailNavHooks::retailCommand(link.mid(8));
        co_return;
    }
    if (link.startsWith(QLatin1String("page:"))) {
        RetailNavHooks::retailPage(link.mid(5), label);
        co_return;
    }
    QPointer<RetailShell> shell(m_shell);
    if (!shell) {
        co_return;
    }
    if (link.startsWith(QLatin1String("report:"))) {
        const std::optional<QString> centre = QStringLiteral("report_centre");
        co_await shell->goModule(RetailModule::reports, centre);
        if (shell && shell->nav()) {
            const QString title = label.isEmpty() ? link.mid(7) : label;
            showPlainTargetPage(shell, title, helpLine(link), shell->nav());
            // The whole link becomes the top page's help id, so kbScreensOf lists it before the
            // title and F1 there names the same report.
            shell->nav()->replaceDrill(shell->nav()->topDrill().withHelpId(link));
        }
        co_return;
    }
    const int slash = link.indexOf(QLatin1Char('/'));
    // Rejects both a missing slash (-1) and a leading one (0). "reports/overview" has its slash at
    // 7, giving "reports" and "overview".
    if (slash < 1) {
        co_return;
    }
    const auto module = retailModuleByName(link.left(slash));
    if (!module) {
        co_return;
    }
    const RetailModule target = *module;
    const std::optional<QString> subTab = link.mid(slash + 1);
    co_await shell->goModule(target, subTab);
}
