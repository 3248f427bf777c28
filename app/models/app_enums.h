#pragma once

#include <QString>

// Which front end the till shows.
enum class AppMode { kds, kiosk, qsr, retail, normal };

// How a card terminal is reached.
enum class CardProcessor {
    globalPay,      // a Global Payments terminal on the local network
    globalPayCloud, // a Global Payments terminal through the cloud
    moneris,
    gravity,
};

// The accounting statements the back office opens and warms.
enum class AccountingView { chartOfAccounts, trialBalance, profitLoss, balanceSheet, generalLedger };

// The value's name alone ("kds") and its text form with the enumeration ("AppMode.kds").
QString enumName(AppMode value);
QString enumName(CardProcessor value);
QString enumName(AccountingView value);
QString toText(AppMode value);
QString toText(CardProcessor value);
QString toText(AccountingView value);
