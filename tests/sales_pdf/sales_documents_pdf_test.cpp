// The quotation, the sales order and the credit note as a reader of the PDF sees them: their
// words in order, the rows and stamps that show only when they matter, and the stamp colours.
#include "Local_db/local_db.h"
#include "harness.h"
#include "pdf_flow_fixture.h"
#include "purchase_docs_fixture.h"
#include "retail/print/credit_note_pdf.h"
#include "retail/print/quotation_pdf.h"
#include "retail/print/sales_order_pdf.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace purchase_docs;

// Malformed JSON does not fail here: Qt answers with a null document, whose object() is empty. A
// typo in a literal therefore shows up as missing words in the printed text.
QJsonObject obj(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// Seeds the business before each test; the test of the empty business removes parts of it again.
class SalesDocumentsPdf : public ::testing::Test {
protected:
    void SetUp() override { seedBusiness(); }
};

QJsonObject quotation()
{
    return obj(R"({
        "ref_no": "Q-1042", "date": "2026-03-02", "valid_until": "2026-03-31",
        "status": "APPROVED", "approved_by": "Jo Baker", "approved_at": "2026-03-06T09:15:00",
        "approval_url": "https://books.example/q/7f3a", "notes": "Delivery by the side door.",
        "customer": {"company": "Acme Supplies", "name": "Jo Baker", "is_company": "1",
                     "address": "7 Mill Lane, Truro", "mobile": "902-555-0199",
                     "email": "orders@acme.example", "tax_no": "TX-88"},
        "lines": [
            {"name": "Blue mug", "sku": "MUG-L", "qty": 4, "unit_price": 9, "line_total": 36,
             "tax_name": "HST"},
            {"name": "Tea towel", "qty": "1234.56789", "unit_price": "2.5", "line_total": "30"}
        ],
        "totals": {"subtotal": 66, "discount": 0.006, "shipping": 7.5, "tax": 9.9, "total": 83.39}
    })");
}

// Enough for tests that look at words alone; those that also check colours keep the PDF bytes
// themselves.
QString quotationText(const QJsonObject& document)
{
    return layoutText(kbtest::wait(quotation_pdf::buildQuotationPdf(document)));
}

// How close (sum of channel differences) the pixels under the first word `word` on page 1 come
// to `colour`; a large number when the word is missing.
int nearestTo(const QByteArray& pdf, const QString& word, const QColor& colour)
{
    const QList<WordBox> boxes = wordBoxes(pdf);
    const auto found =
        std::find_if(boxes.begin(), boxes.end(), [&](const WordBox& b) { return b.text == word; });
    if (found == boxes.end()) {
        // Three channels differ by 3 x 255 = 765 at most, so 1000 can never pass for a match and a
        // missing stamp fails the caller's EXPECT_LT.
        return 1000;
    }
    // Word boxes are in points, 72 to the inch, so at 144 dots per inch each point is two pixels
    // and box positions are doubled to find the pixels.
    const int dpi = 144;
    const qreal scale = dpi / 72.0;
    const QImage page = pdftest::render(pdftest::save(pdf, "stamp.pdf"), 1, dpi);
    int best = 1000;
    // Looks at the word's full width but just 9 points down from its top, which keeps the search
    // on the letters and off whatever is printed below.
    for (int y = int(found->top * scale); y < int((found->top + 9) * scale); ++y) {
        for (int x = int(found->left * scale); x < int(found->right * scale); ++x) {
            const QColor c = page.pixelColor(x, y);
            // The minimum is taken because smoothed letter edges blend with the background; the
            // solid inside of a stroke comes closest to the true colour. A pixel off by 10 in red
            // and 5 in green scores 15.
            best = std::min(best, std::abs(c.red() - colour.red()) +
                                      std::abs(c.green() - colour.green()) +
                                      std::abs(c.blue() - colour.blue()));
        }
    }
    return best;
}

