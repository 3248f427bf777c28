#pragma once

// The back office's help entry: F1 and Help ▸ KavroBooks Help open the help for the screen in
// front, Help ▸ Knowledgebase opens the knowledge base as a page, and links inside help lead
// back into the program.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <optional>

class RetailShell;
class RetailNavState;

class RetailShellHelp : public QObject {
    Q_OBJECT
public:
    // The help of `shell` (made on first use; it lives as long as the shell).
    static RetailShellHelp* of(RetailShell* shell);

    // F1: opens the help for the screen in front unless it is already up.
    void _openHelp();
    // Opens the help panel for the screens here; completes when the panel closes.
    QCoro::Task<void> _openBooksHelp();
    // The screen keys of the place in front, most specific first.
    QStringList _kbScreensHere() const;
    // The knowledge base as a page, over home when home is offered.
    QCoro::Task<void> _openKnowledgebase(std::optional<QString> article = std::nullopt,
                                         std::optional<QString> anchor = std::nullopt,
                                         bool fromMenu = false);
    // A link from a help page into the program ("command:…", "report:…", "page:…",
    // module/sub-tab); anything else does nothing.
    QCoro::Task<void> _kbOpenScreen(QString link, QString label);

    bool helpOpen() const { return m_helpOpen; }

private:
    explicit RetailShellHelp(RetailShell* shell);
    QPointer<RetailShell> m_shell;
    bool m_helpOpen = false;
};

// The screen keys of one navigation state: each drill page from the top down (its help id, then
// "title:" + its title), "page:home" when `shellNav` shows dashboard/home, then the module and
// sub-tab of `shellNav`.
QStringList kbScreensOf(const RetailNavState& pageNav, const RetailNavState& shellNav);
