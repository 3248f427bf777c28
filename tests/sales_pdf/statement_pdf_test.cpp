// The statement of account as a reader sees it: the PDF's words, colours and pages, its look
// from the statement template, and the plain-text summary.
#include "../retail/books_fixture.h"
#include "pdf_flow_fixture.h"
#include "purchase_docs_fixture.h"
#include "retail/print/statement_pdf.h"
#include "retail/services/qb_form_templates.h"
#include "retail/services/statement_template.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

namespace {

using purchase_docs::inOrder;

const QColor kAlert("#C22F2F");
const QColor kMuted("#6B7490");
const QColor kInk("#141A2E");
const QColor kAccent("#2C3AA8");
const QColor kNavy("#1E3A5F");

QDateTime day(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(0, 0));
}

// The due amount is derived here (250 total with 100 paid gives 150), but the age in days is taken
// as given. A row with a new date needs its days worked out by hand against the statement's end
// date.
StatementRow openRow(const QString& ref, QDateTime date, double total, double paid, qint64 days)
{
    return StatementRow{ref, date, total, paid, total - paid, days};
}

// An open-items statement of Olivia Martin (6) as of May 15, 2024.
StatementData openItems()
{
    StatementData d;
    d.kind = StatementKind::openItems;
    d.contactId = QStringLiteral("6");
    d.businessName = QStringLiteral("Northwind Market");
    d.businessAddress = QStringLiteral("Halifax, NS, B3H 2Y9, Canada");
    d.businessContact = QStringLiteral("902-555-0100 · books@northwind.example");
    d.contactName = QStringLiteral("Olivia Martin");
    d.contactLine = QStringLiteral("555-0166 · olivia@example.test");
    // Only the end date is set. The ages below count up to it: 2024 is a leap year, so Feb 14 to
    // May 15 is 91 days and Feb 15 is 90, one on each side of the over-90 limit.
    d.to = day(2024, 5, 15);
    d.rows = {openRow("Invoice INV-8101", day(2024, 2, 14), 100, 0, 91),
              openRow("Invoice INV-8102", day(2024, 2, 15), 250, 100, 90),
              openRow("Invoice INV-8104", day(2024, 4, 25), 40, 0, 20)};
    // The buckets run 0–30, 31–60, 61–90 and over 90 days. The 20-day row gives 40, the 90-day row
    // 150 and the 91-day row 100, which add up to the 290 due.
    d.ageing = {40, 0, 150, 100};
    d.amountDue = 290;
    return d;
}

StatementData allTransactions()
{
    // Starts from the open-items data, so the names, the end date and the ageing buckets carry
    // over; the bucket strip is therefore expected on this kind of statement too.
    StatementData d = openItems();
    d.kind = StatementKind::allTransactions;
    d.rows.clear();
    d.from = day(2024, 4, 1);
    // Each entry's last figure is the running balance, written out rather than computed: 350 − 50
    // = 300, then 300 + 40 = 340, and the zero adjustment leaves 340. Changing one amount means
    // changing every balance after it.
    d.openingBalance = 350;
    d.entries = {
        StatementEntry{day(2024, 4, 3), "Payment 1042 (Cheque)", "Thanks!", 0, 50, 300},
        StatementEntry{day(2024, 4, 25), "Invoice INV-8104", "", 40, 0, 340},
        StatementEntry{day(2024, 5, 1), "Adjustment", "", 0, 0, 340},
    };
    d.amountDue = 340;
    return d;
}

// Waits for the asynchronous build and returns its bytes. A template id of 0 asks for the default
// look, a positive id for that template, and nullopt leaves the choice to the contact's own
// template.
QByteArray pdfOf(const StatementData& d, std::optional<qint64> templateId = 0)
{
    return kbtest::wait(buildStatementPdf(d, StatementPdfOptions{templateId}));
}

