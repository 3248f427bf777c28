/*
 * Keeps a stack of screens inside a QStackedWidget. Each entry pairs the page, which callers get
 * back, with its outermost wrapper, which the host shows and drop() deletes. Pushing and replacing
 * follow one path: prune dead entries, build the page, drop what it replaces, add it, then emit
 * changed(). The named variants turn a route into a builder and go the same way. Widgets can be
 * deleted from elsewhere, so entries hold guarded pointers and the queries skip dead ones.
 */
#include "navigator.h"

#include "platform/platform_services.h"

#include <QDebug>
#include <QStackedWidget>
#include <QWidget>

#include <exception>
#include <utility>

namespace {

// Marks a navigator's host, so a widget can find the navigator holding it.
const char* const kNavigatorProperty = "kbNavigator";

ScreenBuilder& buildErrorView()
{
    static ScreenBuilder make;
    return make;
}

// The navigator is never deleted; a platform reset empties it instead, so references handed out
// earlier stay valid.
Navigator* makeProcessNavigator()
{
    auto* nav = new Navigator;
    platform::onReset([nav] { nav->reset(); });
    return nav;
}

} // namespace

Navigator::Navigator(QObject* parent) : QObject(parent) {}

Navigator::~Navigator() = default;

void Navigator::setBuildErrorView(ScreenBuilder make)
{
    buildErrorView() = std::move(make);
}

// Entries of a previous host are forgotten, not deleted: their widgets stay with that host.
void Navigator::attach(QStackedWidget* host)
{
    if (m_host) {
        // Otherwise the old host's later destruction would clear the entries of the new one.
        disconnect(m_host, nullptr, this, nullptr);
    }
    m_entries.clear();
    m_host = host;
    if (host) {
        host->setProperty(kNavigatorProperty, QVariant::fromValue<QObject*>(this));
        connect(host, &QObject::destroyed, this, [this] { m_entries.clear(); });
    }
}

Navigator* Navigator::of(const QWidget* w)
{
    for (; w; w = w->parentWidget()) {
        if (auto* nav = qobject_cast<Navigator*>(w->property(kNavigatorProperty).value<QObject*>())) {
            // The property remains on a host after its navigator has moved on, so a match counts
            // only if the navigator still points back at this widget.
            if (nav->m_host == w) {
                return nav;
            }
        }
    }
    return nullptr;
}

bool Navigator::isAttached() const
{
    return !m_host.isNull();
}

// Leaves the widgets themselves alone and does not emit changed().
void Navigator::reset()
{
    if (m_host) {
        disconnect(m_host, nullptr, this, nullptr);
    }
    m_host = nullptr;
    m_entries.clear();
    m_routes.clear();
    m_wrap = nullptr;
}

void Navigator::registerRoute(const QString& name, RouteBuilder build)
{
    m_routes.insert(name, std::move(build));
}

bool Navigator::hasRoute(const QString& name) const
{
    return m_routes.contains(name);
}

void Navigator::setPageWrapper(PageWrapper wrap)
{
    m_wrap = std::move(wrap);
}

// A builder that throws or returns null ends in the error view, so callers can add the result
// without testing it. The error view is built outside the try and must therefore return a widget
// and not throw.
QWidget* Navigator::build(const ScreenBuilder& build) const
{
    try {
        if (QWidget* w = build()) {
            return w;
        }
        qWarning().noquote() << QStringLiteral("[NAV] a screen built nothing");
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[NAV] a screen failed to build: ") +
                                    QString::fromUtf8(e.what());
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[NAV] a screen failed to build");
    }
    return buildErrorView() ? buildErrorView()() : new QWidget;
}

ScreenBuilder Navigator::namedBuilder(const QString& name, const QVariantMap& args) const
{
    const auto it = m_routes.constFind(name);
    if (it == m_routes.constEnd()) {
        qWarning().noquote() << QStringLiteral("[NAV] unknown route: ") + name;
        // The empty builder makes push() and the replace calls answer false, leaving the stack
        // untouched.
        return {};
    }
    // Captured by copy, so the builder does not depend on the route table afterwards.
    RouteBuilder route = *it;
    return [route, args] { return route(args); };
}

void Navigator::prune()
{
    m_entries.removeIf([](const Entry& e) { return e.page.isNull() || e.outer.isNull(); });
}

