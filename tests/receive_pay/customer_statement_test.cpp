// A customer's statement from a receivables row: the build that fails, the wait that Escape
// leaves open, the choice dialog's own figures, and the three ways out (PDF, e-mail draft,
// WhatsApp) with the contact details read from the local contacts.
#include "../retail/books_fixture.h"
#include "../retail_shell/workspace_fixture.h"
#include "diagnostics/safe_run.h"
#include "retail/payments/customer_statement.h"
#include "retail/print/retail_pdf_open.h"
#include "retail/print/statement_pdf.h"
#include "retail/widgets/escape_owner.h"
#include "widgets/overlay_layer.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QLabel>
#include <QTemporaryDir>
#include <QUrlQuery>

namespace {

// Runs the statement flow against canned replies and steers its overlays as a user would. start()
// launches the flow without waiting for its end, top() polls the topmost overlay for a named
// widget, choose() clicks a tile and closed() waits until no overlay is left. Outcomes are read
// from the collected toasts and from the addresses the URL opener recorded. The opener and the PDF
// folders outlive a single test, so SetUp resets them along with the contact and location rows.
const QString kPath = QStringLiteral("accounting/statement");

class CustomerStatementTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        shelltest::signInOwner();
        ASSERT_TRUE(files.isValid());
        retail_pdf_open::setFolders(files.path(), files.path(), files.path());
        // The PDF test leaves the opener refusing, so both its list and its success flag start
        // fresh here.
        kbtest::urlOpener().opened.clear();
        kbtest::urlOpener().succeed = true;
        // Points at the location row inserted below, whose name the e-mail subject must carry.
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 3));
        // Emptying the tables first keeps the fixed ids free and makes sure that contact 99 has no
        // row.
        shelltest::exec(QStringLiteral("DELETE FROM contacts"));
        shelltest::exec(QStringLiteral("DELETE FROM business_locations"));
        shelltest::exec(QStringLiteral("INSERT INTO business_locations (id, business_id, name) "
                                       "VALUES (3, 1, 'Northwind Market')"));
        // Contact 6 has a mobile of spaces only; contact 8 has a padded mobile and the word null
        // as its e-mail. The tests expect the blank mobile and that word to count as nothing on
        // file.
        shelltest::exec(QStringLiteral(
            "INSERT INTO contacts (id, business_id, type, name, mobile, email) VALUES "
            "(6, 1, 'customer', 'Olivia Martin', '   ', NULL), "
            "(8, 1, 'customer', 'Noah Kim', ' +1 902 555 0188 ', 'null')"));
        // Two open invoices and a closing balance below the row's own figures.
        backend->setAnswer(
            kPath,
            books::Answer::json(
                200,
                QJsonObject{{"success", true},
                            {"data", QJsonObject{
                                         {"rows", QJsonArray{row("INV-1", 100), row("INV-2", 50)}},
                                         {"closing_balance", "120.00"},
                                         {"contact", QJsonObject{{"name", "Olivia M."}}},
                                     }}}));
        // The layer must be attached before start(), because top() and closed() ask the window for
        // it.
        window.resize(1100, 800);
        OverlayLayer::attach(&window);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }

    void TearDown() override
    {
        retail_pdf_open::setFolders({}, {}, {});
        BooksTest::TearDown();
    }

    static QJsonObject row(const char* ref, double due)
    {
        // Nothing is paid, so the total and the open amount are the same figure.
        return QJsonObject{{"date", "2026-01-03"}, {"label", "Invoice"}, {"reference", ref},
                           {"total", due},         {"paid", 0},          {"amount", due}};
    }

    void start(const QString& contactId, const QString& name)
    {
        QPointer<QWidget> screen(&window);
        // The lambda copies the id and name, since the flow goes on after start() returns. It also
        // reaches into toasts through this, so the fixture has to outlive the flow.
        diagnostics::safeRun([this, screen, contactId, name] {
            return customer_statement::run(screen, contactId, name,
                                           [this](const QString& t) { toasts << t; });
        });
    }

    // Matches the overlay's content itself or a widget inside it, in the topmost overlay only.
    // Returns null when the wait runs out, so callers check the result before using it.
    QWidget* top(const char* name)
    {
        QWidget* found = nullptr;
        kbtest::waitUntil([&] {
            ModalRoute* route = OverlayLayer::of(&window)->top();
            if (route && route->content()) {
                found = route->content()->objectName() == QLatin1String(name)
                            ? route->content()
                            : route->content()->findChild<QWidget*>(QString::fromLatin1(name));
            }
            return found != nullptr;
        });
        return found;
    }

    // Picks one of the three choices once the dialog is up.
    void choose(const char* name)
    {
        // A failed check here leaves choose() only; the calling test then runs on to its own next
        // wait.
        QWidget* tile = top(name);
        ASSERT_NE(tile, nullptr);
        QTest::mouseClick(tile, Qt::LeftButton);
    }

    bool closed()
    {
        return kbtest::waitUntil([&] { return OverlayLayer::of(&window)->top() == nullptr; });
    }

    QTemporaryDir files;
    QWidget window;
    QStringList toasts;
};

