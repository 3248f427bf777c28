// Related transactions: row labels and targets, the summary lines, and the dialog against the
// books stand-in, opening what a clicked row leads to through the navigation hooks.
#include "../retail/books_fixture.h"
#include "retail/nav/retail_nav.h"
#include "retail/payments/payment_receipt_page.h"
#include "retail/sales/invoice_open.h"
#include "retail/widgets/related_transactions.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

namespace {

// Text that does not parse, or is not an object, gives an empty object without complaint, so a
// typo in a case shows up as a row without fields.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

// Ids may arrive as numbers or as numeric strings, and count only when positive: "12" gives 12,
// while 0, -4 and "x" give no target. The bill flag changes the label of a payment and leaves
// other types alone.
TEST(RelatedRows, LabelsAndTargets)
{
    struct Case {
        const char* name;
        QJsonObject row;
        bool bill;
        QString label;
        // The expected targets; empty means that the row leads to no such screen. A row may have
        // both.
        std::optional<qint64> document, payment;
    };
    const QList<Case> cases{
        {"payment on a bill", json(R"({"type":"Payment","payment_id":"12"})"), true,
         "Bill Payment", std::nullopt, 12},
        {"both ids", json(R"({"type":"Payment","payment_id":7,"document_id":9})"), false,
         "Payment", 9, 7},
        {"credit with its source", json(R"({"type":"Credit applied","source_type":"Credit note",
                                            "document_id":"1050"})"),
         false, "Credit applied (Credit note)", 1050, std::nullopt},
        {"credit with a null source, unusable ids",
         json(R"({"type":"Credit applied","source_type":"null","document_id":0,
                  "payment_id":"x"})"),
         false, "Credit applied", std::nullopt, std::nullopt},
        {"other type kept", json(R"({"type":"Write-off","document_id":-4})"), true, "Write-off",
         std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(relatedRowLabel(c.row, c.bill), c.label);
        const RelatedTarget t = relatedRowTarget(c.row);
        EXPECT_EQ(t.documentId, c.document);
        EXPECT_EQ(t.paymentId, c.payment);
    }
    // A return is shown as negative although its amount is stored positive, with the real minus
    // sign U+2212 and not a hyphen, so a comparison with "-$25.00" would fail.
    EXPECT_EQ(related_tx::rowAmountText(json(R"({"amount":"25","is_return":true})")),
              "\u2212$25.00");
    // An amount that is not a number reads as zero.
    EXPECT_EQ(related_tx::rowAmountText(json(R"({"amount":"lots"})")), "$0.00");
}

TEST(RelatedRows, SummaryFromTheStampElseTheLog)
{
    // The first log entry supplies the creation and the last one the edit, so Max's entry in
    // between is not shown. The last author is the word null between spaces, which counts as no
    // name and drops the "by" part.
    const QJsonObject threeEdits = json(R"({"log":[
        {"at":"2027-03-01 09:00:00","who":"Cleo"},{"at":"2027-03-02 09:00:00","who":"Max"},
        {"at":"2027-03-05 16:00:00","who":" null "}]})");
    EXPECT_EQ(related_tx::summaryLines(threeEdits, std::nullopt),
              (QStringList{"Created on 03/01/2027 by Cleo", "Last edited on 03/05/2027"}));
    // A single entry yields no "Last edited" line. Its unreadable time leaves the date empty,
    // hence the two spaces before "by".
    EXPECT_EQ(related_tx::summaryLines(json(R"({"log":[{"at":"bad","who":"Cleo"}]})"),
                                       std::nullopt),
              QStringList{"Created on  by Cleo"});
    EXPECT_TRUE(related_tx::summaryLines({}, std::nullopt).isEmpty());
    // A stamp without its creation time is passed over for the log.
    EXPECT_EQ(related_tx::summaryLines(threeEdits, json(R"({"created_by":"Bea"})")).first(),
              "Created on 03/01/2027 by Cleo");
    // With a creation time the stamp replaces the log for both lines. It names nobody for the
    // change, so that line ends after the date, and no name is borrowed from the log.
    EXPECT_EQ(related_tx::summaryLines(threeEdits,
                                       json(R"({"created_at":"2027-02-27 10:00:00",
                                                "created_by":"Bea",
                                                "modified_at":"2027-02-28 10:00:00"})")),
              (QStringList{"Created on 02/27/2027 by Bea", "Last edited on 02/28/2027"}));
}

