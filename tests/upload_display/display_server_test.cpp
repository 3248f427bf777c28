/*
 * Runs the customer-display server on loopback and checks what pages, HTTP clients and the
 * settings screen get from it. Preferences are the input: a test stores a cart, an event or a
 * configuration, advances the fake clock by one 500 ms poll and waits for the messages at a
 * PageClient, or fetches a path. The server is a single shared instance, which the fixture starts
 * on a free port and the settings screen controls too. Tests of items, cart messages and media
 * types call static functions and need no running server. Many comparisons use the exact JSON
 * text, so key order and number format matter.
 */
#include "cart/repository/cart_keys.h"
#include "display_support.h"
#include "harness.h"
#include "screens/customer_display_settings.h"
#include "services/customer_display_server.h"
#include "tab/display_summary.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>

#include <gtest/gtest.h>

using displaytest::fetch;
using displaytest::PageClient;

namespace {

CustomerDisplayServer& server()
{
    return CustomerDisplayServer::instance();
}

// Waits until the write is done, so the next poll or start finds the new value.
void setPref(const QString& key, const QString& value)
{
    kbtest::wait(kbtest::prefs().setString(key, value));
}

// The server on 127.0.0.1 and a port of its own; the poll runs on the fake clock.
class DisplayServerTest : public ::testing::Test {
protected:
    // Only the address is set here. Starting is left to each test, because some need other
    // preferences stored first and others expect the start to fail or leave it to the settings
    // page.
    void SetUp() override
    {
        setPref(CustomerDisplayServer::kBindAddressKey, QStringLiteral("127.0.0.1"));
    }

    // Asks for port 0, which makes the system choose a free one; the real number is known only
    // after the start and is read back into port.
    void start()
    {
        url = kbtest::wait(server().startServer(0));
        ASSERT_TRUE(url.has_value());
        port = server().serverPort();
        ASSERT_NE(port, 0);
    }

    // One poll tick.
    void tick() { kbtest::clock().advance(std::chrono::milliseconds(500)); }

