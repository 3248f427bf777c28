// Opening a purchase row in the editor or read-only, and reading one purchase from the books.
#include "purchase_fixture.h"
#include "retail/nav/retail_nav.h"
#include "retail/purchases/purchase_open.h"
#include "retail/purchases/retail_purchase_editing.h"
#include "retail/services/books_access.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

using purchasetest::PurchaseBooksTest;
namespace demo = purchasetest::demo;

// Serves both for planting an answer and for counting requests, so it must equal the path the
// backend records, without a leading slash.
QString pathOf(qint64 id)
{
    return QStringLiteral("purchases/") + QString::number(id);
}

class PurchaseById : public PurchaseBooksTest {};

TEST_F(PurchaseById, ReadsTheDocumentAsAMapOrAOneElementList)
{
    const auto r = kbtest::wait(api().purchaseById(demo::kPaidBill));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.data()->value(QStringLiteral("ref_no")).toString(), QStringLiteral("FVB-2201"));
    EXPECT_TRUE(r.data()->value(QStringLiteral("purchase_lines")).isArray());

    // The books may wrap the single document in a list. The reader unwraps it, so callers see the
    // same map in both shapes.
    backend->setPurchaseAnswersAsList(true);
    const auto listed = kbtest::wait(api().purchaseById(demo::kPaidBill));
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed.data()->value(QStringLiteral("id")).toInteger(), demo::kPaidBill);

    // An empty list gives a successful result holding an empty map. Callers must therefore test
    // for emptiness as well as for ok(); openPurchase turns this case into its own message.
    backend->setAnswer(pathOf(5), books::Answer::json(200, QJsonObject{{"data", QJsonArray{}}}));
    const auto empty = kbtest::wait(api().purchaseById(5));
    ASSERT_TRUE(empty.ok()) << "an empty list is no bill, not a failure";
    EXPECT_TRUE(empty.data()->isEmpty());
}

TEST_F(PurchaseById, FailuresSayWhatWentWrong)
{
    struct Case {
        const char* what;
        books::Answer answer;
        const char* message;
    };
    // The 404 keeps its server text to itself and shows the general message. Null data is a
    // failure, unlike the empty list above. A body that is not JSON counts as a network error,
    // although the status is 200.
    const Case cases[] = {
        {"unknown", books::Answer::json(404, QJsonObject{{"msg", "Purchase not found."}}),
         "Could not load that bill."},
        {"no data", books::Answer::json(200, QJsonObject{{"data", QJsonValue::Null}}),
         "Could not load that bill."},
        {"not JSON", books::Answer::text(200, "<html>", "text/html"),
         "Network error loading the bill: the answer is not JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        backend->setAnswer(pathOf(6), c.answer);
        const auto r = kbtest::wait(api().purchaseById(6));
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.msg(), QString::fromUtf8(c.message));
    }
    kbtest::useSystemClock(); // the time-out runs on real time
    // The answer is held back for 3000 ms while the client waits 300 ms, so the client gives up
    // first.
    RetailApi::Timeouts quick;
    quick.get = std::chrono::milliseconds(300);
    api().setTimeouts(quick);
    backend->setAnswer(pathOf(6), books::Answer::json(200, QJsonObject{}).after(3000));
    const auto late = kbtest::wait(api().purchaseById(6));
    // The default time-outs return before the checks, so later requests through this api() are not
    // cut off at 300 ms.
    api().setTimeouts(RetailApi::Timeouts());
    EXPECT_FALSE(late.ok());
    // Only the beginning is compared; what follows is the detail of the time-out, which this test
    // leaves open.
    EXPECT_TRUE(late.msg()->startsWith(QStringLiteral("Network error loading the bill: ")))
        << late.msg()->toStdString();
}

