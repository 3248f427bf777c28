// The currencies panel and the rates dialog: the rate line of each currency, typed rates checked
// before anything is sent, turning a currency off, and a code that is not three letters never
// reaching a path.
#include "ledger_books_fixture.h"
#include "retail/accounting/currency_list_panel.h"
#include "retail/services/business_currencies.h"
#include "retail/services/retail_api.h"
#include "widgets/kit_widgets.h"

#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

using books::Answer;

namespace {

// Builds the state of a rate whose answer has come. An empty record means the answer held no rate,
// which differs from a default state that is still waiting: the first shows "—", the second "…".
CurrencyRateState answered(std::optional<QJsonObject> record)
{
    CurrencyRateState s;
    s.answered = true;
    s.record = std::move(record);
    return s;
}

TEST(CurrencyRateLine, RateTextAndSource)
{
    struct Case {
        CurrencyRateState state;
        const char* text;
        const char* source;
    };
    // Rates are shown to four places, so 1.36504 becomes 1.3650. A rate that can't be read, or is
    // missing, leaves a dash inside the line, and its source is still named. A source that is not
    // known, such as "ecb", gives an empty text and not its raw code.
    const QList<Case> cases{
        {CurrencyRateState{}, "…", "no rate yet — enter one"},
        {answered(std::nullopt), "—", "no rate yet — enter one"},
        {answered(QJsonObject{{"rate", 1.36504}, {"source", "bank_of_canada"}}),
         "1 USD = 1.3650 CAD", "Bank of Canada"},
        // Text is read the same way as a number.
        {answered(QJsonObject{{"rate", " 1.36504"}, {"source", "entered"}}), "1 USD = 1.3650 CAD",
         "entered for today"},
        {answered(
             QJsonObject{{"rate", "abc"}, {"source", "entered_earlier"}, {"date", "2026-01-02"}}),
         "1 USD = — CAD", "last entered 2026-01-02"},
        {answered(QJsonObject{{"source", "ecb"}}), "1 USD = — CAD", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(currencyRateText("USD", "CAD", c.state), QString::fromUtf8(c.text));
        // The panel shows no source line while a rate is still on its way.
        if (c.state.answered) {
            EXPECT_EQ(currencyRateSource(c.state), QString::fromUtf8(c.source)) << c.text;
        }
    }
}

TEST(CurrencyRateLine, TypedRates)
{
    // The comma is taken as a thousands mark, not a decimal one, so "1,365.5" is 1365.5.
    EXPECT_EQ(typedExchangeRate("1,365.5"), 1365.5);
    EXPECT_EQ(typedExchangeRate(" 1.3650 "), 1.365);
    for (const char* bad : {"0", "-1", "abc", "", "  ", "inf", "nan", "0,00"}) {
        EXPECT_EQ(typedExchangeRate(QString::fromUtf8(bad)), std::nullopt) << bad;
    }
}

class CurrencyPanelTest : public journaltest::JournalBooksTest {
protected:
    void SetUp() override
    {
        JournalBooksTest::SetUp();
        // The currency list is static state shared by the whole program. It is reset before and
        // after each test, so a currency turned off in one is not missing in the next.
        BusinessCurrencies::reset();
    }
    void TearDown() override
    {
        BusinessCurrencies::reset();
        JournalBooksTest::TearDown();
    }

    QString labelText(const QWidget* root, const QString& name) const
    {
        auto* l = shown<QLabel>(root, name);
        return l ? l->text() : QString();
    }

    // The panel once every rate it asked for has landed.
    bool settled(const CurrencyListPanel& panel, const QStringList& codes) const
    {
        return kbtest::waitUntil([&] {
            for (const QString& c : codes) {
                // A code with no entry yields a default state, which is not answered. The wait
                // therefore goes on until each code has been asked for and has its answer, with or
                // without a rate.
                if (!panel.rates().value(c).answered) {
                    return false;
                }
            }
            return true;
        });
    }

    // Waits for a shown widget of that name under the window and returns null if none comes up in
    // time.
    QWidget* dialog(const char* name)
    {
        QWidget* found = nullptr;
        kbtest::waitUntil(
            [&] { return (found = shown<QWidget>(&window, QString::fromLatin1(name))); });
        return found;
    }

    QList<QJsonObject> sentBodies(const QString& path) const
    {
        QList<QJsonObject> out;
        for (const books::Exchange& e : backend->exchanges(path)) {
            // Only POSTs are kept, so reads of the same path don't count as something saved.
            if (e.method == "POST") {
                out << QJsonDocument::fromJson(e.body).object();
            }
        }
        return out;
    }
};

TEST_F(CurrencyPanelTest, ListsHomeAndActiveCurrenciesWithTodaysRates)
{
    backend->setPublishedRate("USD", 1.36504);
    backend->setPublishedRate("EUR", std::nullopt);
    CurrencyListPanel panel(&window);
    panel.show();
    ASSERT_TRUE(settled(panel, {"USD", "EUR"}));
    // The rates can land before the row is drawn again, so the label gets a wait of its own.
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return labelText(&panel, "currency-rate-USD") == "1 USD = 1.3650 CAD"; }));
    EXPECT_EQ(labelText(&panel, "currency-source-USD"), "Bank of Canada");
    // No published euro rate and none typed: no rate, and the hint to enter one.
    EXPECT_EQ(labelText(&panel, "currency-rate-EUR"), "—");
    EXPECT_EQ(labelText(&panel, "currency-source-EUR"), "no rate yet — enter one");
    // The home currency has its own row and no buttons.
    EXPECT_TRUE(shown<QWidget>(&panel, "currency-home-row"));
    EXPECT_FALSE(shown<QPushButton>(&panel, "currency-off-CAD"));
    EXPECT_TRUE(shown<QPushButton>(&panel, "currency-off-USD"));
    // Today's rate is asked for today by the program's clock.
    const QUrlQuery asked(backend->exchanges("accounting/exchange-rate").first().query);
    EXPECT_EQ(asked.queryItemValue("date"), "2026-01-15");
}

