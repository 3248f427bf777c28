// What each family of the incremental sync writes, from answers the stand-in is told to give.
#include "delta_fixture.h"

#include "services/url_controller.h"

using synctest::Delta;

namespace {

struct FlagCase {
    QJsonValue in;
    QVariant out; // invalid: SQL NULL
};

// The text is wrapped in an array because a JSON document is read from an object or an array at
// the top; any kind of value can then be taken out. Malformed text leaves an empty array, and the
// result is Undefined.
QJsonValue jsonOf(const char* text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().first();
}

} // namespace

TEST(DeltaValues, FlagsReadAsOneZeroOrNull)
{
    // Text is trimmed and its case ignored. Only true, 1 and their text forms give 1; other real
    // values such as 2 or yes give 0. Empty text, the word null and a missing value give NULL, so
    // unknown is kept apart from no.
    const QList<FlagCase> cases{
        {true, qint64(1)},
        {1, qint64(1)},
        {"1", qint64(1)},
        {" TRUE ", qint64(1)},
        {false, qint64(0)},
        {0, qint64(0)},
        {2, qint64(0)},
        {"yes", qint64(0)},
        {"", QVariant()},
        {"null", QVariant()},
        {" NULL", QVariant()},
        {QJsonValue::Null, QVariant()},
        {QJsonValue::Undefined, QVariant()},
    };
    for (const FlagCase& c : cases) {
        const QVariant got = _intOrNull(c.in);
        // Validity is compared first because an invalid QVariant also converts to 0, which would
        // make NULL look like a stored 0.
        EXPECT_EQ(got.isValid(), c.out.isValid()) << c.in.toVariant().toString().toStdString();
        if (c.out.isValid()) {
            EXPECT_EQ(got.toLongLong(), c.out.toLongLong())
                << c.in.toVariant().toString().toStdString();
        }
    }
}

TEST(DeltaValues, RoleIdsAndAuthoritativeAnswers)
{
    struct RolesCase {
        const char* user;
        // No value means the record says nothing about roles; an empty list means the user has
        // none. Only the second may remove roles.
        std::optional<QList<qint64>> ids;
    };
    // In the first case the pivot's role_id 2 wins over the entry's own id 9, and the entry
    // without a pivot falls back to its id 5. In the second, the text 7 is read as a number, while
    // a word and a bare number are skipped.
    const QList<RolesCase> roles{
        {R"({"roles":[{"id":9,"pivot":{"role_id":2}},{"id":5}]})", QList<qint64>{2, 5}},
        {R"({"roles":[{"id":"7"},{"id":"seven"},3]})", QList<qint64>{7}},
        {R"({"roles":[]})", QList<qint64>{}},
        {R"({"id":4})", std::nullopt},
        {R"([1])", std::nullopt},
    };
    for (const RolesCase& c : roles) {
        EXPECT_EQ(DataLastSynced::roleIdsForUser(jsonOf(c.user)), c.ids) << c.user;
    }
    // The answer may replace stored rights only if it is an array whose first entry has error as a
    // real false and a result list. An empty list still counts, the text false does not, and
    // neither does the same object outside an array.
    const QList<QPair<const char*, bool>> answers{
        {R"([{"error":false,"result":[]}])", true},
        {R"([{"error":false,"result":[{"role_id":1}]}])", true},
        {R"([{"error":true,"result":[]}])", false},
        {R"([{"error":"false","result":[]}])", false},
        {R"([{"error":false}])", false},
        {R"({"error":false,"result":[]})", false},
        {R"([])", false},
    };
    for (const auto& [text, expected] : answers) {
        EXPECT_EQ(DataLastSynced::rolePermissionsAreAuthoritative(jsonOf(text)), expected) << text;
    }
}