// Whether a rule crosses the 11 points above the first word `word` on page 1: a pixel row whose
// pixels, over 80 points from the word's left, are all darker than the totals box's fill.
bool ruleAbove(const QByteArray& pdf, const QString& word)
{
    const QList<WordBox> boxes = wordBoxes(pdf);
    const auto found =
        std::find_if(boxes.begin(), boxes.end(), [&](const WordBox& b) { return b.text == word; });
    if (found == boxes.end()) {
        // Recorded as a failure because false alone would read as "no rule", and a test expecting
        // no rule would then pass on a page that lacks the word altogether.
        ADD_FAILURE() << word.toStdString() << " missing";
        return false;
    }
    const int dpi = 144;
    const qreal scale = dpi / 72.0;
    const QImage page = pdftest::render(pdftest::save(pdf, "rule.pdf"), 1, dpi)
                            .convertToFormat(QImage::Format_Grayscale8);
    // The fill's grey value works out to (244 x 11 + 246 x 16 + 251 x 5) / 32 = 246, and a pixel
    // must be below 240 to count as darker. The margin of 6 absorbs small rounding differences in
    // rendering and grey conversion.
    const int fill = qGray(0xF4, 0xF6, 0xFB);
    // Stops one point short of the word's top so its own letters are not scanned. At two pixels
    // per point the band is about 20 pixel rows high.
    for (int y = int((found->top - 11) * scale); y < int((found->top - 1) * scale); ++y) {
        bool all = true;
        // 80 points are about 160 pixels, and one light pixel rules the row out. Text above the
        // word cannot pass for a rule, as the fill shows through between its letters.
        for (int x = int(found->left * scale); x < int((found->left + 80) * scale) && all; ++x) {
            all = qGray(page.pixel(x, y)) < fill - 6;
        }
        if (all) {
            return true;
        }
    }
    return false;
}

TEST_F(SalesDocumentsPdf, AnApprovedQuotationReadsInOrder)
{
    PURCHASE_DOCS_NEED_POPPLER();
    // The bytes are kept because the same PDF is read twice, once for its words and once for the
    // stamp's colour.
    const QByteArray pdf = kbtest::wait(quotation_pdf::buildQuotationPdf(quotation()));
    const QString text = layoutText(pdf);
    // The customer and details panels stand side by side and the extracted text runs across them
    // line by line, which is why their entries alternate here: "Acme Supplies" and then
    // "Quotation: Q-1042".
    EXPECT_TRUE(inOrder(
        text, {"Northwind Market", "QUOTATION", "Q-1042", "Prepared for Acme Supplies",
               "Mar 2, 2026", "QUOTATION FOR", "DETAILS", "Acme Supplies", "Quotation: Q-1042",
               "Jo Baker", "Date: Mar 2, 2026", "7 Mill Lane, Truro", "Valid until: Mar 31, 2026",
               "902-555-0199", "orders@acme.example", "Tax No. TX-88"}));
    // Quantities keep up to four decimals, so "1234.56789" becomes 1,234.5679, while money gets
    // two. The towel has no tax name and shows "-" in that column; it has no SKU either, so no SKU
    // line is expected under it.
    EXPECT_TRUE(
        inOrder(text, {"ITEM", "QTY", "UNIT", "TAX", "AMOUNT", "Blue mug", "4", "$9.00", "HST",
                       "$36.00", "SKU MUG-L", "Tea towel", "1,234.5679", "$2.50", "-", "$30.00"}));
    // The discount is given as a positive number and printed as a deduction: 0.006 rounds to
    // -$0.01. The status APPROVED becomes the word ACCEPTED, with name and day taken from
    // approved_by and approved_at, and the time of day left out.
    EXPECT_TRUE(
        inOrder(text, {"Subtotal", "$66.00", "Discount", "-$0.01", "Shipping", "$7.50", "Tax",
                       "$9.90", "QUOTED TOTAL", "$83.39", "ACCEPTED by Jo Baker on Mar 6, 2026",
                       "NOTES", "Delivery by the side door.", "Accepted by", "For Northwind Market",
                       "Name / date"}));
    // Compared through flat() because the paragraph is too long for one printed line, and where it
    // wraps should not matter here.
    EXPECT_TRUE(flat(text).contains(
        "This is a quotation, not a tax invoice. No payment is due on this document and no goods "
        "are reserved by it. Prices hold until Mar 31, 2026. On acceptance an invoice will be "
        "issued for the amount above."));
    EXPECT_TRUE(inOrder(text, {"To accept or decline online: https://books.example/q/7f3a",
                               "QUOTATION Q-1042", "Page 1 of 1"}));
    // Allows a summed difference below 40 out of a possible 765, which tolerates smoothing but not
    // a stamp in another colour.
    EXPECT_LT(nearestTo(pdf, "ACCEPTED", QColor(0x0B, 0x8A, 0x5C)), 40);
}

