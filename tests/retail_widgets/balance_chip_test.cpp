// Contact balances: the request per side, the shared cache and its ledger ticks, the chip's
// looks, and the contact tile's lines, against the books stand-in.
#include "../retail/books_fixture.h"
#include "platform/fake_clock.h"
#include "retail/services/ledger_changes.h"
#include "retail/services/retail_api.h"
#include "retail/widgets/contact_option_tile.h"
#include "retail/widgets/party_balance_chip.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

using std::chrono::seconds;

class BalanceChipTest : public retailtest::BooksTest {
protected:
    // A window of chips for the ids, loaded.
    QList<PartyBalanceChip*> chips(const QStringList& ids, bool supplier, bool compact = false)
    {
        auto* holder = new QWidget(&window);
        auto* layout = new QVBoxLayout(holder);
        QList<PartyBalanceChip*> made;
        for (const QString& id : ids) {
            made.append(new PartyBalanceChip(id, supplier, compact, holder));
            layout->addWidget(made.last());
        }
        return loaded(made);
    }

    // A list of contact tiles for the ids, with their compact chips loaded.
    QList<PartyBalanceChip*> tiles(const QStringList& ids, bool supplier)
    {
        auto* holder = new QWidget(&window);
        auto* layout = new QVBoxLayout(holder);
        for (const QString& id : ids) {
            // The first field is the side: false for a customer, true for a supplier. It is what
            // gives the tile its chip here; the last test in the file passes no side and gets
            // none. The id goes into the JSON as a number, although chips made directly take it as
            // a string.
            layout->addWidget(new ContactOptionTile(
                {supplier, QStringLiteral("Contact ") + id, QString(),
                 QJsonObject{{"id", id.toInt()}, {"name", QStringLiteral("Contact ") + id}}, false,
                 [] {}}));
        }
        // Tests index this list by position, which works because the children come back in the
        // order the tiles were added: index 1 is id 2.
        return loaded(holder->findChildren<PartyBalanceChip*>());
    }

    // Spins the event loop until no chip reports loading. A failed answer ends loading too, so a
    // chip returned from here may still have no balance.
    static QList<PartyBalanceChip*> loaded(const QList<PartyBalanceChip*>& made)
    {
        kbtest::waitUntil([&made] {
            for (PartyBalanceChip* c : made) {
                if (c->loading()) {
                    return false;
                }
            }
            return true;
        });
        return made;
    }

    QWidget window;
};

// Counts requests per side while chips come and go. The two sides are cached apart, and a balance
// map is fetched whole, so the number of chips never shows up in the count.
TEST_F(BalanceChipTest, FiftyTilesShareOneRequestASideForSixtySecondsAndATickAsksAgain)
{
    QStringList ids;
    for (int i = 1; i <= 50; ++i) {
        ids << QString::number(i);
    }
    const QList<PartyBalanceChip*> customers = tiles(ids, false);
    ASSERT_EQ(customers.size(), 50);
    // Fifty chips were created before the first answer could arrive, so they must all have joined
    // the one request in flight.
    EXPECT_EQ(backend->contactBalanceRequests(false), 1);
    EXPECT_EQ(backend->contactBalanceRequests(true), 0);
    EXPECT_EQ(customers.at(1)->balance(), 125.0); // the demo's customer id 2
    EXPECT_EQ(customers.at(2)->balance(), -25.0);
    EXPECT_EQ(customers.at(9)->balance(), 0.0); // not in the map: settled

    // The customer map just fetched is no help to the supplier side, which makes its own first
    // request.
    tiles(ids, true);
    EXPECT_EQ(backend->contactBalanceRequests(true), 1);

    kbtest::clock().advance(seconds(30));
    tiles(ids, false);
    EXPECT_EQ(backend->contactBalanceRequests(false), 1);
    // The map is now 30 + 31 = 61 seconds old and has expired. The hit at 30 seconds did not renew
    // it, or its age would be only 31 and the count would stay at 1.
    kbtest::clock().advance(seconds(31));
    chips({QStringLiteral("2")}, false);
    EXPECT_EQ(backend->contactBalanceRequests(false), 2);

    // A saved books change: every open chip reloads from one fresh request.
    backend->setContactBalances(false, QJsonObject{{"2", "80.00"}});
    LedgerChanges::moved();
    ASSERT_TRUE(kbtest::waitUntil([&] { return customers.at(1)->balance() == 80.0; }));
    // Customer chips from three tile batches and the single chip are all open, yet the tick adds
    // exactly one customer request.
    EXPECT_EQ(backend->contactBalanceRequests(false), 3);
    // Id 3 stood at -25 and is missing from the new map. The fresh map replaces the old one
    // instead of being merged into it, so the chip goes to settled.
    EXPECT_EQ(customers.at(2)->balance(), 0.0);
}

