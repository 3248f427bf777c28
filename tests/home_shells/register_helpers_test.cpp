/*
 * Checks what the register's shared helpers do with the drawer, the stored terminal results, the
 * cash-register right, the manager question and the credit limit. The drawer tests store a default
 * printer and a print flag, kick the drawer, then look at two outcomes: the bytes that reached a
 * loopback listener and the text of the current toast. The other tests set preferences, run one
 * helper to its end and read back either its return value or the preference it wrote. The staff
 * and contact rows come from hsfix::loadStaff, so the expected values in the tables depend on
 * those rows.
 */
#include "escpos_printer/escpos_printer.h"
#include "functions/common_functions.h"
#include "functions/printing/test_printer_ticket.h"
#include "harness.h"
#include "home_shells_fixture.h"
#include "platform/preference_store.h"

#include <QLabel>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The explicit length keeps the terminating zero out, so comparisons demand exactly these five
// bytes.
const QByteArray kPulse("\x1B\x70\x30\x33\x30", 5);

// A window for the messages, the staff rows, and a printer stand-in on loopback.
class RegisterHelpers : public ::testing::Test {
protected:
    void SetUp() override
    {
        kbtest::useSystemClock(); // real sockets and their time-outs
        hsfix::loadStaff();
        window.resize(1000, 800);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        // Port 0 lets the system pick a free port, and start returns the one chosen. A fatal
        // failure in SetUp skips the test body, so no test runs against a listener that never
        // opened.
        port = printer.start(QHostAddress::LocalHost, 0);
        ASSERT_NE(port, 0);
    }

    // The port is text so that a test can store one that is not a number. The row is the default
    // printer of business 1, the business loadStaff selects through `bid`.
    static void addPrinter(const QString& type, const QString& port, const QString& paper,
                           const QString& address = QStringLiteral("127.0.0.1"))
    {
        LocalDB db;
        const QString sql = QStringLiteral(
            "INSERT INTO printers (business_id, name, connection_type, char_per_line, address, "
            "port, is_default) VALUES (1, 'Front', ?, ?, ?, ?, 1)");
        // The order must follow the question marks, not the parameters of this function: type,
        // paper, address, port.
        const QVariantList args{type, paper, address, port};
        const DbResult<DbNothing> r = kbtest::wait(db.updateTable(sql, args));
        ASSERT_FALSE(r.failed) << r.error.toStdString();
    }
    static void setFlag(const char* key, bool on)
    {
        kbtest::wait(kbtest::prefs().setBool(QString::fromLatin1(key), on));
    }
    // No toast and a toast without the label both give an empty string, so comparing with
    // QString() means that nothing was said.
    static QString toastText()
    {
        QWidget* toast = CommonFunctions::currentToast();
        auto* label = toast ? toast->findChild<QLabel*>(QStringLiteral("kb_toast_text")) : nullptr;
        return label ? label->text() : QString();
    }
    void kick() { kbtest::wait(CommonFunctions::openCashDrawer(&window)); }
    // Lets the stand-in read what arrived.
    void settle()
    {
        // The result is ignored on purpose to the extent that a time-out is not reported here; the
        // caller's check on the number of connections fails instead.
        kbtest::waitUntil([&] { return printer.closedCount() > 0; }, std::chrono::seconds(2));
    }

    QWidget window;
    escpos::EscPosPrinter printer;
    quint16 port = 0;
};

} // namespace

TEST(DrawerPulse, IsTheSameFiveBytesForEveryPaper)
{
    // The empty string stands for a paper width that was never set, and it must give the same
    // pulse as the known widths.
    for (const char* paper : {"58mm", "72mm", "80mm", "110mm", ""}) {
        EXPECT_EQ(TestPrinterTicket::openCash(QString::fromLatin1(paper)), kPulse) << paper;
    }
}

TEST_F(RegisterHelpers, NetworkDrawerGetsThePulseAlone)
{
    addPrinter(QStringLiteral("network"), QString::number(port), QStringLiteral("58mm"));
    setFlag("isPrintEnabled", true);
    kick();
    settle();
    ASSERT_EQ(printer.connections().size(), 1);
    // Comparing the whole stream shows that nothing is sent before or after the pulse.
    EXPECT_EQ(printer.connections().first(), kPulse);
    EXPECT_EQ(toastText(), QString());
}

