#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

// Ends the session once when the backend says the credential a request carried is no longer
// valid (the account was signed in elsewhere): badge polling stops, the register's sign-out
// runs, and the sign-in screen replaces everything with an explanation.
class SessionExpiry {
public:
    // The register's sign-out without wiping local data.
    using SignOutHook = std::function<QCoro::Task<void>()>;
    // Replaces the whole navigation stack by the sign-in screen, without a way back, showing the
    // banner; does nothing when there is no navigator yet.
    using SignInHook = std::function<void(const QString& banner)>;

    static const QString kBanner;

    static void setSignOutHook(SignOutHook hook);
    static void setSignInHook(SignInHook hook);

    // Signs out when isEndOfSession holds for the answer and the current credential.
    // The decision is taken at once; the task completes when the sign-out has run.
    static QCoro::Task<void> report(const QString& body, int status,
                                    const std::optional<QString>& requestCredential);

    static bool isEndOfSession(const QString& body, const QString& currentCredential, int status,
                               const std::optional<QString>& requestCredential);

    // The sign-out-running flag, shared with every other path that signs out on behalf of the
    // backend: only one such sign-out runs at a time.
    class SignOutGuard {
    public:
        SignOutGuard(SignOutGuard&& other) noexcept;
        SignOutGuard& operator=(SignOutGuard&&) = delete;
        SignOutGuard(const SignOutGuard&) = delete;
        ~SignOutGuard();
        // Clears the flag now rather than when the guard goes.
        void release();

    private:
        friend class SessionExpiry;
        SignOutGuard() = default;
        bool m_held = true;
    };
    // None while another sign-out runs.
    static std::optional<SignOutGuard> beginSignOut();
    static bool signOutRunning();
};
