#pragma once

#include "widgets/overlay_layer.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>

class KitButton;
class QLabel;
class QLineEdit;
class QScrollArea;

// What the backend's answer to a reset request means for the user.
struct ResetOutcome {
    bool success = false;
    QString message;
};

// The password reset: one request with the typed address, no credential of any session.
namespace forget_password {

inline const QString kNetworkError =
    QStringLiteral("Network error. Please check your connection and try again.");
inline const QString kFixedAnswer =
    QStringLiteral("A new password has been emailed to you. Kindly check your email");
constexpr std::chrono::milliseconds kRequestLimit{20'000};

// The field's complaint about `text`, empty when it may be sent.
QString validateEmail(const QString& text);
// Reads a status and body as the reset answer; an answer of another shape is a network error.
ResetOutcome readAnswer(int status, const QByteArray& body);
// Sends the request for `email` (trimmed here) and reads the answer.
QCoro::Task<ResetOutcome> requestReset(QString email);

} // namespace forget_password

// One of the two answer dialogs: a round mark, the title, the message and one button.
class ResetAnswerDialog final : public QWidget, public OverlayPlaced {
    Q_OBJECT
public:
    ResetAnswerDialog(bool success, const QString& message, QWidget* parent = nullptr);
    QRect placeIn(const QSize& area) override;
    std::optional<OverlayShadow> frameShadow() const override;
    KitButton* button() const { return m_button; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    KitButton* m_button;
};

// The password-reset screen, opened from the sign-in screen's "Forgot Password?".
class ForgetPassword final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumnMaxWidth = 500;

    explicit ForgetPassword(QWidget* parent = nullptr);

    QLineEdit* emailField() const { return m_email; }
    KitButton* sendButton() const { return m_send; }
    QLabel* fieldError() const { return m_error; }
    QLabel* logo() const { return m_logo; }
    bool isLoading() const { return m_isLoading; }
    // The column's side margin for a window `width` wide.
    static int sideMarginFor(int width);
    int sideMargin() const;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent*) override;

private:
    QCoro::Task<void> send();
    QCoro::Task<void> showErrorDialog(QString message);
    QCoro::Task<void> showSuccessDialog(QString message);
    void setLoading(bool loading);
    void close();
    void relayout();

    QScrollArea* m_scroll = nullptr;
    QWidget* m_column = nullptr;
    QLabel* m_logo = nullptr;
    QLabel* m_heading = nullptr;
    QLineEdit* m_email = nullptr;
    QLabel* m_error = nullptr;
    KitButton* m_send = nullptr;
    bool m_isLoading = false;
};