    // Holds the base address without the /display path; it has no value when the start failed.
    std::optional<QString> url;
    quint16 port = 0;
};

TEST_F(DisplayServerTest, StartAndStopKeepThePreferencesAndLines)
{
    start();
    EXPECT_EQ(*url, QStringLiteral("http://127.0.0.1:%1").arg(port));
    EXPECT_TRUE(kbtest::logged(QStringLiteral("Customer Display server started → http://127.0.0.1:%1/display").arg(port)));
    EXPECT_EQ(kbtest::prefs().getBool(CustomerDisplayServer::kRunningKey), true);
    EXPECT_EQ(kbtest::prefs().getString(CustomerDisplayServer::kUrlKey), *url);

    // A page is connected before the stop so that the test can see the server close it.
    PageClient page(port);
    ASSERT_TRUE(page.waitConnected());
    kbtest::wait(server().stopServer());
    EXPECT_FALSE(server().isRunning());
    EXPECT_TRUE(kbtest::logged(QStringLiteral("Customer Display server stopped")));
    EXPECT_EQ(kbtest::prefs().getBool(CustomerDisplayServer::kRunningKey), false);
    // The stop removes the address but keeps the running flag, stored as false.
    EXPECT_FALSE(kbtest::prefs().contains(CustomerDisplayServer::kUrlKey));
    EXPECT_TRUE(kbtest::waitUntil([&] { return page.closed; }));
    // Status 0 means that no HTTP answer came at all: nothing listens on the port any more.
    EXPECT_EQ(fetch(port, "GET", QStringLiteral("/config")).status, 0);
}

TEST_F(DisplayServerTest, TheReportedAddressPrefersTheHomeNetwork)
{
    // With no list of addresses set, the single address is reported.
    kbtest::networkInfo().address = QStringLiteral("10.1.2.3");
    EXPECT_EQ(CustomerDisplayServer::lanAddress(), QStringLiteral("10.1.2.3"));
    // Once there is a list, it decides: the 192.168 address wins although the 10.x address stands
    // before it.
    kbtest::networkInfo().lan = QStringList{QStringLiteral("10.0.0.5"), QStringLiteral("192.168.1.20")};
    EXPECT_EQ(CustomerDisplayServer::lanAddress(), QStringLiteral("192.168.1.20"));
    kbtest::networkInfo().lan = QStringList{};
    EXPECT_EQ(CustomerDisplayServer::lanAddress(), QStringLiteral("localhost"));
}

TEST_F(DisplayServerTest, APageGetsTheConfigurationThenTheLastCart)
{
    // Only two members are stored, so the message expected below shows the defaults of the others,
    // while the currency comes from its own preference.
    setPref(CustomerDisplayServer::kConfigKey,
            QStringLiteral(R"({"mode":"cart_only","theme":"light"})"));
    setPref(CustomerDisplayServer::kCurrencyCodeKey, QStringLiteral("CAD"));
    start();
    PageClient first(port);
    ASSERT_TRUE(first.waitMessages(1));
    EXPECT_EQ(first.messages.first(),
              QStringLiteral(R"({"type":"config","mode":"cart_only","cartSide":"left","slideshowDelay":5,)"
                             R"("mediaFiles":[],"businessName":"DirarIZI","currency":"CAD","theme":"light"})"));

    setPref(CartKeys::products,
            QStringLiteral(R"([{"product_name":"Tea","quantity":2,"unit_price":6,"sub_total":12}])"));
    tick();
    ASSERT_TRUE(first.waitMessages(2));
    tick(); // nothing changed: nothing sent
    // This page connects after the cart was sent and gets it without a further tick, so the server
    // must keep its last cart message for newcomers.
    PageClient late(port);
    ASSERT_TRUE(late.waitMessages(2));
    EXPECT_EQ(late.types(), (QStringList{QStringLiteral("config"), QStringLiteral("cart")}));
    EXPECT_EQ(late.messages.at(1), first.messages.at(1));
    // Lets pending events run before counting, so that a repeated cart from the idle tick would
    // show up as a third message.
    kbtest::processEvents();
    EXPECT_EQ(first.messages.size(), 2);
    EXPECT_EQ(first.message(1).value(QStringLiteral("total")).toString(), QStringLiteral("12.00"));

    // A change reaches both pages once.
    setPref(CartKeys::products, QStringLiteral("[]"));
    tick();
    ASSERT_TRUE(first.waitMessages(3));
    ASSERT_TRUE(late.waitMessages(3));
    EXPECT_EQ(first.message(2).value(QStringLiteral("items")).toArray().size(), 0);
}

TEST_F(DisplayServerTest, ASaleSendsPaymentThenAnEmptyCart)
{
    start();
    PageClient page(port);
    ASSERT_TRUE(page.waitMessages(1));
    setPref(CartKeys::products, QStringLiteral(R"([{"product_name":"Tea","sub_total":12}])"));
    tick();
    ASSERT_TRUE(page.waitMessages(2));

    // The event and the empty cart wait for the same tick, which must send two messages in this
    // order: 2 received so far plus 2 makes 4.
    setPref(CustomerDisplayServer::kEventKey,
            QStringLiteral(R"({"type":"payment","total":"12.00","currency":"CAD"})"));
    setPref(CartKeys::products, QStringLiteral("[]"));
    tick();
    ASSERT_TRUE(page.waitMessages(4));
    EXPECT_EQ(page.types(), (QStringList{QStringLiteral("config"), QStringLiteral("cart"),
                                         QStringLiteral("payment"), QStringLiteral("cart")}));
    EXPECT_EQ(page.messages.at(2), QStringLiteral(R"({"type":"payment","total":"12.00","currency":"CAD"})"));
    // No currency code is stored in this test, so the cart falls back to "$", while the payment
    // above keeps the CAD of its event.
    EXPECT_EQ(page.messages.at(3), QStringLiteral(R"({"type":"cart","items":[],"total":"0.00","currency":"$"})"));
    // A sent event is blanked, not removed: the key still has a value, the empty string. This
    // keeps the next tick from sending the payment again.
    EXPECT_EQ(kbtest::prefs().getString(CustomerDisplayServer::kEventKey), QString());

    // An event without its amounts falls back to "0.00" and the configured currency; after the
    // payment the same empty cart is sent again.
    setPref(CustomerDisplayServer::kEventKey, QStringLiteral(R"({"type":"payment"})"));
    tick();
    // The cart has not changed since message 4, and an ordinary tick would send nothing. The
    // payment forces it out again, giving 4 + 2 = 6.
    ASSERT_TRUE(page.waitMessages(6));
    EXPECT_EQ(page.messages.at(4), QStringLiteral(R"({"type":"payment","total":"0.00","currency":"$"})"));
    EXPECT_EQ(page.messages.at(5), page.messages.at(3));

    // A broken event and a broken cart skip the tick; the server keeps running.
    setPref(CustomerDisplayServer::kEventKey, QStringLiteral("{not json"));
    setPref(CartKeys::products, QStringLiteral("nope"));
    tick();
    kbtest::processEvents();
    EXPECT_EQ(page.messages.size(), 6);
    // An event that cannot be parsed is not consumed; its text stays in the preference.
    EXPECT_EQ(kbtest::prefs().getString(CustomerDisplayServer::kEventKey), QStringLiteral("{not json"));
}

TEST_F(DisplayServerTest, APaymentWaitsForAPage)
{
    start();
    setPref(CustomerDisplayServer::kEventKey, QStringLiteral(R"({"type":"payment","total":"5.00"})"));
    // Two polls without a connected page must leave the event untouched.
    tick();
    tick();
    EXPECT_EQ(kbtest::prefs().getString(CustomerDisplayServer::kEventKey),
              QStringLiteral(R"({"type":"payment","total":"5.00"})"));
    PageClient page(port);
    // Connecting brings only the configuration, because no cart has been sent yet; the payment
    // needs the next tick.
    ASSERT_TRUE(page.waitMessages(1));
    tick();
    // One configuration, the payment and the cart that follows it make 3, although no products
    // were ever stored.
    ASSERT_TRUE(page.waitMessages(3));
    EXPECT_EQ(page.types().mid(1), (QStringList{QStringLiteral("payment"), QStringLiteral("cart")}));
}

TEST_F(DisplayServerTest, UpdateConfigSavesAndReachesEveryPage)
{
    start();
    PageClient page(port);
    ASSERT_TRUE(page.waitMessages(1));
    // A partial update: theme replaces a known member in its place, and the unknown extra is kept
    // and put at the end. No tick is needed for the page to receive it.
    kbtest::wait(server().updateConfig(OrderedJson::object(
        {{QStringLiteral("theme"), QStringLiteral("light")}, {QStringLiteral("extra"), 1}})));
    ASSERT_TRUE(page.waitMessages(2));
    EXPECT_EQ(page.message(1).value(QStringLiteral("theme")).toString(), QStringLiteral("light"));
    const QString saved = kbtest::prefs().getString(CustomerDisplayServer::kConfigKey).value_or(QString());
    // The saved record is the complete configuration with its defaults, not just the two members
    // passed in.
    EXPECT_TRUE(saved.startsWith(QStringLiteral(R"({"mode":"split",)"))) << saved.toStdString();
    EXPECT_TRUE(saved.endsWith(QStringLiteral(R"("theme":"light","extra":1})"))) << saved.toStdString();
}

TEST_F(DisplayServerTest, AnUpgradeOnAnotherPathIsClosed)
{
    start();
    PageClient stray(port, QStringLiteral("/config"));
    // Accepts both endings: a connection that opened and was then closed, and one that never got
    // as far as connected.
    EXPECT_TRUE(kbtest::waitUntil([&] {
        return stray.closed || stray.ws.state() == QAbstractSocket::UnconnectedState;
    }));
    kbtest::processEvents();
    EXPECT_EQ(server().clientCount(), 0);
    EXPECT_TRUE(stray.messages.isEmpty());
}

TEST_F(DisplayServerTest, AHeldPortFailsTheStartAndTheSettingsPageSaysSo)
{
    // Keeps a real port occupied until the test ends, for both the direct start and the one
    // through the settings page.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    EXPECT_FALSE(kbtest::wait(server().startServer(holder.serverPort())).has_value());
    EXPECT_TRUE(kbtest::loggedContaining(QStringLiteral("Customer Display server start failed: ")));
    EXPECT_FALSE(server().isRunning());

    CustomerDisplaySettings page;
    auto* port = page.findChild<QLineEdit*>(QStringLiteral("port"));
    ASSERT_NE(port, nullptr);
    // With no port stored, the field shows the default 8765.
    EXPECT_EQ(port->text(), QStringLiteral("8765"));
    page.state().setPortText(QString::number(holder.serverPort()));
    kbtest::wait(page.state().toggleServer());
    const QString expected = QStringLiteral("Could not start server. Check if port %1 is in use.")
                                 .arg(holder.serverPort());
    EXPECT_EQ(page.state().errorText(), expected);
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("error"))->text(), expected);
    // The button must still offer Start, since the failed attempt left the server stopped.
    EXPECT_EQ(page.findChild<QPushButton*>(QStringLiteral("toggle"))->text(), QStringLiteral("Start"));
    EXPECT_FALSE(page.state().serverRunning());
}

