// The invoice PDF of a saved sale: the form template the books resolve for it, else the
// company's design (a template design or one of the two dedicated invoices), into a document of
// its own or one the caller gathers copies in, with or without a usable logo.
#include "../retail/books_fixture.h"
#include "invoice_design_fixture.h"
#include "retail/print/invoice_pdf.h"
#include "retail/print/invoice_templates/invoice_template_from_tx.h"
#include "retail/print/pdf_flow.h"
#include "retail/qb/qb_prefs.h"
#include "retail/services/qb_form_templates.h"
#include "retail/services/tax_catalog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

using namespace std::chrono_literals;

namespace {

using namespace invoice_design_test;

const QString kResolve = QStringLiteral("qb/form-template-resolve");

// Liam Roy (7) prints his invoices on the stand-in's "Packing invoice" template.
QJsonObject sale(QJsonValue id = 41, qint64 contact = 0)
{
    // The figures agree with each other: 10.00 plus 0.50 tax is 10.50 a unit, and two units make
    // the final total of 21.00.
    QJsonObject s{
        {"invoice_no", "INV-41"},
        {"transaction_date", "2026-03-05 10:00:00"},
        {"contact_name", "Ada Lovelace"},
        {"final_total", "21.00"},
        {"sell_lines", QJsonArray{QJsonObject{{"product", QJsonObject{{"name", "Widget"}}},
                                              {"quantity", "2"},
                                              {"unit_price", "10.00"},
                                              {"unit_price_inc_tax", "10.50"},
                                              {"item_tax", "0.50"}}}}};
    // A null id leaves the key out altogether, so a default QJsonValue() stands for a sale that
    // was never saved, while 0 and text are written as they are.
    if (!id.isNull()) {
        s.insert("id", id);
    }
    // Contact 0 means that the sale names no contact, so no contact's template can apply to it.
    if (contact > 0) {
        s.insert("contact_id", contact);
    }
    return s;
}

// Fixture for printing through buildInvoicePdfForTemplate. The preferences, templates, letterheads
// and taxes are held in static state that outlives a test, so that state is dropped both before
// and after each one.
class InvoicePdfEntry : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        reset();
        // The sales built here carry no location_id, so the letterhead is looked up for the
        // location in this preference.
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 1));
    }
    void TearDown() override
    {
        reset();
        // One test shortens this limit, and the limit is static. It goes back to 8 seconds here so
        // that a later test does not give up on its lookup too early.
        QbFormTemplates::setResolveLimit(8s);
        BooksTest::TearDown();
    }
    static void reset()
    {
        QbPrefs::forget();
        QbFormTemplates::forget();
        forgetLetterheads();
        TaxCatalog::instance().reset();
    }

    // Sets the company's design in the books. The preferences already read are dropped as well,
    // otherwise a second call within a test would go on printing the first design. Nothing is
    // loaded here, so the print itself has to fetch the new value.
    void design(const char* key)
    {
        backend->setQbPreference("invoice_template", QString::fromLatin1(key));
        QbPrefs::forget();
    }

    static QString textOf(const QByteArray& pdf)
    {
        // The pages are joined by form feeds into one text, so a single contains() searches the
        // whole document.
        return layoutPages(pdf, "entry.pdf").join('\f');
    }

    // Prints into a document of its own: with a null document pointer the bytes come back as the
    // answer. The copy label is empty, and a template id is passed on when a test picks one.
    static QByteArray print(const QJsonObject& tx, std::optional<qint64> templateId = std::nullopt)
    {
        return kbtest::wait(invoice_pdf::buildInvoicePdfForTemplate(tx, QString(), std::nullopt,
                                                                    nullptr, templateId));
    }
};

