#pragma once

// The vocabulary of the books rights: the ids of the modules, sub-tabs and actions that can be
// granted, the two permission names of each id, the legacy ids that still grant newer ones, and
// the fixed tree of every id with its title and parent.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

enum class RetailModule;

// Builders of ids and permission names (pure functions of text).
class BooksPerm {
public:
    // "books." + id + ".view": may see it.
    static QString view(const QString& id);
    // "books." + id + ".allow": may use it without asking anyone.
    static QString allow(const QString& id);
    // Whether a permission name belongs to the books side (begins "books.").
    static bool owns(const QString& name);
    // Module name, ".", the sub-tab id as given, ".", the action word (no alias).
    static QString actionId(RetailModule module, const QString& subTab, const QString& action);
    // Module name, "." and the sub-tab id after the alias table (a view of a sibling shares its
    // right: "edit_invoice" is granted as "new_invoice").
    static QString subTabId(RetailModule module, const QString& subTab);
    // The sub-tab a sub-tab id is granted as ("edit_invoice" gives "new_invoice").
    static QString aliasOf(const QString& subTab);
    // The id inside "books." … ".view" or "books." … ".allow"; none for any other name.
    static std::optional<QString> nodeIdOf(const QString& name);
    // The ids whose rights also satisfy `id`, the id first.
    static QStringList withLegacy(const QString& id);
    // As `withLegacy`, and the payroll module is also satisfied by accounting.
    static QStringList withLegacyGrant(const QString& id);
};

enum class BooksNodeKind { module, subTab, action };

// One node of the rights tree.
struct BooksNode {
    QString id;
    BooksNodeKind kind = BooksNodeKind::module;
    QString title;
    QString description;
    QString icon;
    std::optional<QString> parentId;
    QStringList childIds;
};

// The fixed tree of every id, built once on first use.
class BooksPermCatalog {
public:
    // The module ids in order: the thirteen modules, then the assistant and the chat.
    static const QStringList& topIds();
    static const QHash<QString, BooksNode>& byId();
    static const BooksNode* node(const QString& id);
    // A title for messages, given an id or a permission name: an action reads
    // "<sub-tab title> › <action title>"; an unknown id the register catalogue's label.
    static QString labelFor(const QString& idOrName);
};

// Whether an action id names one that undoes, removes or re-dates work, judged on its last
// segment. The role editor never ticks such an action by itself.
bool isSensitiveBooksAction(const QString& id);
