#include "retail/retail_shell_help.h"

#include "retail/nav/retail_nav.h"
#include "retail/retail_shell.h"

RetailShellHelp::RetailShellHelp(RetailShell* shell) : QObject(shell), m_shell(shell) {}

RetailShellHelp* RetailShellHelp::of(RetailShell* shell)
{
    if (!shell) {
        return nullptr;
    }
    if (auto* help = shell->findChild<RetailShellHelp*>(QString(), Qt::FindDirectChildrenOnly)) {
        return help;
    }
    return new RetailShellHelp(shell);
}

void RetailShellHelp::_openHelp() {}

QCoro::Task<void> RetailShellHelp::_openBooksHelp()
{
    co_return;
}

QStringList RetailShellHelp::_kbScreensHere() const
{
    return {};
}

QCoro::Task<void> RetailShellHelp::_openKnowledgebase(std::optional<QString>, std::optional<QString>,
                                                      bool)
{
    co_return;
}

QCoro::Task<void> RetailShellHelp::_kbOpenScreen(QString, QString)
{
    co_return;
}

QStringList kbScreensOf(const RetailNavState&, const RetailNavState&)
{
    return {};
}