TEST_F(Delta, TaxGroupsLocationsAndTerminalsFollowTheirRules)
{
    // Both groups start with members, so the run has to remove old rows as well as add new ones.
    exec("INSERT INTO group_sub_taxes (group_tax_id, tax_id) VALUES (3, 1), (3, 2), (8, 1)");
    // Members may be plain ids or objects with an id, so group 3 goes from 1 and 2 to 3 and 4.
    // Group 8 sends an empty list and loses its only member. A null name is stored as empty text.
    backend.setAnswer(
        "tax-json", books::Answer::json(
                        200, result({
                                 QJsonObject{{"id", 3},
                                             {"name", "Group"},
                                             {"is_tax_group", 1},
                                             {"sub_taxes", QJsonArray{3, QJsonObject{{"id", 4}}}}},
                                 QJsonObject{{"id", 8},
                                             {"name", "Empty group"},
                                             {"is_tax_group", 1},
                                             {"sub_taxes", QJsonArray{}}},
                                 QJsonObject{{"id", 9}, {"name", QJsonValue::Null}, {"amount", 5}},
                             })));
    // Business 1 had locations 1 and 2 from the download; another business's row stays.
    exec("INSERT INTO business_locations (id, business_id, name) VALUES (4, 1, 'A'), (7, 1, 'B'), "
         "(9, 1, 'C'), (11, 2, 'Other')");
    backend.setAnswer(
        "business-locations-all",
        books::Answer::json(
            200, QJsonArray{QJsonObject{
                     {"error", false},
                     {"result",
                      QJsonArray{QJsonObject{{"id", 4}, {"business_id", 1}, {"name", "Four"}},
                                 QJsonObject{{"id", 9}, {"business_id", 1}, {"name", "Nine"}}}}}}));
    // A terminal address set up on this till. The answer below offers the loopback address, which
    // must not replace it, although the port from the same answer is taken.
    exec("UPDATE global_payment_setting SET ipAddress = '10.1.1.20'");
    backend.setAnswer(
        "global-payment",
        books::Answer::json(200, QJsonObject{{"data", QJsonObject{{"ip_address", "127.0.0.1"},
                                                                  {"port", "9200"},
                                                                  {"ecr_id", "2"}}}}));
    runDelta("2026-06-01 12:00:00");

    EXPECT_EQ(ints("SELECT tax_id FROM group_sub_taxes WHERE group_tax_id = 3 ORDER BY tax_id"),
              (QList<qint64>{3, 4}));
    EXPECT_EQ(count("group_sub_taxes WHERE group_tax_id = 8"), 0);
    EXPECT_EQ(value("SELECT name FROM tax_rates WHERE id = 9"), "");
    // Of the six rows, 1, 2 and 7 belong to business 1 but are not in the answer, so they go; 4
    // and 9 are listed. Row 11 belongs to business 2 and is outside this list's reach.
    EXPECT_EQ(ints("SELECT id FROM business_locations ORDER BY id"), (QList<qint64>{4, 9, 11}));
    EXPECT_EQ(value("SELECT name FROM business_locations WHERE id = 9"), "Nine");
    EXPECT_EQ(value("SELECT ipAddress FROM global_payment_setting"), "10.1.1.20");
    EXPECT_EQ(value("SELECT port FROM global_payment_setting"), "9200");
    EXPECT_TRUE(kbtest::loggedContaining("[DeltaSync] business_locations synced: 2"));
}

TEST_F(Delta, VariationsKeepLocalLooksUnlessTheRecordCarriesThem)
{
    // Grid row and colour are set on the till and missing from the record below, so an update that
    // wrote defaults for missing fields would wipe them.
    exec("UPDATE variations SET qsr_grid_row = 4, color = '#111111' WHERE id = 1");
    // The name is taken from variation_name, then from name, so row 1 becomes Small. Row 900 has
    // neither and becomes Default, which is logged with its ids.
    backend.setAnswer(
        "variation-json",
        books::Answer::json(200, result({
                                     QJsonObject{{"id", 1},
                                                 {"variation_name", QJsonValue::Null},
                                                 {"name", "Small"},
                                                 {"product_id", 1},
                                                 {"default_sell_price", "3.10"}},
                                     QJsonObject{{"id", 900},
                                                 {"variation_name", ""},
                                                 {"product_variation_id", 5},
                                                 {"product_id", 5},
                                                 {"default_purchase_price", QJsonValue::Null}},
                                 })));
    runDelta("2026-06-01 12:00:00");

    const DbRows kept =
        rows("SELECT name, qsr_grid_row, color, default_sell_price FROM variations WHERE id = 1");
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.first().value("name"), "Small");
    EXPECT_EQ(kept.first().value("qsr_grid_row").toLongLong(), 4);
    EXPECT_EQ(kept.first().value("color"), "#111111");
    EXPECT_DOUBLE_EQ(kept.first().value("default_sell_price").toDouble(), 3.10);
    const DbRows fresh = rows("SELECT name, qsr_grid_row, ask_quantity, color, deleted_at, "
                              "default_purchase_price FROM variations WHERE id = 900");
    ASSERT_EQ(fresh.size(), 1);
    EXPECT_EQ(fresh.first().value("name"), "Default");
    // A new row gets -1 as its grid row, which keeps it apart from a real position such as the 4
    // above.
    EXPECT_EQ(fresh.first().value("qsr_grid_row").toLongLong(), -1);
    EXPECT_EQ(fresh.first().value("ask_quantity").toLongLong(), 0);
    EXPECT_EQ(fresh.first().value("color"), "");
    // The column holds the word null as text here, so a query for rows that are not deleted cannot
    // rely on IS NULL alone.
    EXPECT_EQ(fresh.first().value("deleted_at"), "null");
    // A null purchase price stays NULL and is not turned into 0.
    EXPECT_FALSE(fresh.first().value("default_purchase_price").isValid());
    EXPECT_TRUE(kbtest::loggedContaining("variation name null/empty → stored as Default: id=900 "
                                         "product_variation_id=5 product_id=5"));
}

