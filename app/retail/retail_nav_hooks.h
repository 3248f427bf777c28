#pragma once

// The six process-wide ways code outside the back-office shell moves it: go to a module page,
// open a classic page, run a command, run a menu command, open the books admin, open an admin
// screen over home. Each is absent until a shell (or a second screen, for the first four)
// installs it; a caller calls through `RetailNavHooks` and nothing happens while it is absent.
// Every hook is installed with an owner and is dropped as soon as that owner is gone, so a hook
// never outlives the screen that installed it.

#include <QPointer>
#include <QString>

#include <functional>

class QObject;
class QWidget;

class RetailNavHooks {
public:
    using Go = std::function<void(const QString& module, const QString& subTab)>;
    using Page = std::function<void(const QString& key, const QString& title)>;
    using Command = std::function<void(const QString& id)>;
    using BooksAdmin = std::function<bool()>;
    using AdminScreen = std::function<bool(const QString& title, std::function<QWidget*()> screen)>;

    static void setRetailGoHook(QObject* owner, Go hook);
    static void setRetailPageHook(QObject* owner, Page hook);
    static void setRetailCommandHook(QObject* owner, Command hook);
    static void setRetailMenuCommandHook(QObject* owner, Command hook);
    static void setBooksAdminHook(QObject* owner, BooksAdmin hook);
    static void setAdminScreenHook(QObject* owner, AdminScreen hook);

    // Drops every hook `owner` installed (a hook another owner installed since stays).
    static void clearOwnedBy(const QObject* owner);
    // Drops every hook (tests, sign-out).
    static void clearAll();

    // Whether each hook is present (its owner alive).
    static bool hasRetailGoHook();
    static bool hasRetailPageHook();
    static bool hasRetailCommandHook();
    static bool hasRetailMenuCommandHook();
    static bool hasBooksAdminHook();
    static bool hasAdminScreenHook();

    // The callers' side: run the hook when present; the two answering hooks give false when
    // absent.
    static void retailGo(const QString& module, const QString& subTab);
    static void retailPage(const QString& key, const QString& title);
    static void retailCommand(const QString& id);
    static void retailMenuCommand(const QString& id);
    static bool booksAdmin();
    static bool adminScreen(const QString& title, std::function<QWidget*()> screen);
};