TEST_F(InvoicePdfEntry, ASaleWithoutAnIdNeverAsksTheTemplates)
{
    PDF_NEED_TOOL("pdftotext");
    design("classicTrade");
    // Missing, zero and non-numeric ids all count as unsaved. The sales name contact 7 on purpose:
    // if the templates were asked after all, that contact's packing list could show up in place of
    // the trade invoice.
    for (const QJsonValue& id : {QJsonValue(), QJsonValue(0), QJsonValue("x")}) {
        const QString text = textOf(print(sale(id, 7)));
        EXPECT_TRUE(text.contains("Description of Goods")) << text.toStdString();
    }
    EXPECT_TRUE(backend->exchanges(kResolve).isEmpty());

    // With an id the books are asked; no template there keeps the company's design.
    const QString text = textOf(print(sale(41)));
    EXPECT_TRUE(text.contains("Description of Goods"));
    // Exactly one call also confirms that the three prints before it sent none. The ASSERT guards
    // the first() that follows.
    ASSERT_EQ(backend->exchanges(kResolve).size(), 1);
    const QUrlQuery query(backend->exchanges(kResolve).first().query);
    EXPECT_EQ(query.queryItemValue("form_type"), "invoice");
    EXPECT_EQ(query.queryItemValue("transaction_id"), "41");
}

TEST_F(InvoicePdfEntry, ATemplateThatAnswersWins)
{
    PDF_NEED_TOOL("pdftotext");
    design("classicTrade");
    backend->addStoredSale(sale(41, 7));
    const QString text = textOf(print(sale(41, 7)));
    EXPECT_TRUE(text.contains("PACKING LIST")) << text.toStdString();
    EXPECT_FALSE(text.contains("Description of Goods"));

    // A template picked in the editor is asked for by id and kept as the document's choice.
    backend->addFormTemplate(
        QJsonObject{{"id", 31},
                    {"name", "Plain"},
                    {"form_type", "invoice"},
                    {"settings", QJsonObject{{"design", " professional "}, {"title", "Bill"}}}});
    // Template 31 goes before the contact's own one. Its design is stored as " professional " with
    // spaces and must still be recognised, and its title replaces the usual word, giving "Bill
    // INV-41".
    const QString picked = textOf(print(sale(41, 7), 31));
    EXPECT_TRUE(picked.contains("Bill INV-41")) << picked.toStdString();
    EXPECT_EQ(QUrlQuery(backend->exchanges(kResolve).last().query).queryItemValue("template_id"),
              "31");
    // The choice may reach the books after the PDF is ready, so the test polls for it. Without the
    // ASSERT, last() could run on an empty list.
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return !backend->exchanges("qb/form-template-choice").isEmpty(); }));
    const QJsonObject choice =
        QJsonDocument::fromJson(backend->exchanges("qb/form-template-choice").last().body).object();
    EXPECT_EQ(choice.value("transaction_id").toInt(), 41);
    EXPECT_EQ(choice.value("template_id").toInt(), 31);

    // A template the form layout draws itself is not a built-in design: the company's design.
    backend->addFormTemplate(QJsonObject{{"id", 32}, {"settings", QJsonObject{{"design", ""}}}});
    // The sale still belongs to contact 7, so this also shows that a picked template without a
    // design does not fall back to the contact's packing list.
    EXPECT_TRUE(textOf(print(sale(41, 7), 32)).contains("Description of Goods"));
}

TEST_F(InvoicePdfEntry, AReplyPastTheLimitFallsThroughToTheCompanyDesign)
{
    PDF_NEED_TOOL("pdftotext");
    kbtest::useSystemClock(); // the limit runs in real time
    design("classicTrade");
    // The answer takes 1500 ms against a limit of 300 ms, a gap wide enough that a slow machine
    // does not change the result.
    QbFormTemplates::setResolveLimit(300ms);
    books::Answer slow = books::Answer::json(
        200, QJsonObject{{"form_type", "invoice"},
                         {"template", QJsonObject{{"id", 12},
                                                  {"settings", QJsonObject{{"design", "modern"},
                                                                           {"title", "Late"}}}}}});
    slow.delayMs = 1500;
    backend->setAnswer(kResolve, slow);
    // The late template is a valid one with the title "Late", so its absence from the text shows
    // that the print went on without waiting for it.
    const QString text = textOf(print(sale(41, 7)));
    EXPECT_TRUE(text.contains("Description of Goods")) << text.toStdString();
    EXPECT_FALSE(text.contains("Late"));
    // A refusal is no template either.
    backend->setAnswer(kResolve, books::Answer::json(500, QJsonObject{{"msg", "Down"}}));
    EXPECT_TRUE(textOf(print(sale(41, 7))).contains("Description of Goods"));
}

