#pragma once

#include <QCoroTask>
#include <QString>

#include "widgets/kit_widgets.h"

#include <QVariant>

class QWidget;
class ThemedLabel;

// The bold title of the back office's message dialogs.
ThemedLabel* rAlertTitle(const QString& title);
// A dialog action that closes its dialog with `value`.
KitButton* rPopButton(const QString& label, KitButton::Variant variant, KitButton::Tone tone,
                      const QVariant& value);

// A yes/no question in the back office's message dialog: true only when the confirm button
// closed it. With `danger` the confirm button is the fixed red.
QCoro::Task<bool> rConfirm(QWidget* context, QString title, QString message, QString confirmLabel,
                           bool danger = true);
// The same question with its own label on the cancel button (which takes the focus).
QCoro::Task<bool> rConfirm(QWidget* context, QString title, QString message, QString confirmLabel,
                           bool danger, QString cancelLabel);

// A message with one "OK" button; completes once, however it is closed.
QCoro::Task<void> rNotice(QWidget* context, QString message, QString title);