// Two requests overlap and the older one finishes last. The balance must come from the request
// made after the tick, not from whichever answer arrives last.
TEST_F(BalanceChipTest, ATickDuringAFetchStillEndsOnTheNewBalance)
{
    // The first request is answered late with the balance from before the write.
    backend->script(
        QStringLiteral("retail/contact-balances"),
        {books::Answer::json(
             200, QJsonObject{{"data", QJsonObject{{"balances", QJsonObject{{"2", 125}}}}}})
             .after(300)});
    // The scripted answer with 125 serves the first request only; the second one falls through to
    // this map and gets 60.
    backend->setContactBalances(false, QJsonObject{{"2", 60}});
    auto* chip = new PartyBalanceChip(QStringLiteral("2"), false, false, &window);
    // The constructor has already sent the request, so the chip is loading before the event loop
    // runs once.
    ASSERT_TRUE(chip->loading());
    EXPECT_EQ(chip->text(), QStringLiteral("Balance …"));
    LedgerChanges::moved(); // a write lands while the first request is out
    // The tick does not wait for the open request to end: a second one goes out beside it.
    ASSERT_TRUE(kbtest::waitUntil([&] { return backend->contactBalanceRequests(false) == 2; }));
    // Wait until the delayed first answer has really been given. Without this the test could end
    // before the old balance had a chance to overwrite the new one.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        return backend->exchanges(QStringLiteral("retail/contact-balances")).first().status == 200;
    }));
    QTest::qWait(50);
    EXPECT_EQ(chip->balance(), 60.0);
    // The late answer filled nothing: a new chip reads the fresh balance without asking.
    const QList<PartyBalanceChip*> later = chips({QStringLiteral("2")}, false);
    // Had the late answer reached the cache, this chip would show 125. The request count staying
    // at 2 shows the value came from the cache.
    EXPECT_EQ(later.first()->balance(), 60.0);
    EXPECT_EQ(backend->contactBalanceRequests(false), 2);
}

// Covers the two ways to have no balance: no contact to ask about, and a request that failed.
TEST_F(BalanceChipTest, NoPartyAsksNothingAndAFailureShowsNothingAndIsNotKept)
{
    // Both "0" and an empty id mean no contact, so these chips never start loading.
    const QList<PartyBalanceChip*> none = chips({QStringLiteral("0"), QString()}, false);
    EXPECT_EQ(backend->contactBalanceRequests(false), 0);
    EXPECT_TRUE(none.first()->isHidden());

    backend->setAnswer(QStringLiteral("retail/contact-balances"),
                       books::Answer::json(500, QJsonObject{{"msg", "Server Error"}}));
    const QList<PartyBalanceChip*> failed = chips({QStringLiteral("2")}, false);
    // No value is not the same as 0, which would claim the contact is settled.
    EXPECT_EQ(failed.first()->balance(), std::nullopt);
    EXPECT_TRUE(failed.first()->isHidden());
    backend->clearAnswer(QStringLiteral("retail/contact-balances"));
    const QList<PartyBalanceChip*> again = chips({QStringLiteral("2")}, false);
    // One failed request and one good one make 2. The clock has not moved, so a failure kept in
    // the cache would have left the count at 1.
    EXPECT_EQ(backend->contactBalanceRequests(false), 2);
    EXPECT_EQ(again.first()->balance(), 125.0);
}

