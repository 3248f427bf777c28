#pragma once

#include <QJsonObject>
#include <QString>

// What an error report must not carry out of the till: card numbers anywhere in its text, and
// the values of additional data whose key names a secret or personal detail.
namespace error_redaction {

inline const QString kRedacted = QStringLiteral("[REDACTED]");

// Every run of 13 to 19 digits (single spaces or dashes between them allowed) that passes the
// Luhn check becomes "[REDACTED]".
QString redactText(const QString& text);

// Values under keys with a word (split at '_', '.', '-' and case changes) among card, pan,
// track, cvv, password, token, secret, authorization, email become "[REDACTED]", at any depth;
// other texts go through redactText.
QJsonObject redactData(const QJsonObject& data);

bool isSensitiveKey(const QString& key);

} // namespace error_redaction
