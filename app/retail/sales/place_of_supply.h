#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

// Where a document's goods are supplied, as the destination-tax planner saw it: the books
// country, whether the business taxes by destination, the customer's region and how many lines
// found a rule there.
struct PlaceOfSupply {
    QString country = QStringLiteral("CA");
    bool destinationTax = false;
    std::optional<QString> region;
    int taxedLines = 0;
    int unruledLines = 0;

    bool operator==(const PlaceOfSupply&) const = default;

    // Destination tax is on and the customer's region is known.
    bool applies() const { return destinationTax && region.has_value(); }
    // Destination tax is on and either no region is known or some line found no rule.
    bool needsAttention() const { return destinationTax && (!region || unruledLines > 0); }
    // "state" for United States books, else "province".
    QString regionNoun() const;
    // The region's name, the code when the catalogue has none, empty without a region.
    QString regionName() const;
    // What the user is told above the lines; empty when destination tax is off.
    QString notice() const;
};

struct PlaceOfSupplyPlan;
struct DestinationTaxLine;

// Which region taxes the document and which lines change tax, for a customer shipping to
// `country` / `state` as typed.
QCoro::Task<PlaceOfSupplyPlan> planPlaceOfSupply(QList<DestinationTaxLine> lines,
                                                 std::optional<QString> country,
                                                 std::optional<QString> state);