// Drives openPurchase from a real window and reads the outcome in three places: the editing
// singleton for the editor, the top drill of nav for a read-only page, and the snack bar for a
// refusal.
class OpenPurchase : public PurchaseBooksTest {
protected:
    void SetUp() override
    {
        // The base goes first because it provides the backend used right after. The role users and
        // roles must exist before the sign-in, since signInAs loads the rights of that user.
        // Clearing the editing singleton keeps a bill opened by an earlier test out of this one.
        PurchaseBooksTest::SetUp();
        backend->addDemoRoleUsers();
        retailtest::storeStandInRoles();
        signInAs(QStringLiteral("admin@demo.test"));
        RetailPurchaseEditing::instance().clear();
        window.resize(900, 600);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        // snackText() looks the snack bar up through this layer, so it has to be attached before
        // anything is opened.
        OverlayLayer::attach(&window);
    }
    void TearDown() override
    {
        // A page opened without nav is a top-level window of its own. It is closed by name here,
        // as one left open could be found by the next search through the application's windows.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("plain-target-page")) {
                w->close();
            }
        }
        PurchaseBooksTest::TearDown();
    }
    void signInAs(const QString& login)
    {
        // The user is stored first, then the shared access object is reset and loaded again.
        // Without the reset, the rights of the previous login could still apply when a test
        // switches users halfway.
        retailtest::storeSignedInUser(login);
        BooksAccess::instance().reset();
        kbtest::wait(BooksAccess::instance().load());
    }
    // Mirrors the ways of calling openPurchase: a row, an id alone, or both. With withNav false it
    // passes a null nav, which stands for being outside the workspace. It returns once the opening
    // has finished, so tests can check straight away.
    void open(std::optional<QVariantMap> tx, std::optional<qint64> id = std::nullopt,
              bool withNav = true)
    {
        kbtest::wait(
            purchase_open::openPurchase(&window, std::move(tx), id, withNav ? &nav : nullptr));
    }
    QString drillTitle() const
    {
        // With no page open the title is empty, so a failed opening shows up as a plain mismatch.
        return nav.topDrill().isNull() ? QString() : nav.topDrill().title();
    }
    QString snackText()
    {
        // An empty text covers both no snack bar and a snack bar without its label.
        QWidget* snack = OverlayLayer::of(&window)->snackBar();
        auto* label = snack ? snack->findChild<QLabel*>(QStringLiteral("kb_snack_text")) : nullptr;
        return label ? label->text() : QString();
    }
    int fetches(qint64 id) const
    {
        // Counts over the whole life of the backend, not since the last call. The test below
        // therefore uses a different bill for its second check.
        int n = 0;
        for (const books::Exchange& e : backend->exchanges()) {
            n += e.path == pathOf(id) ? 1 : 0;
        }
        return n;
    }
    QWidget window;
    RetailNavState nav;
};

TEST_F(OpenPurchase, AnEditableBillOpensInTheEditorRememberingWhereTheUserWas)
{
    // The user starts on the invoice list so that there is a place to return to once the editor
    // takes over the tab.
    nav.go(RetailModule::purchases, QStringLiteral("purchase_invoices"));
    // The row holds nothing but an id, so the document has to be fetched, exactly once, before the
    // editor can take it.
    open(QVariantMap{{QStringLiteral("id"), demo::kPendingBill}});
    EXPECT_EQ(fetches(demo::kPendingBill), 1);
    const std::optional<QVariantMap> current = RetailPurchaseEditing::instance().current();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->value(QStringLiteral("ref_no")).toString(), QStringLiteral("PBR-118"));
    EXPECT_FALSE(RetailPurchaseEditing::instance().isPurchaseOrder());
    EXPECT_TRUE(RetailPurchaseEditing::instance().billFor(QString::number(demo::kPendingBill)));
    EXPECT_EQ(nav.module(), RetailModule::purchases);
    EXPECT_EQ(nav.subTabId(), QStringLiteral("edit_purchase"));
    EXPECT_TRUE(nav.hasReturnPoint());

    // A row that is the whole document already is not fetched.
    RetailPurchaseEditing::instance().clear();
    // This row already is the complete document, and the editor shows it with no request for it at
    // all.
    open(standInDocument(demo::kPaidBill));
    EXPECT_EQ(fetches(demo::kPaidBill), 0);
    EXPECT_EQ(RetailPurchaseEditing::instance().current()->value(QStringLiteral("ref_no")),
              QStringLiteral("FVB-2201"));
}

