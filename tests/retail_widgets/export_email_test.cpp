// The export and e-mail buttons and the report e-mail dialog against the books stand-in, with
// the rights read from the local role tables.
#include "../retail/books_fixture.h"
#include "Local_db/local_db.h"
#include "platform/fake_clock.h"
#include "platform/preference_store.h"
#include "retail/reports/report_email_dialog.h"
#include "retail/services/books_access.h"
#include "retail/services/books_session.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_share_service.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_export_button.h"
#include "widgets/kit_widgets.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QWidgetAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

using retailtest::BooksTest;

// Runs one statement on the local database and waits for it. A failed assertion leaves only this
// helper, so the calling test reports the error and still goes on.
void exec(const QString& sql, const QVariantList& args = {})
{
    LocalDB db;
    const auto r = kbtest::wait(db.updateTable(sql, args));
    ASSERT_FALSE(r.failed) << r.error.toStdString();
}

// A clerk whose role may only view sales, and a bookkeeper whose role may export reports.
void seedRoles()
{
    // Rights are found by following ids from user to role to permission: user 1 has role 10, which
    // holds permission 100, and user 2 has role 11, which holds 101 to 103. The tables may exist
    // already, but the rows are plain inserts with fixed ids, so a row with the same id makes the
    // statement fail.
    for (const char* sql : {"CREATE TABLE IF NOT EXISTS users (id INTEGER PRIMARY KEY, username TEXT, email TEXT)",
                            "CREATE TABLE IF NOT EXISTS roles (id INTEGER PRIMARY KEY, name TEXT)",
                            "CREATE TABLE IF NOT EXISTS model_has_roles (model_id INTEGER, role_id INTEGER)",
                            "CREATE TABLE IF NOT EXISTS permissions (id INTEGER PRIMARY KEY, name TEXT)",
                            "CREATE TABLE IF NOT EXISTS role_has_permissions (role_id INTEGER, permission_id INTEGER)",
                            "INSERT INTO users (id, username, email) VALUES (1, 'Clerk', 'clerk@shop.test'), "
                            "(2, 'keeper', 'books@shop.test')",
                            "INSERT INTO roles (id, name) VALUES (10, 'Clerk#1'), (11, 'Bookkeeper#1')",
                            "INSERT INTO model_has_roles (model_id, role_id) VALUES (1, 10), (2, 11)",
                            "INSERT INTO permissions (id, name) VALUES (100, 'books.sales.view'), "
                            "(101, 'books.reports.report_centre.export.allow'), (102, 'books.reports.view'), "
                            "(103, 'books.reports.report_centre.view')",
                            "INSERT INTO role_has_permissions (role_id, permission_id) VALUES (10, 100), (11, 101), "
                            "(11, 102), (11, 103)"}) {
        exec(QString::fromLatin1(sql));
    }
}

// What the catalogue download keeps of the demo's role, user and location lists.
void storeDemoRolesFromStandIn()
{
    // The demo's roles come on top of those from seedRoles. Locations are written with OR REPLACE,
    // so a location already stored under the same id is overwritten instead of failing.
    retailtest::storeStandInRoles();
    for (const QJsonValue& v :
         retailtest::standInRecords(QStringLiteral("business-locations-all"), QStringLiteral("result"))) {
        exec(QStringLiteral("INSERT OR REPLACE INTO business_locations (id, business_id, name, email) "
                            "VALUES (?, ?, ?, ?)"),
             {v[QStringLiteral("id")].toInt(), v[QStringLiteral("business_id")].toInt(),
              v[QStringLiteral("name")].toString(), v[QStringLiteral("email")].toString()});
    }
}

void signInAs(const QString& login)
{
    retailtest::storeSignedInUser(login);
    // The rights live in one shared object, so those of the previous user are dropped before the
    // new ones are read. The login has to be stored first, because load works out the rights for
    // whoever is signed in.
    BooksAccess::instance().reset();
    kbtest::wait(BooksAccess::instance().load());
}