TEST_F(Delta, ContactsWaitingToBeSentKeepTheirEditAndFlagsAreRead)
{
    // The mark makes this row belong to the till until it has been pushed; the record for the same
    // id is passed over without counting as a failure.
    exec("UPDATE contacts SET name = 'Edited here', is_offline = 1 WHERE id = 2");
    backend.setAnswer(
        "contact-json",
        books::Answer::json(200, result({
                                     QJsonObject{{"id", 2}, {"name", "From the books"}},
                                     QJsonObject{{"id", 3},
                                                 {"name", "Flags"},
                                                 {"is_company", " TRUE "},
                                                 {"pst_exempt", 2},
                                                 {"is_default", QJsonValue::Null},
                                                 {"balance", QJsonValue::Null},
                                                 {"credit_limit", QJsonValue::Null},
                                                 {"deleted_at", QJsonValue::Null}},
                                 })));
    runDelta("2026-06-01 12:00:00");
    EXPECT_TRUE(failures().isEmpty()) << failures().join(" | ").toStdString();
    EXPECT_EQ(value("SELECT name FROM contacts WHERE id = 2"), "Edited here");
    const DbRows c = rows("SELECT * FROM contacts WHERE id = 3");
    ASSERT_EQ(c.size(), 1);
    EXPECT_EQ(c.first().value("name"), "Flags");
    // The flags follow the reading tested above: the padded TRUE gives 1 and the number 2 gives 0.
    EXPECT_EQ(c.first().value("is_company").toLongLong(), 1);
    EXPECT_EQ(c.first().value("pst_exempt").toLongLong(), 0);
    EXPECT_EQ(c.first().value("is_default").toLongLong(), 0);
    EXPECT_EQ(c.first().value("balance").toDouble(), 0.0);
    // Nulls in one record end differently: balance reads as 0, credit_limit stays NULL and
    // deleted_at becomes empty text, not the word null that variations use.
    EXPECT_FALSE(c.first().value("credit_limit").isValid());
    EXPECT_EQ(c.first().value("deleted_at"), "");
}

TEST_F(Delta, LayoutsTakeTheFirstDesignAndTheirLogoPicture)
{
    // A known starting value shows whether a run wrote the design or left it alone.
    kbtest::wait(kbtest::prefs().setString("server_invoice_design", "classic"));
    const auto layout = [](int id, const QJsonValue& design, const QJsonValue& logo) {
        return QJsonObject{{"id", id},
                           {"business_tax_id", "GST 1"},
                           {"sub_heading_line1", "own"},
                           {"design", design},
                           {"logo", logo}};
    };
    // The first layout decides the design, trimmed and in lower case, so the padded Modern is
    // saved as modern and slim is ignored.
    backend.setAnswer("invoice-layouts-all",
                      books::Answer::json(
                          200, QJsonArray{QJsonObject{
                                   {"error", false},
                                   {"result", QJsonArray{layout(1, " Modern ", "logo.png"),
                                                         layout(2, "slim", QJsonValue::Null)}}}}));
    runDelta("2026-06-01 12:00:00");
    EXPECT_EQ(kbtest::prefs().getString("server_invoice_design"), "modern");
    // When both are sent, the business tax id takes the place of the layout's own first
    // sub-heading.
    EXPECT_EQ(value("SELECT sub_heading_line1 FROM invoice_layouts WHERE id = 1"), "GST 1");
    EXPECT_EQ(value("SELECT show_barcode FROM invoice_layouts WHERE id = 1").toLongLong(), 0);
    EXPECT_EQ(value("SELECT logo FROM invoice_layouts WHERE id = 1"),
              QString::fromLatin1(books::Catalogue::picturePng().toBase64()));
    // Logos are fetched from uploads/img/, not from uploads/ where the category pictures are.
    EXPECT_EQ(asked("uploads/img/logo.png"), 1);
    EXPECT_EQ(value("SELECT logo FROM invoice_layouts WHERE id = 2"),
              QString::fromLatin1(books::Catalogue::defaultPicturePng().toBase64()));

    // The word NULL as a design counts as none, so the saved modern stays and is not overwritten
    // with that word.
    backend.setAnswer("invoice-layouts-all",
                      books::Answer::json(
                          200, QJsonArray{QJsonObject{
                                   {"error", false},
                                   {"result", QJsonArray{layout(1, "NULL", QJsonValue::Null)}}}}));
    runDelta("2026-06-01 12:00:00");
    EXPECT_EQ(kbtest::prefs().getString("server_invoice_design"), "modern");

    // An answer marked as an error is dropped before any of its content is used: the design is not
    // saved and the logo is not even requested.
    backend.setAnswer(
        "invoice-layouts-all",
        books::Answer::json(
            200, QJsonArray{QJsonObject{{"error", true},
                                        {"result", QJsonArray{layout(1, "bold", "other.png")}}}}));
    runDelta("2026-06-01 12:00:00");
    EXPECT_EQ(kbtest::prefs().getString("server_invoice_design"), "modern");
    EXPECT_EQ(asked("uploads/img/other.png"), 0);
}