TEST_F(DisplayServerTest, TheSettingsPageSavesItsRecordAndRunsTheServer)
{
    // Members are read in a fixed order: the mode and the delay come before the broken mediaFiles
    // and are taken over, the theme comes after it and is not.
    setPref(CustomerDisplayServer::kConfigKey,
            QStringLiteral(R"({"mode":"media_only","slideshowDelay":7.5,"mediaFiles":"x","theme":"light"})"));
    setPref(CustomerDisplayServer::kBusinessNameKey, QStringLiteral("Corner Shop"));
    CustomerDisplaySettings page;
    CustomerDisplaySettingsState& state = page.state();
    // The member of the wrong type ends the reading: the theme keeps its default.
    EXPECT_EQ(state.layoutMode, QStringLiteral("media_only"));
    EXPECT_EQ(state.slideshowDelay, 7.5);
    EXPECT_EQ(state.displayTheme, QStringLiteral("dark"));

    // An empty field falls back to the default port, whereas "0" is taken as it is and lets the
    // system choose.
    state.setPortText(QString());
    EXPECT_EQ(state.port, 8765);
    state.setPortText(QStringLiteral("0"));
    kbtest::wait(state.toggleServer());
    ASSERT_TRUE(state.serverRunning());
    const quint16 running = server().serverPort();
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("address"))->text(),
              QStringLiteral("http://127.0.0.1:%1/display").arg(running));
    EXPECT_EQ(page.findChild<QPushButton*>(QStringLiteral("toggle"))->text(), QStringLiteral("Stop"));
    EXPECT_FALSE(page.findChild<QLineEdit*>(QStringLiteral("port"))->isEnabled());
    // Starting from the page also saves its record, built from the page's state: the delay 7.5 is
    // written as 7, the unreadable media list as an empty one and the theme as the dark default.
    // The business name comes from its own preference.
    EXPECT_EQ(kbtest::prefs().getString(CustomerDisplayServer::kConfigKey),
              QStringLiteral(R"({"mode":"media_only","cartSide":"left","slideshowDelay":7,"mediaFiles":[],)"
                             R"("businessName":"Corner Shop","currency":"$","theme":"dark"})"));
    // The port as entered is stored, not the one the system chose, so a later start would choose
    // again.
    EXPECT_EQ(kbtest::prefs().getInt(CustomerDisplayServer::kPortKey), 0);

    // A save while running reaches the pages.
    PageClient display(running);
    ASSERT_TRUE(display.waitMessages(1));
    state.displayTheme = QStringLiteral("light");
    kbtest::wait(state.saveSettings());
    ASSERT_TRUE(display.waitMessages(2));
    EXPECT_EQ(display.message(1).value(QStringLiteral("theme")).toString(), QStringLiteral("light"));

    // A page opened later finds the server running; the stored flag alone does not.
    CustomerDisplaySettings reopened;
    EXPECT_TRUE(reopened.state().serverRunning());
    kbtest::wait(state.toggleServer());
    EXPECT_FALSE(server().isRunning());
    // Sets the flag with the server stopped, the state a program that ended without stopping it
    // would leave behind.
    kbtest::wait(kbtest::prefs().setBool(CustomerDisplayServer::kRunningKey, true));
    CustomerDisplaySettings stale;
    EXPECT_FALSE(stale.state().serverRunning());
}