TEST_F(CurrencyPanelTest, RefusedTurnOffSaysSoAndARowGoesOnlyAfterTheReload)
{
    // Answered late enough to look at the panel while it waits.
    backend->setAnswer("accounting/currencies/USD/active",
                       Answer::json(422, QJsonObject{{"success", 0}}).after(400));
    CurrencyListPanel panel(&window);
    panel.show();
    ASSERT_TRUE(settled(panel, {"USD", "EUR"}));
    // The task is kept and not waited for yet, so the panel can be examined during the 400 ms
    // before the refusal.
    auto task = panel._turnOff("USD");
    // While it runs no other turn-on or turn-off can start.
    EXPECT_TRUE(panel.busy());
    QPushButton* otherOff = nullptr;
    QPushButton* turnOn = nullptr;
    // The buttons are looked up again on each pass because the rows may be rebuilt when the panel
    // turns busy, and a pointer from before could be to an old button.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        otherOff = shown<QPushButton>(&panel, "currency-off-EUR");
        turnOn = shown<QPushButton>(&panel, "currency-turn-on");
        return otherOff && turnOn && panel.busy();
    }));
    EXPECT_FALSE(otherOff->isEnabled());
    EXPECT_FALSE(turnOn->isEnabled());
    kbtest::wait(std::move(task));
    EXPECT_EQ(snackText(), "Could not turn USD off.");
    EXPECT_FALSE(panel.busy());
    // After the refusal USD must still have its row, as nothing was changed.
    EXPECT_TRUE(kbtest::waitUntil([&] { return shown<QPushButton>(&panel, "currency-off-USD"); }));

    // Accepted: the currency list is read again and the row goes.
    backend->clearAnswer("accounting/currencies/USD/active");
    kbtest::wait(panel._turnOff("USD"));
    EXPECT_TRUE(kbtest::waitUntil([&] { return !shown<QPushButton>(&panel, "currency-off-USD"); }));
    // The home currency stays in the active list, ahead of the others.
    EXPECT_EQ(BusinessCurrencies::active(), (QStringList{"CAD", "EUR"}));
}

TEST_F(CurrencyPanelTest, ACodeThatIsNotThreeLettersNeverReachesAPath)
{
    CurrencyListPanel panel(&window);
    panel.show();
    ASSERT_TRUE(settled(panel, {"USD", "EUR"}));
    // Drops the requests the panel made while loading, so the final check sees just those made
    // from here on.
    backend->clearExchanges();
    kbtest::wait(panel._turnOff("EUR/../x"));
    EXPECT_EQ(snackText(), "Could not turn EUR/../x off.");
    // These are a path with separators, a code too short, one too long, one with a digit and one
    // with encoded dots. They go straight to the API call, which shows that the refusal does not
    // depend on the panel.
    for (const char* code : {"EUR/../x", "EU", "EURO", "E1R", "%2E%2E"}) {
        const auto r = kbtest::wait(RetailApi::instance().setCurrencyActive(code, true));
        EXPECT_FALSE(r.ok()) << code;
    }
    EXPECT_TRUE(backend->exchanges().isEmpty());
}