TEST_F(InvoicePdfEntry, IntoEveryRoadAddsItsPagesAndAnswersNothing)
{
    PDF_NEED_TOOL("pdftotext");
    // One row for each way to the page: three company designs for a sale without a contact, and
    // one where the contact's template wins over classicTrade. The marks are words expected on
    // every page of that row.
    const struct {
        const char* design;
        qint64 contact; // 7: the contact's template
        const char* marks;
    } roads[] = {{"professional", 0, "Invoice INV-41"},
                 {"classicTrade", 0, "Description of Goods"},
                 {"taxInvoice", 0, "INV-41"},
                 {"classicTrade", 7, "PACKING LIST"}};
    for (const auto& road : roads) {
        design(road.design);
        backend->addStoredSale(sale(41, road.contact));
        // One document gathers both copies. It is finished once, after the last of them, and read
        // back as a whole.
        PdfDocument doc;
        for (const char* copy : {"Customer Copy", "Store Copy"}) {
            const QByteArray answer = kbtest::wait(invoice_pdf::buildInvoicePdfForTemplate(
                sale(41, road.contact), QString::fromLatin1(copy), std::nullopt, &doc));
            // Empty bytes are the expected answer here, not a failure: the pages went into the
            // caller's document.
            EXPECT_TRUE(answer.isEmpty()) << road.design;
        }
        const QStringList pages = layoutPages(doc.finish(), "into.pdf");
        // Two calls must give two pages, so a copy neither replaces the one before it nor spills
        // onto a second page.
        ASSERT_EQ(pages.size(), 2) << road.design << road.contact;
        for (const QString& page : pages) {
            EXPECT_TRUE(page.contains(QString::fromLatin1(road.marks))) << page.toStdString();
        }
    }
}

TEST_F(InvoicePdfEntry, ABadLogoPrintsTheInvoiceWithoutIt)
{
    PDF_NEED_TOOL("pdftotext");
    PDF_NEED_TOOL("pdfimages");
    // Counts the pictures in a PDF from the table that pdfimages prints, where the third column is
    // the type. A row starting "1 0 image" counts and one starting "1 1 smask" does not. The
    // heading has "type" in that place, and the dashed rule is a single column that the size check
    // skips.
    const auto images = [](const QByteArray& pdf) {
        const kbtest::ToolRun list =
            kbtest::runTool("pdfimages", {"-list", pdftest::save(pdf, "logo.pdf")}, 30);
        EXPECT_TRUE(list.ok);
        int count = 0; // the pictures, not their soft masks
        for (const QString& row : list.output.split('\n', Qt::SkipEmptyParts)) {
            // The table is padded with runs of spaces. simplified() shrinks them to one, so that
            // the split gives real columns.
            const QStringList columns = row.simplified().split(' ');
            count += columns.size() > 2 && columns[2] == QLatin1String("image") ? 1 : 0;
        }
        return count;
    };
    using Kind = books::BooksBackend::LetterheadForm;
    for (const char* key : {"classicTrade", "professional"}) {
        design(key);
        const struct {
            Kind kind;
            int images;
        } cases[] = {{Kind::standard, 1}, {Kind::brokenLogo, 0}, {Kind::hugeLogo, 0}};
        for (const auto& c : cases) {
            backend->setLetterheadForm(c.kind);
            // The letterhead is kept by location and the location stays the same here, so without
            // this the next case would print the logo of the one before.
            forgetLetterheads();
            // A sale without an id skips the template lookup, which leaves the company's design as
            // the one under test.
            const QByteArray pdf = print(sale(QJsonValue()));
            EXPECT_TRUE(textOf(pdf).contains("INV-41")) << key;
            EXPECT_EQ(images(pdf), c.images) << key << int(c.kind);
        }
    }
}

} // namespace