// The colour of the word's darkest pixel (the core of its strokes), by name among the
// statement's inks.
QString inkOf(const QByteArray& pdf, const QString& word, int occurrence = 0)
{
    // The high resolution gives strokes a core of unblended ink. At low resolution small text
    // would be mostly edge pixels mixed with the paper, and the darkest one could land nearer to
    // another ink.
    constexpr int kDpi = 300;
    const QImage page = pdftest::render(pdftest::save(pdf, "colour.pdf"), 1, kDpi);
    // Failures come back as text rather than as a separate error, so the caller's EXPECT_EQ shows
    // the reason in place of the colour.
    if (page.isNull()) {
        return QStringLiteral("no picture");
    }
    int seen = 0;
    for (const purchase_docs::WordBox& box : purchase_docs::wordBoxes(pdf)) {
        // The counter moves only on a matching word, because the first condition short-circuits.
        // With occurrence 1 the first match is skipped (0 < 1) and the second is sampled (1 < 1 is
        // false).
        if (box.text != word || seen++ < occurrence) {
            continue;
        }
        // Word boxes are in points, 72 to the inch, while the picture is in pixels, so one point
        // is about 4.17 pixels here.
        const qreal scale = kDpi / 72.0;
        QColor darkest(Qt::white);
        // Samples only the top 8 points of the box, about 33 pixel rows, whatever the size of the
        // word.
        for (int y = int(box.top * scale); y < int((box.top + 8) * scale); ++y) {
            for (int x = int(box.left * scale); x < int(box.right * scale); ++x) {
                const QColor c = page.pixelColor(x, y);
                // Darkness is the plain sum of the three channels, starting from white at 765. The
                // comparison is strict, so the first of several equally dark pixels is kept.
                if (c.red() + c.green() + c.blue() <
                    darkest.red() + darkest.green() + darkest.blue()) {
                    darkest = c;
                }
            }
        }
        const QList<std::pair<QString, QColor>> inks{{"alert", kAlert},
                                                     {"muted", kMuted},
                                                     {"ink", kInk},
                                                     {"accent", kAccent},
                                                     {"navy", kNavy}};
        QString nearest;
        // Picks the ink with the smallest summed channel difference, so a slightly blended pixel
        // still finds its name. Accent and navy, for example, are 14 + 0 + 73 = 87 apart. The
        // answer is the nearest name in the list, not proof of an exact match, so a new statement
        // colour has to be added to the list before a test can tell it apart.
        int best = INT_MAX;
        for (const auto& [name, c] : inks) {
            const int dist = std::abs(c.red() - darkest.red()) +
                             std::abs(c.green() - darkest.green()) +
                             std::abs(c.blue() - darkest.blue());
            if (dist < best) {
                best = dist;
                nearest = name;
            }
        }
        return nearest;
    }
    return QStringLiteral("no word ") + word;
}

TEST(StatementPdf, OpenItemsReadInOrder)
{
    // Stands ahead of any rendering, since reading the PDF's words and drawing its pages depend on
    // the Poppler tools.
    PURCHASE_DOCS_NEED_POPPLER();
    const QString text = purchase_docs::layoutText(pdfOf(openItems()));
    // The list follows the page row by row, so headings that stand side by side come before the
    // values under them. Zero is written in two ways: a row with nothing paid shows a dash, while
    // an empty ageing bucket shows $0.00.
    EXPECT_TRUE(inOrder(text, {"Northwind Market",
                               "STATEMENT OF ACCOUNT",
                               "As of May 15, 2024",
                               "Halifax, NS, B3H 2Y9, Canada",
                               "902-555-0100 · books@northwind.example",
                               "STATEMENT FOR",
                               "AMOUNT DUE",
                               "Olivia Martin",
                               "555-0166 · olivia@example.test",
                               "$290.00",
                               "INVOICE",
                               "DATE",
                               "AGE",
                               "TOTAL",
                               "PAID",
                               "DUE",
                               "Invoice INV-8101",
                               "Feb 14, 2024",
                               "91d",
                               "$100.00",
                               "—",
                               "$100.00",
                               "Invoice INV-8102",
                               "90d",
                               "$250.00",
                               "$100.00",
                               "$150.00",
                               "0–30 DAYS",
                               "31–60 DAYS",
                               "61–90 DAYS",
                               "OVER 90",
                               "$40.00",
                               "$0.00",
                               "$150.00",
                               "$100.00",
                               "Please use the invoice number as reference when making payments.",
                               "Page 1 of 1"}));
    EXPECT_FALSE(text.contains("(credit)"));
}