TEST_F(SalesDocumentsPdf, QuotationRowsAndStampsShowOnlyWhenTheyMatter)
{
    PURCHASE_DOCS_NEED_POPPLER();
    // Each case starts from the full quotation, applies its change and then lists words that must
    // or must not appear, in no particular order. Matching is by substring and minds upper and
    // lower case.
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> change;
        QStringList present;
        QStringList absent;
    };
    // QJsonObject hands out copies, so changing the nested totals has no effect until they are put
    // back into the quotation.
    const auto totals = [](QJsonObject& q, const char* key, QJsonValue v) {
        QJsonObject t = q.value("totals").toObject();
        t.insert(key, v);
        q.insert("totals", t);
    };
    const QList<Case> cases{
        {"no lines",
         [](QJsonObject& q) { q.insert("lines", QJsonArray()); },
         {"This quotation has no items."},
         {"AMOUNT", "Blue mug"}},
        {"no line is a map",
         [](QJsonObject& q) {
             // Neither entry is an object, so no row can be printed, yet the list is not empty:
             // the table header stays and the notice about having no items does not appear. That
             // notice is for an empty list.
             q.insert("lines", QJsonArray{1, "two"});
         },
         {"ITEM", "AMOUNT"},
         {"This quotation has no items."}},
        {"discount of half a cent",
         [&](QJsonObject& q) { totals(q, "discount", 0.005); },
         {},
         {"Discount"}},
        {"negative discount", [&](QJsonObject& q) { totals(q, "discount", -4); }, {}, {"Discount"}},
        {"no shipping or tax",
         [&](QJsonObject& q) {
             // Half a cent is still too little to show, and a tax of "0" is read as a number even
             // though it is a string. The case looks for the missing $9.90 rather than the word
             // "Tax", because "Tax No. TX-88" stays on the page.
             totals(q, "shipping", 0.005);
             totals(q, "tax", "0");
         },
         {"Subtotal", "QUOTED TOTAL"},
         {"Shipping", "$9.90"}},
        {"revised", [](QJsonObject& q) { q.insert("status", "revised"); }, {}, {"ACCEPTED"}},
        {"pending", [](QJsonObject& q) { q.insert("status", "pending"); }, {}, {"ACCEPTED"}},
        {"rejected",
         [](QJsonObject& q) { q.insert("status", "Rejected"); },
         {"DECLINED by Jo Baker on Mar 6, 2026"},
         {"ACCEPTED"}},
        {"answer without name or date",
         [](QJsonObject& q) {
             // The text "null" counts as no name and "soon" cannot be read as a date, so both
             // additions drop out while the stamp itself remains.
             q.insert("approved_by", "null");
             q.insert("approved_at", "soon");
         },
         {"ACCEPTED"},
         {"ACCEPTED by", "ACCEPTED on"}},
        {"no validity date",
         [](QJsonObject& q) { q.remove("valid_until"); },
         {},
         {"Valid until", "Prices hold"}},
        {"no approval link",
         [](QJsonObject& q) { q.insert("approval_url", " "); },
         {},
         {"To accept or decline online"}},
        {"number null",
         [](QJsonObject& q) { q.insert("ref_no", "null"); },
         {},
         {"Quotation:", "Q-1042", "null"}},
        {"person first",
         [](QJsonObject& q) {
             // The flag decides whose name heads the page. With "0" the person comes first even
             // though a company name is present. The customer is a copy too and has to be written
             // back.
             QJsonObject c = q.value("customer").toObject();
             c.insert("is_company", "0");
             q.insert("customer", c);
         },
         {"Prepared for Jo Baker"},
         {"Prepared for Acme"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh quotation for each case, so one change cannot leak into the next.
        QJsonObject q = quotation();
        c.change(q);
        const QString text = quotationText(q);
        for (const QString& word : c.present) {
            EXPECT_TRUE(text.contains(word)) << word.toStdString() << " missing in\n"
                                             << text.toStdString();
        }
        for (const QString& word : c.absent) {
            EXPECT_FALSE(text.contains(word)) << word.toStdString() << " shown in\n"
                                              << text.toStdString();
        }
    }
    // Shown from 0.006 on.
    EXPECT_TRUE(quotationText(quotation()).contains("Discount"));
    // Without a number the footer note is the word alone, and the closing skips the validity.
    QJsonObject bare = quotation();
    // The number is the text "null" rather than absent, and must be treated as if there were none.
    bare.insert("ref_no", "null");
    bare.remove("valid_until");
    const QString text = quotationText(bare);
    EXPECT_TRUE(inOrder(text, {"QUOTATION Page 1 of 1"})) << text.toStdString();
    // The sentences on either side of the validity date must join with a single space once it is
    // gone.
    EXPECT_TRUE(flat(text).contains("reserved by it. On acceptance an invoice"));
}

TEST_F(SalesDocumentsPdf, AnEmptyCustomerAndBusinessStillPrint)
{
    PURCHASE_DOCS_NEED_POPPLER();
    // The name preference and the stored locations both have to go before the heading falls back
    // to "Your business" and the signature line to "For us".
    kbtest::wait(kbtest::prefs().remove("business_name"));
    LocalDB db;
    ASSERT_FALSE(kbtest::wait(db.updateTable("DELETE FROM business_locations", {})).failed);
    // Company and person are the same here, so the panel should name them once; repeating the
    // person under the company would bring the count below to 3.
    const QString text = quotationText(obj(R"({"customer": {"company": "Same", "name": "Same"}})"));
    EXPECT_TRUE(inOrder(text, {"Your business", "Prepared for Same", "QUOTATION FOR", "Same",
                               "This quotation has no items.", "For us"}));
    EXPECT_EQ(text.count("Same"), 2) << text.toStdString(); // the heading and the panel
    // An order with no fields at all still prints its headings, the notice for an empty table, the
    // total row and the signature labels.
    const QString order = layoutText(kbtest::wait(sales_order_pdf::buildSalesOrderPdf({})));
    EXPECT_TRUE(
        inOrder(order, {"SALES ORDER", "Sales order", "ORDERED BY", "DETAILS",
                        "This order has no items.", "ORDER TOTAL", "Confirmed by", "For us"}));
    EXPECT_FALSE(order.contains("Name / date"));
}

// Sets the status and the first line's outstanding quantity. The second line always has 0
// outstanding, so whatever the first line is given is also what the whole order has still to go.
QJsonObject salesOrder(const char* status, QJsonValue outstanding)
{
    QJsonObject o = obj(R"({
        "ref_no": "SO-77", "date": "2026-02-10", "ship_by": "2026-02-20", "channel": "SPS Commerce",
        "customer": {"name": "Mia Chen", "company": "Chen Foods"},
        "lines": [
            {"name": "Oat milk", "sku": "OAT-1", "qty": 5, "delivered": 2, "unit_price": 3,
             "line_total": 15},
            {"name": "Rye bread", "qty": 2, "delivered": 2, "outstanding": 0, "unit_price": 4,
             "line_total": 8}
        ],
        "totals": {"subtotal": 23, "tax": 1.15, "total": 24.15}
    })");
    o.insert("status", status);
    // The array and its first object are copies, so the change is written back step by step: line
    // into array, array into order.
    QJsonArray lines = o.value("lines").toArray();
    QJsonObject first = lines[0].toObject();
    first.insert("outstanding", outstanding);
    lines[0] = first;
    o.insert("lines", lines);
    return o;
}

