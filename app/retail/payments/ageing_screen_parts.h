#pragma once

// Pieces the receivables and payables screens both draw: a styled label, the amber notice, the
// centred spinner and the failure card with "Try again".

#include <QColor>
#include <QString>

#include <functional>

class QLabel;
class QWidget;

namespace ageingui {

inline const QColor kAmber(0xB4, 0x53, 0x09);
inline const QColor kRed(0xC2, 0x2F, 0x2F);

QLabel* label(const QString& text, const QString& style, QWidget* parent = nullptr);
// Amber text and border on a 10 % amber fill.
QWidget* amberNotice(const QString& objectName, const QString& text, QWidget* parent);
QWidget* spinnerRow(const QString& objectName, QWidget* parent);
// A red cloud, `title`, the failure's `message` under it and a "Try again" button running
// `retry`; the card is named `prefix` + "Failure", its parts `prefix` + "FailureMessage" and
// `prefix` + "TryAgain".
QWidget* failureCard(const QString& prefix, const QString& title, const QString& message,
                     std::function<void()> retry);

} // namespace ageingui