TEST(StatementPdf, AllTransactionsReadInOrder)
{
    PURCHASE_DOCS_NEED_POPPLER();
    StatementData d = allTransactions();
    QString text = purchase_docs::layoutText(pdfOf(d));
    // The column title "PAYMENTS / CREDITS" wraps onto a second line, which is why BALANCE is read
    // between its two halves.
    EXPECT_TRUE(inOrder(text, {"All transactions, Apr 1, 2024 to May 15, 2024",
                               "DATE",
                               "TRANSACTION",
                               "AMOUNT",
                               "PAYMENTS /",
                               "BALANCE",
                               "CREDITS",
                               "Apr 1, 2024",
                               "Balance forward",
                               "$350.00",
                               "Apr 3, 2024",
                               "Payment 1042 (Cheque)",
                               "$50.00",
                               "$300.00",
                               "Invoice INV-8104",
                               "$40.00",
                               "$340.00",
                               "Adjustment",
                               "$340.00",
                               "0–30 DAYS"}));
    // A zero charge or credit leaves its cell empty; memos only with the details on.
    EXPECT_FALSE(text.contains("$0.00     $340.00"));
    EXPECT_FALSE(text.contains("Thanks!"));
    d.showDetails = true;
    text = purchase_docs::layoutText(pdfOf(d));
    EXPECT_TRUE(inOrder(text, {"Payment 1042 (Cheque)", "Thanks!", "Invoice INV-8104"}));
    // Without a start the period starts at its end.
    d.from.reset();
    text = purchase_docs::layoutText(pdfOf(d));
    EXPECT_TRUE(inOrder(text, {"All transactions, May 15, 2024 to May 15, 2024", "May 15, 2024",
                               "Balance forward"}));
}

TEST(StatementPdf, CreditMarkFollowsTheCents)
{
    PURCHASE_DOCS_NEED_POPPLER();
    // The cases sit on both sides of zero at the smallest amount that prints: one cent below is a
    // credit, zero and one cent above are not. The PDF and the text summary must agree on each.
    const QList<std::pair<double, bool>> cases{
        {-5, true}, {-0.01, true}, {0, false}, {0.01, false}};
    for (const auto& [due, marked] : cases) {
        SCOPED_TRACE(due);
        StatementData d = openItems();
        d.amountDue = due;
        const QString text = purchase_docs::layoutText(pdfOf(d));
        EXPECT_EQ(text.contains("(credit)"), marked);
        // The trailing newline in the pattern also pins the mark to the end of its line.
        EXPECT_EQ(statementSummaryText(d).contains(" (credit)\n"), marked);
    }
    StatementData d = openItems();
    d.amountDue = -5;
    EXPECT_TRUE(inOrder(purchase_docs::layoutText(pdfOf(d)), {"AMOUNT DUE", "-$5.00", "(credit)"}));
}

TEST(StatementPdf, OverdueInAlertPastNinetyDays)
{
    PURCHASE_DOCS_NEED_POPPLER();
    const QByteArray pdf = pdfOf(openItems());
    // INV-8101 is 91 days overdue, INV-8102 90.
    EXPECT_EQ(inkOf(pdf, "91d"), "alert");
    EXPECT_EQ(inkOf(pdf, "90d"), "muted");
    EXPECT_EQ(inkOf(pdf, "$150.00"), "ink");      // INV-8102's due
    EXPECT_EQ(inkOf(pdf, "$100.00", 1), "alert"); // INV-8101's due (after its total)
    // The over-90 bucket is in alert only when above 0.
    StatementData d = openItems();
    // With the rows gone and 290 still due, "$12.00" can come only from the ageing strip, so inkOf
    // cannot sample some other figure by mistake.
    d.ageing = {12, 0, 0, 0};
    d.rows.clear();
    EXPECT_EQ(inkOf(pdfOf(d), "$12.00"), "ink");
    d.ageing = {0, 0, 0, 12};
    EXPECT_EQ(inkOf(pdfOf(d), "$12.00"), "alert");
}

