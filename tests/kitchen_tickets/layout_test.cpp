// The kitchen ticket's layout: the ESC/POS ticket at each paper width, the running order, the
// modifier and variation rows, and the character-mode calls of the Bluetooth layouts.

#include "functions/printing/kot_ticket.h"
#include "kitchen_support.h"

#include <QRegularExpression>

using namespace kitchentest;

namespace {

// The common starting point: a ticket for one station with nothing sent before. Tests change
// single fields afterwards, so a difference in the output comes from the field they touched.
KotFacts facts(const QString& width, OrderedJson products)
{
    KotFacts f;
    f.paperWidth = width;
    f.invoiceNo = QStringLiteral("INV-7");
    f.ticket = OrderedJson::object();
    f.ticket.insert(QStringLiteral("heading"), QStringLiteral("Kitchen"));
    f.ticket.insert(QStringLiteral("products"), std::move(products));
    f.waiterName = QStringLiteral("Ana");
    f.alreadySent = OrderedJson::array();
    f.table = QStringLiteral("T4");
    return f;
}

// Three lines sent for the first time: one with a variation, two modifiers and a note.
OrderedJson firstOrder()
{
    // The modifier lists are matched by position: "a,b" with "1,2" means a once and b twice.
    OrderedJson pizza = line(16, QStringLiteral("Pizza"), 2);
    pizza.insert(QStringLiteral("variation_name"), QStringLiteral("Large"));
    pizza.insert(QStringLiteral("modifier_name"), QStringLiteral("a,b"));
    pizza.insert(QStringLiteral("modifier_quantity"), QStringLiteral("1,2"));
    pizza.insert(QStringLiteral("note"), QStringLiteral("no onions"));
    OrderedJson burger = line(10, QStringLiteral("Burger"), 1);
    // line() fills in "DUMMY" as the variation; emptying it here gives the order one named
    // variation and two empty ones.
    burger.insert(QStringLiteral("variation_name"), QString());
    OrderedJson juice = line(11, QStringLiteral("Juice"), 2.5);
    juice.insert(QStringLiteral("variation_name"), QString());
    OrderedJson all = OrderedJson::array({pizza, burger, juice});
    // Walks by reference so that the marks land in the array itself. False means that the line is
    // not on the already-sent list and prints in full.
    for (OrderedJson& l : all.items()) {
        l.insert(QStringLiteral("is_match"), false);
    }
    return all;
}

// For tickets that should build: an error is recorded as a failure but the text is still returned,
// so the caller's checks run on whatever there is.
QString printedBy(const KotFacts& f)
{
    const KotBuild b = OfflineKotTicket::testTicket(f);
    EXPECT_TRUE(b.error.isEmpty()) << b.error.toStdString();
    return plainText(b.bytes);
}

} // namespace

TEST(KotLayout, FirstTicketGoldensAtEachWidth)
{
    for (const QString& width : {QStringLiteral("58mm"), QStringLiteral("72mm"), QStringLiteral("80mm")}) {
        KotFacts f = facts(width, firstOrder());
        f.orderNote = QStringLiteral("rush");
        const KotBuild b = OfflineKotTicket::testTicket(f);
        ASSERT_TRUE(b.error.isEmpty()) << b.error.toStdString();
        // The golden holds every byte, style commands included, so a change of font or alignment
        // shows up as well as a change of text.
        expectGolden(QStringLiteral("kot_first_%1.txt").arg(width), readable(b.bytes));
        // These checks do not depend on the golden, so they still hold the wording in place while
        // KB_UPDATE_GOLDENS rewrites the files.
        const QString text = plainText(b.bytes);
        EXPECT_FALSE(text.contains(QStringLiteral("** Running Order **")));
        EXPECT_TRUE(text.contains(QStringLiteral("  **  Note: no onions  **")));
        EXPECT_TRUE(text.contains(QStringLiteral("  **  rush  **")));
    }
}

