#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>

class QStackedWidget;
class QWidget;

// Makes a screen. A builder that throws gets the build-error view in its place.
using ScreenBuilder = std::function<QWidget*()>;
using RouteBuilder = std::function<QWidget*(const QVariantMap& args)>;
// Puts a page into its wrappers and returns the outermost widget.
using PageWrapper = std::function<QWidget*(QWidget* page)>;

// A stack of screens shown one at a time in the widget it is attached to; the top screen is the
// current one and parents the dialogs opened over it. Until attached every call does nothing
// and answers false.
class Navigator final : public QObject {
    Q_OBJECT
public:
    explicit Navigator(QObject* parent = nullptr);
    ~Navigator() override;

    void attach(QStackedWidget* host);
    bool isAttached() const;
    // The navigator whose attached host holds `w`, nearest first; null outside every navigator.
    static Navigator* of(const QWidget* w);
    // Forgets the host, the screens, the named routes and the page wrapper.
    void reset();

    void registerRoute(const QString& name, RouteBuilder build);
    bool hasRoute(const QString& name) const;
    void setPageWrapper(PageWrapper wrap);

    bool push(const ScreenBuilder& build);
    bool pushNamed(const QString& name, const QVariantMap& args = {});
    // Removes the top screen; the last one stays.
    bool pop();
    // Replaces the top screen (pushes onto an empty stack).
    bool replace(const ScreenBuilder& build);
    bool replaceNamed(const QString& name, const QVariantMap& args = {});
    // Leaves the new screen as the only one.
    bool replaceAll(const ScreenBuilder& build);
    bool replaceAllNamed(const QString& name, const QVariantMap& args = {});

    QWidget* currentScreen() const;
    QList<QWidget*> screens() const; // bottom first
    // The name of the route whose screen holds `w` (empty for a screen pushed without a name, or
    // when no screen holds it); with no widget, the name of the current route.
    QString routeNameOf(const QWidget* w) const;
    int depth() const;

    // How a screen that failed to build is shown (the default is an empty widget).
    static void setBuildErrorView(ScreenBuilder make);

signals:
    void changed();

private:
    struct Entry {
        QPointer<QWidget> page;
        QPointer<QWidget> outer;
        QString name;
    };

    QWidget* build(const ScreenBuilder& build) const;
    ScreenBuilder namedBuilder(const QString& name, const QVariantMap& args) const;
    void add(QWidget* page);
    void drop(const Entry& e);
    void prune();

    QPointer<QStackedWidget> m_host;
    QList<Entry> m_entries;
    QMap<QString, RouteBuilder> m_routes;
    PageWrapper m_wrap;
    QString m_nextName; // the route name of the screen being added
};

// The root navigator of the window: services that show a dialog or change the route without a
// screen of their own use it.
Navigator& navigatorKey();
// The window holding the root navigator's current screen: where services without a screen of
// their own show their dialogs, so a dialog stays when the route under it changes. Null without
// a current screen.
QWidget* rootScreenWindow();
// The navigator of the register's tabs, handed to the home module.
Navigator& tabNavigator();