// Shows the dialog in a window that has an overlay layer and a navigation scope, against the
// fixture's backend. The two openers are replaced by recorders, so a test reads which target was
// opened, and with which navigation state, from two parallel lists.
class RelatedDialogTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        window.resize(1000, 760);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        OverlayLayer::attach(&window);
        RetailNavScope::attach(&window, &nav);
        setPaymentReceiptOpener([this](QWidget*, qint64 id, RetailNavState* n) {
            opened << QStringLiteral("payment %1").arg(id);
            navs << n;
        });
        setDocumentOpener([this](QWidget*, qint64 id, RetailNavState* n) {
            opened << QStringLiteral("document %1").arg(id);
            navs << n;
        });
    }
    void TearDown() override
    {
        // The recorders capture this fixture, so they must be taken out before it is destroyed;
        // later tests would otherwise call into a dead object, and the plain target pages below
        // would not appear.
        setPaymentReceiptOpener({});
        setDocumentOpener({});
        // Dialogs are closed and their pending events run while the window and the backend still
        // exist.
        OverlayLayer::of(&window)->closeAll();
        QCoreApplication::processEvents();
        BooksTest::TearDown();
    }

    // Shows the dialog for a document and waits until it has loaded. A previous dialog may still
    // be a child of the window, so the new one is recognised by its absence from the list taken
    // beforehand.
    RelatedTransactionsDialog* open(qint64 id)
    {
        const QList<RelatedTransactionsDialog*> before =
            window.findChildren<RelatedTransactionsDialog*>();
        // Replaces the task of an earlier dialog; the new one is kept so that a test can see when
        // the dialog has finished.
        shown.emplace(showRelatedTransactions(&window, id, false));
        RelatedTransactionsDialog* d = nullptr;
        // An ASSERT cannot be used in a function that returns a value, so after a failed wait the
        // caller may receive null and has to check for it.
        EXPECT_TRUE(kbtest::waitUntil([&] {
            for (RelatedTransactionsDialog* each : window.findChildren<RelatedTransactionsDialog*>()) {
                if (!before.contains(each)) {
                    d = each;
                }
            }
            return d && d->isLoaded();
        }));
        kbtest::processEvents();
        return d;
    }

    QWidget window;
    RetailNavState nav;
    QStringList opened;
    QList<RetailNavState*> navs;
    // Declared last and so destroyed first, before the window and the navigation state that the
    // task was started with.
    std::optional<QCoro::Task<void>> shown;
};

TEST_F(RelatedDialogTest, ClickingARowOpensItsPaymentOrDocument)
{
    RelatedTransactionsDialog* d = open(1043);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->titleLabel()->text(), "Payments on invoice INV-1043");
    EXPECT_EQ(backend->exchanges("documents/1043/related").size(), 1);
    EXPECT_EQ(backend->exchanges("documents/1043/stamp").size(), 1);
    QStringList figures;
    for (QLabel* l : d->findChildren<QLabel*>("related-figure")) {
        figures << l->text();
    }
    // The figures are compared in the order they are found: 112 with 60 taken off leaves 52.
    EXPECT_EQ(figures, (QStringList{"$112.00", "$60.00", "$52.00"}));
    QWidget* returned = d->findChild<QWidget*>("related-row-1");
    ASSERT_NE(returned, nullptr);
    auto* amount = returned->findChild<QLabel*>("related-amount");
    EXPECT_EQ(amount->text(), "\u2212$10.00");
    EXPECT_TRUE(amount->styleSheet().contains("#c22f2f"));
    // The first 11 characters are exactly "Created on "; the date and name after them are left
    // open.
    EXPECT_EQ(d->findChildren<QLabel*>("related-summary").first()->text().left(11),
              "Created on ");

    QWidget* credit = d->findChild<QWidget*>("related-row-2");
    QTest::mouseClick(credit, Qt::LeftButton);
    // The opener need not have run by the time the click returns, so the test waits for the
    // record.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{"document 1050"});
    // The opener receives the state attached to the window, which shows that the scope was found
    // from inside the dialog.
    EXPECT_EQ(navs, QList<RetailNavState*>{&nav});

    d = open(1043);
    QTest::mouseClick(d->findChild<QWidget*>("related-row-0"), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened.last(), "payment 501");
}

