#pragma once

#include "functions/gravity_settings.h"

#include <QCoroTask>
#include <QString>

#include <chrono>

// The two requests that put a card charge on this till's Gravity terminal: the transaction start
// and the device transaction that sends it to the terminal. Every paying screen starts its
// Gravity charges through here; the base address is the till's setting, the organisation id its
// settings row and the token the secure store's, sent to https or this computer only and never
// logged.
namespace GravityRequests {

inline constexpr std::chrono::seconds kRequestLimit{20};
inline constexpr qint64 kAnswerLimit = 64 * 1024;
inline const QString kErrorText = QStringLiteral("Error Occurred! Please Try Again.");

struct Charge {
    QString amount;          // two decimals, no sign
    QString transactionType; // "CreditSale" or "CreditReturn"
    QString externalId;      // a fresh version-4 UUID
};

struct Started {
    enum class Outcome { NotSetUp, StartRefused, DeviceRefused, OnTerminal };
    Outcome outcome = Outcome::NotSetUp;
    QString transactionToken;
    // What the status dialog follows, filled once the charge is on the terminal.
    GravityPayInputs inputs;
    bool onTerminal() const { return outcome == Outcome::OnTerminal; }
};

// Whether a text may stand as one segment of a gateway address.
bool isPathSegment(const QString& text);

// The start body of a charge for the device `deviceName`.
QByteArray startBody(const Charge& charge, const QString& deviceName);

// Starts `charge` and sends it to the terminal.
QCoro::Task<Started> startOnTerminal(Charge charge);

} // namespace GravityRequests
