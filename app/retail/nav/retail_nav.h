#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;
struct CountryVocabulary;

// The thirteen back-office modules, in bar order. A module's name ("sales") is its identifier in
// rights, window ids and help keys.
enum class RetailModule {
    dashboard,
    sales,
    purchases,
    inventory,
    transfers,
    payments,
    contacts,
    reports,
    accounting,
    payroll,
    forecast,
    edi,
    amazon,
};

const QList<RetailModule>& retailModules();
QString retailModuleName(RetailModule module);
QString retailModuleLabel(RetailModule module);
// A one-character glyph standing for the module (page-window titles, the chrome).
QString retailModuleIcon(RetailModule module);
// The module with that exact name, if any.
std::optional<RetailModule> retailModuleByName(const QString& name);
// The help key of a place: module name, "/", sub-tab id.
QString retailHelpKey(RetailModule module, const QString& subTabId);

// One screen of a module. `storedLabel` is the table's wording; `label()` is what the user sees.
struct RetailSubTab {
    RetailModule module = RetailModule::dashboard;
    QString id;
    QString storedLabel;

    // The shown label in the wording of the current books country.
    QString label() const;
    // The shown label in the wording of `vocabulary` (its code and its year-end slip word).
    QString labelFor(const CountryVocabulary& vocabulary) const;

    bool operator==(const RetailSubTab& other) const
    {
        return module == other.module && id == other.id && storedLabel == other.storedLabel;
    }
};

// Every module's ordered, non-empty list of sub-tabs; the first is the module's default.
const QHash<RetailModule, QList<RetailSubTab>>& retailSubTabs();
// The sub-tabs of one module, in bar order.
const QList<RetailSubTab>& retailSubTabsOf(RetailModule module);
// The sub-tab of `module` with that id; the module's first sub-tab when none matches.
const RetailSubTab& retailSubTabFor(RetailModule module, const QString& id);
// Whether `module` has a sub-tab with that id.
bool retailHasSubTab(RetailModule module, const QString& id);

// A page pushed on top of a sub-tab: its breadcrumb title, the builder of its screen and an
// optional help id. Pages are compared by identity: copies of one handle are the same page, a
// page made again with the same title is another.
class RetailDrillPage {
public:
    using Builder = std::function<QWidget*()>;

    RetailDrillPage() = default;
    RetailDrillPage(QString title, Builder builder, std::optional<QString> helpId = std::nullopt);

    bool isNull() const { return !m_d; }
    QString title() const;
    std::optional<QString> helpId() const;
    // Makes the page's screen (null for a page without a builder).
    QWidget* build() const;
    // Another page (a new identity) with the same title and builder and this help id.
    RetailDrillPage withHelpId(const QString& helpId) const;

    // The page's identity, and a weak handle that expires with the last copy of the page.
    const void* identity() const { return m_d.get(); }
    std::weak_ptr<const void> lifetime() const { return m_d; }

    bool operator==(const RetailDrillPage& other) const { return m_d == other.m_d; }
    bool operator!=(const RetailDrillPage& other) const { return m_d != other.m_d; }

private:
    struct Data;
    std::shared_ptr<const Data> m_d;
};

// The navigation state of one workspace: the place (module and sub-tab), the drill pages open on
// top of it, a short back history, a return point for jumps that come back, and an overlay to
// reopen on coming back to where it was opened. Every change is announced once by `changed`.
class RetailNavState : public QObject {
    Q_OBJECT
public:
    struct Place {
        RetailModule module = RetailModule::sales;
        QString subTabId;
        bool operator==(const Place& other) const
        {
            return module == other.module && subTabId == other.subTabId;
        }
    };
    // Reopens an overlay; takes the widget the overlay is to be shown over.
    using Reopen = std::function<void(QWidget* context)>;
    using Redirect = std::function<void(RetailModule module, const QString& subTabId)>;

    static constexpr int kHistoryLimit = 10;
    static constexpr int kDrillLimit = 12;

    explicit RetailNavState(QObject* parent = nullptr);
    ~RetailNavState() override;