TEST_F(Delta, DestinationTaxReplacesTheMatrixOnlyFromAUsablePayload)
{
    DataLastSynced sync;
    // The step is called directly so that the payload and the HTTP status can be varied
    // separately.
    const auto run = [&sync](const QJsonObject& payload, int status = 200) {
        kbtest::wait(sync._syncDestinationTax(QJsonDocument(payload).toJson(), status));
    };
    // Ids are accepted as numbers or as text. Category x is dropped because its id is no number.
    // The two rules for BC share a key and the later one wins, giving rate 3. ON has an unreadable
    // rate and is kept with NULL, and the rule without a region is dropped, which leaves two rows.
    run(QJsonObject{
        {"tax_mode", "destination"},
        {"country", " Canada "},
        {"categories", QJsonArray{QJsonObject{{"id", "7"}, {"name", "Std"}, {"is_default", "1"}},
                                  QJsonObject{{"id", "x"}, {"name", "Bad"}}}},
        {"rules",
         QJsonArray{
             QJsonObject{{"tax_category_id", 7}, {"region_code", "BC"}, {"tax_rate_id", 1}},
             QJsonObject{{"tax_category_id", "7"}, {"region_code", "BC"}, {"tax_rate_id", "3"}},
             QJsonObject{{"tax_category_id", 7}, {"region_code", "ON"}, {"tax_rate_id", "none"}},
             QJsonObject{{"tax_category_id", 7}, {"region_code", QJsonValue::Null}}}}});
    EXPECT_EQ(ints("SELECT id FROM tax_categories"), QList<qint64>{7});
    EXPECT_EQ(value("SELECT tax_rate_id FROM destination_tax_rules WHERE region_code = 'BC'"), 3);
    EXPECT_FALSE(
        value("SELECT tax_rate_id FROM destination_tax_rules WHERE region_code = 'ON'").isValid());
    EXPECT_EQ(count("destination_tax_rules"), 2);
    // The country name is trimmed and turned into its two-letter code, saved under the business
    // id.
    EXPECT_EQ(kbtest::prefs().getString("books_country_1"), "CA");

    // No rules: the mode changes, the matrix stays.
    run(QJsonObject{{"country", "Canada"}, {"categories", QJsonArray{}}});
    // This payload has no tax_mode, and a missing mode is read as local.
    EXPECT_EQ(value("SELECT tax_mode FROM business WHERE id = 1"), "local");
    EXPECT_EQ(count("destination_tax_rules"), 2);
    EXPECT_TRUE(kbtest::loggedContaining(
        "[DeltaSync] destination tax: no matrix in payload, keeping the one already stored"));

    // Not 200: nothing at all.
    run(QJsonObject{{"tax_mode", "destination"},
                    {"categories", QJsonArray{}},
                    {"rules", QJsonArray{}}},
        500);
    EXPECT_EQ(value("SELECT tax_mode FROM business WHERE id = 1"), "local");

    // Three rules none can use: an empty matrix and the warning.
    const QJsonObject unusable{{"region_code", ""}, {"tax_category_id", 1}};
    run(QJsonObject{
        {"tax_mode", "destination"},
        {"categories", QJsonArray{}},
        {"rules", QJsonArray{unusable, QJsonObject{{"tax_category_id", "x"}, {"region_code", "AB"}},
                             QJsonObject{{"region_code", "MB"}}}}});
    // A rules list that was sent replaces the matrix even when none of it can be used, so the two
    // earlier rows go. Only a missing list keeps them.
    EXPECT_EQ(count("destination_tax_rules"), 0);
    EXPECT_EQ(count("tax_categories"), 0);
    EXPECT_TRUE(kbtest::loggedContaining(
        "[DeltaSync] destination tax: mode=destination, 0 of 3 rules stored"));
    EXPECT_TRUE(kbtest::loggedContaining(
        "[DeltaSync] destination tax: WROTE NOTHING while the server sent 3 rules — the till "
        "will charge each product's own tax and the server will not"));
}

