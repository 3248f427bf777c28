/*
 * Routes a request for an item's stock card, or its purchase or sales history, to whichever page
 * has been installed for it. Each of the two kinds has one process-wide function slot, written by
 * its setter and read again at every open, so a setter call affects the next open and not pages
 * already shown. An open call drops ids below 1, settles the navigation state, then hands over to
 * the slot, or to a plain page when the slot is empty.
 */
#include "retail/inventory/catalogue_page_open.h"

#include "retail/nav/plain_target_page.h"
#include "retail/nav/retail_nav.h"

#include <QString>

namespace {

StockCardOpener& stockCardOpener()
{
    // Built on first use, so a setter may run even during another file's static initialisation.
    static StockCardOpener opener;
    return opener;
}

ProductHistoryOpener& historyOpener()
{
    static ProductHistoryOpener opener;
    return opener;
}

RetailNavState* navFor(QWidget* context, RetailNavState* nav)
{
    // A nav given by the caller wins; with neither nav nor context the result stays null and is
    // passed on as such.
    if (!nav && context) {
        nav = RetailNavScope::maybeOf(context);
    }
    return nav;
}

QString itemLabel(const QString& name, qint64 variationId)
{
    // A name of blanks only counts as none: with id 42 it gives "Item 42".
    return name.trimmed().isEmpty() ? QStringLiteral("Item ") + QString::number(variationId)
                                    : name.trimmed();
}

} // namespace

void setStockCardOpener(StockCardOpener opener)
{
    stockCardOpener() = std::move(opener);
}

void setProductHistoryOpener(ProductHistoryOpener opener)
{
    historyOpener() = std::move(opener);
}

void openStockCard(QWidget* context, const StockCardPage& page, RetailNavState* nav)
{
    if (page.variationId <= 0) {
        return;
    }
    nav = navFor(context, nav);
    if (const StockCardOpener& opener = stockCardOpener()) {
        opener(context, page, nav);
        return;
    }
    const QString where =
        page.locationLabel.isEmpty() ? QStringLiteral("All locations") : page.locationLabel;
    showPlainTargetPage(context, QStringLiteral("Stock card"),
                        QStringLiteral("The stock card of ") +
                            itemLabel(page.itemName, page.variationId) + QStringLiteral(" (") +
                            where + QStringLiteral(") opens here once the stock card is in place."),
                        nav);
}

void openProductHistory(QWidget* context, const ProductHistoryPage& page, RetailNavState* nav)
{
    if (page.variationId <= 0) {
        return;
    }
    nav = navFor(context, nav);
    if (const ProductHistoryOpener& opener = historyOpener()) {
        opener(context, page, nav);
        return;
    }
    const QString kind = page.purchases ? QStringLiteral("purchase") : QStringLiteral("sales");
    showPlainTargetPage(context,
                        page.purchases ? QStringLiteral("Purchase history")
                                       : QStringLiteral("Sales history"),
                        QStringLiteral("The ") + kind + QStringLiteral(" history of ") +
                            itemLabel(page.itemName, page.variationId) +
                            QStringLiteral(" opens here once the history page is in place."),
                        nav);
}
