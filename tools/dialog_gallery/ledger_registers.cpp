/*
 * Fills a books backend with a month of demo journals and saves pictures of the account register
 * and of the reclassify dialog. The entry point starts the backend, signs in, posts the journals
 * and reloads the shared chart of accounts, in that order, before a screen is built. Each picture
 * then gets a page of its own, which is destroyed at the end of its loop pass. Failed saves are
 * added up and returned as one count.
 */
#include "ledger_registers.h"

#include "back_office_forms.h"

#include "books_backend/books_backend.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/accounting/qb_forms/qb_form_parts.h"
#include "retail/accounting/register_screen.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QVBoxLayout>

namespace {

// Account ids in the backend's chart. The journals below name their accounts by text while the
// registers and the currency setting go by id, so these two must stay the ids of "Operating
// Chequing" and "Savings".
constexpr int kChequing = 2;
constexpr int kSavings = 3;

// Posts seven journals dated from the first of the current month to the 9th, each with equal
// debits and credits. Operating Chequing ends at 2500000 + 184500 - 240000 - 4250 + 96075 - 682500
// = 1853825, and Savings at 682500 - 168465 = 514035.
void postDemoJournals(books::BooksBackend& backend, const QDate& today)
{
    // Currency and rate default to empty and 0, so a journal that doesn't pass them carries no
    // foreign currency of its own.
    const auto post = [&backend](const QDate& date, const QString& kind, qint64 saleId,
                                 const QString& memo, QList<books::JournalLine> lines,
                                 const QString& currency = {}, double rate = 0) {
        books::Journal j;
        j.kind = kind;
        j.saleId = saleId;
        j.date = date;
        j.memo = memo;
        j.currency = currency;
        j.exchangeRate = rate;
        j.lines = std::move(lines);
        backend.ledger().post(j);
    };
    const QDate first(today.year(), today.month(), 1);
    post(first, "opening", 0, "Opening balance",
         {{"Operating Chequing", 2500000, 0, {}}, {"Opening Balance Equity", 0, 2500000, {}}});
    post(first.addDays(2), "sale", 9101, "Catering for Harbourview",
         {{"Operating Chequing", 184500, 0, {"12"}}, {"Sales", 0, 184500, {}}});
    post(first.addDays(4), "journal", 0, "Rent for the month",
         {{"Rent", 240000, 0, {}}, {"Operating Chequing", 0, 240000, {}}});
    post(first.addDays(6), "journal", 0, "Bank charges, quarterly statement",
         {{"Bank Charges", 4250, 0, {}}, {"Operating Chequing", 0, 4250, {}}});
    post(first.addDays(8), "sale", 9102, "Walk-in sales",
         {{"Operating Chequing", 96075, 0, {"14"}}, {"Sales", 0, 96075, {}}});
    // The currency and day rate of Savings are set before the first journal that touches the
    // account. At 1.365 the transfer of 682500 below comes to 500000 in US dollars.
    backend.setAccountCurrency(kSavings, QStringLiteral("USD"));
    backend.setDayRate(QStringLiteral("USD"), 1.3650);
    post(first.addDays(3), "journal", 0, "Transfer to the US account",
         {{"Savings", 682500, 0, {}}, {"Operating Chequing", 0, 682500, {}}}, "USD", 1.365);
    post(first.addDays(7), "journal", 0, "Supplier deposit",
         {{"Rent", 168465, 0, {}}, {"Savings", 0, 168465, {}}});
}

// Waits for the page to finish loading and painting, then saves it. A false answer means the file
// couldn't be written; what the picture shows isn't checked.
bool grab(QWidget* page, const QString& folder, const QString& name)
{
    gallery_forms::settle(400);
    return page->grab().save(QDir(folder).filePath(QStringLiteral("ledger_register_") + name +
                                                   QStringLiteral(".png")));
}

// A register on the page, opened on `account`, with the first rows ticked.
RegisterScreen* registerOn(QWidget* page, qint64 account, int ticks)
{
    auto* screen = new RegisterScreen();
    gallery_forms::column(page)->addWidget(screen, 1);
    // The screen gets time to load before an account is picked, and again afterwards, because the
    // row ids read below must belong to the picked account.
    gallery_forms::settle(500);
    screen->pickAccount(account);
    gallery_forms::settle(500);
    QList<qint64> ids;
    for (const QJsonObject& row : screen->_rows()) {
        ids.append(row.value(QStringLiteral("id")).toInteger());
    }
    // Ticking starts at the second row: with six rows and two ticks, rows 1 and 2 (counted from 0)
    // are ticked. The fallback to i keeps the index in range, so a single row is ticked itself,
    // and an empty register skips the loop.
    for (int i = 0; i < std::min<int>(ticks, int(ids.size())); ++i) {
        screen->setTicked(ids.at(i + 1 < ids.size() ? i + 1 : i), true);
    }
    return screen;
}

int screens(const QString& folder)
{
    int failures = 0;
    const QList<std::tuple<QString, int, int, qint64>> shots{
        {QStringLiteral("desktop"), 1280, 800, kChequing},
        {QStringLiteral("phone"), 390, 844, kChequing},
        {QStringLiteral("foreign"), 1280, 800, kSavings},
        {QStringLiteral("foreign_phone"), 390, 844, kSavings},
    };
    for (const auto& [name, width, height, account] : shots) {
        const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
        page->resize(width, height);
        // Only the chequing register gets ticked rows; the foreign ones are shown with no
        // selection.
        registerOn(page.get(), account, account == kChequing ? 2 : 0);
        failures += grab(page.get(), folder, name) ? 0 : 1;
    }
    return failures;
}

int dialogs(const QString& folder)
{
    int failures = 0;
    const QList<RetailClass> classes{RetailClass{1, QStringLiteral("Stores"), QStringLiteral("ST"),
                                                 QStringLiteral("Stores")},
                                     RetailClass{2, QStringLiteral("East"), QString(),
                                                 QStringLiteral("Stores:East")}};
    RetailProject job;
    job.id = 7;
    job.name = QStringLiteral("Harbourview fit-out");
    const QJsonArray accounts{QJsonObject{{"id", 2}, {"name", "Operating Chequing"}},
                              QJsonObject{{"id", 22}, {"name", "Rent"}}};
    const QList<std::tuple<QString, int, int, bool>> shots{
        {QStringLiteral("reclassify"), 1280, 800, false},
        {QStringLiteral("reclassify_documents"), 1280, 800, true},
        {QStringLiteral("reclassify_phone"), 390, 844, true},
    };
    for (const auto& [name, width, height, documents] : shots) {
        const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
        page->resize(width, height);
        // The answer is dropped: the dialog is only photographed, and it is closed below without a
        // choice.
        showReclassifyDialog(page.get(), documents ? 3 : 1, accounts, classes, {job}, documents)
            .then([](std::optional<ReclassifyChoice>) {});
        gallery_forms::settle(300);
        // The dialog is looked up after the wait, once it exists under the page. If it isn't
        // found, the page is still saved and counts as a success.
        if (auto* dialog = page->findChild<_ReclassifyDialog*>()) {
            dialog->classTick()->setChecked(true);
        }
        failures += grab(page.get(), folder, name) ? 0 : 1;
        // Closes the dialog while its page is still alive, and lets the resulting events run
        // before the page is destroyed.
        OverlayLayer::of(page.get())->closeAll();
        QApplication::processEvents();
    }
    return failures;
}

} // namespace

// Without a backend no picture can be made, so a failed start answers 7: the four register shots
// and the three dialog shots. Keep that number in step with the two lists.
int renderLedgerRegisters(const QString& folder)
{
    books::BooksBackend backend;
    if (backend.start() == 0) {
        return 7;
    }
    gallery_forms::signInTo(backend);
    postDemoJournals(backend, platform::clock().now().date());
    // The accounts of this stand-in's chart, not those an earlier section kept.
    ChartForPicking::shared().forget();
    ChartForPicking::shared().fresh().then([](QJsonArray) {});
    gallery_forms::settle(400);
    // C++ doesn't fix which of the two calls runs first. That does no harm, as each builds its own
    // pages and uses nothing the other leaves behind.
    return screens(folder) + dialogs(folder);
}
