/*
 * Pins down how JSON values become column values, first through the conversion functions alone and
 * then through whole downloads. The plain tests feed single values to the converters and need no
 * server. The Download tests set answers for several paths, run the full sync and check the stored
 * rows, including which failures let the download go on and which end it.
 */
#include "functions/common_functions.h"
#include "functions/sync_values.h"
#include "sync_fixture.h"

#include <cstdlib>
#include <ctime>

using synctest::Download;
using synctest::ZoneScope;

namespace {

// A JSON document has to be an array or an object at the top, so the single value is wrapped in an
// array and taken out again.
QJsonValue json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().first();
}


} // namespace

TEST(SyncValues, ColumnKinds)
{
    // One value, four readings. The text "12" stays text for asText and asIs but becomes the
    // integer 12 for asNumber, while null is the word null, an empty text or a real NULL depending
    // on the function.
    struct Case {
        const char* value;
        QVariant text, textOrEmpty, number, asIs;
    };
    const QVariant null;
    const QList<Case> cases{
        {"null", "null", "", null, null},
        {"\"12\"", "12", "12", qint64(12), "12"},
        {"\"12.5\"", "12.5", "12.5", 12.5, "12.5"},
        {"\"Joe's \\\"Best\\\"\"", "Joe's \"Best\"", "Joe's \"Best\"", "Joe's \"Best\"",
         "Joe's \"Best\""},
        {"7", "7", "7", qint64(7), qint64(7)},
        {"0.1", "0.1", "0.1", 0.1, 0.1},
        {"true", "true", "true", qint64(1), qint64(1)},
    };
    for (const Case& c : cases) {
        const QJsonValue v = json(c.value);
        EXPECT_EQ(syncvalues::asText(v), c.text)
            << c.value << " gave " << syncvalues::asText(v).toString().toStdString();
        EXPECT_EQ(syncvalues::asTextOrEmpty(v), c.textOrEmpty) << c.value;
        // Text that is no number passes through asNumber unchanged and is not turned into 0 or
        // NULL; true becomes 1.
        EXPECT_EQ(syncvalues::asNumber(v), c.number) << c.value;
        EXPECT_EQ(syncvalues::asIs(v), c.asIs) << c.value;
    }
    EXPECT_TRUE(syncvalues::asNumber(QJsonValue()).isNull()); // a missing key
    // Despite its name, _esc leaves the apostrophe single; what it changes here is null, which
    // becomes empty text.
    EXPECT_EQ(_esc(json("null")), "");
    EXPECT_EQ(_esc(json("\"it's\"")), "it's");
}

TEST(SyncValues, WholeNumbers)
{
    // Numbers lose their fraction, 3.9 giving 3, but text has to be a whole number: "3.5" gives no
    // value at all.
    EXPECT_EQ(DataLastSynced::_asInt(json("3")), 3);
    EXPECT_EQ(DataLastSynced::_asInt(json("3.9")), 3);
    EXPECT_EQ(DataLastSynced::_asInt(json("\"3\"")), 3);
    EXPECT_EQ(DataLastSynced::_asInt(json("\"3.5\"")), std::nullopt);
    EXPECT_EQ(DataLastSynced::_asInt(json("null")), std::nullopt);
}

TEST(SyncValues, TimesBecomeLocalTimeTexts)
{
    ZoneScope zone("UTC-1"); // POSIX: one hour east of UTC
    EXPECT_EQ(syncvalues::localStamp(json("\"2024-03-01T18:05:09.000000Z\"")),
              "2024-03-01 19:05:09.000");
    // Fractions that are zero are written as .000; others keep six digits.
    EXPECT_EQ(syncvalues::localStamp(json("\"2024-03-01T18:05:09.123456Z\"")),
              "2024-03-01 19:05:09.123456");
    // A time without a zone is taken as local already and is not shifted.
    EXPECT_EQ(syncvalues::localStamp(json("\"2024-03-01 18:05:09\"")), "2024-03-01 18:05:09.000");
    // The offset is applied first: 18:05:09+02:00 is 16:05:09 UTC, which is 17:05:09 in the test's
    // zone.
    EXPECT_EQ(syncvalues::localStamp(json("\"2024-03-01T18:05:09+02:00\"")),
              "2024-03-01 17:05:09.000");
    // Text that is no time and null both give an empty text.
    EXPECT_EQ(syncvalues::localStamp(json("\"yesterday\"")), "");
    EXPECT_EQ(syncvalues::localStamp(json("null")), "");
}

TEST(SyncValues, SyncFlag)
{
    // Only false and zero turn the flag off, also as text and regardless of case or surrounding
    // spaces. Everything else tried here is on, including null, the empty text and "no".
    const QList<std::pair<const char*, int>> cases{{"null", 1},        {"true", 1},   {"false", 0},
                                                   {"0", 0},           {"0.0", 0},    {"2", 1},
                                                   {"\" FALSE \"", 0}, {"\"no\"", 1}, {"\"\"", 1},
                                                   {"\"null\"", 1},    {"\"0\"", 0},  {"\"1\"", 1}};
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(syncFlag(json(value)), expected) << value;
    }
}

