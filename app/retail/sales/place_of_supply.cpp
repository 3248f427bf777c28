/*
 * Plans which lines of a document change tax when the business taxes by destination, and words the
 * result for the user. planPlaceOfSupply loads the tax data, normalises the typed region, fetches
 * the product categories in one request and then looks up a tax cell per line. The returned plan
 * lists the changes and carries a PlaceOfSupply, whose notice is built from the region and the two
 * line counts. The plan changes no line itself.
 */
#include "retail/sales/place_of_supply.h"

#include "retail/services/books_country.h"
#include "retail/services/destination_tax.h"

#include <QSet>

QString PlaceOfSupply::regionNoun() const
{
    return RegionCatalog::regionNoun(country);
}

QString PlaceOfSupply::regionName() const
{
    if (!region) {
        return QString();
    }
    return RegionCatalog::nameFor(country, *region).value_or(*region);
}

QString PlaceOfSupply::notice() const
{
    if (!destinationTax) {
        return QString();
    }
    if (!region) {
        return QStringLiteral("Destination tax is on, but this customer has no ") + regionNoun() +
               QStringLiteral(" on file — every line keeps its own tax. Add a ") +
               RegionCatalog::regionNoun(country) +
               QStringLiteral(" to their address to tax by where the goods go.");
    }
    const QString where = QStringLiteral("Shipping to ") + regionName();
    // The order of the tests matters: no rule at all is told first, then full coverage, and the
    // mixed case is what remains. A document without lines has both counts at 0 and gets the full
    // coverage text.
    if (unruledLines > 0 && taxedLines == 0) {
        return where + QStringLiteral(" — no tax rule is set up for it, so lines keep their own "
                                      "tax. Finish the tax matrix on the website, under Settings "
                                      "▸ Tax Rates ▸ Tax Setup.");
    }
    if (unruledLines == 0) {
        return where + QStringLiteral(" — taxed by place of supply, not the store's own rate.");
    }
    return where + QStringLiteral(" — %1 line(s) taxed by destination, %2 with no rule kept "
                                  "their own tax.")
                       .arg(taxedLines)
                       .arg(unruledLines);
}

QCoro::Task<PlaceOfSupplyPlan> planPlaceOfSupply(QList<DestinationTaxLine> lines,
                                                 std::optional<QString> country,
                                                 std::optional<QString> state)
{
    DestinationTax& dt = DestinationTax::instance();
    // The settings must be loaded before isDestinationBased and booksCountry are asked.
    co_await dt.load();
    const PlaceOfSupplyPlan notApplicable;
    if (!dt.isDestinationBased()) {
        co_return notApplicable;
    }
    const QString booksCountry = dt.booksCountry();
    const std::optional<QString> region = DestinationTax::normaliseRegion(state, country, booksCountry);
    PlaceOfSupplyPlan plan;
    plan.place.country = booksCountry;
    plan.place.destinationTax = true;
    // Destination tax stays marked as on without a region, so that notice asks for one instead of
    // staying empty.
    if (!region) {
        co_return plan;
    }
    QList<qint64> productIds;
    QSet<qint64> seen;
    for (const DestinationTaxLine& line : lines) {
        if (line.productId && !seen.contains(*line.productId)) {
            seen.insert(*line.productId);
            productIds.append(*line.productId);
        }
    }
    const QHash<qint64, std::optional<qint64>> categories = co_await dt.categoriesFor(productIds);
    int taxed = 0;
    int unruled = 0;
    for (const DestinationTaxLine& line : lines) {
        std::optional<qint64> category;
        if (line.productId) {
            category = categories.value(*line.productId);
        }
        // A line without a product, or whose product has no known category, is still looked up,
        // with an empty category.
        const std::optional<DestinationTaxCell> cell = dt.cellFor(*region, category);
        if (!cell) {
            ++unruled;
            continue;
        }
        ++taxed;
        // A line already at the right rate counts as taxed but needs no change. With three lines,
        // two having a cell and one of these already at its rate, the counts are taxed 2 and
        // unruled 1, with one change.
        if (line.taxId != cell->rateId) {
            plan.changes.append(DestinationTaxChange{cell->percent, cell->rateId, line.serial});
        }
    }
    // When no line found a rule and the goods stay in the home region, the plan is dropped, so the
    // user sees no notice about a missing rule there.
    if (taxed == 0 && plan.changes.isEmpty() && unruled > 0) {
        const std::optional<QString> home = co_await dt.homeRegion();
        if (home && *home == *region) {
            co_return notApplicable;
        }
    }
    plan.place.region = region;
    plan.place.taxedLines = taxed;
    plan.place.unruledLines = unruled;
    co_return plan;
}