// Needs an attached host, which the callers check first. Without a wrapper, page and outer are the
// same widget.
void Navigator::add(QWidget* page)
{
    QWidget* outer = m_wrap ? m_wrap(page) : page;
    m_host->addWidget(outer);
    m_host->setCurrentWidget(outer);
    m_entries.append(Entry{page, outer, std::exchange(m_nextName, QString())});
}

void Navigator::drop(const Entry& e)
{
    if (e.outer) {
        // removeWidget() only takes the widget out of the stack. Deletion waits for the event
        // loop, so a screen can replace itself from its own slot.
        m_host->removeWidget(e.outer);
        e.outer->deleteLater();
    }
}

bool Navigator::push(const ScreenBuilder& build)
{
    if (!m_host || !build) {
        return false;
    }
    prune();
    add(this->build(build));
    emit changed();
    return true;
}

bool Navigator::pop()
{
    if (!m_host) {
        return false;
    }
    prune();
    // Counted after pruning, so dead entries do not pass for a screen to return to: with A and B,
    // B goes and A shows; with A alone nothing happens.
    if (m_entries.size() < 2) {
        return false;
    }
    drop(m_entries.takeLast());
    m_host->setCurrentWidget(m_entries.last().outer);
    emit changed();
    return true;
}

bool Navigator::replace(const ScreenBuilder& build)
{
    if (!m_host || !build) {
        return false;
    }
    prune();
    // Built before the old screen is dropped, so the builder still finds that screen as the
    // current one.
    QWidget* page = this->build(build);
    if (!m_entries.isEmpty()) {
        drop(m_entries.takeLast());
    }
    add(page);
    emit changed();
    return true;
}

bool Navigator::replaceAll(const ScreenBuilder& build)
{
    if (!m_host || !build) {
        return false;
    }
    prune();
    QWidget* page = this->build(build);
    // The list is emptied first, so no dropped screen is still listed while the old ones are
    // removed.
    const QList<Entry> gone = std::exchange(m_entries, {});
    for (const Entry& e : gone) {
        drop(e);
    }
    add(page);
    emit changed();
    return true;
}

bool Navigator::pushNamed(const QString& name, const QVariantMap& args)
{
    m_nextName = name;
    const bool done = push(namedBuilder(name, args));
    // add() takes the name, but a refused push never reaches it; clearing here keeps the name from
    // sticking to a later unnamed screen.
    m_nextName.clear();
    return done;
}

bool Navigator::replaceNamed(const QString& name, const QVariantMap& args)
{
    m_nextName = name;
    const bool done = replace(namedBuilder(name, args));
    m_nextName.clear();
    return done;
}

bool Navigator::replaceAllNamed(const QString& name, const QVariantMap& args)
{
    m_nextName = name;
    const bool done = replaceAll(namedBuilder(name, args));
    m_nextName.clear();
    return done;
}

QWidget* Navigator::currentScreen() const
{
    for (auto it = m_entries.crbegin(); it != m_entries.crend(); ++it) {
        if (it->page && it->outer) {
            return it->page;
        }
    }
    return nullptr;
}

QList<QWidget*> Navigator::screens() const
{
    QList<QWidget*> out;
    for (const Entry& e : m_entries) {
        if (e.page && e.outer) {
            out << e.page;
        }
    }
    return out;
}

QString Navigator::routeNameOf(const QWidget* w) const
{
    for (auto it = m_entries.crbegin(); it != m_entries.crend(); ++it) {
        if (!it->page || !it->outer) {
            continue;
        }
        if (!w) {
            return it->name;
        }
        // Matching on the outer widget includes the wrappers. isAncestorOf() stops at window
        // borders, so a dialog opened over a screen does not match.
        if (it->outer == w || it->outer->isAncestorOf(w)) {
            return it->name;
        }
    }
    return {};
}

int Navigator::depth() const
{
    return static_cast<int>(screens().size());
}

Navigator& navigatorKey()
{
    static Navigator* nav = makeProcessNavigator();
    return *nav;
}

QWidget* rootScreenWindow()
{
    QWidget* screen = navigatorKey().currentScreen();
    return screen ? screen->window() : nullptr;
}

Navigator& tabNavigator()
{
    static Navigator* nav = makeProcessNavigator();
    return *nav;
}