    RetailModule module() const { return m_module; }
    QString subTabId() const { return m_subTabId; }
    // The current module's sub-tab with id `subTabId`, else the module's first.
    const RetailSubTab& subTab() const;

    // Forgets the return point and the overlay resume, then switches with history.
    void go(RetailModule module, const QString& subTabId = QString());
    void goSubTab(const QString& subTabId);
    // Switches with history and keeps a return point to the place left (and its drill pages).
    void goRemembering(RetailModule module, const QString& subTabId = QString());
    // Follows the return point: false without one.
    bool goBack();
    // One step back: a drill page, else the return point, else the history; false with nothing.
    bool back();

    void pushDrill(const RetailDrillPage& page);
    bool popDrill();
    void replaceDrill(const RetailDrillPage& page);
    // Keeps pages 0..index (0 is the bottom); an index outside the stack does nothing.
    void popDrillTo(int index);
    void popAllDrill();
    QList<RetailDrillPage> drill() const { return m_drill; }
    bool isDrilledIn() const { return !m_drill.isEmpty(); }
    // The top drill page, or a null page.
    RetailDrillPage topDrill() const;

    // Mirrors a place shown elsewhere: no history, no drill change, no generation change.
    void syncTo(RetailModule module, const QString& subTabId);

    void rememberOverlay(Reopen reopen);
    // The stored reopen callback when coming back to its place after a change; else empty.
    Reopen takeOverlayResume();

    void restartWorkspace();

    QList<Place> history() const { return m_history; }
    bool hasReturnPoint() const { return m_returnPoint.has_value(); }
    // The label naming the return point ("back to …"); empty without one.
    QString returnLabel() const;
    int drillGeneration() const { return m_drillGeneration; }
    int workspaceRestarts() const { return m_workspaceRestarts; }

    // When set, switches of place are handed to it instead of being made here.
    void setRedirect(Redirect redirect) { m_redirect = std::move(redirect); }
    bool hasRedirect() const { return bool(m_redirect); }
    std::optional<QString> documentKey() const { return m_documentKey; }
    void setDocumentKey(std::optional<QString> key) { m_documentKey = std::move(key); }

    // The help id pending while a command runs (set for the command's duration by the shell's
    // help context): the next pushed or replaced page without a help id takes it, once.
    static std::optional<QString> pendingHelpId();
    static void setPendingHelpId(std::optional<QString> helpId);

signals:
    void changed();

private:
    struct ReturnPoint {
        Place place;
        QList<RetailDrillPage> drill;
        QString label;
    };
    struct OverlayResume {
        Place place;
        int depth = 0;
        int generation = 0;
        Reopen reopen;
    };

    void switchPlace(RetailModule module, const QString& subTabId, bool remember);
    static RetailDrillPage stamped(const RetailDrillPage& page);

    RetailModule m_module = RetailModule::sales;
    QString m_subTabId = QStringLiteral("new_invoice");
    QList<RetailDrillPage> m_drill;
    QList<Place> m_history;
    std::optional<ReturnPoint> m_returnPoint;
    std::optional<OverlayResume> m_overlay;
    int m_drillGeneration = 0;
    int m_workspaceRestarts = 0;
    Redirect m_redirect;
    std::optional<QString> m_documentKey;
};

// Finds the navigation state of the workspace around a widget. The workspace attaches its state;
// every screen below it reaches that state through `of` or `maybeOf`.
class RetailNavScope {
public:
    // Marks `workspace` as holding `state`; a null state detaches. The mark is dropped with the
    // state.
    static void attach(QWidget* workspace, RetailNavState* state);
    static RetailNavState* maybeOf(const QWidget* context);
    // The same, where a missing state is a programming error (it aborts).
    static RetailNavState& of(const QWidget* context);
};

// The module and sub-tab a page window's id names ("page:sales:invoices", optionally followed
// by "#" and a document or menu page); none for any other id.
std::optional<RetailNavState::Place> retailPageOf(const QString& windowId);