TEST(KotLayout, SeventyTwoMillimetreRulesAndColumns)
{
    const QString text = printedBy(facts(QStringLiteral("72mm"), firstOrder()));
    const QString rule42(42, QLatin1Char('-'));
    // The line breaks on both sides pin a rule of exactly 42 dashes; the next check rules out a
    // longer one elsewhere on the ticket.
    EXPECT_TRUE(text.contains(QLatin1Char('\n') + rule42 + QLatin1Char('\n')));
    EXPECT_FALSE(text.contains(QString(43, QLatin1Char('-'))));
    // The variation and modifier rows on 2, 7 and 3 units: their second column starts further
    // right than the item row's (1, 8, 3); on exactly "80mm" both start alike.
    const auto secondColumn = [](const QString& width, const QString& first) {
        const KotBuild b = OfflineKotTicket::testTicket(facts(width, firstOrder()));
        // In the readable dump, ESC $ appears as <1B>$ followed by the position bytes. The lazy
        // group takes those up to the next <1C>, that is, where the column after the given row
        // start begins.
        const QRegularExpression re(QRegularExpression::escape(first) +
                                    QStringLiteral("<1B>\\$(.+?)<1C>"));
        // The position stays as dump text and is not decoded; equal bytes give equal text, which
        // is enough for comparing two rows.
        return re.match(readable(b.bytes)).captured(1);
    };
    EXPECT_NE(secondColumn(QStringLiteral("72mm"), QStringLiteral("<1C>. ->")),
              secondColumn(QStringLiteral("72mm"), QStringLiteral("<1C>.1.")));
    EXPECT_EQ(secondColumn(QStringLiteral("80mm"), QStringLiteral("<1C>. ->")),
              secondColumn(QStringLiteral("80mm"), QStringLiteral("<1C>.1.")));
    // Any other width is laid out at 80 mm but keeps the 2/7/3 rows.
    EXPECT_NE(secondColumn(QStringLiteral("76mm"), QStringLiteral("<1C>. ->")),
              secondColumn(QStringLiteral("76mm"), QStringLiteral("<1C>.1.")));
    // 48 dashes is the rule of the 80 mm layout, against 42 at 72 mm, which shows which layout an
    // unlisted width falls back to.
    EXPECT_TRUE(printedBy(facts(QStringLiteral("76mm"), firstOrder())).contains(QString(48, QLatin1Char('-'))));
}

TEST(KotLayout, RunningOrderPrintsOnlyWhatWasAdded)
{
    struct Case {
        double sent;
        QString expected; // the quantity printed, empty when the line does not print
    };
    // Three burgers are ordered. With 1 sent, 3 - 1 = 2 are printed; with 3 sent nothing is left;
    // with 5 sent the difference is -2, and a negative rest prints no line either.
    const QList<Case> cases = {{1, QStringLiteral("2")}, {3, QString()}, {5, QString()}};
    for (const Case& c : cases) {
        OrderedJson lines = OrderedJson::array({line(10, QStringLiteral("Burger"), 3)});
        // The routing marks a line whose product is on the already-sent list.
        lines.items()[0].insert(QStringLiteral("is_match"), true);
        KotFacts f = facts(QStringLiteral("80mm"), lines);
        f.alreadySent = json(QStringLiteral(R"([{"prod_id":10,"updated_qty":%1}])").arg(c.sent));
        const QString text = printedBy(f);
        // Expected in all three cases: the ticket and its headings are built even when its one
        // line drops out, unlike a ticket that has no products to begin with.
        EXPECT_TRUE(text.contains(QStringLiteral("** Running Order **\nKitchen\n"))) << c.sent;
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(text.contains(QStringLiteral("Burger"))) << c.sent;
        } else {
            EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("1\\.\\tBurger\\t2\\n"))))
                << text.toStdString();
        }
    }
}

