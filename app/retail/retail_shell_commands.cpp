#include "retail/retail_shell_commands.h"

#include "retail/retail_shell.h"

#include <QHash>

const QHash<QString, QbFormCommand>& qbFormCommands()
{
    static const QHash<QString, QbFormCommand> forms;
    return forms;
}

JournalEntryRequests& JournalEntryRequests::instance()
{
    static JournalEntryRequests requests;
    return requests;
}

void JournalEntryRequests::requestNew()
{
    auto& r = instance();
    r.m_pending = true;
    ++r._ticks;
    emit r.ticksChanged(r._ticks);
}

bool JournalEntryRequests::take()
{
    const bool was = m_pending;
    m_pending = false;
    return was;
}

QString _newDocumentName(const QString&) { return QStringLiteral("invoice"); }

RetailShellCommands::RetailShellCommands(RetailShell* shell) : QObject(shell), m_shell(shell) {}
RetailShellCommands::~RetailShellCommands() = default;

RetailShellCommands* RetailShellCommands::of(RetailShell* shell)
{
    if (!shell) {
        return nullptr;
    }
    if (auto* existing = shell->findChild<RetailShellCommands*>(QString(), Qt::FindDirectChildrenOnly)) {
        return existing;
    }
    return new RetailShellCommands(shell);
}

RetailShellCommands* RetailShellCommands::current() { return of(RetailShell::current()); }

bool RetailShellCommands::alive() const { return !m_shell.isNull(); }

QCoro::Task<void> RetailShellCommands::_qbPick(QbItem) { co_return; }
QCoro::Task<void> RetailShellCommands::_qbPickNow(QbItem) { co_return; }
QCoro::Task<void> RetailShellCommands::_qbOpenPageNow(QString, QString) { co_return; }
QCoro::Task<void> RetailShellCommands::_qbOpenDrill(RetailModule, QString, QString,
                                                    std::function<QWidget*()>,
                                                    std::optional<QString>, bool,
                                                    std::optional<QString>)
{
    co_return;
}
QCoro::Task<void> RetailShellCommands::_qbCommand(QString, bool) { co_return; }
QCoro::Task<void> RetailShellCommands::_qbOpenForm(QbFormCommand, bool) { co_return; }
QCoro::Task<void> RetailShellCommands::_bankingForm(QString, bool) { co_return; }
QCoro::Task<void> RetailShellCommands::_oneTransactionReport(QString, bool) { co_return; }
QCoro::Task<void> RetailShellCommands::_qbAdminScreen(QString, std::function<QWidget*()>, QString)
{
    co_return;
}
bool RetailShellCommands::_qbCanOpen(RetailModule, const QString&) const { return false; }
bool RetailShellCommands::_qbCommandVisible(const QString&) const { return false; }
bool RetailShellCommands::_qbReachable(const QbItem&) const { return false; }
void RetailShellCommands::_openPalette() {}
QCoro::Task<void> RetailShellCommands::_runQuick(QString) { co_return; }
QCoro::Task<void> RetailShellCommands::_clearSession(std::optional<QString>, bool) { co_return; }
QCoro::Task<void> RetailShellCommands::_newInCurrentModule() { co_return; }
QCoro::Task<void> RetailShellCommands::_reopenRestoredInvoices() { co_return; }
