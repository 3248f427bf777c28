/*
 * Asks for the closing date password after a save was refused for it, keeps it in memory for a
 * limited time and supplies it as a request header. The offer recognises the failure text and
 * queues the dialog; the dialog's coroutine stores the entry with its expiry and the books it was
 * given for. The header is then filled only while both still hold. Nothing is resent from here:
 * the user saves again. A presenter must be set first, or offers are ignored.
 */
#include "retail/services/closing_password.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/firm/firm_access.h"
#include "retail/services/books_session.h"

#include <QCoreApplication>
#include <QDebug>
#include <QObject>

#include <memory>

namespace {

// Which books a remembered password belongs to.
struct BooksBinding {
    std::optional<qint64> businessId;
    std::optional<qint64> userId;
    std::optional<int> acting;

    // All three members count, so a change of business, user or client's books alone is enough to
    // withhold the password.
    bool operator==(const BooksBinding&) const = default;

    static BooksBinding current()
    {
        return {BooksSession::businessId(), BooksSession::userId(),
                FirmContext::actingBusinessId()};
    }
};

struct ClosingState {
    std::optional<QString> password;
    qint64 expiresAtMs = 0;
    BooksBinding binding;
    // True from the moment the dialog is queued, so several refusals in a row lead to one dialog.
    bool dialogOpen = false;
    int generation = 0; // bumped at reset: an answer from before it is dropped
    ClosingPassword::Presenter presenter;
    ClosingPassword::SnackBar snackBar;
    std::unique_ptr<QObject> scheduler; // owns the queued dialog call
    int firmListener = 0;
};

// Declared ahead because the two functions need each other: the reset hook inside closingState
// calls forgetPassword.
ClosingState& closingState();

void forgetPassword()
{
    ClosingState& s = closingState();
    s.password.reset();
    s.expiresAtMs = 0;
    s.binding = {};
}

ClosingState& closingState()
{
    static ClosingState state;
    static const bool hooked = [] {
        platform::onReset([] {
            ClosingState& s = closingState();
            forgetPassword();
            s.dialogOpen = false;
            ++s.generation;
            s.presenter = nullptr;
            s.snackBar = nullptr;
            // Destroying the object also discards a dialog call still waiting in its event queue.
            s.scheduler.reset();
            s.firmListener = 0; // the firm context drops its listeners at reset too
        });
        return true;
    }();
    (void)hooked;
    return state;
}

QCoro::Task<void> askForClosingPassword(int generation)
{
    ClosingState& s = closingState();
    try {
        if (!s.presenter) {
            s.dialogOpen = false;
            co_return;
        }
        // A copy, because a reset while the dialog is open clears the stored presenter, and the
        // callable being awaited must outlive that.
        const ClosingPassword::Presenter presenter = s.presenter;
        const std::optional<QString> entered = co_await presenter();
        // The flag is not touched here: the reset has cleared it already, and by now it may stand
        // for a newer dialog.
        if (generation != s.generation) {
            co_return;
        }
        s.dialogOpen = false;
        // A blank entry counts as cancelling and leaves an earlier password in place. Other text
        // is stored untrimmed, as spaces may belong to it.
        if (!entered || entered->trimmed().isEmpty()) {
            co_return;
        }
        s.password = *entered;
        s.expiresAtMs = platform::clock().nowMs() +
                        std::chrono::duration_cast<std::chrono::milliseconds>(
                            ClosingPassword::kKeepFor)
                            .count();
        s.binding = BooksBinding::current();
        // Subscribed once, at the first password; 0 means not subscribed. The listener wipes the
        // password as soon as the firm context reports a change.
        if (s.firmListener == 0) {
            s.firmListener = FirmContext::subscribe([] { forgetPassword(); });
        }
        if (s.snackBar) {
            s.snackBar(ClosingPassword::kNotedText, std::chrono::seconds(4));
        }
    } catch (const std::exception& e) {
        if (generation == s.generation) {
            s.dialogOpen = false;
        }
        qWarning().noquote() << "ClosingPassword: the dialog failed:" << e.what();
    } catch (...) {
        if (generation == s.generation) {
            s.dialogOpen = false;
        }
        qWarning().noquote() << "ClosingPassword: the dialog failed";
    }
}

} // namespace

const QString ClosingPassword::kNotedText =
    QStringLiteral("Password noted — save again. If it is wrong, the save is refused again.");

void ClosingPassword::setPresenter(Presenter presenter)
{
    closingState().presenter = std::move(presenter);
}

void ClosingPassword::setSnackBar(SnackBar snackBar)
{
    closingState().snackBar = std::move(snackBar);
}

void ClosingPassword::offer(const QString& failureText)
{
    ClosingState& s = closingState();
    // The match is case-sensitive, so the refusal has to contain these words exactly or no dialog
    // appears.
    if (s.dialogOpen || !failureText.contains(QStringLiteral("closing date password"))) {
        return;
    }
    if (!s.presenter || !QCoreApplication::instance()) {
        return; // no navigator to show it on
    }
    s.dialogOpen = true;
    if (!s.scheduler) {
        s.scheduler = std::make_unique<QObject>();
    }
    const int generation = s.generation;
    // Queued so that the dialog opens from the event loop, after the code reporting the failure
    // has returned. The generation travels along to detect a reset in between.
    QMetaObject::invokeMethod(
        s.scheduler.get(), [generation] { askForClosingPassword(generation); },
        Qt::QueuedConnection);
}

HttpHeaders ClosingPassword::header()
{
    const ClosingState& s = closingState();
    // The comparison is strict, so the password still goes out in the very millisecond it expires.
    // No password, a late one or other books all give an empty header set.
    if (!s.password || platform::clock().nowMs() > s.expiresAtMs ||
        !(s.binding == BooksBinding::current())) {
        return {};
    }
    return {{QByteArrayLiteral("X-Closing-Password"), s.password->toUtf8()}};
}

void ClosingPassword::clear()
{
    // Drops only what is stored; a dialog still open can store a new password afterwards.
    forgetPassword();
}

ClosingPasswordPrompt ClosingPassword::prompt()
{
    // The 30 minutes are plain text here, so they must be changed together with kKeepFor.
    return {QStringLiteral("Closing date password"),
            QStringLiteral("That is dated in a closed period. Enter the closing date password to "
                           "save into it, then save again. It is kept for 30 minutes on this "
                           "computer, in memory only."),
            QStringLiteral("Password"),
            QChar(0x2022),
            QStringLiteral("Cancel"),
            QStringLiteral("OK"),
            400};
}
