/*
 * Checks that a client till loading the destination-tax matrix either replaces the server till's
 * rows completely or leaves them as they were. The fixture plants one rule on the server till and
 * then makes this process its client. The test loads once with a trigger that aborts one insert
 * and once without it, and after each load counts the rows through the server till.
 */
#include "books_backend/books_backend.h"
#include "database_helper/local_db_engine.h"
#include "helpers/secure_auth_helper.h"
#include "lan_fixture.h"
#include "retail/services/destination_tax.h"
#include "services/books_server.h"

using lantest::ServerTill;

namespace {

// A client till that loads the destination-tax matrix writes it into its server till's file,
// all of it or none.
class MatrixFromClientTill : public ServerTill {
protected:
    void SetUp() override
    {
        ServerTill::SetUp();
        ASSERT_NE(books.start(), 0);
        books.addCredential(QStringLiteral("Bearer t1"), {1});
        kbtest::wait(kbtest::prefs().setString(BooksServer::kBaseUrlKey, books.baseUrl()));
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 1));
        ASSERT_TRUE(kbtest::wait(SecureAuthHelper::saveToken(QStringLiteral("Bearer t1"))));
        // The planted BC rule has rate 2, while the loaded matrix gives BC rate 3, so that one row
        // tells the old matrix from the new.
        ASSERT_EQ(
            post("/api/insertToDB",
                 {{"query", "INSERT INTO destination_tax_rules (business_id, "
                            "tax_category_id, region_code, tax_rate_id) VALUES (1, 1, 'BC', 2)"}})
                .status,
            200);
        becomeClient(base);
    }

    // The default condition 1 holds for each row and counts the whole table. A COUNT returns one
    // row even for an empty table, so an empty answer means the query failed and gives -1, not 0.
    int rules(const QString& condition = QStringLiteral("1"))
    {
        const QJsonArray r =
            rows("SELECT COUNT(*) AS n FROM destination_tax_rules WHERE " + condition);
        return r.isEmpty() ? -1 : r.first().toObject().value("n").toInt();
    }

    books::BooksBackend books;
};

TEST_F(MatrixFromClientTill, AFailurePartWayLeavesTheServerTillsMatrixWhole)
{
    // The server till's own file refuses one of the rows (the LAN route takes no triggers).
    LocalDbEngine serverFile;
    const auto made = kbtest::wait(serverFile.updateTable(QStringLiteral(
        "CREATE TRIGGER refuse_nu BEFORE INSERT ON destination_tax_rules WHEN NEW.region_code = "
        "'NU' BEGIN SELECT RAISE(ABORT, 'disk trouble'); END")));
    ASSERT_TRUE(made.ok()) << made.error.toStdString();
    DestinationTax& dt = DestinationTax::instance();
    kbtest::wait(dt.load());
    EXPECT_TRUE(kbtest::loggedContaining("[DestinationTax] matrix repair failed: "));
    // A count of 1 rules out a partly written matrix, and BC still at rate 2 shows that the row
    // left is the planted one.
    EXPECT_EQ(rules(), 1);
    EXPECT_EQ(rules("region_code = 'BC' AND tax_rate_id = 2"), 1);

    ASSERT_TRUE(kbtest::wait(serverFile.updateTable(QStringLiteral("DROP TRIGGER refuse_nu"))).ok());
    dt.invalidate();
    kbtest::wait(dt.load());
    EXPECT_EQ(rules(), 30);
    EXPECT_EQ(rules("region_code = 'BC' AND tax_rate_id = 3"), 1);
}

} // namespace