TEST_F(BalanceChipTest, BalancesReadOnlyNumbersAndKeepEachSidesForeignAmounts)
{
    // "x" and null are dropped, the text " 12.50 " is trimmed and read as 12.5, and the plain
    // number 3 is taken as it is, so two of the four ids remain.
    backend->setContactBalances(
        false, QJsonObject{{"5", "x"}, {"6", " 12.50 "}, {"7", 3}, {"8", QJsonValue::Null}},
        QJsonObject{{"6", QJsonObject{{"usd", "-9.5"}, {"EUR", "0.001"}}}});
    const RetailResult<QMap<QString, double>> r = kbtest::wait(api().contactBalances());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r.data(), (QMap<QString, double>{{"6", 12.5}, {"7", 3}}));
    EXPECT_TRUE(api().contactForeign(false).contains(QStringLiteral("6")));
    // The foreign amounts came with the customer answer and must not appear on the supplier side.
    EXPECT_TRUE(api().contactForeign(true).isEmpty());

    const QList<books::Exchange> asked =
        backend->exchanges(QStringLiteral("retail/contact-balances"));
    EXPECT_EQ(asked.last().query, QString());
    kbtest::wait(api().contactBalances(true));
    EXPECT_EQ(backend->exchanges(QStringLiteral("retail/contact-balances")).last().query,
              QStringLiteral("type=supplier"));

    // Not a map: no balances at all.
    backend->setAnswer(
        QStringLiteral("retail/contact-balances"),
        books::Answer::json(200, QJsonObject{{"data", QJsonObject{{"balances", 5}}}}));
    // A balances value of the wrong kind still counts as a successful answer, only with nothing in
    // it.
    const RetailResult<QMap<QString, double>> odd = kbtest::wait(api().contactBalances());
    ASSERT_TRUE(odd.ok());
    EXPECT_TRUE(odd.data()->isEmpty());
}

TEST_F(BalanceChipTest, TheDemosForeignCustomerShowsTheLabel)
{
    const QList<PartyBalanceChip*> shown = chips({QStringLiteral("4")}, false);
    EXPECT_EQ(shown.first()->text(), QStringLiteral("Balance $54.80 Dr (USD 40.00)"));
    // foreignOf answers at once from what the chip's request left in the cache and sends nothing
    // itself.
    EXPECT_EQ(PartyBalances::foreignOf(QStringLiteral("4"), false), QStringLiteral("USD 40.00"));
    EXPECT_EQ(PartyBalances::foreignOf(QStringLiteral("2"), false), std::nullopt);
    // Foreign labels are dropped together with the balances. No value therefore means either no
    // foreign amount, as for id 2, or nothing cached.
    PartyBalances::invalidate();
    EXPECT_EQ(PartyBalances::foreignOf(QStringLiteral("4"), false), std::nullopt);
}

