// The product list's work per keystroke over 100,000 variations: ten searches typed key by key,
// each keystroke running the list's filter (inactive switch, search, facets) and its facet
// options, against a plain loop of matchesSearch over the same rows and fields. Goal: p95 of a
// keystroke at most 50 ms and the whole within 10x of the plain loop. The table that shows the
// result is the kit's model/view table, which paints only the rows on screen. Prints the times,
// then the ratio last.
#include "retail/inventory/catalogue_filters.h"
#include "retail/inventory/product_list_screen.h"
#include "retail/services/search_match.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kVariations = 100'000;

QList<_CatalogRow> makeRows()
{
    static const char* const kinds[] = {"Espresso beans", "House blend", "Paper cup",    "Oat milk",
                                        "Chai syrup",     "Cold brew",   "Filter paper", "Lid"};
    static const char* const brands[] = {"Harbour", "Northside", "Bluebird", "Kettle & Co"};
    static const char* const cats[] = {"Beans", "Dairy", "Packaging", "Syrups", "Tea"};
    static const char* const sizes[] = {"250 g", "500 g", "1 kg", "DUMMY", "Small", "Large"};
    QList<_CatalogRow> rows;
    rows.reserve(kVariations);
    for (int i = 0; i < kVariations; ++i) {
        const int product = i / 3;
        rows.append(_CatalogRow(QVariantMap{
            {"var_id", i + 1},
            {"product_id", product + 1},
            {"name", QStringLiteral("%1 %2").arg(QLatin1String(kinds[product % 8])).arg(product)},
            {"var_name", QLatin1String(sizes[i % 6])},
            {"sub_sku", QStringLiteral("SKU-%1").arg(i + 1, 6, 10, QLatin1Char('0'))},
            {"brand_name", QLatin1String(brands[product % 4])},
            {"cat_name", i % 17 == 0 ? QVariant() : QVariant(QLatin1String(cats[product % 5]))},
            {"tax_name", product % 2 ? "GST" : "Zero rated"},
            {"tax_pct", product % 2 ? 5 : 0},
            {"is_inactive", i % 50 == 0 ? 1 : 0},
            {"cf1", QStringLiteral("Origin %1").arg(product % 12)},
            {"qty_local", QString::number(i % 9)},
        }));
    }
    return rows;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    const size_t at = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v.at(at);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QList<_CatalogRow> rows = makeRows();

    // The stock service's figures for this location: most variations known, some not yet.
    QHash<qint64, double> live;
    for (int i = 1; i <= kVariations; i += 2) {
        live.insert(i, double(i % 7));
    }
    const ProductListStock stock(
        [&live](qint64 v, qint64) -> std::optional<double> {
            const auto it = live.constFind(v);
            return it == live.constEnd() ? std::nullopt : std::optional<double>(*it);
        },
        1, 1, nullptr);

    // The plain loop's searchable values of each row, as the list searches them.
    QList<QVariantList> fields;
    fields.reserve(rows.size());
    for (const _CatalogRow& r : rows) {
        fields.append({r.displayName(), r.text("sub_sku"), r.text("brand_name"), r.category()});
    }

    QElapsedTimer timer;
    timer.start();
    ProductListFilter filter;
    filter.setRows(rows);
    const double prepareMs = double(timer.nsecsElapsed()) / 1e6;

    const QStringList searches{"espresso 250", "harbour beans", "sku-0421",   "oat milk large",
                               "paper cup 12", "chai",          "kettle tea", "cold brew 1 kg",
                               "filter 99",    "lid small"};
    const ProductListFilter::Options options{true, true, {{1, "Origin"}}};
    std::vector<double> ours;
    std::vector<double> plain;
    qsizetype found = 0;
    qsizetype plainFound = 0;
    for (int s = 0; s < searches.size(); ++s) {
        const QString& text = searches.at(s);
        // Every other search runs with a ticked category, as a user narrowing by facet does.
        RFacetSelection selections;
        if (s % 2) {
            selections.insert(QStringLiteral("category"), {QStringLiteral("Beans")});
        }
        for (int n = 1; n <= text.size(); ++n) {
            const QString typed = text.left(n);
            timer.restart();
            const QList<int> shown = filter.filtered({typed, selections, false}, stock);
            const QList<RFacet> facets = filter.facets(options);
            ours.push_back(double(timer.nsecsElapsed()) / 1e6);
            found += shown.size() + facets.size();

            // The plain loop costs about the same at every keystroke: every fifth one is timed, so
            // the run stays short in any build.
            if (n % 5 != 1) {
                continue;
            }
            timer.restart();
            qsizetype matched = 0;
            for (const QVariantList& values : fields) {
                if (matchesSearch(typed, values)) {
                    ++matched;
                }
            }
            plain.push_back(double(timer.nsecsElapsed()) / 1e6);
            plainFound += matched;
        }
    }
    // Mean per keystroke: the plain loop is timed at fewer keystrokes.
    double oursMean = 0;
    double plainMean = 0;
    for (const double t : ours) {
        oursMean += t / double(ours.size());
    }
    for (const double t : plain) {
        plainMean += t / double(plain.size());
    }
#ifdef NDEBUG
    const char* build = "optimised";
#else
    const char* build = "debug (expect several times slower than optimised)";
#endif
    std::printf("build: %s\n", build);
    std::printf("variations: %d, keystrokes: %zu (rows shown %lld, plain matches %lld)\n",
                kVariations, ours.size(), qint64(found), qint64(plainFound));
    std::printf("prepare once per load: %.1f ms\n", prepareMs);
    std::printf("filter + facets per keystroke: p50 %.2f ms, p95 %.2f ms, max %.2f ms (goal p95 "
                "<= 50)\n",
                percentile(ours, 0.5), percentile(ours, 0.95), percentile(ours, 1.0));
    std::printf("plain matchesSearch loop per keystroke: p50 %.2f ms, p95 %.2f ms\n",
                percentile(plain, 0.5), percentile(plain, 0.95));
    std::printf("list / plain loop = %.2f (goal <= 10)\n",
                plainMean > 0 ? oursMean / plainMean : 0.0);
    return 0;
}
