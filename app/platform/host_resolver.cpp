/*
 * Looks host names up through one replaceable, process-wide resolver and reports the answer as a
 * HostLookup. lookupHostWithin takes a shared hold on the registered resolver, runs the lookup
 * through runLookup and waits for it up to the limit. The Qt form turns the QHostInfo callback
 * into a signal a coroutine can await, while the memory form answers from its table.
 */
#include "platform/host_resolver.h"

#include "platform/platform_services.h"
#include "utils/bounded_wait.h"

#include <QCoroSignal>
#include <QHostAddress>
#include <QHostInfo>
#include <QObject>

namespace {

// A function-local static is built on first use, so it is ready whichever static initialiser asks
// first.
std::shared_ptr<HostResolver>& registeredResolver()
{
    static std::shared_ptr<HostResolver> resolver;
    return resolver;
}

// The value is unused; initialising it registers the hook at start-up. After a reset the slot is
// empty and hostResolver() fills it again.
const bool hostResolverResetHook = [] {
    platform::onReset([] { registeredResolver().reset(); });
    return true;
}();

// Carries a QHostInfo answer into a coroutine.
class LookupRelay final : public QObject {
    Q_OBJECT
public:
    HostLookup result;
signals:
    void done();
};

// Never completes: the in-memory form of a resolver that does not answer.
class NeverRelay final : public QObject {
    Q_OBJECT
signals:
    void never();
};

} // namespace

QCoro::Task<HostLookup> QtHostResolver::lookup(QString host)
{
    auto relay = std::make_shared<LookupRelay>();
    // The coroutine frame holds the only lasting strong reference. If the frame goes first, the
    // callback finds nothing to lock and returns.
    std::weak_ptr<LookupRelay> weak = relay;
    // With the relay as context the callback runs on the relay's thread, which needs a running
    // event loop.
    QHostInfo::lookupHost(host, relay.get(), [weak](const QHostInfo& info) {
        auto r = weak.lock();
        if (!r) {
            return;
        }
        if (info.error() == QHostInfo::NoError) {
            for (const QHostAddress& a : info.addresses()) {
                r->result.addresses.append(a.toString());
            }
        } else if (info.error() == QHostInfo::HostNotFound) {
            r->result.outcome = HostLookup::Outcome::SocketError;
            r->result.error = info.errorString();
        } else {
            r->result.outcome = HostLookup::Outcome::OtherError;
            r->result.error = info.errorString();
        }
        emit r->done();
    });
    co_await qCoro(relay.get(), &LookupRelay::done);
    const HostLookup out = relay->result;
    co_return out;
}

QCoro::Task<HostLookup> MemoryHostResolver::lookup(QString host)
{
    m_asked.append(host);
    // A host missing from the table gets no addresses, so a default of Answer gives the same
    // result as NoAddress.
    const Entry entry = m_entries.value(host, Entry{m_default, {}});
    HostLookup r;
    switch (entry.behaviour) {
    case Behaviour::Answer:
        r.addresses = entry.addresses;
        break;
    // The outcome stays Found with an empty list, so hasAddress() is false without an error.
    case Behaviour::NoAddress:
        break;
    case Behaviour::Fail:
        r.outcome = HostLookup::Outcome::SocketError;
        r.error = QStringLiteral("Host not found");
        break;
    case Behaviour::BrokenLookup:
        r.outcome = HostLookup::Outcome::OtherError;
        r.error = QStringLiteral("resolver broke");
        break;
    case Behaviour::Hang: {
        auto relay = std::make_shared<NeverRelay>();
        // The relay lives in the suspended frame; a caller gets past this through the limit in
        // lookupHostWithin.
        co_await qCoro(relay.get(), &NeverRelay::never);
        break;
    }
    }
    co_return r;
}

namespace platform {

// The reference holds until the resolver is replaced or reset; code that suspends needs a
// shared_ptr instead.
HostResolver& hostResolver()
{
    std::shared_ptr<HostResolver>& r = registeredResolver();
    if (!r) {
        r = std::make_shared<QtHostResolver>();
    }
    return *r;
}

void setHostResolver(std::shared_ptr<HostResolver> resolver)
{
    registeredResolver() = std::move(resolver);
}

} // namespace platform

namespace {

// The by-value parameter is stored in the coroutine frame, and that copy is what keeps the
// resolver alive across the await.
QCoro::Task<HostLookup> runLookup(std::shared_ptr<HostResolver> keep, QString host)
{
    HostLookup r = co_await keep->lookup(host);
    co_return r;
}

} // namespace

QCoro::Task<HostLookup> lookupHostWithin(QString host, std::chrono::milliseconds limit)
{
    // The resolver stays alive for a lookup that outlives the wait.
    std::shared_ptr<HostResolver> keep = registeredResolver();
    if (!keep) {
        // Called for its side effect of filling the empty slot, which is then read again for a
        // shared hold.
        platform::hostResolver();
        keep = registeredResolver();
    }
    QCoro::Task<HostLookup> work = runLookup(keep, host);
    const std::optional<HostLookup> r = co_await waitAtMost(std::move(work), limit);
    // No value means the limit passed; a lookup that failed in time arrives as a value with its
    // own outcome.
    if (!r) {
        HostLookup timedOut;
        timedOut.outcome = HostLookup::Outcome::TimedOut;
        timedOut.error = QStringLiteral("lookup timed out");
        co_return timedOut;
    }
    const HostLookup out = *r;
    co_return out;
}

#include "host_resolver.moc"