TEST_F(RelatedDialogTest, FailuresShowTheMessageOrFallBackToTheLog)
{
    // Only the stamp fails here. The dialog still loads, without an error, and takes its summary
    // from the document's log.
    backend->setAnswer("documents/1043/stamp",
                       books::Answer::json(500, QJsonObject{{"msg", "stamp down"}}));
    RelatedTransactionsDialog* d = open(1043);
    ASSERT_NE(d, nullptr);
    QStringList summary;
    for (QLabel* l : d->findChildren<QLabel*>("related-summary")) {
        summary << l->text();
    }
    EXPECT_EQ(summary,
              (QStringList{"Created on 12/14/2026 by Cleo", "Last edited on 12/15/2026 by Bea"}));
    OverlayLayer::of(&window)->closeAll();
    QCoreApplication::processEvents();

    backend->setAnswer("documents/1043/related",
                       books::Answer::json(500, QJsonObject{{"msg", "Books are closed."}}));
    d = open(1043);
    EXPECT_EQ(d->errorText(), "Books are closed.");
    // The document number comes with the answer that failed, so the title goes without it.
    EXPECT_EQ(d->titleLabel()->text(), "Payments on invoice");
    QTest::mouseClick(window.findChild<QWidget*>("related-close"), Qt::LeftButton);
    // The task returned on showing the dialog completes once the dialog is closed.
    ASSERT_TRUE(kbtest::waitUntil([&] { return shown->isReady(); }));
    EXPECT_TRUE(opened.isEmpty());
}

// Neither opener is set here and the host has no navigation scope, so each target gets a plain
// window of its own. The id 0 gets none, which is why three calls give two titles.
TEST(PlainTargetPage, OpenersWithoutAScreenNameTheirTarget)
{
    QWidget host;
    openDocument(&host, 1050);
    openPaymentReceipt(&host, 501);
    openDocument(&host, 0); // nothing to name
    QStringList titles;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == "plain-target-page") {
            titles << w->findChild<QLabel*>("plain-target-title")->text() + " | " +
                          w->findChild<QLabel*>("plain-target-line")->text();
            // Left open, the page would still be visible in the next test, which expects none.
            w->close();
        }
    }
    // The order of top-level widgets is not defined, so the titles are sorted before the
    // comparison.
    titles.sort();
    EXPECT_EQ(titles,
              (QStringList{"Document #1050 | Transaction 1050 of the books opens here once its "
                           "screen is in place.",
                           "Receipt | The receipt of payment 501 opens here once its screen is "
                           "in place."}));
}

// The first call finds the navigation state through the row's parent, the second is handed it;
// both must add a page to the same drill stack.
TEST(PlainTargetPage, InsideAWorkspaceTheTargetIsADrillPage)
{
    QWidget workspace;
    RetailNavState nav;
    RetailNavScope::attach(&workspace, &nav);
    QWidget row(&workspace);
    openDocument(&row, 1050);
    openPaymentReceipt(&row, 501, &nav);
    ASSERT_EQ(nav.drill().size(), 2);
    EXPECT_EQ(nav.drill()[0].title(), "Document #1050");
    EXPECT_EQ(nav.drill()[1].title(), "Receipt");
    // The built page has no parent here, so the test takes ownership of it.
    std::unique_ptr<QWidget> page(nav.topDrill().build());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->findChild<QLabel*>("plain-target-line")->text(),
              "The receipt of payment 501 opens here once its screen is in place.");
    for (QWidget* w : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(w->isVisible() && w->objectName() == "plain-target-page")
            << "no window page inside a workspace";
    }
}

} // namespace
