#include "ledger_fx.h"

#include "back_office_forms.h"

#include "books_backend/books_backend.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/accounting/currency_list_panel.h"
#include "retail/accounting/foreign_currency_screen.h"
#include "retail/services/business_currencies.h"
#include "retail/services/list_cache.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

bool grabFxScreen(const QString& folder, int width, int height, const QString& name)
{
    const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
    page->resize(width, height);
    QVBoxLayout* col = gallery_forms::column(page.get());
    col->addWidget(new ForeignCurrencyScreen, 1);
    gallery_forms::settle(900);
    return page->grab().save(QDir(folder).filePath(name));
}

// Saves a rate that reads and then tries one that does not, so a single picture shows the dialog
// after both.
bool grabRatesDialog(const QString& folder, int width, const QString& name)
{
    const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
    page->resize(width, 760);
    showExchangeRates(page.get(), QStringLiteral("USD")).then([] {});
    gallery_forms::settle(400);
    auto* rates = page->findChild<ExchangeRatesDialog*>();
    if (rates == nullptr) {
        return false;
    }
    // Three days before the date the dialog opened with, so the rate is entered for an earlier
    // day.
    rates->setChosenDate(rates->chosenDate().addDays(-3));
    // Typed with a grouping comma, as a user might: the amount is 1365.5.
    rates->rateField()->setText(QStringLiteral("1,365.5"));
    rates->save().then([] {});
    // save() is asynchronous, so the loop runs here to let the first one finish before its field
    // is overwritten.
    gallery_forms::settle(400);
    // A second try that does not read: the dialog says so and keeps the text.
    rates->rateField()->setText(QStringLiteral("abc"));
    rates->save().then([] {});
    gallery_forms::settle(200);
    const bool saved = page->grab().save(QDir(folder).filePath(name));
    OverlayLayer::of(page.get())->closeAll();
    QApplication::processEvents();
    return saved;
}

bool grabRecordDialog(const QString& folder, int width, const QString& name)
{
    const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
    page->resize(width, 700);
    // The answer is dropped: the dialog is pictured as it opens and then closed with nothing
    // chosen.
    askForeignRevaluation(page.get(), platform::clock().now().date())
        .then([](std::optional<FxRecordChoice>) {});
    gallery_forms::settle(400);
    const bool saved = page->grab().save(QDir(folder).filePath(name));
    OverlayLayer::of(page.get())->closeAll();
    QApplication::processEvents();
    return saved;
}

} // namespace

int renderLedgerFx(const QString& folder)
{
    books::BooksBackend backend;
    if (backend.start() == 0) {
        return 7;
    }
    gallery_forms::signInTo(backend);
    // Currencies and lists read earlier in the process could otherwise be shown in place of what
    // this backend answers.
    BusinessCurrencies::reset();
    ListCache::invalidate(QStringLiteral("acct_fx"));
    int failures = 0;
    failures += grabFxScreen(folder, 1280, 1400, QStringLiteral("ledger_fx_screen.png")) ? 0 : 1;
    failures +=
        grabFxScreen(folder, 390, 1600, QStringLiteral("ledger_fx_screen_phone.png")) ? 0 : 1;
    failures += grabRatesDialog(folder, 1000, QStringLiteral("ledger_fx_rates.png")) ? 0 : 1;
    failures += grabRatesDialog(folder, 390, QStringLiteral("ledger_fx_rates_phone.png")) ? 0 : 1;
    failures += grabRecordDialog(folder, 1000, QStringLiteral("ledger_fx_record.png")) ? 0 : 1;
    failures += grabRecordDialog(folder, 390, QStringLiteral("ledger_fx_record_phone.png")) ? 0 : 1;
    // The backend is gone once this returns, so later readers must not be left with its
    // currencies.
    BusinessCurrencies::reset();
    return failures;
}
