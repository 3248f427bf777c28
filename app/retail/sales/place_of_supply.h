#pragma once

#include <QString>

#include <optional>

// Where a document's goods are supplied, as the destination-tax planner saw it: the books
// country, whether the business taxes by destination, the customer's region and how many lines
// found a rule there. Its notice and planner live with the sales engine.
struct PlaceOfSupply {
    QString country = QStringLiteral("CA");
    bool destinationTax = false;
    std::optional<QString> region;
    int taxedLines = 0;
    int unruledLines = 0;

    bool operator==(const PlaceOfSupply&) const = default;
};
