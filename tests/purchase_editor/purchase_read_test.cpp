// Filling a bill from the vendor's invoice against the books stand-in, whose demo invoices are
// picked by the file's name: "pbr-invoice" (Pacific Bean Roasters: croissants, muffins,
// sparkling water and a delivery charge), "cleaning" (nothing the café stocks) and "hydro" (no
// item lines at all).
#include "purchase_fixture.h"
#include "retail/purchases/purchase_doc_read.h"
#include "retail/purchases/purchase_editor_screen.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

#include <gtest/gtest.h>

namespace {

using namespace purchasetest;
namespace pes = purchase_editor_screen;

// Replaces the file dialog with one that supplies the file named in next, so a whole read runs
// without user input against known vendors.
class PurchaseReadTest : public PurchaseBooksTest {
protected:
    void SetUp() override
    {
        PurchaseBooksTest::SetUp();
        ASSERT_TRUE(files.isValid());
        // The three vendors cover how a printed name is matched. 401 has the text 'null' as its
        // deletion date and still counts as live. 403 and 404 share a business name, but 404 has a
        // real deletion date, so the name points to 403 alone.
        exec(QStringLiteral(
            "INSERT INTO contacts (id, business_id, type, name, supplier_business_name, mobile, "
            "pay_term_number, pay_term_type, deleted_at) VALUES "
            "(401, 1, 'supplier', 'Marco Lee', 'Pacific Bean Roasters', '604-555-7401', 15, "
            "'days', 'null'), "
            "(403, 1, 'both', 'Aline Roy', 'Fraser Valley Bakery', NULL, NULL, NULL, NULL), "
            "(404, 1, 'supplier', 'Old Bakery', 'Fraser Valley Bakery', NULL, NULL, NULL, "
            "'2025-01-01 00:00:00')"));
        // The file is written at the moment of choosing, because the read opens the returned path
        // afterwards. The function holds a pointer to this fixture and must be taken out again in
        // TearDown.
        pes::setDocumentChooser([this](QWidget*) -> QCoro::Task<std::optional<QString>> {
            const QString path = files.filePath(next);
            QFile f(path);
            if (f.open(QIODevice::WriteOnly)) {
                f.write("%PDF-1.4 vendor invoice");
            }
            co_return path;
        });
        // The catalogue is shared by the whole program, so rates loaded by an earlier test are
        // dropped before this one starts.
        TaxCatalog::instance().reset();
    }
    void TearDown() override
    {
        pes::setDocumentChooser({});
        PurchaseBooksTest::TearDown();
    }

    void read(_PurchaseEditorScreenState& state, const QString& file)
    {
        // The name is set before the read begins because the chooser looks at it when it is
        // called.
        next = file;
        kbtest::wait(state._readInvoice(&window));
        // The busy flag must be down after a read whatever its outcome, or the screen would seem
        // to be reading for ever.
        EXPECT_FALSE(state._reading);
        QTest::qWait(5); // the replaced lines are released after a frame
    }

    static QStringList linesOf(const _PurchaseEditorScreenState& state)
    {
        QStringList out;
        for (const auto& l : state._lines) {
            out << QStringLiteral("%1 %2@%3")
                       .arg(l->variationId)
                       .arg(l->qtyCtrl.text, l->costCtrl.text);
        }
        return out;
    }

