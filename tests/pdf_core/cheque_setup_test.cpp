// The cheque printer's setup and stock as stored per machine: lenient reading, the stored form,
// and the boxes of a single cheque.
#include "harness.h"
#include "platform/preference_store.h"
#include "retail/print/cheque_setup.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Writes the raw text past ChequeSetup::save(), so a test can store forms that a save would never
// produce, broken JSON included.
ChequeSetup loadStored(const QString& text)
{
    EXPECT_TRUE(kbtest::wait(kbtest::prefs().setString(ChequeSetup::kKey, text)));
    return kbtest::wait(ChequeSetup::load());
}

TEST(ChequeSetup, NothingStoredGivesTheDefaults)
{
    const ChequeSetup s = kbtest::wait(ChequeSetup::load());
    EXPECT_FALSE(s.preprinted);
    EXPECT_TRUE(s.companyName);
    EXPECT_EQ(s.nudgeX, 0);
    EXPECT_EQ(s.nudgeY, 0);
    EXPECT_EQ(s.width, 152);
    EXPECT_EQ(s.height, 70);
    EXPECT_EQ(s.fontSize, 10);
    // keys() is compared as a list, so the order of the fields is part of what is checked.
    EXPECT_EQ(s.fields.keys(),
              QStringList({"date", "payee", "amount", "words", "memo", "address"}));
    EXPECT_EQ(s.fields.value("payee")->x, 22);
    EXPECT_EQ(s.fields.value("payee")->y, 24);
    // An absent voucher means the built-in layout, which is kept apart from a stored layout that
    // happens to equal it.
    EXPECT_FALSE(s.voucher.has_value());
    EXPECT_EQ(kbtest::wait(loadChequeStock()), ChequeStock::top);
}