TEST_F(RegisterHelpers, NothingListeningSaysPrinterNotConnected)
{
    // Listening briefly and closing again gives a port number that was free a moment ago, so the
    // connection is refused rather than answered.
    QTcpServer gone;
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = gone.serverPort();
    gone.close();
    addPrinter(QStringLiteral("network"), QString::number(closedPort), QStringLiteral("80mm"));
    setFlag("isPrintEnabled", true);
    kick(); // the send runs on after the kick returns
    EXPECT_TRUE(kbtest::waitUntil(
        [] { return toastText() == QStringLiteral("Printer Not Connected"); }));
}

TEST_F(RegisterHelpers, APortThatIsNotANumberSendsNothing)
{
    addPrinter(QStringLiteral("network"), QStringLiteral("abc"), QStringLiteral("80mm"));
    setFlag("isPrintEnabled", true);
    kick();
    // The message is already there when the kick returns, unlike the refused connection above,
    // which has to be waited for.
    EXPECT_EQ(toastText(), QStringLiteral("Printer Not Connected"));
    // A short wait gives a connection made by mistake time to arrive before the list is checked
    // for being empty.
    QTest::qWait(50);
    EXPECT_TRUE(printer.connections().isEmpty());
}

TEST_F(RegisterHelpers, PrintingOffSendsAndSaysNothing)
{
    addPrinter(QStringLiteral("network"), QString::number(port), QStringLiteral("80mm"));
    // The kitchen-ticket flag alone does not let the drawer be kicked through a printer that
    // exists. The same flag is enough to bring up the message about a missing default printer in
    // the table further down.
    setFlag("isKotEnabled", true);
    kick();
    QTest::qWait(50);
    EXPECT_TRUE(printer.connections().isEmpty());
    EXPECT_EQ(toastText(), QString());
}

TEST_F(RegisterHelpers, UsbDrawerHasNoPrinterToReach)
{
    addPrinter(QStringLiteral("usb"), QStringLiteral("0"), QStringLiteral("80mm"),
               QStringLiteral("1208"));
    setFlag("isPrintEnabled", true);
    kick();
    // This message differs from "Printer Not Connected", which the tests above expect for a
    // network printer that cannot be used.
    EXPECT_EQ(toastText(), QStringLiteral("No Printer Found"));
}

struct NoPrinterCase {
    const char* flag; // null: none
    bool shown;
};

class NoDefaultPrinter : public RegisterHelpers,
                         public ::testing::WithParamInterface<NoPrinterCase> {};

// No printer row is added here, so the kick finds no default printer and only the flag decides
// whether the till says so.
TEST_P(NoDefaultPrinter, IsSaidOnlyOnATillThatPrints)
{
    if (GetParam().flag) {
        setFlag(GetParam().flag, true);
    }
    kick();
    EXPECT_EQ(toastText(), GetParam().shown ? QStringLiteral("No Default Printer") : QString());
}

// Each of the three flags is enough by itself; with none set the kick stays silent.
INSTANTIATE_TEST_SUITE_P(Table, NoDefaultPrinter,
                         ::testing::Values(NoPrinterCase{nullptr, false},
                                           NoPrinterCase{"isPrintEnabled", true},
                                           NoPrinterCase{"isKotEnabled", true},
                                           NoPrinterCase{"isKdsEnabled", true}));

TEST(TerminalResults, AreEmptiedNotRemoved)
{
    for (const QString& key : CommonFunctions::kTerminalPaymentKeys) {
        kbtest::wait(kbtest::prefs().setString(key, QStringLiteral("approved")));
    }
    // This key is not in the list, so its 9 must survive the clearing.
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("balance"), QStringLiteral("9")));
    kbtest::wait(CommonFunctions::clearStoredTerminalPaymentData());
    // The loops would also pass over a shortened list, so the count is pinned separately.
    EXPECT_EQ(CommonFunctions::kTerminalPaymentKeys.size(), 8);
    for (const QString& key : CommonFunctions::kTerminalPaymentKeys) {
        EXPECT_EQ(kbtest::prefs().getString(key), QString()) << key.toStdString();
    }
    EXPECT_EQ(kbtest::prefs().getString(QStringLiteral("balance")), QStringLiteral("9"));
}

struct RightCase {
    const char* name;
    const char* login;
    bool multipleUser;
    qint64 waiterId; // -1: not set
    bool right;
};

class CashRegisterRight : public ::testing::TestWithParam<RightCase> {
protected:
    void SetUp() override { hsfix::loadStaff(); }
};

