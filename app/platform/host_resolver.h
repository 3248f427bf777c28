#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

// What one name lookup found.
struct HostLookup {
    enum class Outcome {
        Found,       // `addresses` holds what the name resolved to (maybe empty)
        SocketError, // the name could not be resolved
        TimedOut,    // the caller's limit passed first
        OtherError,  // the lookup itself broke
    };
    Outcome outcome = Outcome::Found;
    QStringList addresses;
    QString error;

    // At least one address, the first one not blank.
    bool hasAddress() const { return !addresses.isEmpty() && !addresses.first().isEmpty(); }
};

// Resolves host names. The Qt form asks the system resolver; tests register an in-memory form.
class HostResolver {
public:
    virtual ~HostResolver() = default;
    // Completes when the lookup has an outcome; it may never complete (a hung resolver), so
    // callers go through lookupHostWithin.
    virtual QCoro::Task<HostLookup> lookup(QString host) = 0;
};

// The system resolver, through QHostInfo.
class QtHostResolver final : public HostResolver {
public:
    QCoro::Task<HostLookup> lookup(QString host) override;
};

// Answers from a table. A host not in it answers by the default behaviour.
class MemoryHostResolver final : public HostResolver {
public:
    enum class Behaviour { Answer, NoAddress, Fail, Hang, BrokenLookup };
    struct Entry {
        Behaviour behaviour = Behaviour::Answer;
        QStringList addresses;
    };

    void answer(const QString& host, QStringList addresses)
    {
        m_entries[host] = Entry{Behaviour::Answer, std::move(addresses)};
    }
    void set(const QString& host, Behaviour b) { m_entries[host] = Entry{b, {}}; }
    void setDefault(Behaviour b) { m_default = b; }
    // Every name asked so far, in order.
    const QStringList& asked() const { return m_asked; }

    QCoro::Task<HostLookup> lookup(QString host) override;

private:
    QHash<QString, Entry> m_entries;
    Behaviour m_default = Behaviour::Fail;
    QStringList m_asked;
};

namespace platform {

// The registered resolver; the Qt form until one is set (and again after a registry reset).
HostResolver& hostResolver();
void setHostResolver(std::shared_ptr<HostResolver> resolver);

} // namespace platform

// Looks `host` up, waiting at most `limit` on the platform clock; past it the outcome is TimedOut
// (the lookup itself runs on to its end).
QCoro::Task<HostLookup> lookupHostWithin(QString host, std::chrono::milliseconds limit);