TEST(ChequeSetup, ReadsLeniently)
{
    struct Case {
        const char* stored;
        // Each stored text brings its own checks, since the cases look at different parts of the
        // setup.
        std::function<void(const ChequeSetup&)> check;
    };
    const QList<Case> cases{
        {R"({"nudge_x":"2.5","nudge_y":-1,"width":"abc"})",
         [](const ChequeSetup& s) {
             // A number stored as text is accepted.
             EXPECT_EQ(s.nudgeX, 2.5);
             EXPECT_EQ(s.nudgeY, -1);
             EXPECT_EQ(s.width, 152) << "unreadable text falls back";
         }},
        {R"({"preprinted":"true","company_name":null})",
         [](const ChequeSetup& s) {
             EXPECT_FALSE(s.preprinted) << "only the JSON true counts";
             // A null counts as not stored, so the default, true, stays.
             EXPECT_TRUE(s.companyName);
         }},
        {R"({"preprinted":true,"company_name":false})",
         [](const ChequeSetup& s) {
             EXPECT_TRUE(s.preprinted);
             EXPECT_FALSE(s.companyName);
         }},
        {R"({"fields":{"payee":{"x":30},"signature":{"x":1,"y":1},"memo":"x","words":{"x":5,"y":6,"w":"90","h":null}}})",
         [](const ChequeSetup& s) {
             // The unknown key "signature" is dropped, and the order is that of the defaults, not
             // that of the stored text.
             EXPECT_EQ(s.fields.keys(),
                       QStringList({"date", "payee", "amount", "words", "memo", "address"}));
             const ChequeFieldPos payee = *s.fields.value("payee");
             // Only x was stored: y falls back to 24, and the two sizes stay unset instead of
             // being given a number.
             EXPECT_EQ(payee, (ChequeFieldPos{30, 24, std::nullopt, std::nullopt}));
             EXPECT_EQ(*s.fields.value("words"), (ChequeFieldPos{5, 6, 90.0, std::nullopt}));
             // A value that is not an object leaves the whole field at its default.
             EXPECT_EQ(*s.fields.value("memo"), *ChequeSetup::defaultFields().value("memo"));
         }},
        {R"({"voucher":{"date":{"x":150}}})",
         [](const ChequeSetup& s) {
             // Stops this check before the optional is dereferenced below.
             ASSERT_TRUE(s.voucher);
             EXPECT_EQ(s.voucher->keys(), QStringList({"date", "payee", "amount", "words", "memo",
                                                       "address", "signature"}));
             // The one stored coordinate replaces its default, and the other three numbers are
             // filled in from the default box.
             EXPECT_EQ(*s.voucher->value("date"), (ChequeBox{150, 21, 40, 6}));
         }},
        {R"({"voucher":{"words":{"x":1,"y":2,"w":3,"h":4},"logo":{},"amount":7,"payee":{"y":"9"}}})",
         [](const ChequeSetup& s) {
             ASSERT_TRUE(s.voucher);
             // "logo" is dropped as unknown. "amount" holds no object, so it does not count as
             // stored and takes its place among the filled-in defaults.
             EXPECT_EQ(s.voucher->keys(), QStringList({"words", "payee", "date", "amount", "memo",
                                                       "address", "signature"}))
                 << "stored boxes first, in stored order";
             EXPECT_EQ(*s.voucher->value("payee"), (ChequeBox{36, 9, 110, 6}));
             EXPECT_EQ(*s.voucher->value("amount"), *ChequeSetup::defaultVoucher().value("amount"));
         }},
        {R"({"voucher":{}})",
         [](const ChequeSetup& s) {
             // An empty object still counts as a custom layout, made up entirely of defaults,
             // whereas the array in the next case gives none.
             ASSERT_TRUE(s.voucher);
             EXPECT_EQ(*s.voucher, ChequeSetup::defaultVoucher());
         }},
        {R"({"voucher":[]})", [](const ChequeSetup& s) { EXPECT_FALSE(s.voucher); }},
        {R"([1,2])", [](const ChequeSetup& s) { EXPECT_EQ(s, ChequeSetup()); }},
        {R"(not json)", [](const ChequeSetup& s) { EXPECT_EQ(s, ChequeSetup()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        c.check(loadStored(QString::fromUtf8(c.stored)));
    }
}

TEST(ChequeSetup, SavesInItsStoredFormAndReadsItBack)
{
    ChequeSetup s;
    s.nudgeX = 2.5;
    s.fields.find("date")->w = 30;
    kbtest::wait(s.save());
    // Looks at the raw text, since the order of the keys and the omission of unset values would
    // not show in a setup that has been read back.
    const QString text = kbtest::prefs().getString(ChequeSetup::kKey).value_or(QString());
    EXPECT_FALSE(text.contains("voucher")) << text.toStdString();
    EXPECT_TRUE(text.startsWith(R"({"preprinted":false,"company_name":true,"nudge_x":2.5,)"))
        << text.toStdString();
    // Unset sizes are left out of the text, while the date, whose width was set above, carries its
    // "w".
    EXPECT_TRUE(text.contains(R"("payee":{"x":22,"y":24})")) << text.toStdString();
    EXPECT_TRUE(text.contains(R"("date":{"x":112,"y":10,"w":30})")) << text.toStdString();
    EXPECT_EQ(kbtest::wait(ChequeSetup::load()), s);

    // A custom layout keeps its order through a save.
    ChequeBoxes boxes;
    // Goes in ahead of the others. The default layout has a signature too, so the loop below
    // inserts that key a second time, and it must keep its first place for the final check to
    // hold.
    boxes.insert("signature", {100, 60, 80, 6});
    for (const auto& [key, box] : ChequeSetup::defaultVoucher()) {
        boxes.insert(key, box);
    }
    s.voucher = boxes;
    kbtest::wait(s.save());
    const ChequeSetup back = kbtest::wait(ChequeSetup::load());
    EXPECT_EQ(back, s);
    EXPECT_EQ(back.voucher->keys().first(), "signature");
}

TEST(ChequeSetup, StockIsRememberedByItsExactName)
{
    // Names are matched with their case: "Middle" is not recognised and gives the default, top.
    for (const auto& [stored, want] :
         QList<std::pair<QString, ChequeStock>>{{"Middle", ChequeStock::top},
                                                {"bottom", ChequeStock::bottom},
                                                {"single", ChequeStock::single},
                                                {"", ChequeStock::top}}) {
        ASSERT_TRUE(kbtest::wait(kbtest::prefs().setString(kChequeStockKey, stored)));
        EXPECT_EQ(kbtest::wait(loadChequeStock()), want) << stored.toStdString();
    }
    kbtest::wait(saveChequeStock(ChequeStock::middle));
    EXPECT_EQ(kbtest::prefs().getString(kChequeStockKey), QString("middle"));
}

TEST(ChequeSetup, SingleBoxesFillTheDefaultSizes)
{
    ChequeSetup s;
    ChequeBoxes b = s.singleBoxes();
    EXPECT_EQ(b.keys(), s.fields.keys());
    // Positions come from the fields, and sizes that are not set are filled in. The payee's width
    // reaches towards the amount field, which is why moving the amount further down changes it.
    EXPECT_EQ(*b.value("payee"), (ChequeBox{22, 24, 94, 6}));
    EXPECT_EQ(*b.value("words"), (ChequeBox{8, 33, 138, 9}));
    EXPECT_EQ(*b.value("date"), (ChequeBox{112, 10, 36, 5}));
    // Leaves 8 mm between the payee at 22 and the amount at 30, less than the smallest width of 20
    // mm.
    s.fields.find("amount")->x = 30;
    s.fields.find("memo")->w = 12;
    b = s.singleBoxes();
    EXPECT_EQ(b.value("payee")->w, 20) << "the lower bound";
    // A size that was set is used as it is: the 12 mm are not raised to the 20 mm that bound the
    // payee's computed width.
    EXPECT_EQ(*b.value("memo"), (ChequeBox{14, 56, 12, 5}));
    // Fresh maps on every call.
    ChequeSetup::defaultFields().find("date")->x = 1;
    EXPECT_EQ(ChequeSetup::defaultFields().value("date")->x, 112);
}

} // namespace
