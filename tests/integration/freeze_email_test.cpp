// A freeze felt by the cashier travels from the watchdog through the error reporter to the
// support mailbox, with the program wired as start-up wires it.

#include "cart/models/cart_line.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "config/error_reporting_config.h"
#include "harness.h"
#include "main.h"
#include "recording_view.h"
#include "services/hang_watchdog.h"
#include "smtp_stand_in.h"
#include "utils/ordered_json.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(FreezeEmail, OneFreezeArrivesAsAnEmailWithTheReportLinesInOrder)
{
    const QString user = QStringLiteral("reporter@dirarizi.test");
    const QString password = QStringLiteral("freeze-test-pw");
    SmtpStandIn::Options options;
    options.users.insert(user, password);
    SmtpStandIn smtp(options);
    ASSERT_TRUE(smtp.start());

    auto& prefs = kbtest::prefs();
    kbtest::wait(prefs.setString(ErrorReportingConfig::kHostKey, QStringLiteral("127.0.0.1")));
    kbtest::wait(prefs.setString(ErrorReportingConfig::kPortKey, QString::number(smtp.port())));
    kbtest::wait(prefs.setString(ErrorReportingConfig::kSenderKey, user));
    kbtest::wait(prefs.setString(ErrorReportingConfig::kRecipientKey,
                                 QStringLiteral("support@dirarizi.test")));
    kbtest::wait(prefs.setString(ErrorReportingConfig::kCaFileKey, SmtpStandIn::testCaFile()));
    kbtest::secureStore().values.insert(ErrorReportingConfig::kPasswordEntry, password);

    RecordingView view;
    kbtest::wait(app::main({}, view));

    // Two lines in the cart when the freeze comes.
    QList<CartLine> cartLines;
    // The quantities add up to 3 but there are 2 lines; the report's "Cart items at stall: 2"
    // therefore counts lines, not pieces.
    for (const char* line : {R"({"cart_line_id":1,"product_id":5,"product_name":"Tea","quantity":1})",
                             R"({"cart_line_id":2,"product_id":6,"product_name":"Bun","quantity":2})"}) {
        const auto parsed = CartLine::fromMap(*OrderedJson::parse(QString::fromUtf8(line)));
        ASSERT_TRUE(parsed.has_value());
        cartLines << *parsed;
    }
    const CartChange saved = kbtest::wait(CartRuntime::service().replaceLines(cartLines, 2));
    ASSERT_FALSE(saved.failed());

    // Past the start-up grace, the cashier taps, then the event loop stalls for 5.2 s.
    kbtest::clock().advance(20s);
    QObject target;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(4, 4), QPointF(4, 4), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // Sending through the application lets event filters installed on it see the tap, so a bare
    // QObject is enough as the receiver.
    QCoreApplication::sendEvent(&target, &press);
    // The loop is held one tick interval longer than the freeze expected: 5200 ms plus one
    // interval is reported as 5200 ms.
    kbtest::clock().block(5'200ms + HangWatchdog::tickInterval);
    kbtest::clock().advance(0ms);

    // Stopping here on a timeout matters, because first() on an empty list is undefined.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !smtp.messages().isEmpty(); }, 20s));
    const SmtpReceivedMessage& mail = smtp.messages().first();
    const QStringList lines = mail.body.split(QRegularExpression(QStringLiteral("\\r?\\n")));
    const QStringList expectedInOrder{
        QStringLiteral("Detail: DirarIZI PERFORMANCE / HANG REPORT"),
        QStringLiteral("Kind: UI_FREEZE"),
        QStringLiteral("Summary: UI thread blocked for 5200ms"),
        QStringLiteral("Platform: macos"),
        QStringLiteral("Cart items at stall: 2"),
        QStringLiteral("Slow-op threshold: 2000ms"),
    };
    // Each search begins after the previous hit, so the lines must come in this order while others
    // may stand between them. A missing line gives -1, which is never greater than "at", not even
    // on the first round.
    qsizetype at = -1;
    for (const QString& want : expectedInOrder) {
        const qsizetype found = lines.indexOf(want, at + 1);
        ASSERT_GT(found, at) << qPrintable(want) << "\n" << qPrintable(mail.body);
        at = found;
    }
    EXPECT_TRUE(lines.contains(
        QStringLiteral("Error Message: PERFORMANCE HANG: UI thread blocked for 5200ms")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Where/Context: HangWatchdog/UI_FREEZE")));
}

} // namespace
