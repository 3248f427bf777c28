#pragma once

#include "retail/services/http_headers.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// What the closing-date password dialog shows.
struct ClosingPasswordPrompt {
    QString title;
    QString body;
    QString fieldLabel;
    QChar obscuringCharacter;
    QString cancelLabel;
    QString okLabel;
    int widthPoints = 0;
};

// A refusal to save into a closed accounting period asks for the closing-date password; the
// answer is kept in memory only, for 30 minutes, and sent with later writes. It is bound to the
// company (`bid`), the signed-in user and the acting client business, and cleared on sign-out,
// at session end and whenever the acting business changes: it never reaches other books.
class ClosingPassword {
public:
    // Shows the dialog of prompt() and completes with the entered text, or none when cancelled.
    // Until one is registered (no navigator yet) nothing is offered.
    using Presenter = std::function<QCoro::Task<std::optional<QString>>()>;
    // Shows a snack bar where the screen has a host for one.
    using SnackBar = std::function<void(const QString& text, std::chrono::milliseconds duration)>;

    static constexpr std::chrono::seconds kKeepFor{1800};
    static const QString kNotedText;

    static void setPresenter(Presenter presenter);
    static void setSnackBar(SnackBar snackBar);

    // Schedules the dialog, after the current frame, when the failure text names the closing-date
    // password and no dialog is open.
    static void offer(const QString& failureText);

    // {"X-Closing-Password": password} while one is remembered, unexpired and bound to the
    // current company, user and acting business; empty otherwise.
    static HttpHeaders header();

    static void clear();

    static ClosingPasswordPrompt prompt();
};
