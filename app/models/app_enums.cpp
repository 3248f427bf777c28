/*
 * Maps each enumerator to its spelling in the code, and toText() puts the enumeration's name in
 * front of that. The names are written out by hand, so a renamed or added enumerator needs its
 * case here as well.
 */
#include "models/app_enums.h"

QString enumName(AppMode value)
{
    // There is no default case, so compilers that check switches over enumerations can warn about
    // a missing one.
    switch (value) {
    case AppMode::kds:
        return QStringLiteral("kds");
    case AppMode::kiosk:
        return QStringLiteral("kiosk");
    case AppMode::qsr:
        return QStringLiteral("qsr");
    case AppMode::retail:
        return QStringLiteral("retail");
    case AppMode::normal:
        return QStringLiteral("normal");
    }
    // Reached only by a value outside the enumeration, such as one cast from an integer; the name
    // is then a null string.
    return {};
}

QString enumName(CardProcessor value)
{
    switch (value) {
    case CardProcessor::globalPay:
        return QStringLiteral("globalPay");
    case CardProcessor::globalPayCloud:
        return QStringLiteral("globalPayCloud");
    case CardProcessor::moneris:
        return QStringLiteral("moneris");
    case CardProcessor::gravity:
        return QStringLiteral("gravity");
    }
    return {};
}

QString enumName(AccountingView value)
{
    switch (value) {
    case AccountingView::chartOfAccounts:
        return QStringLiteral("chartOfAccounts");
    case AccountingView::trialBalance:
        return QStringLiteral("trialBalance");
    case AccountingView::profitLoss:
        return QStringLiteral("profitLoss");
    case AccountingView::balanceSheet:
        return QStringLiteral("balanceSheet");
    case AccountingView::generalLedger:
        return QStringLiteral("generalLedger");
    }
    return {};
}

QString toText(AppMode value)
{
    return QStringLiteral("AppMode.") + enumName(value);
}

QString toText(CardProcessor value)
{
    return QStringLiteral("CardProcessor.") + enumName(value);
}

QString toText(AccountingView value)
{
    // For example, profitLoss gives "AccountingView.profitLoss".
    return QStringLiteral("AccountingView.") + enumName(value);
}
