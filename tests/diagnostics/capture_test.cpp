// What a user's error report carries: the order snapshot with its serial cross-checks and the
// screenshot of the root boundary, written where only this user can read them.

#include "cart/services/cart_runtime.h"
#include "diagnostics/error_report_diagnostics.h"
#include "harness.h"
#include "navigator.h"
#include "platform/app_folders.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Written with spaces; the test below also searches for the same digits without them.
const QString kCard = QStringLiteral("4111 1111 1111 1111");

// The three ids derive from the serial but differ: serial 2 gives product 102 and variation 202,
// so a mix-up shows in the output. The total of 9 is 2 × 4.5.
CartLine line(qint64 serial, const QString& name)
{
    CartLine l;
    l.cartLineId = serial;
    l.productId = 100 + serial;
    l.variationId = 200 + serial;
    l.productName = name;
    l.quantity = 2;
    l.baseUnitPrice = 4.5;
    l.effectiveUnitPrice = 4.5;
    l.lineTotal = 9;
    return l;
}

// Returns Undefined for an absent key, which a test can tell from a stored null. toInt() on it
// gives 0, so a check for 0 alone would not prove that the field exists.
QJsonValue field(const ErrorReportDiagnosticsService::Capture& c, const QString& key)
{
    for (const auto& [k, v] : c.fields) {
        if (k == key) {
            return v.toJsonValue();
        }
    }
    return QJsonValue(QJsonValue::Undefined);
}

QStringList texts(const QJsonValue& v)
{
    QStringList out;
    for (const QJsonValue& e : v.toArray()) {
        out << e.toString();
    }
    return out;
}

