#pragma once

// Page windows: in the multiple-window mode every module page, classic-menu page and document
// editor the back office goes to opens in an in-app window of its own, with a navigation state
// of its own. The shell calls these routines; in the one-window mode, or while no window layer is
// attached, none of them opens anything.

#include "retail/nav/retail_nav.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

// At most this many page windows stay open (windows with unsaved work are never closed for room).
inline constexpr int kRetailPageWindowLimit = 12;

// ---- naming ------------------------------------------------------------------------------------

// "page:" + module name + ":" + sub-tab id, + "#" + `doc` for the two document-editor sub-tabs.
QString retailPageWindowId(RetailModule module, const QString& subTabId,
                           const std::optional<QString>& doc = std::nullopt);
// The home page's id + "#menu:" + the page's title.
QString retailMenuPageWindowId(const QString& title);
bool retailIsMenuPageWindow(const QString& id);
// Reading an id back: retailPageOf (retail/nav/retail_nav.h).

// ---- the document editors' side (filled by the sales document engine and the purchase editor;
// while a hook is absent there is no such document) -----------------------------------------------

class RetailPageDocuments {
public:
    // The invoice now in the edit-document notifier, if any.
    static void setCurrentEditInvoice(std::function<std::optional<QString>()> hook);
    // The reference of the invoice loaded in a document's edit slot (empty when none).
    static void setEditInvoiceReference(std::function<QString(const QString& docId)> hook);
    // Discards the edit slot of a document.
    static void setDiscardEditSlot(std::function<void(const QString& docId)> hook);
    // A new document's slot by its sub-tab ("new_invoice", "new_sales_order", "new_estimate").
    static void setNewSlotExists(std::function<bool(const QString& subTabId)> hook);
    static void setNewSlotHoldsLines(std::function<bool(const QString& subTabId)> hook);
    static void setDiscardNewSlot(std::function<void(const QString& subTabId)> hook);
    // The bill the purchase editor is editing, its "ref_no", and forgetting it.
    static void setCurrentEditBill(std::function<std::optional<QString>()> hook);
    static void setBillRefNo(std::function<QString(const QString& billId)> hook);
    static void setForgetBill(std::function<void(const QString& billId)> hook);
    // Drops every hook (tests, sign-out).
    static void clear();
};

// ---- the routines --------------------------------------------------------------------------------

// The registry of open page windows: id -> the navigation state shown in that window.
QHash<QString, RetailNavState*>& _pageNavs();

// The page window that shows `nav`, or none.
std::optional<QString> retailPageWindowIdForNav(const RetailNavState* nav);
// Focuses the page window that shows `nav`, if any.
void raiseRetailPageOf(const RetailNavState* nav);

// Opens or raises a module page window.
void openRetailPage(RetailModule module, const QString& subTabId,
                    const std::optional<QString>& doc = std::nullopt);
// Where a module page will be shown: `nav` itself in the one-window mode, when it already belongs
// to a page window or without a layer; otherwise the page window's state once opened.
RetailNavState* retailOpeningNav(RetailNavState* nav, RetailModule module, const QString& subTabId);
// Opens or raises a menu page window; false in the one-window mode or without a layer.
bool retailOpenPageWindow(const RetailDrillPage& page);
// Opens a classic-menu page: in a menu page window when `mayOpen` answers true, else over home.
QCoro::Task<void> retailOpenPage(RetailModule module, QString subTabId, RetailDrillPage page,
                                 bool uncover, std::function<QCoro::Task<bool>()> mayOpen,
                                 std::function<RetailNavState*()> home,
                                 std::function<QCoro::Task<RetailNavState*>()> openingNav);
// Pushes a page over the home page (uncovering home first when asked).
void retailOpenOverHome(RetailNavState* nav, const RetailDrillPage& page, bool uncover);
// Pops the home page's drill pages unless its page window holds unsaved work.
void retailUncoverHome(RetailNavState* nav);
// A document editor closes its own page window (after saving, deleting or going back).
bool retailCloseOwnPageWindow(const QWidget* context);
// Opens or raises the purchases page of `subTabId` and builds it afresh.
void restartRetailPage(const QString& subTabId);
// Builds every page window afresh.
void restartAllRetailPages();
// That page's window exists and holds unsaved work.
bool retailPageHoldsWork(RetailModule module, const QString& subTabId);
// Closes every page window and menu page window without asking; tool windows stay.
void closeAllRetailPages();
// Reopens the new documents restored from the drafts file; answers their nouns.
QStringList reopenRestoredNewDocuments();
// Keeps at most kRetailPageWindowLimit page windows before `id` opens.
void _makeRoomFor(const QString& id);
// Reopens remembered overlays of a page window's state after the next frame.
void _reopenOverlaysOn(RetailNavState* nav);
// Takes the state's pending overlay resume and, after the next frame and while `context` lives
// (and `mounted`, when given, answers true), reopens it over `context`; a failure is logged.
void retailResumeOverlay(RetailNavState* nav, QWidget* context, std::function<bool()> mounted = {});
QString _editWindowTitle(const QString& docId);
QString _billWindowTitle(const QString& billId);

// The widget page windows' contents are made in and the context overlays reopen over (the shell's
// desk); null leaves them without a parent.
void setRetailPageWindowHost(QWidget* host);
// The escape step of a page window: true when it used Escape (a drill page popped or a question
// opened); false lets the window close.
bool retailPageEscapeStep(const QString& id);
// Before the session ends (sign-out, another company): closes every in-app window, asking about
// each one with unsaved work (closeAllWindowsAsking). True when none with unsaved work is left;
// false when the user kept one, and the session must stay.
QCoro::Task<bool> retailCloseWindowsBeforeLeaving(QWidget* context);
// Forgets every page window (tests, sign-out); the windows' states are released.
void resetRetailPageWindows();