// Row i sells i + 1, so two rows hold "Latte 0" with 1 and "Latte 1" with 2. Zero rows give a
// table with title and columns but nothing to send.
RetailExportTable salesTable(int rows)
{
    RetailExportTable t;
    t.title = QStringLiteral("Sales by item");
    t.subtitle = QStringLiteral("March 2026");
    t.columns = {QStringLiteral("Item"), QStringLiteral("Sold")};
    for (int i = 0; i < rows; ++i) {
        t.rows.append({QStringLiteral("Latte %1").arg(i), QString::number(i + 1)});
    }
    return t;
}

class ExportEmailTest : public BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        // Each test starts with the two local users, but with nobody chosen among them; a test
        // that depends on rights calls signInAs itself.
        seedRoles();
        window.resize(1100, 800);
        window.show();
    }
    QWidget window;
};

} // namespace

TEST_F(ExportEmailTest, RightsFailClosed)
{
    BooksAccess::instance().reset();
    EXPECT_FALSE(BooksAccess::instance().canView(kReportExportRight)); // before the first load
    // The preferences claim both an administrator and the very right being asked for. The login
    // used next has no row in the users table, so a yes could only have come from these
    // preferences.
    kbtest::wait(kbtest::prefs().setBool(QStringLiteral("is_admin"), true));
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("all_permissions"),
                                           QStringLiteral("[\"books.reports.report_centre.export.allow\"]")));
    signInAs(QStringLiteral("nobody"));
    EXPECT_FALSE(BooksAccess::instance().canView(kReportExportRight)); // the preferences never grant
    // The stored user name is "Clerk", so this also shows that letter case does not matter when a
    // login is matched.
    signInAs(QStringLiteral("clerk"));
    EXPECT_FALSE(BooksAccess::instance().canView(kReportExportRight));
    EXPECT_TRUE(BooksAccess::instance().canView(QStringLiteral("sales")));
    // The same person can be found by e-mail address as well as by user name, again whatever the
    // case: the table holds the address in small letters.
    signInAs(QStringLiteral("BOOKS@shop.test"));
    EXPECT_TRUE(BooksAccess::instance().canView(kReportExportRight));
    // canAct is given the name without its ends: "reports.report_centre.export" is answered by the
    // stored permission "books.reports.report_centre.export.allow". In the same way canView turns
    // "sales" into "books.sales.view".
    EXPECT_TRUE(BooksAccess::instance().canAct(QStringLiteral("reports.report_centre.export")));
    EXPECT_FALSE(BooksAccess::instance().canAct(QStringLiteral("sales.invoices.cancel")));
    // The new role gets no permission rows at all. The clerk may then act on payroll, which no row
    // mentions, so the role's name alone grants it.
    exec(QStringLiteral("INSERT INTO roles (id, name) VALUES (12, 'Admin#1')"));
    exec(QStringLiteral("INSERT INTO model_has_roles (model_id, role_id) VALUES (1, 12)"));
    // Signing in again is needed because the rights loaded earlier do not follow later changes in
    // the tables.
    signInAs(QStringLiteral("clerk"));
    EXPECT_TRUE(BooksAccess::instance().canAct(QStringLiteral("payroll.runs")));
}

TEST_F(ExportEmailTest, StandInDemoRolesAndTillLocationEmail)
{
    storeDemoRolesFromStandIn();
    signInAs(QStringLiteral("clerk@demo.test"));
    EXPECT_TRUE(BooksAccess::instance().canView(QStringLiteral("sales")));
    EXPECT_FALSE(BooksAccess::instance().canView(kReportExportRight));
    signInAs(QStringLiteral("books@demo.test"));
    EXPECT_TRUE(BooksAccess::instance().canView(kReportExportRight));
    EXPECT_TRUE(BooksAccess::instance().canAct(QStringLiteral("reports.report_centre.export")));

    // The report e-mail offers the till location's address first.
    kbtest::wait(kbtest::prefs().setInt(BooksSession::kLocationIdKey, 1));
    EXPECT_EQ(kbtest::wait(RetailShareService::instance().businessEmail()), QStringLiteral("frontdesk@demo.test"));
}