    QTemporaryDir files;
    QString next;
    QWidget window;
};

TEST_F(PurchaseReadTest, TheScreenReadsAnInvoiceWithItsVendorTermsAndBanners)
{
    PurchaseEditorArgs args;
    PurchaseEditorScreen screen(args);
    screen.resize(1400, 900);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    next = QStringLiteral("pbr-invoice.pdf");
    auto* button = screen.findChild<QPushButton*>(QStringLiteral("pe-read-invoice"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Read the vendor's invoice"));
    QTest::mouseClick(button, Qt::LeftButton);
    _PurchaseEditorScreenState* state = screen.state();
    // The busy flag alone would not do, as it is also down before the click has taken effect.
    // Three lines prove that the read has run.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !state->_reading && state->_lines.size() == 3; }));

    // The vendor found by its printed name comes with its own term.
    EXPECT_EQ(state->_supplierId, QStringLiteral("401"));
    EXPECT_EQ(state->_payTerm.number, 15);
    EXPECT_EQ(state->_payTerm.type, QStringLiteral("days"));
    EXPECT_EQ(state->_refNo.text, QStringLiteral("PBR-2045"));
    // The fourth thing on the invoice, the delivery charge, has no counterpart in the catalogue
    // and is missing here; the banner below accounts for it.
    EXPECT_EQ(linesOf(*state), (QStringList{"53 24@1.10", "55 12@1.15", "51 2@12.00"}));
    // The sparkling water is not a stock item in the catalogue, whatever the invoice says.
    EXPECT_TRUE(state->_lines[0]->tracksStock);
    EXPECT_FALSE(state->_lines[2]->tracksStock);
    EXPECT_EQ(state->_lines[0]->name, QStringLiteral("Butter Croissant"));

    // The state is complete before the screen has been rebuilt, so the banner needs a wait of its
    // own.
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return screen.findChild<QLabel*>(QStringLiteral("pe-read-unmatched")) != nullptr; }));
    EXPECT_EQ(screen.findChild<QLabel*>(QStringLiteral("pe-read-unmatched"))->text(),
              QStringLiteral("1 line on that invoice matched nothing in your catalogue and was "
                             "NOT added: Delivery. Search for them above, or add the products "
                             "under Inventory first."));
    const auto* from = screen.findChild<QLabel*>(QStringLiteral("pe-read-from"));
    ASSERT_NE(from, nullptr);
    EXPECT_TRUE(from->text().contains(QStringLiteral("Read from pbr-invoice.pdf")));
    // A single unmatched line is a notice, not a problem: the other three were added.
    EXPECT_EQ(screen.findChild<QLabel*>(QStringLiteral("pe-read-problem")), nullptr);
}

TEST_F(PurchaseReadTest, ReadingTwiceAddsOnceAndKeepsALineTheUserChanged)
{
    auto state = editor(false);
    state->_supplierId = QStringLiteral("401");
    read(*state, QStringLiteral("pbr-invoice.pdf"));
    ASSERT_EQ(linesOf(*state), (QStringList{"53 24@1.10", "55 12@1.15", "51 2@12.00"}));
    // Holding the line keeps the object alive after the bill drops it, so the test can ask whether
    // it was disposed.
    const std::shared_ptr<_PLine> first = state->_lines[0];

    // None of the lines has been touched since the first read, so they are replaced and the bill
    // does not grow.
    read(*state, QStringLiteral("pbr-invoice.pdf"));
    EXPECT_EQ(linesOf(*state), (QStringList{"53 24@1.10", "55 12@1.15", "51 2@12.00"}));
    EXPECT_TRUE(first->disposed());

    // With 30 in place of 24 the first line no longer looks as the read left it. It is kept as the
    // user's own, the two others are replaced, and the invoice's three lines come in again, which
    // makes four.
    state->_lines[0]->qtyCtrl.set(QStringLiteral("30"));
    read(*state, QStringLiteral("pbr-invoice.pdf"));
    EXPECT_EQ(linesOf(*state),
              (QStringList{"53 30@1.10", "53 24@1.10", "55 12@1.15", "51 2@12.00"}));
    // The match was asked for the chosen vendor.
    const QList<books::Exchange> asked =
        backend->exchanges(QStringLiteral("ilvy/match-bill-lines"));
    ASSERT_FALSE(asked.isEmpty());
    // The last request is inspected, since three reads have each had the chance to send one.
    EXPECT_EQ(QJsonDocument::fromJson(asked.last().body).object().value("contact_id").toInt(), 401);
}