TEST_F(CustomerStatementTest, AFailedBuildSaysSoAndOpensNoDialog)
{
    // An error reply with its own message and a dropped connection must end in the same toast; the
    // server's text is not shown.
    for (const books::Answer& answer :
         {books::Answer::json(500, QJsonObject{{"message", "Statement engine down"}}),
          books::Answer::dropped()}) {
        // Without this the first round's toast would satisfy the second round's wait at once.
        toasts.clear();
        backend->setAnswer(kPath, answer);
        start("6", "Olivia Martin");
        ASSERT_TRUE(kbtest::waitUntil([&] { return !toasts.isEmpty(); }));
        EXPECT_EQ(toasts, QStringList{customer_statement::kUnreachable});
        EXPECT_TRUE(closed());
    }
}

TEST_F(CustomerStatementTest, EscapeLeavesTheWaitOpenAndTheDialogShowsTheStatementsFigures)
{
    // The contact is "Olivia M." here while start() passes "Olivia Martin", so the subtitle shows
    // which of the two is used. The closing balance is a number, where SetUp sends text.
    books::Answer slow = books::Answer::json(
        200, QJsonObject{{"success", true},
                         {"data", QJsonObject{{"rows", QJsonArray{row("INV-1", 100)}},
                                              {"closing_balance", 1234.5},
                                              {"contact", QJsonObject{{"name", "Olivia M."}}}}}});
    // Holds the reply back so that the wait is still up while the key and the click are tried.
    backend->setAnswer(kPath, slow.after(400));
    start("6", "Olivia Martin");
    QWidget* wait = top("kb_statement_wait");
    ASSERT_NE(wait, nullptr);
    // Escape, the shell's Escape rule and a click outside all leave it standing.
    QPointer<ModalRoute> route = OverlayLayer::of(&window)->top();
    // Sent straight to the overlay, so the result does not hang on which widget has the focus.
    QTest::keyClick(route.data(), Qt::Key_Escape);
    route->setFocus();
    (void)escapeClosesTopPopup();
    QTest::mouseClick(route.data(), Qt::LeftButton, {}, QPoint(2, 2));
    // A close that was only queued would be carried out here, before the checks; the QPointer
    // would then read null if the overlay was deleted.
    kbtest::processEvents();
    ASSERT_TRUE(route);
    EXPECT_TRUE(route->isOpen());
    EXPECT_EQ(top("kb_statement_wait"), wait);

    // top() keeps polling until the late reply has replaced the wait with the choice dialog.
    auto* subtitle = static_cast<QLabel*>(top("kb_statement_subtitle"));
    ASSERT_NE(subtitle, nullptr);
    // One row gives the count of 1, and 1234.5 is written with a thousands separator and two
    // decimals.
    EXPECT_EQ(subtitle->text(), "Olivia M. · 1 open invoices · balance $1,234.50");
    QWidget* close = top("kb_statement_close");
    ASSERT_NE(close, nullptr);
    static_cast<QAbstractButton*>(close)->click();
    EXPECT_TRUE(closed());
    // Closing the dialog without a choice opens nothing and says nothing.
    EXPECT_TRUE(kbtest::urlOpener().opened.isEmpty());
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(CustomerStatementTest, WhatsAppNeedsAMobileOnFile)
{
    // Only spaces on file, then no contact row at all.
    for (const QString& id : {QStringLiteral("6"), QStringLiteral("99")}) {
        toasts.clear();
        start(id, "Olivia Martin");
        choose("kb_statement_whatsapp");
        ASSERT_TRUE(kbtest::waitUntil([&] { return !toasts.isEmpty(); }));
        // The toast uses the name given to start(), not the "Olivia M." of the statement.
        EXPECT_EQ(toasts, QStringList{"No mobile number on file for Olivia Martin."});
    }
    EXPECT_TRUE(kbtest::urlOpener().opened.isEmpty());

    toasts.clear();
    start("8", "Noah Kim");
    choose("kb_statement_whatsapp");
    ASSERT_TRUE(kbtest::waitUntil([] { return !kbtest::urlOpener().opened.isEmpty(); }));
    const QUrl link = kbtest::urlOpener().opened.first();
    // The padding, plus sign and inner spaces are gone, leaving the eleven digits as the path.
    EXPECT_EQ(link.path(), "/19025550188");
    // INV-2 is the second row of the default statement, so the message is built from the reply.
    EXPECT_TRUE(QUrlQuery(link).queryItemValue("text", QUrl::FullyDecoded).contains("INV-2"));
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(CustomerStatementTest, TheEmailDraftOpensWithoutAnAddressOnFile)
{
    start("8", "Noah Kim");
    choose("kb_statement_email");
    ASSERT_TRUE(kbtest::waitUntil([] { return !kbtest::urlOpener().opened.isEmpty(); }));
    const QUrl mail = kbtest::urlOpener().opened.first();
    EXPECT_EQ(mail.scheme(), "mailto");
    // The stored word null is not used as an address; the draft still opens, with the recipient
    // left blank.
    EXPECT_EQ(mail.path(), "");
    const QUrlQuery q(mail);
    EXPECT_EQ(q.queryItemValue("subject", QUrl::FullyDecoded),
              "Statement of Account — Northwind Market");
    EXPECT_FALSE(q.queryItemValue("body", QUrl::FullyDecoded).isEmpty());
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(CustomerStatementTest, ThePdfOpensFromThePrivateFolderOrSaysTheViewerDidNot)
{
    start("6", "Olivia Martin");
    choose("kb_statement_pdf");
    ASSERT_TRUE(kbtest::waitUntil([] { return !kbtest::urlOpener().opened.isEmpty(); }));
    const QFileInfo pdf(kbtest::urlOpener().opened.first().toLocalFile());
    // The file is named after the statement's contact, not the name passed to start().
    EXPECT_TRUE(pdf.fileName().startsWith("Statement - Olivia M.")) << pdf.fileName().toStdString();
    EXPECT_EQ(pdf.dir().absolutePath(), QDir(retail_pdf_open::privateFolder()).absolutePath());
    EXPECT_TRUE(toasts.isEmpty());

    // The opened list still holds the first address, so from here the toast is what shows the
    // second run has ended.
    kbtest::urlOpener().succeed = false;
    start("6", "Olivia Martin");
    choose("kb_statement_pdf");
    ASSERT_TRUE(kbtest::waitUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts, QStringList{customer_statement::kNoViewer});
}

TEST_F(CustomerStatementTest, ContactFieldsReadOnlyTheTwoColumns)
{
    // The stored value has a space at each end; the field comes back trimmed.
    EXPECT_EQ(kbtest::wait(customer_statement::contactField("8", "mobile")), "+1 902 555 0188");
    EXPECT_EQ(kbtest::wait(customer_statement::contactField("8", "email")), std::nullopt);
    // The name column is filled for this contact, yet asking for it gives nothing.
    EXPECT_EQ(kbtest::wait(customer_statement::contactField("8", "name")), std::nullopt);
    // The id is matched as a whole value: this text is not contact 8 and finds no row.
    EXPECT_EQ(kbtest::wait(customer_statement::contactField("8 OR 1=1", "mobile")), std::nullopt);
}

} // namespace
