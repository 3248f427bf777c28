#pragma once

#include <QString>

#include <optional>

// When an on-account document falls due: a number of days or months, or a named term of the
// company's terms list.
struct PayTerm {
    int number = 0; // 0 = due on receipt
    QString type = QStringLiteral("days"); // "days" or "months"
    std::optional<qint64> termsId;
    QString termsName; // "" when none

    bool operator==(const PayTerm&) const = default;
};
