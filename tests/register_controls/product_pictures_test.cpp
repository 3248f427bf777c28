// Product pictures: the memory of downloaded bytes and the picture view against the stand-in.

#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"
#include "harness.h"
#include "retail/services/pooled_http.h"
#include "services/url_controller.h"
#include "widgets/product_network_image.h"

#include <QBuffer>
#include <QDirIterator>
#include <QLabel>

namespace {

// Handed to each view as a plain function pointer, which the view calls with the parent it wants.
// The label belongs to that parent, so Qt deletes it together with the view's other children.
QWidget* fallbackLabel(QWidget* parent)
{
    auto* l = new QLabel(QStringLiteral("no picture"), parent);
    l->setObjectName(QStringLiteral("fallback"));
    return l;
}

// Encodes a small picture of one colour wholly in memory. PNG is lossless, so a test may compare a
// decoded pixel with the colour passed in and expect an exact match.
QByteArray png(const QColor& colour)
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Counts by walking the folder and its subfolders, since a disk cache may spread its files over
// several levels. A folder that does not exist yet gives 0, not an error.
int cachedFiles()
{
    int n = 0;
    QDirIterator it(product_pictures::cacheFolder(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

class Pictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A 0 here means no port was obtained. The assertion is fatal, so gtest skips the test
        // body rather than run it against addresses that lead nowhere.
        ASSERT_NE(backend.start(), 0);
        backend.addCredential(QStringLiteral("Bearer picture-test"), {1});
        const QString root = QUrl(backend.baseUrl()).adjusted(QUrl::RemovePath).toString();
        kbtest::wait(kbtest::prefs().setString(QStringLiteral("books_base_url"), backend.baseUrl()));
        kbtest::wait(kbtest::prefs().setString(UrlController::kMediaHostKey, root));
        kbtest::wait(kbtest::prefs().setString(UrlController::kWebHostKey, root));
    }

    // The name is appended with no separator, so the slash between host and name has to come from
    // mediaHost(); names are passed without a leading one.
    QString media(const QString& name) const { return UrlController::mediaHost() + name; }

    // A view of `addresses`, once it has settled.
    std::unique_ptr<ProductNetworkImage> settled(const QStringList& addresses)
    {
        auto view = std::make_unique<ProductNetworkImage>(addresses, &fallbackLabel);
        view->resize(80, 80);
        // An EXPECT, because ASSERT cannot be used in a function that returns a value. After a
        // timeout the view is still returned and the caller's own checks run on it.
        EXPECT_TRUE(kbtest::waitUntil([&] { return view->isSettled(); }));
        return view;
    }

    // gtest builds a new fixture for each test, so the list of exchanges starts empty and a test
    // can read it as its own traffic.
    books::BooksBackend backend;
};

} // namespace

TEST(ImageMemory, KeepsFourHundredInPutOrder)
{
    ProductImageMemory& memory = ProductImageMemory::instance();
    // Fills the memory to its limit with u0 to u399. The instance is shared by the whole process,
    // so 400 fresh keys also push out whatever was held before.
    for (int i = 0; i < 400; ++i) {
        memory.put(QStringLiteral("u%1").arg(i), QByteArray::number(i));
    }
    // Reading does not protect an entry; putting again makes it the newest.
    EXPECT_EQ(memory.get(QStringLiteral("u0")), QByteArray("0"));
    // The order is now u0, u2, … u399, u1. Adding u400 therefore drops u0, although it was read a
    // moment ago, and adding u401 drops u2 while u1 stays.
    memory.put(QStringLiteral("u1"), QByteArray("again"));
    memory.put(QStringLiteral("u400"), QByteArray("400"));
    EXPECT_EQ(memory.size(), 400);
    EXPECT_EQ(memory.get(QStringLiteral("u0")), std::nullopt);
    EXPECT_EQ(memory.get(QStringLiteral("u1")), QByteArray("again"));
    memory.put(QStringLiteral("u401"), QByteArray("401"));
    EXPECT_EQ(memory.get(QStringLiteral("u2")), std::nullopt);
    EXPECT_EQ(memory.get(QStringLiteral("u1")), QByteArray("again"));
}

TEST(ImageMemory, HeldBytesAreShownWithoutTheNetworkAndBadOnesMoveOn)
{
    ProductImageMemory::instance().put(QStringLiteral("http://127.0.0.1:1/a.png"), png(Qt::red));
    ProductNetworkImage held({QStringLiteral("http://127.0.0.1:1/a.png")}, &fallbackLabel);
    // Checked straight after construction, with no event loop in between: bytes already held have
    // to be decoded and shown inside the constructor.
    EXPECT_TRUE(held.isSettled());
    EXPECT_EQ(held.shownIndex(), 0);
    EXPECT_EQ(held.image().pixelColor(0, 0), QColor(Qt::red));

    ProductNetworkImage empty({}, &fallbackLabel);
    EXPECT_TRUE(empty.isSettled());
    EXPECT_TRUE(empty.showsFallback());
    // The view itself is not shown here, so isVisible() would be false for its children.
    // isVisibleTo() asks whether the fallback would appear once the view does.
    EXPECT_TRUE(empty.fallbackView()->isVisibleTo(&empty));
}

TEST_F(Pictures, UndecodableHeldBytesGoToTheNextAddressNotADownload)
{
    // The memory is keyed by the full address, so these entries must be put under the same text
    // that is later given to the view.
    ProductImageMemory::instance().put(media(QStringLiteral("uploads/one.png")), "not a picture");
    ProductImageMemory::instance().put(media(QStringLiteral("uploads/two.png")), png(Qt::blue));
    const auto view = settled({media(QStringLiteral("uploads/one.png")),
                               media(QStringLiteral("uploads/two.png"))});
    EXPECT_EQ(view->shownIndex(), 1);
    // Index 1 alone would also fit a download of the first address after its held bytes failed to
    // decode. The empty list rules that out.
    EXPECT_TRUE(backend.exchanges().isEmpty());
}

TEST_F(Pictures, FailuresMoveToTheNextAddressThenTheFallback)
{
    struct Case {
        QStringList names;
        int shown; // −1: the fallback
    };
    // Each row is traced by index into its own names. In the first, index 0 is missing and index 1
    // loads, so 1 is shown; in the third both fail and the result is −1.
    const QList<Case> table{
        {{"uploads/missing.png", "uploads/img/logo.png"}, 1},
        {{"uploads/broken.png", "uploads/cake.png"}, 1},
        {{"uploads/missing.png", "uploads/broken.png"}, -1},
        {{"uploads/large.png"}, -1},
        {{"uploads/large.png", "uploads/cake.png"}, 1},
    };
    for (const Case& c : table) {
        QStringList addresses;
        for (const QString& n : c.names) {
            addresses << media(n);
        }
        const auto view = settled(addresses);
        EXPECT_EQ(view->shownIndex(), c.shown) << c.names.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(view->showsFallback(), c.shown < 0);
    }
    // No picture request carries credentials.
    ASSERT_FALSE(backend.exchanges().isEmpty());
    // The check for a non-empty list comes first because this loop would pass without looking at
    // anything if no request had been made.
    for (const books::Exchange& e : backend.exchanges()) {
        EXPECT_FALSE(e.header("Authorization").has_value()) << e.path.toStdString();
    }
}

TEST_F(Pictures, AddressesThatAreNotWebAddressesAreNotFetched)
{
    // The file holds a picture that decodes, so the fallback can be put down to the kind of
    // address and not to bad bytes.
    QFile local(kbtest::home() + QStringLiteral("/local.png"));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write(png(Qt::green));
    // Closing flushes the bytes to disk before a view is given the address.
    local.close();
    const auto view = settled({QUrl::fromLocalFile(local.fileName()).toString(),
                               QStringLiteral("ftp://127.0.0.1/x.png")});
    EXPECT_TRUE(view->showsFallback());
}

TEST_F(Pictures, OnlyPicturesReachTheDiskCache)
{
    // Attached before the first request, so that both the product list and the picture pass
    // through HTTP with the cache in place.
    product_pictures::attachDiskCache();
    HttpHeaders headers{{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer picture-test")}};
    const HttpAnswer answer = kbtest::wait(PooledHttp::instance().get(
        QUrl(backend.baseUrl() + QStringLiteral("product?per_page=1&page=1")), headers,
        std::chrono::seconds(10)));
    // Without a real answer the count of 0 below would prove nothing about what the cache turns
    // away.
    ASSERT_EQ(answer.outcome, HttpAnswer::Outcome::Answered);
    EXPECT_EQ(cachedFiles(), 0);

    const auto view = settled({media(QStringLiteral("uploads/cake.png"))});
    EXPECT_EQ(view->shownIndex(), 0);
    EXPECT_GT(cachedFiles(), 0);
    // The second showing comes from the cache.
    backend.clearExchanges();
    const auto again = settled({media(QStringLiteral("uploads/cake.png"))});
    EXPECT_EQ(again->shownIndex(), 0);
    // The list was emptied after the first showing, so a request found here could have come just
    // from the second.
    EXPECT_TRUE(backend.exchanges().isEmpty());
}