// The right is stored by userPermission as a preference instead of being returned, so the test
// reads that preference afterwards.
TEST_P(CashRegisterRight, IsWorkedOutForTheActingPeople)
{
    const RightCase& c = GetParam();
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("user_id"), QString::fromUtf8(c.login)));
    kbtest::wait(kbtest::prefs().setBool(QStringLiteral("isMultipleUser"), c.multipleUser));
    // With -1 the key is never written, which is how the case without a selected waiter is set up.
    if (c.waiterId >= 0) {
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("selected_waiter_id"), c.waiterId));
    }
    // Seeding the opposite of the expected answer proves that userPermission wrote the value: a
    // case expecting true starts from false, and the other way round.
    kbtest::wait(kbtest::prefs().setBool(QStringLiteral("cash_register_permission"), !c.right));
    kbtest::wait(CommonFunctions::userPermission());
    EXPECT_EQ(kbtest::prefs().getBool(QStringLiteral("cash_register_permission")), c.right);
}

// With one user, only that user's role counts: "cy" has role 4, which holds permission 25, while
// "max" has role 3, which holds only 50. With multiple users, both the login and the waiter need
// the right. Waiter 9 has it through role 7 but fails under "max", and "cy" has it but fails with
// waiter 2, whose role holds only 49. An admin login does not make up for a missing waiter. The
// login is trimmed and compared without regard to case, and quotes in it are plain text that
// matches no user.
INSTANTIATE_TEST_SUITE_P(
    Table, CashRegisterRight,
    ::testing::Values(RightCase{"AdminRole", "owner", false, -1, true},
                      RightCase{"Permission25", "cy", false, -1, true},
                      RightCase{"ManagerWithout25", "max", false, -1, false},
                      RightCase{"AdministratorName", "ada", false, -1, true},
                      RightCase{"NoRole", "zed", false, -1, false},
                      RightCase{"CapitalsAndSpaces", "  CY ", false, -1, true},
                      RightCase{"Apostrophe", "cy' OR '1'='1", false, -1, false},
                      RightCase{"WaiterWith25UnderUserWithout", "max", true, 9, false},
                      RightCase{"WaiterWith25UnderUserWith", "cy", true, 9, true},
                      RightCase{"WaiterWithout25", "cy", true, 2, false},
                      RightCase{"NoWaiterSelected", "owner", true, -1, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct ManagerCase {
    const char* login;
    bool answer;
};

class AdminOrManager : public ::testing::TestWithParam<ManagerCase> {
protected:
    void SetUp() override { hsfix::loadStaff(); }
};

TEST_P(AdminOrManager, AnswersForTheNamedUser)
{
    EXPECT_EQ(kbtest::wait(checkIfUserIsAdminOrManager(QString::fromUtf8(GetParam().login))),
              GetParam().answer);
}

// The user is found by username or by email, trimmed and regardless of case. The answer follows
// the role and not permission 25: "cy" holds 25 and still gets false. "ada" gets false here
// although the cash-register table above grants her the right.
INSTANTIATE_TEST_SUITE_P(Table, AdminOrManager,
                         ::testing::Values(ManagerCase{"max", true},
                                           ManagerCase{" MAX.Power@Cafe.test ", true},
                                           ManagerCase{"owner", true},
                                           ManagerCase{"ada", false}, // "Administrator"
                                           ManagerCase{"zed", false}, ManagerCase{"cy", false},
                                           ManagerCase{"nobody", false}));

struct CreditCase {
    const char* name;
    // No value means the preference is never written, which gives another result than writing an
    // empty string.
    std::optional<QString> customerId;
    double limit;
};

class CreditLimit : public ::testing::TestWithParam<CreditCase> {
protected:
    void SetUp() override { hsfix::loadStaff(); }
};

TEST_P(CreditLimit, ReadsTheOrdersCustomer)
{
    const CreditCase& c = GetParam();
    if (c.customerId) {
        kbtest::wait(kbtest::prefs().setString(QStringLiteral("customer_id"), *c.customerId));
    }
    EXPECT_DOUBLE_EQ(kbtest::wait(CommonFunctions::custCreditLimit()), c.limit);
}

// An empty customer id falls back to contact 1 and its limit of 50, while a missing key gives 0. A
// NULL limit and an id without a contact also give 0, so 0 does not tell these cases apart.
INSTANTIATE_TEST_SUITE_P(Table, CreditLimit,
                         ::testing::Values(CreditCase{"EmptyIsContactOne", QString(), 50},
                                           CreditCase{"NullLimit", QStringLiteral("2"), 0},
                                           CreditCase{"Limit", QStringLiteral("3"), 120.5},
                                           CreditCase{"NoSuchContact", QStringLiteral("99"), 0},
                                           CreditCase{"NoKey", std::nullopt, 0}),
                         [](const auto& info) { return std::string(info.param.name); });