// A file that cannot be opened reads as empty, which then fails the caller's content checks.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sets up a cart and stored products that only partly agree, hides a card number in several
// places, captures once, and then checks the returned fields, the written file and its
// permissions.
TEST(Capture, SnapshotCrossChecksSerialsAndKeepsCardNumbersOut)
{
    CartState cart;
    cart.lines = {line(2, QStringLiteral("Tea")), line(10, QStringLiteral("Cake")),
                  line(7, QStringLiteral("Jam"))};
    CartRuntime::setCurrentState(cart);
    auto& prefs = kbtest::prefs();
    // Five entries but three serials: one number, one written as a string, one more number, then a
    // stray string and an object without a serial.
    kbtest::wait(prefs.setString(QStringLiteral("products"),
                                 QStringLiteral(R"([{"product_sr_no":10},{"product_sr_no":"7"},)"
                                                R"({"product_sr_no":3},"stray",{"name":"x"}])")));
    // %1 is filled in twice, so the card number sits in a field of its own and in the middle of a
    // free-text note.
    kbtest::wait(prefs.setString(QStringLiteral("payment_lines"),
                                 QStringLiteral(R"([{"method":"card","card_number":"%1",)"
                                                R"("note":"paid with %1"}])")
                                     .arg(kCard)));
    kbtest::wait(prefs.setBool(QStringLiteral("isRetail"), true));
    kbtest::wait(prefs.setInt(QStringLiteral("index"), 2));
    kbtest::wait(prefs.setDouble(QStringLiteral("tipAmount"), 1.5));

    const auto c = ErrorReportDiagnosticsService::captureDiagnostics(
        nullptr, QStringLiteral("Hold failed: paid by %1").arg(kCard));

    EXPECT_EQ(field(c, QStringLiteral("diagnostics.cart_item_count")).toInt(), 3);
    // Counts all stored entries, including the two without a serial.
    EXPECT_EQ(field(c, QStringLiteral("diagnostics.persisted_products_count")).toInt(), 5);
    // Serials are sorted as text, not as numbers, so "10" comes before "2".
    EXPECT_EQ(texts(field(c, QStringLiteral("diagnostics.cart_serials"))),
              (QStringList{"10", "2", "7"}));
    EXPECT_EQ(texts(field(c, QStringLiteral("diagnostics.persisted_product_serials"))),
              (QStringList{"10", "3", "7"}));
    // In the cart but not among the stored products: 2. Serial 7 matches although it was stored as
    // a string.
    EXPECT_EQ(texts(field(c, QStringLiteral("diagnostics.missing_product_metadata_serials"))),
              QStringList{"2"});
    // The opposite direction: 3 is stored but no cart line uses it.
    EXPECT_EQ(texts(field(c, QStringLiteral("diagnostics.orphaned_persisted_product_serials"))),
              QStringList{"3"});
    const QJsonObject flags = field(c, QStringLiteral("diagnostics.flags")).toObject();
    EXPECT_TRUE(flags.value(QStringLiteral("isRetail")).toBool());
    // isKiosk was not stored, and a missing flag reads as false.
    EXPECT_FALSE(flags.value(QStringLiteral("isKiosk")).toBool());
    EXPECT_EQ(flags.value(QStringLiteral("selectedIndex")).toInt(), 2);
    EXPECT_EQ(field(c, QStringLiteral("diagnostics.payment_state"))
                  .toObject()
                  .value(QStringLiteral("tipAmount"))
                  .toDouble(),
              1.5);
    // The payload keeps the cart's own order, so its first line is serial 2 although the serial
    // list above starts with "10".
    const QJsonObject first = field(c, QStringLiteral("cart.payload")).toArray().first().toObject();
    // product_id carries the cart line's serial, not the product's id, which would be 102 here.
    EXPECT_EQ(first.value(QStringLiteral("product_id")).toInteger(), 2);
    EXPECT_EQ(first.value(QStringLiteral("unique_check")).toInteger(), 2);
    EXPECT_EQ(first.value(QStringLiteral("unit_price")).toDouble(), 4.5);
    EXPECT_EQ(first.value(QStringLiteral("sub_total")).toDouble(), 9);
    EXPECT_EQ(first.value(QStringLiteral("item_cart_index")).toInt(), -1);

    // No boundary on screen: the snapshot alone.
    ASSERT_EQ(c.attachmentPaths.size(), 1);
    const QString path = c.attachmentPaths.first();
    EXPECT_EQ(field(c, QStringLiteral("diagnostics.snapshot_path")).toString(), path);
    EXPECT_TRUE(field(c, QStringLiteral("diagnostics.screenshot_path")).isUndefined());
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("error_snapshot_")));
    EXPECT_EQ(QFileInfo(path).dir().dirName(), QStringLiteral("support_reports"));
    EXPECT_EQ(QFileInfo(path).dir().absolutePath(),
              QDir(platform::appFolders().support()).filePath(QStringLiteral("support_reports")));

    const QByteArray file = readAll(path);
    const QJsonObject written = QJsonDocument::fromJson(file).object();
    EXPECT_EQ(written.size(), 19);
    // The snapshot's own path is added to the returned fields only and does not appear in the
    // file.
    EXPECT_FALSE(file.contains("diagnostics.snapshot_path"));
    // Order is checked on the raw bytes because QJsonObject sorts its keys. A sorted file would
    // begin with "cart.payload" and would put "kiosk_products.payload" ahead of
    // "products.payload".
    EXPECT_TRUE(file.startsWith("{\n  \"diagnostics.source\": \"snackbar_report\",\n"))
        << file.left(80).constData();
    EXPECT_LT(file.indexOf("\"diagnostics.payment_state\""), file.indexOf("\"cart.payload\""));
    EXPECT_LT(file.indexOf("\"products.payload\""), file.indexOf("\"kiosk_products.payload\""));

    // The card number is in neither the file nor the returned data, at any depth.
    const QByteArray digits = QByteArray("4111111111111111");
    EXPECT_FALSE(file.contains(kCard.toUtf8()));
    EXPECT_FALSE(file.contains(digits));
    // Packs the field values into one JSON text, so a single search reaches nested objects and
    // lists too.
    QJsonArray all;
    for (const auto& [k, v] : c.fields) {
        all.append(v.toJsonValue());
    }
    const QByteArray returned = QJsonDocument(all).toJson(QJsonDocument::Compact);
    EXPECT_FALSE(returned.contains(kCard.toUtf8()));
    // Only the number is replaced; the words around it stay readable.
    EXPECT_TRUE(returned.contains("paid with [REDACTED]"));

    // The User flags describe the current user's access and may be set besides the Owner ones, so
    // they are masked out. What remains must be read and write for the owner alone.
    EXPECT_EQ(QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(QFile::permissions(QFileInfo(path).absolutePath()) &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                   QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    // Without the owner's execute bit the folder could not be entered and the files in it could
    // not be opened.
    EXPECT_TRUE(QFile::permissions(QFileInfo(path).absolutePath()).testFlag(QFile::ExeOwner));
}

// A stored preference text and the number of list entries it should yield.
struct ListCase {
    const char* name;
    QString stored;
    int entries;
    bool rawKept; // the single entry is the stored text itself
};

class DecodeList : public ::testing::TestWithParam<ListCase> {};

// Tries each text twice: directly through decodeList, then as the stored products of a full
// capture, where the count and the payload must agree with it.
TEST_P(DecodeList, OnlyAJsonListIsTakenAsAList)
{
    const ListCase c = GetParam();
    const QJsonArray list = ErrorReportDiagnosticsService::decodeList(c.stored);
    EXPECT_EQ(list.size(), c.entries);
    if (c.rawKept) {
        EXPECT_EQ(list.first().toString(), c.stored);
    }

    kbtest::wait(kbtest::prefs().setString(QStringLiteral("products"), c.stored));
    const auto capture = ErrorReportDiagnosticsService::captureDiagnostics(nullptr, QString());
    EXPECT_EQ(field(capture, QStringLiteral("diagnostics.persisted_products_count")).toInt(),
              c.entries);
    EXPECT_EQ(field(capture, QStringLiteral("products.payload")).toArray().size(), c.entries);
}

// An empty text gives no entries. Anything else that is not a JSON list, even a valid object,
// becomes one entry holding the text unchanged, so the report still shows what was stored.
INSTANTIATE_TEST_SUITE_P(
    Capture, DecodeList,
    ::testing::Values(ListCase{"empty", QString(), 0, false},
                      ListCase{"list", QStringLiteral(R"([{"product_sr_no":1},2])"), 2, false},
                      ListCase{"not_json", QStringLiteral("oops, not json"), 1, true},
                      ListCase{"object", QStringLiteral(R"({"product_sr_no":1})"), 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Capture, ScreenshotIsTheRootBoundaryAtOneAndAHalfPixelsPerPoint)
{
    auto* page = new QLabel(QStringLiteral("Register"));
    RootBoundary boundary(page);
    boundary.resize(320, 200);
    boundary.show();
    // The boundary must really be on screen before the capture, since a hidden one is not found,
    // as the end of this test shows.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&boundary));
    ASSERT_EQ(ErrorReportDiagnosticsService::rootBoundaryKey(), &boundary);

    const auto c = ErrorReportDiagnosticsService::captureDiagnostics(page, QStringLiteral("x"));
    // The order is fixed: the JSON snapshot first, the screenshot second.
    ASSERT_EQ(c.attachmentPaths.size(), 2);
    const QString shot = c.attachmentPaths.at(1);
    EXPECT_TRUE(QFileInfo(c.attachmentPaths.at(0)).fileName().endsWith(QStringLiteral(".json")));
    EXPECT_TRUE(QFileInfo(shot).fileName().startsWith(QStringLiteral("error_screenshot_")));
    EXPECT_EQ(field(c, QStringLiteral("diagnostics.screenshot_path")).toString(), shot);
    // The screen field is the class name of the widget handed to the capture.
    EXPECT_EQ(field(c, QStringLiteral("diagnostics.screen")).toString(), QStringLiteral("QLabel"));
    const QImage image(shot);
    // 320 × 1.5 = 480 and 200 × 1.5 = 300.
    EXPECT_EQ(image.size(), QSize(480, 300));
    EXPECT_EQ(QFileInfo(shot).permissions() & (QFile::ReadGroup | QFile::ReadOther),
              QFile::Permissions());

    boundary.hide();
    EXPECT_EQ(ErrorReportDiagnosticsService::rootBoundaryKey(), nullptr);
}

TEST(Capture, RouteNameIsTheNamedRouteAroundTheNoticeElseTheCurrentOne)
{
    QStackedWidget host;
    Navigator& nav = navigatorKey();
    nav.attach(&host);
    QLabel* payLabel = nullptr;
    // The label is created when the route is built, so payLabel stays null until pushNamed() has
    // run.
    nav.registerRoute(QStringLiteral("/pay"), [&payLabel](const QVariantMap&) {
        auto* page = new QWidget;
        payLabel = new QLabel(QStringLiteral("Pay"), page);
        return page;
    });
    // Runs a full capture for the given widget and picks out its route name.
    const auto route = [](const QWidget* at) {
        return field(ErrorReportDiagnosticsService::captureDiagnostics(at, QString()),
                     QStringLiteral("diagnostics.route_name"))
            .toString();
    };
    EXPECT_EQ(route(nullptr), QStringLiteral("Unknown"));
    ASSERT_TRUE(nav.pushNamed(QStringLiteral("/pay")));
    // The label is a child of the page, so the route has to be found from a widget inside it, not
    // just from the page itself.
    EXPECT_EQ(route(payLabel), QStringLiteral("/pay"));
    QWidget stray;
    EXPECT_EQ(route(&stray), QStringLiteral("/pay")); // outside every route: the current one
    nav.push([] { return new QWidget; });             // a page pushed without a name
    // The unnamed page is now the current one, and without a widget to start from there is no name
    // to give.
    EXPECT_EQ(route(nullptr), QStringLiteral("Unknown"));
    // The label still lies inside the named page below, and the route around the widget wins over
    // the current one.
    EXPECT_EQ(route(payLabel), QStringLiteral("/pay"));
}

} // namespace