TEST(StatementPdf, TwoPagesNumberedWithoutARepeatedHeader)
{
    PURCHASE_DOCS_NEED_POPPLER();
    StatementData d = openItems();
    d.rows.clear();
    // Enough rows to run past the first page. The references count from INV-9001 to INV-9045, so
    // the last one shows that no row was lost at the break.
    for (int i = 1; i <= 45; ++i) {
        d.rows.append(
            openRow(QStringLiteral("Invoice INV-%1").arg(9000 + i), day(2024, 3, 1), 10, 0, 75));
    }
    const QStringList pages = pdftest::pageTexts(pdftest::save(pdfOf(d), "long.pdf"), true);
    // Has to be an ASSERT: the lines below index both pages and would read past the list if the
    // count were wrong.
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[0].contains("Page 1 of 2"));
    EXPECT_TRUE(inOrder(pages[1], {"Invoice INV-9045", "OVER 90", "Page 2 of 2"}));
    // The comparison is case-sensitive, so the rows' "Invoice" does not count; only the table's
    // capitalised heading would match.
    EXPECT_FALSE(pages[1].contains("INVOICE"));
}

TEST(StatementPdf, FirstPageLooksAsDrawn)
{
    PURCHASE_DOCS_NEED_POPPLER();
    // Compares with a stored picture, which catches changes in spacing, lines and fills that the
    // word tests cannot see. The data uses fixed dates, so the picture does not change from day to
    // day.
    EXPECT_TRUE(purchase_docs::matchesGolden(pdfOf(openItems()), "statement", 50, "sales_pdf"));
}

// The look a statement template gives, with the stand-in books.
class StatementLook : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        // The base comes first because it provides the backend that addTemplate writes to. The
        // forget() call then drops templates held from an earlier test, which would otherwise be
        // used instead of this test's answers.
        BooksTest::SetUp();
        QbFormTemplates::forget();
    }
    void TearDown() override
    {
        QbFormTemplates::forget();
        BooksTest::TearDown();
    }
    void addTemplate(qint64 id, const QJsonObject& settings)
    {
        backend->addFormTemplate(QJsonObject{
            {"id", id}, {"name", "Statement"}, {"form_type", "statement"}, {"settings", settings}});
    }
};

TEST_F(StatementLook, ColourTitleAndFooterFromTheTemplate)
{
    PURCHASE_DOCS_NEED_POPPLER();
    struct Case {
        const char* name;
        QJsonObject settings;
        const char* colour;
        const char* title;
    };
    // A colour counts only as a hash and six hex digits, in either case of letter; anything else
    // falls back to the accent. A title is put in capitals, and one of blanks only gives the
    // standard title.
    const QList<Case> cases{
        {"hash and digits",
         {{"color", "#1e3a5f"}, {"title", "account summary"}},
         "navy",
         "ACCOUNT SUMMARY"},
        {"digits only", {{"color", "1e3a5f"}, {"title", "   "}}, "accent", "STATEMENT OF ACCOUNT"},
        {"five digits", {{"color", "#1e3a5"}}, "accent", "STATEMENT OF ACCOUNT"},
    };
    // Every case gets an id of its own (41, 42, 43), so none can be answered with the settings of
    // the case before it.
    qint64 id = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        addTemplate(++id, c.settings);
        const QByteArray pdf = pdfOf(openItems(), id);
        EXPECT_TRUE(purchase_docs::layoutText(pdf).contains(QString::fromLatin1(c.title)));
        // The template's colour has to reach both the business name and the amount due, so each is
        // sampled.
        EXPECT_EQ(inkOf(pdf, "Northwind"), c.colour);
        EXPECT_EQ(inkOf(pdf, "$290.00"), c.colour);
    }
}

