/*
 * Reads, writes and removes secrets through QtKeychain as coroutines. Each public call builds a
 * job for the service name, sets its key and passes it to one shared runner, which starts the job,
 * waits up to the deadline and turns the outcome into a SecureStoreResult. The runner also takes
 * over the job's deletion, so a caller must not touch the job after awaiting it.
 */
#include "keychain_secure_store.h"

#include <QCoroSignal>
#include <QLoggingCategory>
#include <QPointer>

#include <qt6keychain/keychain.h>

Q_LOGGING_CATEGORY(lcSecureStore, "kb.securestore")

namespace {

enum class KeychainOp { Read, Write, Remove };

// Maps a finished job to a result, successes included. The operation matters only for
// EntryNotFound, which is a failure for a write alone.
SecureStoreResult keychainFailure(const QKeychain::Job& job, KeychainOp op)
{
    switch (job.error()) {
    case QKeychain::NoError:
        return SecureStoreResult::success();
    case QKeychain::EntryNotFound:
        // A missing entry reads as none, and removing it is already done.
        if (op != KeychainOp::Write) {
            return SecureStoreResult::success();
        }
        break;
    default:
        break;
    }
    // Never log the value; the key name and the backend's reason are enough.
    qCWarning(lcSecureStore).noquote()
        << "secure store call failed for" << job.key() << ":" << job.errorString();
    return SecureStoreResult::failure(SecureStore::kUnavailableText);
}

QCoro::Task<SecureStoreResult> runKeychainJob(QKeychain::Job* job, KeychainOp op,
                                              std::chrono::milliseconds deadline)
{
    // The error and the text are read after finished(), so the job must not delete itself at that
    // point; the paths below free it instead.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    // The job may be destroyed while the coroutine is suspended; the guard then turns null and
    // keeps the code below off a dangling pointer.
    QPointer<QKeychain::Job> guard(job);
    job->start();
    const auto done = co_await qCoro(job, &QKeychain::Job::finished, deadline);
    if (!guard) {
        co_return SecureStoreResult::failure(SecureStore::kUnavailableText);
    }
    // A timeout does not cancel the job, so a write reported as timed out may still reach the
    // keyring.
    if (!done) {
        // The job may still finish later; let it clean itself up then.
        QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
        qCWarning(lcSecureStore).noquote() << "secure store call timed out for" << job->key();
        co_return SecureStoreResult::failure(SecureStore::kTimeoutText);
    }
    SecureStoreResult result = keychainFailure(*job, op);
    // A read of a missing key also arrives here with ok set, so the job's own error is tested
    // again before any text is taken. The cast holds because only read() passes KeychainOp::Read,
    // and it builds a ReadPasswordJob.
    if (result.ok && op == KeychainOp::Read && job->error() == QKeychain::NoError) {
        result.value = static_cast<QKeychain::ReadPasswordJob*>(job)->textData();
    }
    job->deleteLater();
    co_return result;
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString serviceName, std::chrono::milliseconds deadline)
    : m_service(std::move(serviceName)), m_deadline(deadline)
{
}

// The key is used only before the first suspension, so the caller's reference need not outlive the
// call itself. The same holds for write() and remove().
QCoro::Task<SecureStoreResult> KeychainSecureStore::read(const QString& key)
{
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    auto r = co_await runKeychainJob(job, KeychainOp::Read, m_deadline);
    co_return r;
}

QCoro::Task<SecureStoreResult> KeychainSecureStore::write(const QString& key, const QString& value)
{
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    auto r = co_await runKeychainJob(job, KeychainOp::Write, m_deadline);
    co_return r;
}

QCoro::Task<SecureStoreResult> KeychainSecureStore::remove(const QString& key)
{
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    auto r = co_await runKeychainJob(job, KeychainOp::Remove, m_deadline);
    co_return r;
}