// Numbers follow a line's place in the order, not the count of printed lines. Burger and Juice
// have 1 - 1 = 0 left and vanish, while Pizza prints 3 - 1 = 2 and is still "3.".
TEST(KotLayout, LineNumbersKeepTheirPlacesWhenOnlyTheThirdChanged)
{
    OrderedJson lines = OrderedJson::array({line(10, QStringLiteral("Burger"), 1),
                                            line(11, QStringLiteral("Juice"), 1),
                                            line(16, QStringLiteral("Pizza"), 3)});
    KotFacts f = facts(QStringLiteral("80mm"), lines);
    // Juice has its sent quantity as a string and the others as numbers; both forms must be
    // subtracted alike, or "2." would appear.
    f.alreadySent = json(QStringLiteral(R"([{"prod_id":10,"updated_qty":1},)"
                                        R"({"prod_id":11,"updated_qty":"1"},)"
                                        R"({"prod_id":16,"updated_qty":1}])"));
    // The marks go on the ticket's own products, because facts() took the lines by value.
    for (OrderedJson& l : f.ticket.find(u"products")->items()) {
        l.insert(QStringLiteral("is_match"), true);
    }
    const QString text = printedBy(f);
    EXPECT_FALSE(text.contains(QStringLiteral("1.")));
    EXPECT_FALSE(text.contains(QStringLiteral("2.")));
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("3\\.\\tPizza\\t2\\n"))))
        << text.toStdString();
}

TEST(KotLayout, HoldPrintPrintsEveryLineOnceInFull)
{
    OrderedJson lines = OrderedJson::array({line(10, QStringLiteral("Burger"), 1),
                                            line(11, QStringLiteral("Juice"), 2)});
    KotFacts f = facts(QStringLiteral("80mm"), lines);
    // These lines carry no is_match mark and nothing is listed as sent, so the mode must work
    // without the routing's marks. Counting the names catches a line printed twice, which
    // contains() would miss.
    f.printMode = QStringLiteral("holdPrint");
    const QString text = printedBy(f);
    EXPECT_EQ(text.count(QStringLiteral("Burger")), 1);
    EXPECT_EQ(text.count(QStringLiteral("Juice")), 1);
}

TEST(KotLayout, ALongNameWrapsWithinItsColumnAndModifiersPrintWhole)
{
    OrderedJson l = line(10, QStringLiteral("Double Cheese XL"), 1); // 16 characters
    l.insert(QStringLiteral("is_match"), false);
    l.insert(QStringLiteral("modifier_name"), QStringLiteral("a,b"));
    // The second modifier's 1.5 comes out as 2 in the check below, so a fraction is not printed as
    // it stands.
    l.insert(QStringLiteral("modifier_quantity"), QStringLiteral("1,1.5"));
    const QString text = printedBy(facts(QStringLiteral("58mm"), OrderedJson::array({l})));
    // 8 of 12 units on 32 characters hold 21: the name fits whole on 58 mm here, so check 80 mm
    // against a longer name too.
    EXPECT_TRUE(text.contains(QStringLiteral("Double Cheese XL")));
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral(" ->\\tb\\t2\\n"))));
    // This name has 32 characters and the column holds 21. "Extraordinarily Long" with its space
    // fills the first row exactly, which leaves "Burger Name" for the second.
    OrderedJson longer = line(10, QStringLiteral("Extraordinarily Long Burger Name"), 1);
    longer.insert(QStringLiteral("is_match"), false);
    const QString narrow = printedBy(facts(QStringLiteral("58mm"), OrderedJson::array({longer})));
    EXPECT_TRUE(narrow.contains(QStringLiteral("Extraordinarily Long")));
    // The continuation row starts at the name column with no line number before it and no quantity
    // after it. The optional space allows for a break in front of the blank.
    EXPECT_TRUE(narrow.contains(QRegularExpression(QStringLiteral("\\n\\t ?Burger Name\\n"))))
        << readable(OfflineKotTicket::testTicket(facts(QStringLiteral("58mm"), OrderedJson::array({longer}))).bytes).toStdString();
}