TEST_F(CurrencyPanelTest, RatesDialogChecksTheRateThenSavesAndListsIt)
{
    CurrencyListPanel panel(&window);
    panel.show();
    ASSERT_TRUE(settled(panel, {"USD", "EUR"}));
    // The code is given in small letters, yet the saved body below carries "USD". The task ends
    // when the dialog closes, so it is held until the end of the test.
    auto shownDialog = showExchangeRates(&window, "usd");
    QWidget* frame = dialog("exchange-rates-dialog");
    ASSERT_TRUE(frame);
    auto* rates = frame->findChild<ExchangeRatesDialog*>();
    ASSERT_TRUE(rates);
    ASSERT_TRUE(kbtest::waitUntil([&] { return rates->loaded(); }));
    EXPECT_TRUE(kbtest::waitUntil([&] {
        return labelText(rates, "rate-list-empty") ==
               "None typed yet. Days without one use the Bank of Canada rate, where it publishes "
               "USD.";
    }));
    // The picker offers 1 January 2000 to a year after today; nothing outside is taken.
    EXPECT_EQ(rates->lastDate(), QDate(2027, 1, 15));
    rates->setChosenDate(QDate(1999, 12, 31));
    rates->setChosenDate(QDate(2027, 1, 16));
    // A date out of range is ignored, not moved to the nearest bound: the choice stays on today,
    // 15 January 2026.
    EXPECT_EQ(rates->chosenDate(), QDate(2026, 1, 15));
    EXPECT_EQ(rates->dateButton()->text(), "15 Jan 2026");

    for (const char* bad : {"0", "-1", "abc", ""}) {
        rates->rateField()->setText(QString::fromUtf8(bad));
        kbtest::wait(rates->save());
        EXPECT_EQ(rates->message().value_or(QString()), "A rate is more than zero.") << bad;
        // The typed text stays in the field after each refusal, so it can be corrected.
        EXPECT_EQ(rates->rateField()->text(), QString::fromUtf8(bad));
    }
    EXPECT_TRUE(sentBodies("accounting/exchange-rates").isEmpty());

    rates->setChosenDate(QDate(2026, 1, 10));
    rates->rateField()->setText("1,365.5");
    kbtest::wait(rates->save());
    // The body carries the rate as a plain number, 1365.5, without the typed comma, and the chosen
    // day and not today.
    EXPECT_EQ(sentBodies("accounting/exchange-rates"),
              (QList<QJsonObject>{
                  QJsonObject{{"currency", "USD"}, {"date", "2026-01-10"}, {"rate", 1365.5}}}));
    EXPECT_EQ(rates->message(), std::nullopt);
    EXPECT_TRUE(rates->rateField()->text().isEmpty());
    ASSERT_EQ(rates->rows().size(), 1);
    EXPECT_TRUE(kbtest::waitUntil([&] {
        auto* row = shown<QWidget>(rates, "rate-row");
        // The list shows the rate as 1365.5, without the padding to four places that the panel's
        // line has.
        return row && row->findChildren<QLabel*>().last()->text() == "1 USD = 1365.5 CAD";
    }));

    // A refusal keeps the typed text and says why under the row.
    backend->setAnswer(
        "accounting/exchange-rates",
        Answer::json(422, QJsonObject{{"success", false}, {"msg", "Closed period."}}));
    rates->rateField()->setText("1.4");
    kbtest::wait(rates->save());
    EXPECT_EQ(rates->message().value_or(QString()), "Closed period.");
    EXPECT_EQ(rates->rateField()->text(), "1.4");

    // The dialog must be closed before its task is waited for, or that wait could not end.
    for (KitButton* b : frame->findChildren<KitButton*>()) {
        if (b->labelWidget()->text() == "Close") {
            b->click();
        }
    }
    kbtest::wait(std::move(shownDialog));
}

} // namespace
