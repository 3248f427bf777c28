/*
 * Runs single steps of the download against chosen server answers and checks what ends up in the
 * tables and preferences. A test sets the raw body for a path, calls the step directly on a
 * DataLastSynced with the fixture's token, then reads the local database, the preferences or the
 * beep service. Tables and preferences carry over between calls within a test, and several tests
 * depend on that to tell a first run from a later one.
 */
#include "services/beep_service.h"
#include "sync_fixture.h"

#include <QUrlQuery>

using synctest::Download;

namespace {

// data is pasted in unparsed, so it has to be valid JSON by itself.
QByteArray envelope(const QByteArray& data)
{
    return "{\"success\":1,\"data\":" + data + "}";
}

} // namespace

class Settings : public Download {
protected:
    // The body is sent as raw text, so a test controls the exact JSON type of a value ("0" or 0)
    // and can also send something that is no JSON.
    void answer(const char* path, const QByteArray& body)
    {
        backend.setAnswer(QString::fromUtf8(path),
                          books::Answer::text(200, body, "application/json"));
    }

    // Must return void because ASSERT_TRUE returns from the function it stands in. A failed
    // assertion ends this helper, not the test that called it.
    void qsr(const QByteArray& data)
    {
        answer("qsr-settings", envelope(data));
        DataLastSynced sync;
        const auto r = kbtest::wait(sync._syncQsrSettings(synctest::kToken));
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
    }

    // The step's result is not looked at; callers judge by the table and the preferences.
    void surcharge(const QByteArray& data)
    {
        answer("card-surcharge", envelope(data));
        DataLastSynced sync;
        kbtest::wait(sync._syncSurchargeSettings(synctest::kToken));
    }
};

TEST_F(Settings, QuickServiceFieldsAreReadByTheirRule)
{
    // A missing or unreadable category_count gives 8. The switches differ: show_pay_button is on
    // when absent and accepts a JSON true, while show_search is off when absent and stays off for
    // true, turning on for "1".
    struct Case {
        const char* data;
        const char* preference;
        QVariant expected;
    };
    const QList<Case> cases{
        {"{}", "qsr_category_count", qint64(8)},
        {R"({"category_count":"8.0"})", "qsr_category_count", qint64(8)},
        {R"({"category_count":"eight"})", "qsr_category_count", qint64(8)},
        {R"({"category_count":6})", "qsr_category_count", qint64(6)},
        {"{}", "qsr_show_pay_button", true},
        {R"({"show_pay_button":"0"})", "qsr_show_pay_button", false},
        {R"({"show_pay_button":true})", "qsr_show_pay_button", true},
        {R"({"show_search":true})", "qsr_show_search", false},
        {R"({"show_search":"1"})", "qsr_show_search", true},
        {"{}", "qsr_show_search", false},
        {R"({"show_split_button":0})", "qsr_show_split", false},
    };
    // The cases share one till, so their order tells something: show_search is on after "1" and
    // off again after {}, which means an absent key writes its default and does not keep the last
    // value.
    for (const Case& c : cases) {
        qsr(c.data);
        // Asking for the optional first tells a preference that was never written from one stored
        // as false.
        const std::optional<PreferenceValue> v =
            kbtest::prefs().value(QString::fromUtf8(c.preference));
        ASSERT_TRUE(v.has_value()) << c.data;
        if (c.expected.typeId() == QMetaType::Bool) {
            EXPECT_EQ(kbtest::prefs().getBool(QString::fromUtf8(c.preference)), c.expected.toBool())
                << c.data;
        } else {
            EXPECT_EQ(kbtest::prefs().getInt(QString::fromUtf8(c.preference)),
                      c.expected.toLongLong())
                << c.data;
        }
    }
    // One row per business, updated in place.
    EXPECT_EQ(count("qsr_settings"), 1);
}

TEST_F(Settings, QuickServiceModeIsSeededOnlyWhereUnsetAndTheClickFollowsTheSetting)
{
    qsr(R"({"is_qsr_enabled":1,"beep_sound_enabled":0})");
    EXPECT_EQ(kbtest::prefs().getBool("isQsrMode"), true);
    EXPECT_FALSE(BeepService::instance().enabled());
    // Stands for a choice made on the till after the first download; the next answer still says 1
    // and must not undo it.
    kbtest::wait(kbtest::prefs().setBool("isQsrMode", false));
    qsr(R"({"is_qsr_enabled":1})");
    EXPECT_EQ(kbtest::prefs().getBool("isQsrMode"), false);
    // The second answer has no beep_sound_enabled, and the sound comes back on: absent means on,
    // and unlike the mode it is set by each answer.
    EXPECT_TRUE(BeepService::instance().enabled());
}

TEST_F(Settings, QuickServiceFailuresOfTheRequestReachTheCaller)
{
    answer("qsr-settings", "not json");
    DataLastSynced sync;
    // A body that cannot be parsed fails the step even with status 200, whereas status 500 below
    // gives an ok result. Neither writes a row.
    EXPECT_TRUE(kbtest::wait(sync._syncQsrSettings(synctest::kToken)).failed);
    backend.setAnswer("qsr-settings", books::Answer::json(500, QJsonObject{}));
    EXPECT_TRUE(kbtest::wait(sync._syncQsrSettings(synctest::kToken)).ok());
    EXPECT_EQ(count("qsr_settings"), 0);
}

