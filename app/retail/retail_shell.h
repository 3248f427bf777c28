#pragma once

// The back office's screen in the main window: it owns the main window's navigation state, works
// out what this user in this company may see, runs the books side's start, lays the chrome out
// around the desk and releases everything when it goes.

#include "retail/nav/retail_nav.h"
#include "retail/retail_shell_rules.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class MainDrawer;
class QAbstractButton;
class QbMenuBar;
struct QbMenuBarInputs;
class RetailShellKeys;

class RetailShell : public QWidget {
    Q_OBJECT
public:
    explicit RetailShell(QWidget* parent = nullptr);
    ~RetailShell() override;

    // The one shell on show, or null.
    static RetailShell* current();
    // The company's edition includes the books side (false until read).
    static bool businessHasBooks();
    // True from a shell's start to its end.
    static bool booksShellActive();

    RetailNavState* nav() const;
    // The chrome as built now: the side drawer, the classic menu bar (with more than one visible
    // module), the sub-tab bar and the top bar's drawer button (with at most one).
    MainDrawer* drawer() const;
    QbMenuBar* menuBar() const;
    QWidget* subTabBar() const;
    QAbstractButton* drawerButton() const;

    // Visibility for the chrome, the menu bar and the palette.
    QList<RetailModule> visibleModules() const;
    QStringList visibleSubTabs(RetailModule module) const;
    bool tabApplies(RetailModule module, const QString& subTab) const;
    std::optional<QString> landingSubTab(RetailModule module) const;
    QSet<RetailModule> hiddenModules() const { return m_hidden; }
    QSet<RetailModule> unavailableModules() const { return m_unavailable; }

    // Switching place, with the rights checks on the way.
    QCoro::Task<void> goModule(RetailModule module, std::optional<QString> subTab = std::nullopt);
    QCoro::Task<void> goSubTab(QString id);
    QCoro::Task<bool> mayOpen(RetailModule module, QString subTab);
    bool quickAvailable(RetailModule module, const QString& subTab) const;
    void settleOnVisibleModule();

    // Home and the pages over it.
    bool homeAvailable() const;
    bool homeInFront() const;
    bool openHomePage();
    bool openBooksAdmin(const QString& section = {});

    // Finished steps of the start, for those waiting on them (tests, the demo).
    bool locksLoaded() const { return m_locksLoaded; }
    bool availabilityLoaded() const { return m_availabilityLoaded; }
    bool setupWizardOffered() const { return m_setupWizardOffered; }

signals:
    // The shell rebuilt its chrome (after a visibility change or a move).
    void rebuilt();
    void locksDone();
    void availabilityDone();
    void setupOfferDone();

private:
    // The menu commands, New and Clear run the shell's session counter and rebuild.
    friend class RetailShellCommands;

    struct Impl;
    std::unique_ptr<Impl> d;

    RetailShellRules rules() const;
    void start();
    void shutdown();
    void rebuild();
    void rebuildDesk();
    QbMenuBarInputs menuInputs();
    static QCoro::Task<void> loadLocation();
    static QCoro::Task<void> recordThisCompany();
    QCoro::Task<void> loadLocks();
    QCoro::Task<void> loadAvailability();
    QCoro::Task<bool> passRegisterRight(RetailModule module);
    bool placeUnchanged(const RetailNavState::Place& from, int depth) const;
    void openOverHome(const QString& title, std::function<QWidget*()> builder, bool uncover);
    QCoro::Task<void> offerSetupWizard();
    void openStartPage();
    void openPageForNav();
    void followActiveWindow();
    void forgetClosedDrafts();
    void homeWhenDeskEmpty();
    void restoreOverlayIfBack();
    void installHooks();

    QSet<RetailModule> m_hidden;
    QSet<RetailModule> m_unavailable{RetailModule::amazon, RetailModule::edi};
    bool m_firstStart = true;
    bool m_setupWizardOffered = false;
    bool m_navigating = false;
    bool m_deskHadWindows = false;
    bool m_locksLoaded = false;
    bool m_availabilityLoaded = false;
    bool m_shutDown = false;
    int m_sessionCounter = 0;
};