TEST_F(ExportEmailTest, ClerkSeesNeitherButtonAndBookkeeperBoth)
{
    RDataTableOptions o;
    o.title = QStringLiteral("Invoices");
    RColumn c;
    c.label = QStringLiteral("No.");
    o.columns = {c};
    RRow r;
    r.cells = {rCellText(QStringLiteral("1"))};
    o.rows = {r};
    // The rights must be loaded before the table is built, as its buttons are shown or hidden
    // according to them.
    signInAs(QStringLiteral("clerk"));
    {
        // The inner block ends the clerk's table before the bookkeeper signs in, so no widget
        // built under the old rights is left in the window.
        RDataTable table(o, &window);
        table.show();
        EXPECT_FALSE(table.emailButton()->isVisible());
        EXPECT_FALSE(table.exportButton()->isVisible());
        // A click that reaches the action anyway asks for approval; cancelled, it exports nothing.
        auto run = table.exportButton()->_run(RetailExportFormat::csv);
        ASSERT_TRUE(kbtest::waitUntil(
            [&] { return window.findChild<KitButton*>(QStringLiteral("kb_permission_auth_cancel")) != nullptr; }));
        // Cancel has to be pressed before the wait below, since the export only finishes once the
        // question is answered. The empty list of file picker calls then shows that it never got
        // as far as choosing a file.
        window.findChild<KitButton*>(QStringLiteral("kb_permission_auth_cancel"))->click();
        kbtest::wait(std::move(run));
        EXPECT_TRUE(kbtest::filePicker().calls.isEmpty());
    }
    signInAs(QStringLiteral("keeper"));
    RDataTable table(o, &window);
    table.show();
    EXPECT_TRUE(table.emailButton()->isVisible());
    EXPECT_TRUE(table.exportButton()->isVisible());
    EXPECT_TRUE(table.emailButton()->isEnabled());

    // The format menu: a click on the Excel entry asks where to save the table as .xlsx.
    kbtest::clock().setWallTime(QDateTime(QDate(2026, 3, 18), QTime(14, 5)));
    // The caller owns the menu. It is declared after the table and is therefore deleted before it
    // when the test ends.
    std::unique_ptr<QMenu> menu(table.exportButton()->buildMenu());
    ASSERT_EQ(menu->actions().size(), 3);
    QStringList titles;
    for (QAction* a : menu->actions()) {
        // The entries draw their own widgets, but each action carries a plain text as well, which
        // is what gives the order CSV, Excel, PDF here.
        titles.append(a->text());
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("CSV"), QStringLiteral("Excel"), QStringLiteral("PDF")}));
    menu->show();
    // The cast is not checked at run time, so the entry at index 1 must be a QWidgetAction. The
    // click further down goes to its widget, not to the action.
    auto* excel = static_cast<QWidgetAction*>(menu->actions().at(1))->defaultWidget();
    ASSERT_TRUE(excel);
    QStringList texts;
    for (QLabel* label : excel->findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    EXPECT_TRUE(texts.contains(QStringLiteral(".xlsx with real numbers you can total")));
    kbtest::filePicker().saveAnswers.push_back(std::nullopt); // the user cancels the save dialog
    QTest::mouseClick(excel, Qt::LeftButton);
    // The picker is called some event rounds after the click. The loop stops at the first call and
    // gives up after 50 rounds, leaving the assertion below to report the failure.
    for (int i = 0; i < 50 && kbtest::filePicker().calls.isEmpty(); ++i) {
        kbtest::processEvents();
    }
    // Exactly one call also confirms that the clerk's cancelled attempt earlier in the test added
    // none.
    ASSERT_EQ(kbtest::filePicker().calls.size(), 1);
    EXPECT_EQ(kbtest::filePicker().lastSave.suggestedName, QStringLiteral("Invoices-20260318-1405.xlsx"));
}