// Items of the cart message, one line each.
struct ItemCase {
    const char* name;
    const char* line;
    const char* item;

    friend void PrintTo(const ItemCase& c, std::ostream* os) { *os << c.name; }
};

class DisplayItems : public ::testing::TestWithParam<ItemCase> {};

TEST_P(DisplayItems, FollowTheLine)
{
    const ItemCase& c = GetParam();
    const auto line = OrderedJson::parse(QString::fromUtf8(c.line));
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(CustomerDisplayServer::displayItem(*line).toJson(), QString::fromUtf8(c.item));
}

// Modifier prices are added to the line once, not per unit: 10 + 1.5 + 0.5 = 12, where two units
// would make 14. Without a sub_total the price is quantity times unit price, 1.5 × 4 = 6. An
// unreadable quantity counts as 1, and an unreadable part of a modifier price as 0, so "x,2" gives
// 3 + 2 = 5. The text "null" and blank notes count as absent and their keys are left out; other
// texts are trimmed.
INSTANTIATE_TEST_SUITE_P(
    Lines, DisplayItems,
    ::testing::Values(
        ItemCase{"ModifiersAddedOnce",
                 R"({"product_name":"Tea","quantity":2,"unit_price":5,"sub_total":10,"modifier_price":"1.5, 0.5"})",
                 R"({"name":"Tea","qty":"2","unit_price":5.0,"price":12.0})"},
        ItemCase{"NoSubTotal",
                 R"({"product_name":"Rice","quantity":"1.5","unit_price":"4"})",
                 R"({"name":"Rice","qty":"1.5","unit_price":4.0,"price":6.0})"},
        ItemCase{"NothingReadable",
                 R"({"quantity":"lots","modifier_price":"null","modifier_name":"null","note":"  "})",
                 R"({"name":"","qty":"1","unit_price":0.0,"price":0.0})"},
        ItemCase{"UnreadablePricePart",
                 R"({"product_name":"Soup","sub_total":3,"modifier_price":"x,2","modifier_name":" Large ","note":" hot "})",
                 R"({"name":"Soup","qty":"1","unit_price":0.0,"price":5.0,"modifier_name":"Large","note":"hot"})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DisplayCartMessage, KeepsItsKeyOrderAndTheSummary)
{
    // The final total is deliberately not what the other numbers give (12 − 1 + 2 = 13), so the
    // test shows that it is passed through and not recalculated.
    const QString summary = PayTabDisplay::summaryText({1, 2, 0, 0, 13.5, QStringLiteral("CAD")});
    // The bare 7 among the products is not an object and is skipped; the rest of the cart is still
    // sent.
    const auto message = CustomerDisplayServer::cartMessage(
        QStringLiteral(R"([{"product_name":"<b>Tea</b>","quantity":2,"unit_price":6},7])"),
        QStringLiteral("CAD"), summary);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->toJson(),
              QStringLiteral(R"({"type":"cart","items":[{"name":"<b>Tea</b>","qty":"2","unit_price":6.0,)"
                             R"("price":12.0}],"total":"12.00","currency":"CAD","summary":{"discount":1.0,)"
                             R"("tip":2.0,"shipping":0.0,"package":0.0,"final_total":13.5,"currency":"CAD",)"
                             R"("show":true}})"));
    // An unreadable summary is left out; unreadable products give no message.
    EXPECT_FALSE(CustomerDisplayServer::cartMessage(QString(), std::nullopt, QStringLiteral("{"))
                     ->contains(u"summary"));
    // This text is valid JSON but not an array, which is enough to give no message; an empty text,
    // as in the case above, still gives one.
    EXPECT_FALSE(CustomerDisplayServer::cartMessage(QStringLiteral("{}"), std::nullopt, {}).has_value());
}

// The HTTP routes.
struct RouteCase {
    const char* name;
    QByteArray method;
    // %UNLISTED% is replaced too, by the encoded path of the file that exists but is not in the
    // list under that spelling.
    const char* path; // %MEDIA% stands for the encoded path of the listed file
    int status;
    // Empty when the content type is not checked.
    QByteArray type;
    const char* body; // the whole body, or null to skip

    friend void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }
};

// Combines the server fixture with the route parameter, so each route gets its own SetUp and
// start.
class DisplayRoutes : public DisplayServerTest, public ::testing::WithParamInterface<RouteCase> {
};

TEST_P(DisplayRoutes, Answer)
{
    const RouteCase& c = GetParam();
    const QString dir = QDir(kbtest::home()).filePath(QStringLiteral("media dir"));
    QDir().mkpath(dir);
    // The space and the percent sign make the path fail if it is decoded twice or not at all.
    const QString listed = dir + QStringLiteral("/front 100%.png");
    const QString unlisted = dir + QStringLiteral("/other.mp4");
    // Both files exist, so a 404 for the second one can only come from the media list.
    for (const QString& f : {listed, unlisted}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("PNGDATA-123");
    }
    // The second entry leads to other.mp4 by way of "..", yet that file's plain path must be
    // refused: paths are compared as written. The third entry is listed but has no file. The
    // two-argument arg() fills both places in one pass, so a percent sign in a file name is not
    // read as a placeholder.
    setPref(CustomerDisplayServer::kConfigKey,
            QStringLiteral(R"({"mediaFiles":["%1","%2/../media dir/other.mp4","/nowhere/a.png"]})").arg(listed, dir));
    start();

    QString path = QString::fromUtf8(c.path);
    // The slashes are encoded as well, so the whole file path travels as one segment after
    // /media/.
    path.replace(QStringLiteral("%MEDIA%"), QString::fromUtf8(QUrl::toPercentEncoding(listed)));
    path.replace(QStringLiteral("%UNLISTED%"), QString::fromUtf8(QUrl::toPercentEncoding(unlisted)));
    const displaytest::HttpResult r = fetch(port, c.method, path);
    EXPECT_EQ(r.status, c.status);
    // These headers are expected on every route, the 404 answers included.
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), QByteArrayLiteral("*"));
    EXPECT_EQ(r.header("Access-Control-Allow-Methods"), QByteArrayLiteral("GET, POST, OPTIONS"));
    EXPECT_EQ(r.header("Access-Control-Allow-Headers"), QByteArrayLiteral("Content-Type"));
    if (!c.type.isEmpty()) {
        EXPECT_EQ(r.header("Content-Type"), c.type);
    }
    // Null skips the check, while an empty string demands an empty body.
    if (c.body) {
        EXPECT_EQ(r.body, QByteArray(c.body));
    }
}

