#pragma once

// What the back-office shell does with a picked menu entry, a named command, a classic page key
// or a quick action; which commands and entries are offered; and the New and Clear commands over
// the open documents. One instance lives with each shell (`RetailShellCommands::of`).

#include "retail/nav/qb_menu.h"
#include "retail/nav/retail_nav.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QColor>

#include <chrono>
#include <functional>
#include <optional>

class RetailCheckout;
class RetailShell;
class QWidget;

// A classic form opened as a drill page: where it is hosted, its title, how its screen is made and
// the books action that must be granted before it opens.
struct QbFormCommand {
    RetailModule module;
    QString subTab;
    QString title;
    std::function<QWidget*()> builder;
    std::optional<QString> action;
};

// The forms the menus open by command id; built once.
const QHash<QString, QbFormCommand>& qbFormCommands();

// A process-wide request to start a new journal entry: the journal screen listens to `ticks` and
// serves a pending request when it is on screen (or as soon as it starts listening).
class JournalEntryRequests : public QObject {
    Q_OBJECT
public:
    static JournalEntryRequests& instance();
    static void requestNew();
    int ticks() const { return _ticks; }
    bool pending() const { return m_pending; }
    // Clears the pending request; true when there was one to serve.
    bool take();

signals:
    void ticksChanged(int ticks);

private:
    JournalEntryRequests() = default;
    int _ticks = 0;
    bool m_pending = false;
};

// The noun a message uses for the document a sub-tab starts.
QString _newDocumentName(const QString& subTab);
// The green line after clearing: "Cleared" (books) or "Till cleared", then the detail and the
// new document's noun; without a noun (no document editor here) only the detail follows.
QString _clearedMessage(bool hasBooks, const QString& detail, const std::optional<QString>& noun);
// The line after reopening the invoices under correction and the new documents of the last run.
QString _restoredMessage(const QStringList& invoiceRefs, const QStringList& newDocNouns);

class RetailShellCommands : public QObject {
    Q_OBJECT
public:
    explicit RetailShellCommands(RetailShell* shell);
    ~RetailShellCommands() override;

    // The commands of `shell` (made on first use), or of the current shell.
    static RetailShellCommands* of(RetailShell* shell);
    static RetailShellCommands* current();

    // ---- dispatch ----------------------------------------------------------------------------
    QCoro::Task<void> _qbPick(QbItem item);
    QCoro::Task<void> _qbPickNow(QbItem item);
    QCoro::Task<void> _qbOpenPageNow(QString key, QString label);
    QCoro::Task<void> _qbOpenDrill(RetailModule module, QString subTab, QString title,
                                   std::function<QWidget*()> builder,
                                   std::optional<QString> action = std::nullopt,
                                   bool fromMenu = false,
                                   std::optional<QString> help = std::nullopt);
    QCoro::Task<void> _qbCommand(QString command, bool fromMenu = false);
    QCoro::Task<void> _qbOpenForm(QbFormCommand form, bool fromMenu);
    QCoro::Task<void> _bankingForm(QString command, bool fromMenu);
    QCoro::Task<void> _oneTransactionReport(QString command, bool fromMenu);
    QCoro::Task<void> _qbAdminScreen(QString key, std::function<QWidget*()> screen,
                                     QString section);

    // ---- what is offered ---------------------------------------------------------------------
    bool _qbCanOpen(RetailModule module, const QString& subTab) const;
    bool _qbCommandVisible(const QString& command) const;
    bool _qbReachable(const QbItem& item) const;

    // ---- palette and quick actions -----------------------------------------------------------
    void _openPalette();
    // Single flight: a call while another quick action runs is ignored.
    QCoro::Task<void> _runQuick(QString actionId);
    bool quickRunning() const { return m_quickBusy; }

    // ---- New and Clear -----------------------------------------------------------------------
    QCoro::Task<void> _clearSession(std::optional<QString> subTab = std::nullopt,
                                    bool quotation = false);
    QCoro::Task<void> _newInCurrentModule();
    QCoro::Task<void> _reopenRestoredInvoices();

    // Tests: what runs a quick action once the busy flag is set (default: the quick keys).
    using QuickRunner = std::function<QCoro::Task<void>(QString actionId)>;
    void setQuickRunner(QuickRunner runner) { m_quickRunner = std::move(runner); }
    // Tests: how the document number of the one-transaction report is asked (default: a dialog).
    using NumberQuestion = std::function<QCoro::Task<std::optional<QString>>(QString title)>;
    void setNumberQuestion(NumberQuestion ask) { m_askNumber = std::move(ask); }

    // Tests: how the lines of a slot are counted (default: the slot's own lines).
    using LineCounter = std::function<QCoro::Task<int>(RetailCheckout* slot)>;
    void setLineCounter(LineCounter count) { m_lineCounter = std::move(count); }

    // Whether a weighing scale is switched on for the company ("Weighing Scale Setup…").
    void setScaleEnabled(bool on) { m_scaleEnabled = on; }
    // What opens the command palette (the palette installs itself here).
    void setPaletteOpener(std::function<void()> open) { m_paletteOpener = std::move(open); }
    // Commands owned by other screens (fit_home_page: the home page installs its toggle).
    using ExtraCommand = std::function<void(const QString& command, bool fromMenu)>;
    void setExtraCommand(ExtraCommand run) { m_extraCommand = std::move(run); }

    // The last message shown as a snack bar (tests, the demo).
    QString lastMessage() const { return m_lastMessage; }

private:
    bool alive() const;
    void bumpSession();
    void snack(const QString& text, std::chrono::milliseconds duration,
               std::optional<QColor> accent = std::nullopt);
    QCoro::Task<int> countLines(RetailCheckout* slot);

    QPointer<RetailShell> m_shell;
    bool m_quickBusy = false;
    bool m_scaleEnabled = false;
    QString m_lastMessage;
    std::function<void()> m_paletteOpener;
    ExtraCommand m_extraCommand;
    LineCounter m_lineCounter;
    QuickRunner m_quickRunner;
    NumberQuestion m_askNumber;
};