TEST_F(ExportEmailTest, ProposedFileName)
{
    kbtest::clock().setWallTime(QDateTime(QDate(2026, 3, 18), QTime(14, 5)));
    // Spaces in the title become hyphens, then date and time follow: 18 March 2026 at 14:05 gives
    // 20260318-1405.
    EXPECT_EQ(RetailExport::fileNameFor(RetailExportFormat::excel, QStringLiteral("Sales by item")),
              QStringLiteral("Sales-by-item-20260318-1405.xlsx"));
}

TEST_F(ExportEmailTest, NothingToEmailWithoutRows)
{
    // The table is supplied by a callback and its rows are counted before a dialog is made. With
    // none, the call ends with a message in the window and no dialog is ever created.
    kbtest::wait(showReportEmailDialog(&window, QString(), QStringLiteral("Sales by item"),
                                       [] { return std::optional<RetailExportTable>(salesTable(0)); }));
    // The message may appear a little later than the call returns, so the search is repeated until
    // a visible label carries the exact text.
    EXPECT_TRUE(kbtest::waitUntil([&] {
        for (QLabel* l : window.findChildren<QLabel*>()) {
            if (l->isVisible() && l->text() == QStringLiteral("Nothing to email \u2014 this report has no rows.")) {
                return true;
            }
        }
        return false;
    }));
    EXPECT_TRUE(window.findChildren<ReportEmailDialog*>().isEmpty());
}

TEST_F(ExportEmailTest, DialogTextsAndChecks)
{
    RetailExportTable untitled = salesTable(2);
    untitled.subtitle.clear();
    // The table's own title wins over the one passed in, so "Fallback" appears nowhere. With the
    // subtitle cleared and no period given, the subject is the title alone.
    ReportEmailDialog d(QStringLiteral("Fallback"), QString(), untitled);
    EXPECT_EQ(d.subjectField()->text(), QStringLiteral("Sales by item"));
    // The title is put in small letters inside the sentence, while the subject and the heading
    // keep it as written.
    EXPECT_EQ(d.messageField()->toPlainText(), QStringLiteral("Please find attached the sales by item."));
    EXPECT_EQ(d.headingLine(), QStringLiteral("Sales by item \u00b7 2 row(s)"));
    ReportEmailDialog withPeriod(QStringLiteral("x"), QStringLiteral("Q1"), salesTable(1));
    // Here too the table has the last word: its subtitle "March 2026" is used, not the "Q1" given
    // to the dialog.
    EXPECT_EQ(withPeriod.subjectField()->text(), QStringLiteral("Sales by item \u2014 March 2026"));

    // Commas and semicolons separate addresses and empty parts are dropped, so " ; , " counts as
    // no address at all. A blank is no separator, which is why two addresses with only a blank
    // between them are reported as one bad one. In the last case the first address passes and the
    // message names only the second, whose domain has no dot.
    const QList<QPair<QString, QString>> cases{
        {"", "Enter at least one email address."},
        {" ; , ", "Enter at least one email address."},
        {"a@x.ca b@x.ca", "That does not look like an email: a@x.ca b@x.ca"},
        {"a@x.ca, lena@example", "That does not look like an email: lena@example"},
    };
    for (const auto& [to, error] : cases) {
        // One dialog serves all the cases, so each send must also replace the error left by the
        // one before.
        d.toField()->setText(to);
        kbtest::wait(d._send());
        EXPECT_EQ(d.errorText(), error) << to.toStdString();
    }
    // The address is made valid first, so that the only thing left to refuse is the subject. Three
    // blanks count as empty.
    d.toField()->setText(QStringLiteral("a@x.ca"));
    d.subjectField()->setText(QStringLiteral("   "));
    kbtest::wait(d._send());
    EXPECT_EQ(d.errorText(), QStringLiteral("A subject is required."));
    // Every refusal above happened in the dialog itself: not one request reached the backend.
    EXPECT_TRUE(backend->shareRequests().isEmpty());
}