TEST_F(OpenPurchase, OrdersGoodsReceiptsAndBillsTheUserMayNotEditOpenReadOnly)
{
    struct Case {
        const char* what;
        qint64 id;
        const char* login;
        const char* title;
    };
    // Three separate reasons lead to the same read-only page: where the bill came from, what kind
    // of document it is, and who is signed in. The last row uses the bill that an admin opens in
    // the editor above.
    const Case cases[] = {
        {"from a goods-received note", demo::kReceivedBill, "admin@demo.test", "Purchase FVB-2209"},
        {"a purchase order", demo::kOpenOrder, "admin@demo.test", "Purchase PO-7101"},
        {"no right to edit", demo::kPendingBill, "clerk@demo.test", "Purchase PBR-118"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        signInAs(QString::fromLatin1(c.login));
        // Both places are emptied on each pass; otherwise a title or a bill left by the previous
        // case could satisfy the checks.
        RetailPurchaseEditing::instance().clear();
        nav.popAllDrill();
        open(std::nullopt, c.id);
        EXPECT_EQ(drillTitle(), QString::fromLatin1(c.title));
        EXPECT_EQ(RetailPurchaseEditing::instance().current(), std::nullopt);
    }
}

TEST_F(OpenPurchase, OutsideTheWorkspaceABillIsOnlyViewed)
{
    // The same user and bill would reach the editor if nav were given. Without it the editor stays
    // empty and the bill appears in a separate window, which is why the page is searched among the
    // top-level widgets and must be visible.
    open(std::nullopt, demo::kPendingBill, false);
    EXPECT_EQ(RetailPurchaseEditing::instance().current(), std::nullopt);
    QWidget* page = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("plain-target-page") && w->isVisible()) {
            page = w;
        }
    }
    ASSERT_NE(page, nullptr);
    auto* title = page->findChild<QLabel*>(QStringLiteral("plain-target-title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Purchase PBR-118"));
}

TEST_F(OpenPurchase, ChequesAndCardChargesOpenTheirFormAndNeedAnId)
{
    // The sub type decides the form, and the row's id is enough to open it. The second form is
    // opened on top of the first, so topDrill() then gives the card charge.
    open(QVariantMap{{QStringLiteral("id"), 88},
                     {QStringLiteral("sub_type"), QStringLiteral("check")},
                     {QStringLiteral("ref_no"), QStringLiteral("1042")}});
    EXPECT_EQ(drillTitle(), QStringLiteral("Cheque"));
    open(QVariantMap{{QStringLiteral("id"), 89},
                     {QStringLiteral("sub_type"), QStringLiteral("cc_charge")}});
    EXPECT_EQ(drillTitle(), QStringLiteral("Card charge"));

    // The pages of the first two calls are removed so that the null check at the end can show that
    // a row without an id opened nothing.
    nav.popAllDrill();
    open(QVariantMap{{QStringLiteral("sub_type"), QStringLiteral("check")}});
    EXPECT_EQ(snackText(), QStringLiteral("That row has no document to open."));
    EXPECT_TRUE(nav.topDrill().isNull());
}

TEST_F(OpenPurchase, AFailedFetchOpensTheRowReadOnlyOrSaysWhyWithoutOne)
{
    // With a row in hand the failure is not reported: the row opens read-only.
    backend->setAnswer(pathOf(demo::kPendingBill), books::Answer::json(500, QJsonObject{}));
    // The planted 500 makes the fetch fail, but the row has enough to show. Its reference is
    // trimmed for the title, and the editor stays empty because saving from a bare row would lack
    // the lines.
    open(QVariantMap{{QStringLiteral("id"), demo::kPendingBill},
                     {QStringLiteral("type"), QStringLiteral("purchase")},
                     {QStringLiteral("ref_no"), QStringLiteral(" PBR-118 ")}});
    EXPECT_EQ(drillTitle(), QStringLiteral("Purchase PBR-118"));
    EXPECT_EQ(RetailPurchaseEditing::instance().current(), std::nullopt)
        << "a row is not a document to edit";

    nav.popAllDrill();
    // The 500 is still in force. With an id and no row there is nothing to display, so the same
    // failure now has to be told.
    open(std::nullopt, demo::kPendingBill);
    EXPECT_EQ(snackText(), QStringLiteral("Could not load that bill."));
    EXPECT_TRUE(nav.topDrill().isNull());

    // Here the fetch succeeds with an empty document, which is told as not found, apart from a
    // failed load.
    backend->setAnswer(pathOf(5), books::Answer::json(200, QJsonObject{{"data", QJsonArray{}}}));
    open(std::nullopt, 5);
    EXPECT_EQ(snackText(), QStringLiteral("That bill could not be found."));
    EXPECT_TRUE(nav.topDrill().isNull());
}

TEST(BillOpensInEditor, OnlyAnEditablePurchaseNotFromAGoodsReceipt)
{
    // The first call is the only combination that opens the editor. Each of the others changes one
    // argument: the bill comes from a goods receipt, the user may not edit, or the type is an
    // order.
    EXPECT_TRUE(purchase_open::billOpensInEditor(false, true, QStringLiteral("purchase")));
    EXPECT_FALSE(purchase_open::billOpensInEditor(true, true, QStringLiteral("purchase")));
    EXPECT_FALSE(purchase_open::billOpensInEditor(false, false, QStringLiteral("purchase")));
    EXPECT_FALSE(purchase_open::billOpensInEditor(false, true, QStringLiteral("purchase_order")));
}

} // namespace
