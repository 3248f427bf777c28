#pragma once

// The area of the back office that shows what one navigation state points at: the drill host
// while drill pages are open, otherwise the screen of the current module and sub-tab. The map
// from (module, sub-tab id) to a screen is decided here and nowhere else.

#include "models/app_enums.h"
#include "retail/nav/retail_nav.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class QPushButton;
class QVBoxLayout;
class RetailNavState;

// What the map chose for one place. A description first, so the choice can be checked without
// building the screen; `RetailWorkspace::screenFor` makes the widget.
struct RetailScreenChoice {
    enum class Kind {
        screen,      // a named screen of the back office
        page,        // a classic-menu page, by key
        noAccess,    // the refusal for a sub-tab the role may not view
        nothingOpen, // a bill window whose bill is gone
        comingSoon,  // an id with no row of its own
    };
    Kind kind = Kind::screen;
    RetailModule module = RetailModule::sales;
    QString subTabId;

    // The screen's class name ("InvoiceListScreen") and its one argument ("ReportKind.sales",
    // "customers", an Amazon or EDI view), when it takes one.
    QString screen;
    QString argument;
    // The keyed editors' identity: the same key keeps the editor's state, a new key starts afresh.
    QString key;

    // The invoice editor's mode flags and document id.
    bool editMode = false;
    bool salesOrder = false;
    bool estimate = false;
    QString documentId;
    // The purchase editor: purchase-order flag, the document edited or the one copied from.
    bool purchaseOrder = false;
    std::optional<QVariantMap> editDocument;
    std::optional<QVariantMap> copyFrom;
    // The new-expense editor's after-save step (back to the expenses list).
    bool afterSaveToExpenses = false;

    // Module label + " › " + sub-tab label (refusal and placeholder), and the placeholder's phase.
    QString title;
    QString phase;

    // The nothing-open screen: the noun, the list sub-tab and its label.
    QString noun;
    QString listSubTab;
    QString listLabel;
};

class RetailWorkspace : public QWidget {
    Q_OBJECT
public:
    // `nav` is kept by the holder for as long as this workspace lives; `key` names the workspace
    // (page windows give one so that a restart of their state builds a fresh workspace).
    explicit RetailWorkspace(RetailNavState* nav, QString key = {}, QWidget* parent = nullptr);

    RetailNavState* nav() const { return m_nav; }
    QString key() const { return m_key; }

    // Shows the content for the state's current place; a screen whose type and key are unchanged
    // is kept as it is. Runs by itself whenever the state notifies.
    void build();
    // What is shown now (the drill host or the sub-tab's screen).
    QWidget* content() const { return m_content; }

    // The choice for the state's module and sub-tab id. Never fails.
    static RetailScreenChoice _tabScreen(const RetailNavState& nav);
    // The same for an explicit place (`documentKey` as a page window's state would hold it).
    static RetailScreenChoice _tabScreen(RetailModule module, const QString& subTabId,
                                         const std::optional<QString>& documentKey);
    // The phase text of a module for the placeholder.
    static QString _phaseFor(RetailModule module);
    // Makes the widget of a choice; `nav` is the state a screen moves (may be null in checks).
    static QWidget* screenFor(const RetailScreenChoice& choice, RetailNavState* nav);
    // The identity of a choice's screen: type and key (a new identity means a fresh screen).
    static QString identityOf(const RetailScreenChoice& choice);
    // After the new-expense editor saves: the expenses list is fetched afresh and shown.
    static void afterExpenseSaved(RetailNavState* nav);
    // The view of the accounting screen a choice opens; none for any other choice.
    static std::optional<AccountingView> _accountingViewOf(const RetailScreenChoice& choice);

private:
    void show(QWidget* content, const QString& identity);

    RetailNavState* m_nav;
    QString m_key;
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_content;
    QString m_identity;
};

// The refusal shown for a sub-tab the user's role may not view. No controls.
class _NoAccess : public QWidget {
    Q_OBJECT
public:
    _NoAccess(RetailModule module, const QString& subTabId, QWidget* parent = nullptr);
    static QString titleFor(RetailModule module, const QString& subTabId);
};

// Shown by a bill window whose bill is no longer open, with a way back to the list.
class _NothingOpen : public QWidget {
    Q_OBJECT
public:
    _NothingOpen(QString noun, QString listSubTab, QString listLabel, RetailNavState* nav,
                 QWidget* parent = nullptr);

    // "Go to " and the list's label: back to the list sub-tab in the current module.
    QPushButton* goButton() const { return m_goButton; }

private:
    QString m_listSubTab;
    QPointer<RetailNavState> m_nav;
    QPushButton* m_goButton = nullptr;
};
