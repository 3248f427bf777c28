#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include "widgets/overlay_layer.h"

class InputField;
class KitButton;
class QLineEdit;
class QStackedWidget;

// Staff punch the clock with their user ID and their own password. The password field is
// emptied after every attempt, whatever the answer, and never reaches a log.
class ClockInOutDialog final : public QWidget, public OverlayPlaced {
    Q_OBJECT
public:
    static inline const QString kNeedUserId = QStringLiteral("Please enter User ID");
    static inline const QString kNeedPassword =
        QStringLiteral("Enter your password \u2014 the punch is yours");

    explicit ClockInOutDialog(QWidget* parent = nullptr);

    QLineEdit* userIdEdit() const { return m_userId; }
    QLineEdit* passwordEdit() const { return m_password; }
    KitButton* clockInButton() const { return m_in; }
    KitButton* clockOutButton() const { return m_out; }
    KitButton* cancelButton() const { return m_cancel; }
    bool isProcessing() const { return m_processing; }

    // At most 90 % of a window not wider than tall (else 50 %) and 60 % of its height.
    QRect placeIn(const QSize& area) override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    static QCoro::Task<void> punch(QPointer<ClockInOutDialog> self, bool in);
    void setProcessing(bool on);
    void finish(bool done);

    QString m_typedUserId;
    bool m_processing = false;
    QStackedWidget* m_stack = nullptr;
    QLineEdit* m_userId = nullptr;
    QLineEdit* m_password = nullptr;
    KitButton* m_in = nullptr;
    KitButton* m_out = nullptr;
    KitButton* m_cancel = nullptr;
};

namespace clockInOut {
// Opens the dialog over the window of `context`; a tap outside does not close it. Returns at once.
void showClockInOutDialog(QWidget* context);
} // namespace clockInOut