TEST_F(Settings, SurchargeRoundsTheTableButNotThePreference)
{
    surcharge(R"({"business_id":1,"location_id":1,"credit_card_surcharge":3.456,"is_enabled":1})");
    EXPECT_EQ(rows("SELECT credit_card_surcharge FROM card_surcharges")
                  .first()
                  .value("credit_card_surcharge")
                  .toDouble(),
              3.46);
    // The table takes two decimals, 3.456 becoming 3.46, while the preference keeps the full
    // figure.
    EXPECT_EQ(kbtest::prefs().getDouble("surchargePercent"), 3.456);
    surcharge(
        R"({"business_id":1,"location_id":1,"credit_card_surcharge":"3.456","is_enabled":"0"})");
    // The same business and location update their row in place, and numbers sent as text are
    // accepted.
    EXPECT_EQ(count("card_surcharges"), 1);
    EXPECT_EQ(kbtest::prefs().getBool("surchargeEnabled"), false);
    // Without business_id the row is filed under business 0, and the missing percentage becomes 0.
    surcharge(R"({"location_id":1})");
    const DbRows zero =
        rows("SELECT credit_card_surcharge FROM card_surcharges WHERE business_id = 0");
    ASSERT_EQ(zero.size(), 1);
    EXPECT_EQ(zero.first().value("credit_card_surcharge").toDouble(), 0.0);
}

TEST_F(Settings, MenuLinksOfLocalMenusAreReplacedAsOne)
{
    DataLastSynced sync;
    // No time at all asks for the full list; a time asks for the changes since then.
    const std::optional<QString> full;
    ASSERT_TRUE(kbtest::wait(sync._syncPosMenus(synctest::kToken, full)).ok());
    EXPECT_EQ(count("pos_menus"), 2);
    EXPECT_EQ(count("pos_menu_categories"), 8);
    answer("pos-menu-categories-json", R"([{"result":[]}])");
    const std::optional<QString> since = QStringLiteral("2026-01-10 09:00:00");
    ASSERT_TRUE(kbtest::wait(sync._syncPosMenus(synctest::kToken, since)).ok());
    // The empty answer removes all eight links, although the menus stay: links are replaced as a
    // set, not merged.
    EXPECT_EQ(count("pos_menu_categories"), 0);
    EXPECT_EQ(count("pos_menus"), 2);
    // The first call asked for the same path, so only the last exchange shows the time that was
    // sent.
    EXPECT_EQ(
        QUrlQuery(backend.exchanges("pos-menu-json").last().query).queryItemValue("last_sync_time"),
        "2026-01-10 09:00:00");
}

TEST_F(Settings, TheTillLocationMovesOnlyOffAnotherBusinesssLocation)
{
    LocalDB db;
    DataLastSynced sync;
    kbtest::wait(kbtest::prefs().setInt("location_id", 7));
    kbtest::wait(sync._setTillLocationIfUnset(kbtest::prefs(), 1));
    EXPECT_EQ(kbtest::prefs().getInt("location_id"), 7); // no locations at all
    // Location 7 now belongs to business 2, so the till has to move. Of business 1's locations it
    // takes 3, the lower id, although 4 is listed first.
    kbtest::wait(db.insertToDB(
        "INSERT INTO business_locations (id, business_id) VALUES (7, 2), (4, 1), (3, 1)"));
    kbtest::wait(sync._setTillLocationIfUnset(kbtest::prefs(), 1));
    EXPECT_EQ(kbtest::prefs().getInt("location_id"), 3);
    // Location 3 belongs to business 1, so a further call changes nothing.
    kbtest::wait(sync._setTillLocationIfUnset(kbtest::prefs(), 1));
    EXPECT_EQ(kbtest::prefs().getInt("location_id"), 3);
}

TEST_F(Settings, ModifierLinksAreKeptForAnEmptyListAndReplacedOtherwise)
{
    LocalDB db;
    kbtest::wait(db.insertToDB("INSERT INTO res_product_modifier_sets VALUES (5, 1)"));
    DataLastSynced sync;
    ASSERT_TRUE(kbtest::wait(
                    sync._syncProductModifiers(QJsonObject{{"id", 5}, {"modifiers", QJsonArray{}}}))
                    .ok());
    // An empty modifiers list is not read as an order to delete: the link made above survives.
    EXPECT_EQ(count("res_product_modifier_sets"), 1);
    const QJsonObject twice{{"id", 5},
                            {"modifiers", QJsonArray{QJsonArray{QJsonObject{{"product_id", 12}},
                                                                QJsonObject{{"product_id", 12}}}}}};
    ASSERT_TRUE(kbtest::wait(sync._syncProductModifiers(twice)).ok());
    const DbRows links =
        rows("SELECT modifier_set_id FROM res_product_modifier_sets WHERE product_id = 5");
    // The old link to set 1 is gone, and the set named twice gives two rows; duplicates are not
    // merged.
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(links[0].value("modifier_set_id").toLongLong(), 12);
    EXPECT_EQ(links[1].value("modifier_set_id").toLongLong(), 12);
}