TEST_F(StatementLook, BusinessFlagsAndFooterText)
{
    PURCHASE_DOCS_NEED_POPPLER();
    // Phone is off but email is on, and "name" holds a string instead of a boolean. The phone and
    // email share one line, which stays unless both are switched off.
    addTemplate(
        50,
        QJsonObject{
            {"company",
             QJsonObject{{"address", false}, {"phone", false}, {"email", true}, {"name", "no"}}},
            {"footer", QJsonObject{{"long_text", "  Cheques to Northwind.  "}}}});
    QString text = purchase_docs::layoutText(pdfOf(openItems(), 50));
    EXPECT_FALSE(text.contains("Halifax"));
    // Only the boolean false hides: the name stays, and the contact line prints whole.
    EXPECT_TRUE(inOrder(text, {"Northwind Market", "902-555-0100 · books@northwind.example",
                               "OVER 90", "Cheques to Northwind.", "Please use the invoice"}));
    // Now both halves of the contact line are off, and so is the name. The address has no flag at
    // all and therefore prints, and a footer of the wrong type must not stop the build.
    addTemplate(51, QJsonObject{{"company",
                                 QJsonObject{{"name", false}, {"phone", false}, {"email", false}}},
                                {"footer", "not a map"}});
    text = purchase_docs::layoutText(pdfOf(openItems(), 51));
    EXPECT_FALSE(text.contains("Northwind Market"));
    EXPECT_FALSE(text.contains("902-555-0100"));
    EXPECT_TRUE(text.contains("Halifax, NS"));
}

TEST_F(StatementLook, TheContactsTemplateUnlessToldNone)
{
    PURCHASE_DOCS_NEED_POPPLER();
    // Olivia Martin prints on the books' template 31 ("Account statement", #1E3A5F).
    const QByteArray chosen = pdfOf(openItems(), std::nullopt);
    EXPECT_TRUE(inOrder(purchase_docs::layoutText(chosen),
                        {"ACCOUNT STATEMENT", "Cheques payable to Northwind Market."}));
    EXPECT_EQ(inkOf(chosen, "$290.00"), "navy");
    // Its font "helvetica" draws with Liberation Sans; the default look with PT Sans.
    EXPECT_TRUE(
        pdftest::fonts(pdftest::save(chosen, "chosen.pdf")).join('\n').contains("LiberationSans"));
    // Same contact, but an explicit 0 overrides the template the books hold for them.
    const QByteArray none = pdfOf(openItems(), 0);
    const QString text = purchase_docs::layoutText(none);
    EXPECT_TRUE(text.contains("STATEMENT OF ACCOUNT"));
    EXPECT_FALSE(text.contains("Cheques payable"));
    EXPECT_EQ(inkOf(none, "$290.00"), "accent");
    EXPECT_FALSE(
        pdftest::fonts(pdftest::save(none, "none.pdf")).join('\n').contains("LiberationSans"));
    // A template that cannot be resolved gives the default look too.
    backend->setAnswer("qb/form-template-resolve", books::Answer::json(500, QJsonObject{}));
    EXPECT_TRUE(purchase_docs::layoutText(pdfOf(openItems(), std::nullopt))
                    .contains("STATEMENT OF ACCOUNT"));
}

