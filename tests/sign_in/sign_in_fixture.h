/*
 * Lets sign-in tests run a whole attempt on a LoginState without widgets. SetUp starts the books
 * backend, stores its base URL, and then creates the state with a recording view and fixed sync
 * steps. signIn() fills in the form values and waits for the attempt to finish. A test then reads
 * the outcome from the view's recorded calls, the collected error reports, the diagnostics log and
 * the secure store. The view also carries inputs, such as ticket and resendFromDialog, which have
 * to be set before the attempt.
 */
#pragma once

#include "books_backend/books_backend.h"
#include "diagnostics/error_reports.h"
#include "harness.h"
#include "screens/login_state.h"
#include "screens/login_view.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace signin {

// Records what the sign-in asked of its screen.
class FakeLoginView final : public LoginView {
public:
    bool shown = true;
    QList<bool> busyChanges;
    QStringList failures;
    QStringList usernamesShown;
    QString usernameError, passwordError;
    int serverOffline = 0;
    QStringList verifyEmails;
    bool resendFromDialog = false;
    QStringList resendTexts;
    QList<QStringList> syncFailureLists;
    // Answer given to askTwoFactor(); the default nullopt returns from the prompt without a
    // ticket.
    std::optional<QString> ticket;
    int twoFactorAsked = 0;
    QJsonObject challenge;
    int homeOpened = 0;

    bool isShown() const override { return shown; }
    void setBusy(bool busy) override { busyChanges.append(busy); }
    void showFields(const QString& username, const QString&) override
    {
        usernamesShown.append(username);
    }
    void showFieldErrors(const QString& u, const QString& p) override
    {
        usernameError = u;
        passwordError = p;
    }
    void showFailure(const QString& text) override { failures.append(text); }
    void showServerOffline() override { ++serverOffline; }
    QCoro::Task<void> showVerifyEmail(QString email,
                                      std::function<QCoro::Task<QString>()> resend) override
    {
        verifyEmails.append(email);
        // Off by default, so the dialog returns at once. When on, the text is recorded after
        // resend() has completed, within the same awaited call.
        if (resendFromDialog) {
            const QString text = co_await resend();
            resendTexts.append(text);
        }
    }
    QCoro::Task<void> showSyncFailures(QStringList list) override
    {
        syncFailureLists.append(list);
        co_return;
    }
    QCoro::Task<std::optional<QString>> askTwoFactor(QJsonObject c, QString) override
    {
        ++twoFactorAsked;
        challenge = c;
        co_return ticket;
    }
    void openHome() override { ++homeOpened; }
};

inline QCoro::Task<QString> recordedSync()
{
    co_return QStringLiteral("2026-01-01 10:00:00");
}

inline QCoro::Task<void> quickDelta(QString)
{
    co_return;
}

inline QCoro::Task<QString> neverSynced()
{
    // A null string, where recordedSync() gives a timestamp; a test can swap it in as the first
    // sync step.
    co_return QString();
}

inline QCoro::Task<void> quickFull()
{
    co_return;
}

// A sign-in screen's state on the books stand-in with its demo users.
class SignInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A zero from start() ends SetUp here, and gtest then skips the test body.
        ASSERT_NE(backend.start(), 0);
        backend.addDemoUsers();
        kbtest::wait(
            kbtest::prefs().setString(QStringLiteral("books_base_url"), backend.baseUrl()));
        diagnostics::setErrorReportSink([this](const diagnostics::CustomErrorReport& r) {
            reports.append(r);
            // The size after the append serves as the report's number: the first gets 1, the
            // second 2.
            return static_cast<int>(reports.size());
        });
        state = std::make_unique<LoginState>();
        state->attach(&view);
        // No catalogue download in these tests unless one asks for it.
        state->setSyncSteps({&recordedSync, nullptr, &quickDelta, [] { return QStringList(); }});
    }

    void signIn(const QString& user, const QString& password, bool remember = false)
    {
        state->setUsername(user);
        state->setPassword(password);
        state->setRememberMe(remember);
        kbtest::wait(state->_authenticate());
    }

    void signInOwner()
    {
        signIn(QStringLiteral("owner@demo.test"), QStringLiteral("demo-owner-1"));
    }

    // The diagnostics log's lines as objects.
    static QList<QJsonObject> logLines()
    {
        QList<QJsonObject> out;
        const auto path = LoginState::_loginDiagnosticsFile();
        // Without a path the file name is empty, the open fails and the caller gets an empty list.
        QFile f(path.value_or(QString()));
        if (!f.open(QIODevice::ReadOnly)) {
            return out;
        }
        for (const QByteArray& line : f.readAll().split('\n')) {
            // A log ending in a newline splits into one extra empty piece, which must not count as
            // an entry.
            if (!line.isEmpty()) {
                out.append(QJsonDocument::fromJson(line).object());
            }
        }
        return out;
    }

    static QByteArray logText()
    {
        QFile f(LoginState::_loginDiagnosticsFile().value_or(QString()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static QStringList stages()
    {
        QStringList s;
        for (const QJsonObject& o : logLines()) {
            // An entry without a stage adds an empty string, so positions here match those in
            // logLines().
            s.append(o.value(QStringLiteral("stage")).toString());
        }
        return s;
    }

    std::optional<QString> storedToken() const
    {
        const auto it = kbtest::secureStore().values.find(QStringLiteral("secure_auth_token"));
        if (it == kbtest::secureStore().values.end()) {
            // Keeps a missing key apart from a token stored as an empty string.
            return std::nullopt;
        }
        return *it;
    }

    books::BooksBackend backend;
    FakeLoginView view;
    // Declared after view because members are destroyed in reverse order and the state was given a
    // pointer to view.
    std::unique_ptr<LoginState> state;
    QList<diagnostics::CustomErrorReport> reports;
};

} // namespace signin