TEST_F(Download, TableWritesBindEachColumnByItsKind)
{
    const auto answer = [this](const char* path, const char* body) {
        backend.setAnswer(QString::fromUtf8(path),
                          books::Answer::text(200, QByteArray(body), "application/json"));
    };
    // The nulls of the first record go to columns of different kinds. The second record has a
    // number for updated_at, which stops the table there, so the third is not reached although it
    // is well formed.
    answer("taxonomy", R"({"data":[
        {"id":"12","business_id":1,"name":"Joe's \"Best\"","color":null,"deleted_at":null,
         "hide_in_pos":null,"btn_font_size":null,"updated_at":"2024-03-01T18:05:09.000000Z"},
        {"id":13,"name":"after it","updated_at":5},
        {"id":14,"name":"never written"}]})");
    answer("unit", R"({"data":[{"id":1,"short_name":null,"actual_name":null}]})");
    answer("global-payment",
           R"({"data":{"ip_address":null,"port":9110,"ecr_id":"1","user_id":1}})");
    answer("business-details", R"({"data":{"id":1,"name":null,"custom_labels":{"a":1},
        "pos_settings":{"x":true},"currency":{"id":2,"code":"CAD"}}})");
    // The entry is marked as an error, so its result is ignored even though it holds a record.
    answer("invoice-layouts-all", R"([{"error":true,"result":[{"id":1}]}])");
    answer("gravity", R"({"data":{}})");
    download();

    const DbRows categories = rows("SELECT * FROM categories ORDER BY id");
    ASSERT_EQ(categories.size(), 1); // the bad time of the second record ends the table
    const DbRow& c = categories.first();
    EXPECT_EQ(c.value("id").toLongLong(), 12);
    EXPECT_EQ(c.value("name"), "Joe's \"Best\"");
    // Four nulls from one record end in four ways: empty text, the word null, a real NULL and 0.
    // The column decides, not the value.
    EXPECT_EQ(c.value("color"), "");
    EXPECT_EQ(c.value("deleted_at"), "null");
    EXPECT_TRUE(c.value("hide_in_pos").isNull());
    EXPECT_EQ(c.value("btn_font_size").toLongLong(), 0);
    const DbRow unit = rows("SELECT short_name, actual_name FROM units").first();
    EXPECT_EQ(unit.value("short_name"), "null");
    EXPECT_EQ(unit.value("actual_name"), "");
    const DbRow global =
        rows("SELECT ipAddress, port, location_id FROM global_payment_setting").first();
    EXPECT_EQ(global.value("ipAddress"), "null");
    // The answer has no location_id; the column is filled with 1 all the same.
    EXPECT_EQ(global.value("location_id").toLongLong(), 1);
    const DbRow business = rows("SELECT * FROM business").first();
    EXPECT_TRUE(business.value("name").isNull());
    // tax_mode and enable_brand are absent from the answer, so these are defaults.
    EXPECT_EQ(business.value("tax_mode"), "local");
    EXPECT_EQ(business.value("enable_brand").toLongLong(), 1);
    EXPECT_EQ(business.value("custom_labels"), "{\"a\":1}");
    EXPECT_EQ(business.value("pos_settings"), "{\"x\":true}");
    // The labels object is stored as compact JSON text in the business row and again under its
    // preference key.
    EXPECT_EQ(kbtest::prefs().getString(DataLastSynced::kCustomLabelsKey), "{\"a\":1}");
    // The currency has no request of its own in this test: it comes nested in the business details
    // and is stored in its own table.
    EXPECT_EQ(rows("SELECT code FROM currencies").first().value("code"), "CAD");
    EXPECT_EQ(count("invoice_layouts"), 0);
    EXPECT_EQ(count("gravity_payment_setting"), 0);
    // Quiet table failures do not block the stamp.
    EXPECT_TRUE(failures().isEmpty()) << failures().join(" | ").toStdString();
    EXPECT_EQ(count("tabel_last_sync"), 1);
}

TEST_F(Download, AFailedRoleRelinkEndsTheDownloadAndKeepsTheLinks)
{
    LocalDB db;
    ASSERT_TRUE(
        kbtest::wait(db.insertToDB("INSERT INTO model_has_roles (model_id, role_id) VALUES (1, 1)"))
            .ok());
    // The second user's link has no role id: the NOT NULL column refuses it, and with it the list.
    backend.setAnswer("user-with-roles", books::Answer::text(200, R"({"data":[
        {"id":1,"role":"Admin#1","roles":[{"pivot":{"model_id":1,"role_id":1}}]},
        {"id":2,"role":"Cashier#1","roles":[{"pivot":{"model_id":2}}]}]})",
                                                             "application/json"));
    download();
    ASSERT_EQ(failures().size(), 1);
    // The message starts with the table's name and ends with a cause that is not pinned down here.
    EXPECT_TRUE(failures().first().startsWith("model_has_roles could not be replaced: "));
    // The first user's link was acceptable, but the list is replaced as a whole or not at all, so
    // the row inserted above is what remains.
    EXPECT_EQ(count("model_has_roles"), 1);
    EXPECT_EQ(count("users"), 0);
    // Unlike the quiet table failures in the test before, this one stops the download: no users
    // are stored and no sync time is recorded.
    EXPECT_EQ(count("tabel_last_sync"), 0);
}
