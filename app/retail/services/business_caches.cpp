/*
 * Runs the resets one after another without suspending; as QCoro tasks start at once, all are done
 * when the call returns, awaited or not. A further service that holds data of the signed-in
 * business needs a line here, or that data would outlive the sign-out.
 */
#include "retail/services/business_caches.h"

#include "retail/payments/payment_accounts.h"
#include "retail/qb/qb_prefs.h"
#include "retail/services/books_country.h"
#include "retail/services/business_currencies.h"
#include "retail/services/destination_tax.h"
#include "retail/services/location_pay_methods.h"
#include "retail/services/retail_pricing.h"
#include "retail/services/retail_trace.h"
#include "retail/services/tax_catalog.h"
#include "retail/services/warehouse_api.h"

QCoro::Task<void> forgetBusinessCaches()
{
    DestinationTax::instance().invalidate();
    RetailPricing::instance().invalidate();
    BusinessCurrencies::reset();
    RetailTrace::instance().reset();
    resetPayMethodLabels();
    WarehouseApi::instance().reset();
    CountryVocabulary::reset();
    TaxCatalog::instance().reset();
    // The next company has its own payment accounts and classic-menu preferences.
    PaymentAccounts::forget();
    QbPrefs::forget();
    co_return;
}