TEST_F(SalesDocumentsPdf, ASalesOrderSaysHowMuchIsStillToGo)
{
    PURCHASE_DOCS_NEED_POPPLER();
    const QByteArray pdf =
        kbtest::wait(sales_order_pdf::buildSalesOrderPdf(salesOrder("partial", 3)));
    const QString text = layoutText(pdf);
    // The status code is printed in words, "partial" as "Part delivered", and the panel entries
    // alternate as they do on the quotation.
    EXPECT_TRUE(inOrder(text, {"SALES ORDER", "SO-77", "Order for Chen Foods", "Feb 10, 2026",
                               "ORDERED BY", "DETAILS", "Chen Foods", "Order: SO-77", "Mia Chen",
                               "Date: Feb 10, 2026", "Ship by: Feb 20, 2026",
                               "Status: Part delivered", "Received via: SPS Commerce"}));
    // Each row reads ordered, delivered, to go: 5, 2, 3 and then 2, 2, 0. The stamp adds up what
    // is still to go, 3 + 0 = 3 units.
    EXPECT_TRUE(inOrder(text, {"ITEM",
                               "ORDERED",
                               "DELIVERED",
                               "TO GO",
                               "UNIT",
                               "AMOUNT",
                               "Oat milk",
                               "5",
                               "2",
                               "3",
                               "$3.00",
                               "$15.00",
                               "SKU OAT-1",
                               "Rye bread",
                               "2",
                               "2",
                               "0",
                               "$4.00",
                               "$8.00",
                               "Subtotal",
                               "$23.00",
                               "Tax",
                               "$1.15",
                               "ORDER TOTAL",
                               "$24.15",
                               "PART DELIVERED \u2014 3 unit(s) still to go. Only the outstanding "
                               "quantity will be invoiced next.",
                               "Confirmed by",
                               "For Northwind Market",
                               "SALES ORDER SO-77"}));
    EXPECT_TRUE(flat(text).contains(
        "This is a sales order, not a tax invoice. No payment is due on this document and no "
        "stock is reserved by it. An invoice follows for the goods actually delivered."));
    // Finds the stamp and not the status line, because the word must match exactly and the status
    // line spells it "Part".
    EXPECT_LT(nearestTo(pdf, "PART", QColor(0xB0, 0x6A, 0x00)), 40);

    struct Case {
        const char* status;
        QJsonValue outstanding;
        const char* statusLine;
        bool stamp;
    };
    // The stamp needs both a partial status, in upper or lower case, and a quantity above zero:
    // 0.5 is enough, 0 and -0.5 are not. In the case with 0 the line still has 5 ordered and 2
    // delivered, so the given outstanding figure decides and not the difference of 3.
    for (const Case& c : {Case{"completed", 2, "Status: Delivered in full", false},
                          Case{"partial", 0, "Status: Part delivered", false},
                          Case{"partial", -0.5, "Status: Part delivered", false},
                          Case{"PARTIAL", 0.5, "Status: Part delivered", true},
                          Case{"open", 1, "Status: Ordered \u2014 awaiting delivery", false}}) {
        SCOPED_TRACE(c.status);
        const QString t = layoutText(
            kbtest::wait(sales_order_pdf::buildSalesOrderPdf(salesOrder(c.status, c.outstanding))));
        EXPECT_TRUE(t.contains(c.statusLine)) << t.toStdString();
        // Tells the stamp from the status line by its capitals alone; "Part delivered" does not
        // match.
        EXPECT_EQ(t.contains("PART DELIVERED"), c.stamp) << t.toStdString();
    }
}