TEST_F(Delta, GroupPricesAndBrandsReadOnlyTheirOwnShapes)
{
    // Group prices are accepted as a plain object with a result list, without an array around it.
    backend.setAnswer(
        "variation-group-prices",
        books::Answer::json(
            200,
            QJsonObject{{"result", QJsonArray{QJsonObject{{"id", 50},
                                                          {"variation_id", 1},
                                                          {"price_group_id", 1},
                                                          {"price_inc_tax", 12.5},
                                                          {"updated_at", QJsonValue::Null}}}}}));
    // The same object shape is not read for brands. The row is skipped quietly, with no failure
    // logged for the family.
    backend.setAnswer(
        "brand-json",
        books::Answer::json(
            200, QJsonObject{
                     {"result", QJsonArray{QJsonObject{{"id", 60}, {"name", "Object brand"}}}}}));
    runDelta("2026-06-01 12:00:00");
    // The price is held as text, so the JSON number 12.5 is written out as its digits.
    EXPECT_EQ(value("SELECT price_inc_tax FROM variation_group_prices WHERE id = 50"), "12.5");
    EXPECT_EQ(value("SELECT updated_at FROM variation_group_prices WHERE id = 50"), "");
    EXPECT_EQ(count("brands WHERE id = 60"), 0);
    EXPECT_FALSE(kbtest::loggedContaining("[DeltaSync] brands failed"));
}

TEST(DeltaValues, PictureHostsDefaultToTheBackendsSchemeAndHost)
{
    // The defaults are checked before either host key is set: the API path is cut off, and scheme,
    // host and port stay.
    kbtest::wait(
        kbtest::prefs().setString("books_base_url", "http://127.0.0.1:8790/connector/api/"));
    EXPECT_EQ(UrlController::mediaHost(), "http://127.0.0.1:8790/");
    EXPECT_EQ(UrlController::webHost(), "http://127.0.0.1:8790/");
    // The set value is trimmed and given a closing slash, so a file path can be appended directly.
    // The web host below already ends in one and gets no second.
    kbtest::wait(
        kbtest::prefs().setString(UrlController::kMediaHostKey, " http://127.0.0.1:9000/media "));
    kbtest::wait(kbtest::prefs().setString(UrlController::kWebHostKey, "http://localhost:9001/"));
    EXPECT_EQ(UrlController::mediaHost(), "http://127.0.0.1:9000/media/");
    EXPECT_EQ(UrlController::webHost(), "http://localhost:9001/");
}

TEST_F(Delta, BoundedRequestsNameTheirFailuresAndAnswerInOrder)
{
    // The failure list is static and this test calls _bounded outside a normal run, so the list is
    // emptied by hand before its entries are counted.
    DataLastSynced::lastSyncFailures().clear();
    const HttpHeaders headers{{"Authorization", synctest::kToken.toUtf8()}};
    // Only the first request has a name in the call below, so a failure of another is reported by
    // its position counted from 1. Port 1 on the loopback address stands for a host that cannot be
    // reached.
    const QList<DataLastSynced::DeltaRequest> requests{
        {backend.baseUrl() + "tax-json", headers},
        {QStringLiteral("http://127.0.0.1:1/connector/api/unit-json"), headers},
        {backend.baseUrl() + "no-such-path", headers}};
    DataLastSynced sync;
    const QList<DataLastSynced::SyncAnswer> answers =
        kbtest::wait(sync._bounded({"tax-json"}, requests, 3));
    ASSERT_EQ(answers.size(), 3);
    EXPECT_EQ(answers.at(0).status, 200);
    // Without an answer from the host the status is 599 and the body an empty JSON object, so a
    // caller that parses it still gets valid JSON. The failed request keeps its place, and answer
    // 2 still belongs to request 2.
    EXPECT_EQ(answers.at(1).status, 599);
    EXPECT_EQ(answers.at(1).body, "{}");
    // A missing path is an answer, not a failure.
    EXPECT_EQ(answers.at(2).status, 404);
    ASSERT_EQ(failures().size(), 1);
    EXPECT_TRUE(failures().first().startsWith("request 2 failed: "))
        << failures().first().toStdString();
}
