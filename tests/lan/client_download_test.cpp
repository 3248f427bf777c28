#include "books_backend/books_backend.h"
#include "functions/data_last_synced.h"
#include "helpers/secure_auth_helper.h"
#include "lan_fixture.h"

using lantest::ServerTill;

namespace {

const QString kBooksToken = QStringLiteral("Bearer client-till-download");

class ClientTillDownload : public ServerTill {
protected:
    void SetUp() override
    {
        ServerTill::SetUp();
        ASSERT_NE(books.start(), 0);
        books.addCredential(kBooksToken, {1});
        kbtest::wait(kbtest::prefs().setString(QStringLiteral("books_base_url"), books.baseUrl()));
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 1));
        kbtest::wait(SecureAuthHelper::saveToken(kBooksToken));
        becomeClient(base);
    }

    books::BooksBackend books;
};

} // namespace

// The client till's download lands in the server till's file, read back through its server.
TEST_F(ClientTillDownload, FillsTheServerTillsFile)
{
    DataLastSynced sync;
    kbtest::wait(sync.getDataToLocalDB());
    EXPECT_TRUE(DataLastSynced::lastSyncFailures().isEmpty())
        << DataLastSynced::lastSyncFailures().join(" | ").toStdString();
    const QJsonArray products = rows("SELECT COUNT(*) AS n FROM products");
    EXPECT_EQ(products.first().toObject().value("n").toInt(), 40);
    EXPECT_EQ(
        rows("SELECT COUNT(*) AS n FROM model_has_roles").first().toObject().value("n").toInt(), 4);
    EXPECT_EQ(
        rows("SELECT COUNT(*) AS n FROM tabel_last_sync").first().toObject().value("n").toInt(), 1);
    EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM sync_state WHERE complete = 1")
                  .first()
                  .toObject()
                  .value("n")
                  .toInt(),
              3);
}