TEST(BalanceChipLook, TextTooltipAndColoursOfEachCase)
{
    // Red goes with a positive balance and green with a negative one on both sides; grey is for
    // loading and settled. Only the letters swap: a positive balance reads Dr for a customer and
    // Cr for a vendor.
    const QColor grey(0x6B, 0x74, 0x90), red(0xC2, 0x2F, 0x2F), green(0x0B, 0x8A, 0x5C);
    struct Case {
        const char* id;
        bool supplier;
        bool compact;
        std::optional<double> balance;
        bool loading;
        std::optional<QString> foreign;
        bool visible;
        const char* text;
        const char* tooltip;
        QColor colour;
    };
    // 0.004 rounds to $0.00 and counts as settled, which also drops the foreign label passed with
    // it. A compact chip hides while loading and when settled, where a full one shows grey text. A
    // missing id hides the chip whatever balance is passed.
    const Case cases[] = {
        {"0", false, false, 10, false, {}, false, "", "", {}},
        {"", false, false, {}, true, {}, false, "", "", {}},
        {"2", false, false, {}, true, {}, true, "Balance …", "", grey},
        {"2", false, true, {}, true, {}, false, "", "", {}},
        {"2", false, false, 0.004, false, QStringLiteral("USD 1.00"), true, "Balance $0.00",
         "Balance — Nothing open", grey},
        {"2", false, true, 0.004, false, {}, false, "", "", {}},
        {"2",
         false,
         false,
         125,
         false,
         {},
         true,
         "Balance $125.00 Dr",
         "Balance — This customer owes you",
         red},
        {"2",
         false,
         true,
         -25,
         false,
         {},
         true,
         "$25.00 Cr",
         "Balance — This customer has a credit with you",
         green},
        {"2",
         true,
         false,
         -25,
         false,
         {},
         true,
         "Balance $25.00 Dr",
         "Balance — This vendor owes you a credit",
         green},
        {"2", true, true, 1234.5, false, QStringLiteral("USD 900.00"), true,
         "$1,234.50 Cr (USD 900.00)", "Balance — You owe this vendor", red},
    };
    for (const Case& c : cases) {
        const PartyBalanceChip::Look look = PartyBalanceChip::lookFor(
            QString::fromUtf8(c.id), c.supplier, c.compact, c.balance, c.loading, c.foreign);
        const QString what =
            QStringLiteral("%1 %2 %3").arg(c.id).arg(c.balance.value_or(-1)).arg(c.compact);
        EXPECT_EQ(look.visible, c.visible) << what.toStdString();
        EXPECT_EQ(look.text, QString::fromUtf8(c.text)) << what.toStdString();
        EXPECT_EQ(look.tooltip, QString::fromUtf8(c.tooltip)) << what.toStdString();
        // A hidden chip's colour is never seen, so those rows leave it unset and it is not
        // compared.
        if (c.visible) {
            EXPECT_EQ(look.textColour, c.colour) << what.toStdString();
        }
    }
}

TEST(ContactLines, AddressPhoneAndSearchFields)
{
    const QJsonObject full{{"name", "Avery Chen"},
                           {"address_line_1", " 12 Pier Rd "},
                           {"address_line_2", "Unit 4"},
                           {"city", "Vancouver"},
                           {"state", "BC"},
                           {"zip_code", "V5K 0A1"},
                           {"mobile", "604-555-1001"},
                           {"email", "avery@example.test"}};
    // The parts are trimmed and joined by commas, except that the postal code follows the state
    // after a space.
    EXPECT_EQ(contactAddressLine(full),
              QStringLiteral("12 Pier Rd, Unit 4, Vancouver, BC V5K 0A1"));
    EXPECT_EQ(contactPhoneEmail(full), QStringLiteral("604-555-1001  ·  avery@example.test"));
    // The text "null" counts as missing, so the city leaves neither a word nor a stray comma in
    // the line.
    const QJsonObject sparse{
        {"name", "Jo"}, {"city", "null"}, {"state", "BC"}, {"email", "jo@x.test"}};
    EXPECT_EQ(contactAddressLine(sparse), QStringLiteral("BC"));
    EXPECT_EQ(contactPhoneEmail(sparse), QStringLiteral("jo@x.test"));
    const QVariantList fields = contactSearchFields(full);
    ASSERT_EQ(fields.size(), 6);
    EXPECT_EQ(fields.at(0).toString(), QStringLiteral("Avery Chen"));
    // A missing field keeps its place as an invalid variant, so the position of the other fields
    // does not shift.
    EXPECT_FALSE(fields.at(1).isValid());
    EXPECT_EQ(fields.at(5).toString(), QStringLiteral("Vancouver"));

    // A tile without address, phone and e-mail has only its title line.
    ContactOptionTile bare(
        {std::nullopt, QStringLiteral("Jo"), QString(), QJsonObject{{"name", "Jo"}}, false, [] {}});
    // Finding the title first proves the lookup by object name works, which gives the missing
    // labels below their meaning.
    EXPECT_NE(bare.findChild<QLabel*>(QStringLiteral("title")), nullptr);
    EXPECT_EQ(bare.findChild<QLabel*>(QStringLiteral("address")), nullptr);
    EXPECT_EQ(bare.findChild<QLabel*>(QStringLiteral("phoneEmail")), nullptr);
    EXPECT_EQ(bare.findChild<PartyBalanceChip*>(), nullptr);
}

} // namespace