TEST_F(StatementLook, SettingsFallBackToTheCompanysTemplate)
{
    using namespace std::chrono_literals;
    kbtest::useSystemClock(); // the resolve limit runs in real time
    // The default stands second on purpose: code that simply took the first entry would answer
    // "First" and fail.
    const QJsonArray list{QJsonObject{{"id", 61}, {"settings", QJsonObject{{"title", "First"}}}},
                          QJsonObject{{"id", 62},
                                      {"is_default", true},
                                      {"settings", QJsonObject{{"title", "Default"}}}}};
    backend->setAnswer("qb/form-templates",
                       books::Answer::json(200, QJsonObject{{"success", true}, {"data", list}}));
    // Reads the title out of the resolved settings. Empty settings have no such key, so an empty
    // string here means that no template was applied.
    const auto titleOf = [](std::optional<qint64> contact, std::optional<qint64> templateId) {
        return kbtest::wait(StatementTemplate::settings(contact, templateId))
            .value("title")
            .toString();
    };
    // No ids: the company's default, from a list asked for once and kept.
    EXPECT_EQ(titleOf(std::nullopt, std::nullopt), "Default");
    // A negative contact id is treated like no contact. Together with the call above it must still
    // cost a single request for the list.
    EXPECT_EQ(titleOf(-3, std::nullopt), "Default");
    EXPECT_EQ(backend->exchanges("qb/form-templates").size(), 1);
    EXPECT_EQ(QUrlQuery(backend->exchanges("qb/form-templates").first().query)
                  .queryItemValue("form_type"),
              "statement");
    // A contact the books know no template for: none, not the company's.
    EXPECT_EQ(titleOf(7, std::nullopt), "");
    // Contact 6 has a template of their own, yet template id 0 means none at all, so neither
    // theirs nor the company's is used.
    EXPECT_EQ(titleOf(6, 0), "");
    // The books too slow or refusing: the company's.
    QbFormTemplates::setResolveLimit(300ms);
    backend->setAnswer("qb/form-template-resolve",
                       books::Answer::json(200, QJsonObject{{"success", true}}).after(3000));
    EXPECT_EQ(titleOf(6, std::nullopt), "Default");
    // The limit is raised again before the next case, so that the 403 itself, not another timeout,
    // is what causes the fallback.
    QbFormTemplates::setResolveLimit(8s);
    backend->setAnswer("qb/form-template-resolve", books::Answer::json(403, QJsonObject{}));
    EXPECT_EQ(titleOf(6, std::nullopt), "Default");
    // Without a default, the first.
    QbFormTemplates::forget();
    backend->setAnswer(
        "qb/form-templates",
        books::Answer::json(200, QJsonObject{{"success", true}, {"data", QJsonArray{list[0]}}}));
    EXPECT_EQ(titleOf(std::nullopt, std::nullopt), "First");
}

TEST(StatementSummary, OpenItemsText)
{
    StatementData d = openItems();
    // With no bucket above zero the ageing lines disappear, but the blank lines around them stay,
    // hence the two empty lines in the expected text. The amount due is printed from its own
    // field: it remains $290.00 although the one row left is due $100.00.
    d.ageing = {0, 0, 0, 0};
    d.rows = {d.rows[0]};
    EXPECT_EQ(statementSummaryText(d), "Statement of Account — Northwind Market\n"
                                       "Olivia Martin · as of May 15, 2024\n"
                                       "Amount due: $290.00\n"
                                       "\n"
                                       "\n"
                                       "Open invoices:\n"
                                       "Invoice INV-8101 (Feb 14) — due $100.00\n"
                                       "\n"
                                       "Please use the invoice number as reference when paying.\n");
    d.rows.clear();
    // Only buckets above zero get a line, so −3 and 0 are both left out. With no rows the "Open
    // invoices:" heading still prints, followed by a blank line.
    d.ageing = {40, -3, 0, 100};
    EXPECT_TRUE(statementSummaryText(d).contains("Amount due: $290.00\n\n"
                                                 "0–30 days: $40.00\n"
                                                 "Over 90: $100.00\n\n"
                                                 "Open invoices:\n\n"
                                                 "Please use"));
}

TEST(StatementSummary, AllTransactionsText)
{
    const QString text = statementSummaryText(allTransactions());
    // An entry with a charge prints it unsigned; one without prints its credit after a minus, so
    // the empty adjustment reads −$0.00. That minus is the typographic character, not the hyphen
    // the PDF uses in -$5.00, and the pattern must keep it.
    EXPECT_TRUE(text.contains("\n\nBalance forward Apr 1, 2024: $350.00\n"
                              "Apr 3 Payment 1042 (Cheque) −$50.00 → $300.00\n"
                              "Apr 25 Invoice INV-8104 $40.00 → $340.00\n"
                              "May 1 Adjustment −$0.00 → $340.00\n\n"
                              "Please use the invoice number as reference when paying.\n"))
        << text.toStdString();
    EXPECT_FALSE(text.contains("Thanks!"));
}

} // namespace
