#pragma once

// The back office's quick actions (fifteen Ctrl-letter jumps), the command palette that lists
// them beside the classic menu items and the modules, and the small item lookup behind one of
// them.

#include "retail/nav/qb_menu.h"
#include "retail/nav/retail_nav.h"

#include <QCoroTask>
#include <QDialog>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QLabel;
class QVBoxLayout;
class RetailShell;

// One quick action; `key` is an upper-case letter pressed with Ctrl (and Shift when `shift`).
struct QuickAction {
    QString id;
    QString title;
    QString hint;
    QString icon;
    QChar key;
    bool shift = false;
    RetailModule module = RetailModule::accounting;
    QString subTab;
    QString keywords;

    // "Ctrl X" or "Ctrl Shift X".
    QString keyLabel() const;
};

// The books list, in its order.
const QList<QuickAction>& activeQuickActions();
// The general list (only the Ctrl A rule reads it).
const QList<QuickAction>& generalQuickActions();
// The actions whose title, hint and keywords contain every typed word, in list order.
QList<QuickAction> searchQuickActions(const QString& text);
// The action for Ctrl (and Shift) with `key` (a letter), or none; Ctrl A in a text field is left
// to the field.
std::optional<QuickAction> quickActionFor(QChar key, bool inTextField, bool shift);
// The keyboard focus is in an editable text (or inside one).
bool focusInTextField();

// The menu bar's key hints: the quick key of a module place, if one of the actions sits there.
std::optional<QString> ribbonQuickKeys(RetailModule module, const QString& subTab);

class QuickKeys {
public:
    using MayOpen = std::function<QCoro::Task<bool>(RetailModule, QString)>;

    // Quick-action dialogs open now; the shell's keys leave a dialog its keys while above 0.
    static int guardCount();

    // Carries `action` out over the page of `nav`, after the may-open check.
    static QCoro::Task<void> run(QWidget* context, RetailNavState* nav, QuickAction action,
                                 MayOpen mayOpen);
    // Opens `screen` in the quick window "quick:" + title, or brings that window forward.
    static QCoro::Task<void> window(QWidget* context, RetailNavState* nav, QString title,
                                    QWidget* screen);

    // The id of the quick window titled `title`.
    static QString windowId(const QString& title) { return QStringLiteral("quick:") + title; }

    // Adds 1 to the guard count for its life.
    class Guard {
    public:
        Guard();
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
    };
};

// The palette's inputs; the shell fills them with what the user may reach.
struct CommandPaletteInputs {
    QList<QbFlatItem> menuItems;
    std::function<void(const QbItem&)> onMenuItem; // empty while the classic menu bar is hidden
    QList<RetailModule> modules;
    std::function<void(RetailModule)> onModule;
    std::function<void(const QuickAction&)> onQuick;
    std::function<bool(const QuickAction&)> quickAvailable;
};

// The box for typing one's way to any place: menu items, quick actions and modules.
class CommandPalette : public QDialog {
    Q_OBJECT
public:
    explicit CommandPalette(CommandPaletteInputs inputs, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_field; }

    // What the current text lists.
    QList<QuickAction> search(const QString& text) const;
    QList<RetailModule> _modules() const;
    QList<QbFlatItem> _menuMatches() const;
    // Enter: picks what `_first` finds; false when there is nothing.
    bool _first();

    void _pickMenuItem(const QbItem& item);
    void _pickAction(const QuickAction& action);
    void _pickModule(RetailModule module);

    static QString _heading(const QString& text) { return text.toUpper(); }

private:
    void rebuild();

    CommandPaletteInputs m_in;
    QLineEdit* m_field = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_rows = nullptr;
};

// Opens the palette over the shell (single flight: a second call while one is open is
// ignored). The menu picks and quick runs go through the runners the shell's commands install;
// until they are installed, a menu item moves to its place and a quick action runs directly.
struct PaletteRunners {
    std::function<void(const QbItem&)> pickMenuItem;
    std::function<bool(const QbItem&)> menuItemReachable;
    std::function<void(const QuickAction&)> runQuick;
};
void setPaletteRunners(QObject* owner, PaletteRunners runners);
void _openPalette(RetailShell* shell);
// The palette currently open, or null (tests).
CommandPalette* openPalette();

// One row of the item lookup.
struct ItemLookupRow {
    QVariant varId;
    QString pname;
    QString vname;
    QString subSku;
    QVariant sellPriceIncTax;
};

// The item lookup's body: a search field and the matching catalogue rows.
class _ItemLookup : public QWidget {
    Q_OBJECT
public:
    explicit _ItemLookup(QWidget* parent = nullptr);

    static QString _name(const ItemLookupRow& row);
    // The query of one search: the statement and its bound values.
    static std::pair<QString, QVariantList> query(const QString& trimmed, qint64 businessId);

    QLineEdit* searchField() const { return m_field; }
    QList<ItemLookupRow> results() const { return m_results; }
    QString emptyText() const;
    QCoro::Task<void> _search(QString text);

    // Shows the lookup in its movable dialog; the chosen variation id, or none.
    static QCoro::Task<std::optional<qint64>> show(QWidget* context);

signals:
    void picked(QVariant varId);
    void searched();

private:
    void rebuildRows();

    QLineEdit* m_field = nullptr;
    QLabel* m_empty = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QList<ItemLookupRow> m_results;
    int m_counter = 0;
};