// OPTIONS is answered with 200 on any path tried, even an unknown one or a media path. A plain GET
// on /ws is an unknown path, as only a WebSocket upgrade belongs there. An unlisted file and a
// listed but missing one give the same text, so the answer does not tell whether a file exists.
INSTANTIATE_TEST_SUITE_P(
    Paths, DisplayRoutes,
    ::testing::Values(
        RouteCase{"OptionsAnywhere", "OPTIONS", "/anything/at/all", 200, {}, ""},
        RouteCase{"OptionsOnMedia", "OPTIONS", "/media/x", 200, {}, ""},
        RouteCase{"UnknownPath", "GET", "/admin", 404, {}, "Not found"},
        RouteCase{"PlainGetOnWs", "GET", "/ws", 404, {}, "Not found"},
        RouteCase{"ListedMedia", "GET", "/media/%MEDIA%", 200, "image/png", "PNGDATA-123"},
        RouteCase{"ListedMediaByPost", "POST", "/media/%MEDIA%", 200, "image/png", "PNGDATA-123"},
        RouteCase{"UnlistedMediaThatExists", "GET", "/media/%UNLISTED%", 404, {}, "File not found"},
        RouteCase{"ListedMissingFile", "GET", "/media/%2Fnowhere%2Fa.png", 404, {}, "File not found"},
        RouteCase{"Config", "GET", "/config", 200, "application/json", nullptr},
        RouteCase{"DarkLogo", "GET", "/logo/dark", 200, "image/png", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DisplayServerTest, ThePageLogosAndMediaCarryTheirHeaders)
{
    start();
    // The empty string stands for the root path; both addresses must deliver the page.
    for (const QString& path : {QString(), QStringLiteral("/display")}) {
        const auto page = fetch(port, "GET", path.isEmpty() ? QStringLiteral("/") : path);
        EXPECT_EQ(page.status, 200);
        EXPECT_EQ(page.header("Content-Type"), QByteArrayLiteral("text/html; charset=utf-8"));
        EXPECT_TRUE(page.body.contains("<title>Kavro — Customer Display</title>"));
    }
    const auto light = fetch(port, "GET", QStringLiteral("/logo/light"));
    EXPECT_EQ(light.header("Cache-Control"), QByteArrayLiteral("public, max-age=86400"));
    EXPECT_TRUE(light.body.startsWith("\x89PNG"));
    // The two themes must have different images, which a route that ignored the theme would not
    // give.
    EXPECT_NE(light.body, fetch(port, "GET", QStringLiteral("/logo/dark")).body);

    // The upper-case extension must still be recognised as a video type.
    const QString clip = QDir(kbtest::home()).filePath(QStringLiteral("clip.MOV"));
    QFile file(clip);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(300000, 'v'));
    file.close();
    // The list is changed while the server runs, and the next request must already follow it.
    kbtest::wait(server().updateConfig(OrderedJson::object(
        {{QStringLiteral("mediaFiles"), OrderedJson::array({OrderedJson(clip)})}})));
    const auto media = fetch(port, "GET", QStringLiteral("/media/") + QString::fromUtf8(QUrl::toPercentEncoding(clip)));
    EXPECT_EQ(media.status, 200);
    EXPECT_EQ(media.header("Content-Type"), QByteArrayLiteral("video/quicktime"));
    EXPECT_EQ(media.header("Content-Length"), QByteArrayLiteral("300000"));
    EXPECT_EQ(media.header("Accept-Ranges"), QByteArrayLiteral("bytes"));
    EXPECT_EQ(media.body.size(), 300000);

    // Points the assets at a folder without the logo. The same path worked a moment ago, so the
    // file must be looked up at each request.
    kbtest::useAssetsDir(kbtest::home());
    const auto missing = fetch(port, "GET", QStringLiteral("/logo/light"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, QByteArrayLiteral("Asset not found: images/logo.png"));
}

TEST(DisplayMediaTypes, FollowTheExtension)
{
    const QList<std::pair<QString, QByteArray>> cases = {
        {QStringLiteral("/a/b.JPG"), "image/jpeg"},      {QStringLiteral("b.jpeg"), "image/jpeg"},
        {QStringLiteral("b.gif"), "image/gif"},          {QStringLiteral("b.webp"), "image/webp"},
        {QStringLiteral("b.bmp"), "image/bmp"},          {QStringLiteral("b.mp4"), "video/mp4"},
        {QStringLiteral("b.avi"), "video/x-msvideo"},    {QStringLiteral("b.webm"), "video/webm"},
        {QStringLiteral("b.mkv"), "video/x-matroska"},   {QStringLiteral("b.txt"), "application/octet-stream"},
        {QStringLiteral("noext"), "application/octet-stream"}};
    // Upper case and a leading folder make no difference; an unknown or missing extension falls
    // back to application/octet-stream.
    for (const auto& [path, type] : cases) {
        EXPECT_EQ(CustomerDisplayServer::mediaType(path), type) << path.toStdString();
    }
}

} // namespace