TEST_F(PurchaseReadTest, NothingMatchedOnABillIsReadOntoTheExpensesTab)
{
    auto state = editor(false);
    state->_expenseLines << std::make_shared<ExpenseLine>(false); // a blank row, replaced
    read(*state, QStringLiteral("cleaning.pdf"));

    // "Fraser Valley Bakery" names one live supplier (the deleted one does not count).
    EXPECT_EQ(state->_supplierId, QStringLiteral("403"));
    // Two lines came from the document and none is left over, so the blank row has given way to
    // them.
    ASSERT_EQ(state->_expenseLines.size(), 2);
    EXPECT_EQ(state->_expenseLines[0]->accountId, std::optional<qint64>(demo::kUtilitiesAccount));
    EXPECT_EQ(state->_expenseLines[0]->memoText, QStringLiteral("Floor cleaner 4 L"));
    EXPECT_EQ(state->_expenseLines[1]->amountText, QStringLiteral("32.00"));
    // The editor moves to the expenses tab, because the items tab has stayed empty and would hide
    // the result.
    EXPECT_TRUE(state->_onExpenses);
    EXPECT_TRUE(state->_lines.isEmpty());
    EXPECT_EQ(state->_readSummary.value_or(QString()),
              QStringLiteral("Nothing on it is an item on your Item List, so it was read onto the "
                             "Expenses tab: 2 lines. Cleaning supplies are an operating cost. "
                             "Check each line before saving."));
    // The names are still kept as unmatched, with a flag that they went to the expenses, so the
    // banner can say both. No problem is set, as the read did produce lines.
    EXPECT_EQ(state->_unmatched, (QStringList{"Floor cleaner 4 L", "Paper towels, case"}));
    EXPECT_TRUE(state->_unmatchedToExpenses);
    EXPECT_FALSE(state->_readProblem);

    // Read again: the untouched lines give way, the bill does not double.
    read(*state, QStringLiteral("cleaning.pdf"));
    // Expense lines follow the same rule as items: two untouched lines are replaced by two new
    // ones, and the summary says so.
    EXPECT_EQ(state->_expenseLines.size(), 2);
    EXPECT_TRUE(state->_readSummary->contains(
        QStringLiteral(" They replace the lines read from the last document.")));
}

TEST_F(PurchaseReadTest, OrdersAreNeverReadOntoExpenses)
{
    auto order = editor(true);
    // On an order the same document ends as a problem, since it has no expenses to fall back on.
    read(*order, QStringLiteral("cleaning.pdf"));
    EXPECT_EQ(order->_readProblem.value_or(QString()), pes::kNothingMatched);
    EXPECT_EQ(order->_unmatched.size(), 2);
    // This document prints no item lines at all, which is told differently from lines that match
    // nothing.
    read(*order, QStringLiteral("hydro-november.pdf"));
    EXPECT_EQ(order->_readProblem.value_or(QString()), pes::kNoItemisedLines);
    // Covers both reads above: for an order the expense proposal is not even requested.
    EXPECT_TRUE(backend->exchanges(QStringLiteral("ilvy/read-document")).isEmpty());
    EXPECT_TRUE(order->_expenseLines.isEmpty());

    // A bill without printed lines takes the proposal's lines.
    auto bill = editor(false);
    // The same document on a bill gives two expense lines and the reference, and counts as a
    // success.
    read(*bill, QStringLiteral("hydro-november.pdf"));
    EXPECT_EQ(bill->_expenseLines.size(), 2);
    EXPECT_EQ(bill->_refNo.text, QStringLiteral("HYD-8812"));
    EXPECT_FALSE(bill->_readProblem);
}