TEST_F(SalesDocumentsPdf, ACreditNoteIsHeadedAsACreditNote)
{
    PURCHASE_DOCS_NEED_POPPLER();
    // The price given includes the tax, which follows it: 10.5 - 0.5 prints as a unit price of
    // $10.00, and the line total is 2 x 10.5 = $21.00. For the towel, 1234.56789 x 1 rounds to
    // $1,234.57.
    const QList<credit_note_pdf::CreditNoteLine> lines{{"Blue mug", 2, "MUG-L", 10.5, 0.5},
                                                       {"Tea towel", 1234.56789, "", 1, 0}};
    // The three amounts are the credit, the goods before tax and the tax: 21 + 1.05 = 22.05. They
    // are printed as passed and not summed from the lines, which come to far more here.
    const QByteArray pdf = kbtest::wait(credit_note_pdf::buildCreditNotePdf(
        "INV-1042", "CN-12", "Acme Supplies", "orders@acme.example", "Jo Baker", "902-555-0199",
        22.05, 21, 1.05, QDateTime(QDate(2026, 3, 9), QTime(11, 0)), lines, false));
    const QString text = layoutText(pdf);
    // The heading names the person while the panel below starts with the company, so the two are
    // expected separately.
    EXPECT_TRUE(inOrder(text, {"CREDIT NOTE", "CN-12", "Credited to Jo Baker", "Mar 9, 2026",
                               "CREDITED TO", "DETAILS", "Acme Supplies", "Credit note: CN-12",
                               "Jo Baker", "Issued: Mar 9, 2026", "902-555-0199",
                               "Against invoice: INV-1042", "orders@acme.example"}));
    EXPECT_TRUE(inOrder(text, {"ITEM RETURNED",
                               "QTY",
                               "UNIT PRICE",
                               "UNIT TAX",
                               "LINE TOTAL",
                               "Blue mug",
                               "2",
                               "$10.00",
                               "$0.50",
                               "$21.00",
                               "SKU MUG-L",
                               "Tea towel",
                               "1,234.5679",
                               "$1.00",
                               "$0.00",
                               "$1,234.57",
                               "Goods returned",
                               "$21.00",
                               "Tax",
                               "$1.05",
                               "CREDIT ISSUED",
                               "$22.05",
                               "Issued by",
                               "Customer acknowledgement",
                               "CREDIT NOTE CN-12"}));
    // Minds capitals on purpose: "Against invoice: INV-1042" is allowed, the heading of an invoice
    // is not.
    EXPECT_FALSE(text.contains("INVOICE")) << text.toStdString();
    // The exact word "ISSUED" belongs to the credit row; "Issued:" and "Issued by" do not match
    // it, so the rule sought is the one above the total.
    EXPECT_TRUE(ruleAbove(pdf, "ISSUED"));

    // Nothing before tax and no tax: the credit alone, with no divider; no lines: the header.
    const QByteArray bare = kbtest::wait(credit_note_pdf::buildCreditNotePdf(
        "", "", "", "", "", "", 5, 0, 0, QDateTime(QDate(2026, 3, 9), QTime(11, 0)), {}));
    const QString bareText = layoutText(bare);
    // With no customer the heading falls back to "Goods returned by customer", and with no number
    // the footer note is the words alone.
    EXPECT_TRUE(
        inOrder(bareText, {"Goods returned by customer", "Issued: Mar 9, 2026", "ITEM RETURNED",
                           "LINE TOTAL", "CREDIT ISSUED", "$5.00", "CREDIT NOTE Page 1 of 1"}));
    // The column heading "UNIT TAX" is in capitals and does not count, so this catches the tax row
    // alone.
    EXPECT_FALSE(bareText.contains("Tax")) << bareText.toStdString();
    // The heading also begins with "Goods returned", so the pattern asks for a dollar amount after
    // those words to single out the row in the totals.
    EXPECT_FALSE(bareText.contains(QRegularExpression("Goods returned +\\$")))
        << bareText.toStdString();
    // Counterpart of the check on the full note: the divider separates the rows above from the
    // credit and has no place when there are none.
    EXPECT_FALSE(ruleAbove(bare, "ISSUED"));
}

} // namespace