TEST(KotLayout, NothingToPrintAndTicketsThatCannotBeBuilt)
{
    // An order note alone does not make a ticket. Both bytes and error stay empty, so callers can
    // tell "nothing to print" from a failure.
    KotFacts none = facts(QStringLiteral("80mm"), OrderedJson::array());
    none.orderNote = QStringLiteral("rush");
    EXPECT_TRUE(OfflineKotTicket::testTicket(none).bytes.isEmpty());
    EXPECT_TRUE(OfflineKotTicket::testTicket(none).error.isEmpty());

    OrderedJson bad = line(10, QStringLiteral("Burger"), 1);
    bad.insert(QStringLiteral("is_match"), false);
    bad.insert(QStringLiteral("modifier_name"), QStringLiteral("a,b"));
    // Two modifier names but one quantity: the lists cannot be paired, so the build gives an error
    // and no bytes at all rather than a ticket with part of the order.
    bad.insert(QStringLiteral("modifier_quantity"), QStringLiteral("1"));
    const KotBuild b = OfflineKotTicket::testTicket(facts(QStringLiteral("80mm"), OrderedJson::array({bad})));
    EXPECT_TRUE(b.bytes.isEmpty());
    EXPECT_FALSE(b.error.isEmpty());
}

TEST(KotLayout, CharacterModeCallsAtEightyAndFiftyEight)
{
    MemoryBluetoothPrinter& channel = kbtest::bluetoothPrinter();
    channel.connected = QStringLiteral("AA:BB");
    OrderedJson pizza = line(16, QStringLiteral("Pizza Margherita Grande"), 2);
    pizza.insert(QStringLiteral("is_match"), false);
    pizza.insert(QStringLiteral("modifier_name"), QStringLiteral("Olives,Basil"));
    pizza.insert(QStringLiteral("modifier_quantity"), QStringLiteral("1,2"));
    // The text "null" counts as no note; the check after the first golden makes sure that no note
    // row is printed for it.
    pizza.insert(QStringLiteral("note"), QStringLiteral("null"));
    KotFacts f = facts(QStringLiteral("80mm"), OrderedJson::array({pizza}));
    // With the ticket's own waiter empty, the "Maria" in the output can come just from the second
    // argument.
    f.waiterName.clear();
    f.orderNote = QStringLiteral("rush");
    KotTest printer(channel);
    EXPECT_TRUE(kbtest::wait(printer.sample(f, QStringLiteral("Maria"))).isEmpty());
    kbtest::processEvents();
    expectGolden(QStringLiteral("kot_character_80mm.txt"), channel.calls.join(QLatin1Char('\n')));
    EXPECT_TRUE(channel.calls.contains(QStringLiteral("leftright Waiter|Maria 0 windows-1251")));
    EXPECT_FALSE(channel.calls.join(QLatin1Char('\n')).contains(QStringLiteral(" **  Note:")));

    // Cleared so that the 58 mm golden holds its own calls alone. The facts still say "80mm": here
    // the method called picks the layout, not the width field.
    channel.calls.clear();
    EXPECT_TRUE(kbtest::wait(printer.kot58Print(f, QStringLiteral("Maria"))).isEmpty());
    kbtest::processEvents();
    expectGolden(QStringLiteral("kot_character_58mm.txt"), channel.calls.join(QLatin1Char('\n')));
    // At this width the row takes the first 8 characters of the name, "Pizza Ma", after the "1. "
    // so that the quantity stays on the same row.
    EXPECT_TRUE(channel.calls.contains(QStringLiteral("leftright 1. Pizza Ma|2 0 windows-1251")));

    // Not connected: no call at all.
    channel.connected.clear();
    // Emptied after the address is dropped, so the check below sees just what this last call does.
    channel.calls.clear();
    kbtest::wait(printer.sample(f, QString()));
    EXPECT_TRUE(channel.calls.isEmpty());
}