TEST_F(ExportEmailTest, SendsOneEmailPerRecipient)
{
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("user_email"), QStringLiteral("owner@shop.test")));
    // The window owns this dialog, so the test never deletes it. It is not shown either: prefill
    // and send are called directly.
    auto* d = new ReportEmailDialog(QString(), QString(), salesTable(3), &window);
    kbtest::wait(d->_prefill());
    EXPECT_EQ(d->toField()->text(), QStringLiteral("owner@shop.test"));
    // The prefilled address is replaced, so the owner gets nothing. The list uses a semicolon
    // here, while the refusal test uses a comma.
    d->toField()->setText(QStringLiteral("a@x.ca; b@x.ca"));
    // An emptied message is allowed. The mail then goes out with the short text "Attached: Sales
    // by item." made from the title, which is checked below.
    d->messageField()->clear();
    d->setFormat(RetailExportFormat::csv);
    bool sent = false;
    // The signal carries whether the mail went out, so the flag stays false both when the dialog
    // never closes and when it closes without sending.
    QObject::connect(d, &ReportEmailDialog::closedWith, [&](bool ok) { sent = ok; });
    kbtest::wait(d->_send());
    EXPECT_TRUE(sent);
    const auto requests = backend->shareRequests();
    // Each address gets a request of its own with a single name in "to", in the order typed. The
    // attachment is the same in both.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].body.value("to").toString(), QStringLiteral("a@x.ca"));
    EXPECT_EQ(requests[1].body.value("to").toString(), QStringLiteral("b@x.ca"));
    EXPECT_EQ(requests[0].attachment, requests[1].attachment);
    EXPECT_TRUE(requests[0].attachmentName.endsWith(QStringLiteral(".csv")));
    EXPECT_EQ(requests[0].body.value("body").toString(), QStringLiteral("Attached: Sales by item."));
    EXPECT_EQ(requests[0].body.value("doc_type").toString(), QStringLiteral("report"));
    EXPECT_EQ(requests[0].body.value("subheading").toString(), QStringLiteral("March 2026"));
    EXPECT_EQ(requests[0].body.value("closing").toString(), QStringLiteral("Generated by KavroBooks."));
    bool snack = false;
    // The message belongs to the window and not to the dialog, which has closed by now, so the
    // labels of the whole window are searched.
    for (QLabel* l : window.findChildren<QLabel*>()) {
        snack = snack || l->text() == QStringLiteral("Report emailed to 2 recipients");
    }
    EXPECT_TRUE(snack);
}

TEST_F(ExportEmailTest, RefusedSecondAddressIsReported)
{
    // Only the second address is refused, so the first mail has gone out by the time the failure
    // is known.
    backend->refuseEmailTo(QStringLiteral("b@x.ca"), QStringLiteral("Mailbox unavailable."));
    // Although it has the window as parent, this dialog lives on the stack. It is destroyed at the
    // end of the test, before the window, and takes itself off the parent's list of children.
    ReportEmailDialog d(QString(), QString(), salesTable(1), &window);
    d.toField()->setText(QStringLiteral("a@x.ca, b@x.ca"));
    kbtest::wait(d._send());
    // A partial success keeps the dialog open with a count and the failed address, so the user can
    // see who still has no mail. The backend's reason follows the dash.
    EXPECT_TRUE(d.errorText().startsWith(QStringLiteral("Sent to 1 of 2. Failed: b@x.ca \u2014 ")))
        << d.errorText().toStdString();
    EXPECT_TRUE(d.errorText().contains(QStringLiteral("Mailbox unavailable.")));
    // The sending state must be cleared after a failure, or the second attempt below could not
    // start.
    EXPECT_FALSE(d.sending());
    // With one address and one failure nothing was sent, so the text changes to "Could not send"
    // and the count is left out.
    d.toField()->setText(QStringLiteral("b@x.ca"));
    kbtest::wait(d._send());
    EXPECT_TRUE(d.errorText().startsWith(QStringLiteral("Could not send: b@x.ca \u2014 ")));
}