TEST_F(PurchaseReadTest, AFileThatCannotBeSentIsTold)
{
    auto state = editor(false);
    // This chooser names a file that was never written, so the failure lies in opening it.
    pes::setDocumentChooser([this](QWidget*) -> QCoro::Task<std::optional<QString>> {
        co_return files.filePath(QStringLiteral("gone.pdf"));
    });
    kbtest::wait(state->_readInvoice(&window));
    EXPECT_EQ(state->_readProblem.value_or(QString()),
              QStringLiteral("That file could not be opened."));
    EXPECT_FALSE(state->_reading);
    // The read stops before sending anything to the books.
    EXPECT_TRUE(backend->exchanges(QStringLiteral("ilvy/read-receipt")).isEmpty());

    // A cancelled dialog changes nothing.
    pes::setDocumentChooser(
        [](QWidget*) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    kbtest::wait(state->_readInvoice(&window));
    // The name from the failed attempt is still there, which shows that cancelling left the
    // earlier state alone.
    EXPECT_EQ(state->_readFrom, QStringLiteral("gone.pdf"));
}

TEST(PurchaseReadRules, PlansRereadsAndBannerTexts)
{
    // Quantity and price follow different limits. A quantity of 0 is no quantity, while a price of
    // 0 is a valid price; a negative price is dropped. Text is parsed, so "3.10" gives 3.1, and
    // "nan" has to be refused although it can parse as a number.
    const struct {
        QJsonValue quantity;
        QJsonValue price;
        std::optional<double> q;
        std::optional<double> p;
    } plans[] = {{QJsonValue(2.5), QJsonValue("3.10"), 2.5, 3.1},
                 {QJsonValue(0), QJsonValue("0"), std::nullopt, 0.0},
                 {QJsonValue("abc"), QJsonValue(-1), std::nullopt, std::nullopt},
                 {QJsonValue("nan"), QJsonValue(), std::nullopt, std::nullopt}};
    for (const auto& c : plans) {
        const pes::LinePlan plan =
            pes::documentLinePlan(QJsonObject{{"quantity", c.quantity}, {"unit_price", c.price}});
        EXPECT_EQ(plan.quantity, c.q);
        EXPECT_EQ(plan.unitPrice, c.p);
    }

    // Lines the last read added: unchanged ones go, changed ones are counted, others left.
    struct L {
        QString text;
    };
    const auto a = std::make_shared<L>(L{"a"});
    const auto b = std::make_shared<L>(L{"b"});
    const auto hand = std::make_shared<L>(L{"c"});
    // The prints hold how each line looked when the read added it, keyed by the object. Line a
    // still matches, b has changed since, and hand is absent because the user typed it.
    const QHash<const L*, QString> prints{{a.get(), "a"}, {b.get(), "was b"}};
    const std::function<QString(const L&)> print = [](const L& l) { return l.text; };
    const pes::Reread<L> r = pes::linesReplacedByReread<L>({a, hand, b}, prints, print);
    // Only b is counted as kept. The hand-made line is neither replaced nor counted, as it never
    // belonged to a document.
    EXPECT_EQ(r.kept, 1);
    ASSERT_EQ(r.replace.size(), 1);
    EXPECT_EQ(r.replace[0], a);

    // Case, punctuation and runs of spaces are levelled, so a vendor's printed name can match a
    // differently typed one.
    EXPECT_EQ(pes::normalisedName(QStringLiteral("  Pacific BEAN-Roasters, ltd. ")),
              QStringLiteral("pacific bean roasters ltd"));
    // The true argument adds the advice about the expenses tab to the plain list of unmatched
    // names.
    EXPECT_EQ(pes::unmatchedBanner({"A", "B"}, true),
              QStringLiteral("2 lines on that invoice matched nothing in your catalogue and were "
                             "NOT added: A; B. They were read onto the Expenses tab instead. If "
                             "they are stock, remove those Expenses lines, add the items under "
                             "Inventory and read the invoice again: goods entered as an expense "
                             "are never received."));
    const QString head = QStringLiteral(
        "Nothing on it is an item on your Item List, so it was read onto the Expenses tab: ");
    // An amount of 0.004 is less than half a cent and would read as 0.00, so the sentence on
    // unrecovered tax is left out. With one line and no note, nothing stands between the count and
    // the reminder.
    EXPECT_EQ(pes::expenseReadSummary(1, QString(), 0.004, false, 0),
              head + QStringLiteral("1 line Check each line before saving."));
    // At 0.01 the tax sentence appears. The optional sentences keep a fixed order: note, tax,
    // replaced lines, kept lines, and the reminder last.
    const QString full = pes::expenseReadSummary(3, QStringLiteral("Rent."), 0.01, true, 2);
    EXPECT_TRUE(full.startsWith(head + QStringLiteral("3 lines. Rent. ")));
    EXPECT_TRUE(full.endsWith(QStringLiteral(
        "0.01 of the tax does not come back and is part of the cost. They replace the lines read "
        "from the last document. 2 lines from the last document you had changed were kept; "
        "remove them if this document replaces them. Check each line before saving.")))
        << full.toStdString();
}

} // namespace
