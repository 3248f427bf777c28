// What the invoice PDFs read from the books: the letterhead of a location, the rates of an
// invoice business (a second 5 % rate, QST and two groups), and the demo invoices.
//
// GET qb/forms/letterhead?location_id=<id>
//   {"data": {name, address_lines: [..], phone, email, website, tax_number, logo_base64,
//   paper: "a4"|"letter"}}; {"data": {}} for a location the business does not have. Forms:
//   an empty name (the till falls back to its location row), a logo that is not a picture, and
//   a logo of 5 MB (a real picture padded out), which the till must leave out.
// GET tax-json, while the invoice rates are on: {"result": [rate]} with each group's members
//   listed as objects under `sub_taxes`.

#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

namespace books {

namespace {

// A 16 × 16 navy square.
const char kLogoPng[] =
    "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAIAAACQkWg2AAAAFklEQVR42mOQVrEkCTGMahjVMHw1AACvy"
    "XgBUQEFtAAAAABJRU5ErkJggg==";

// Size of the decoded picture, not of the text sent: base64 makes 4 characters of every 3 bytes,
// so these 5,242,880 bytes travel as 6,990,508 characters.
constexpr qsizetype kHugeLogoBytes = 5 * 1024 * 1024;

// Only the two logo forms change the picture. The others, the empty name included, fall to the
// default and carry the small square.
QString logoBase64(BooksBackend::LetterheadForm form)
{
    switch (form) {
    case BooksBackend::LetterheadForm::brokenLogo:
        // The text is encoded properly, so base64 decoding succeeds and the failure appears only
        // when the bytes are read as an image.
        return QString::fromLatin1(QByteArray("this is not a picture").toBase64());
    case BooksBackend::LetterheadForm::hugeLogo: {
        // A picture decoders read whole, with what follows its end ignored.
        QByteArray bytes = QByteArray::fromBase64(kLogoPng);
        // The padding makes up the difference, so the total is exactly kHugeLogoBytes however long
        // the picture itself is.
        bytes.append(QByteArray(kHugeLogoBytes - bytes.size(), '\0'));
        return QString::fromLatin1(bytes.toBase64());
    }
    default:
        return QString::fromLatin1(kLogoPng);
    }
}

// Every location but 2 is given the café's details, so the caller has to rule out unknown ids
// first, as invoicePdfAnswer does. The two places differ in address, email and paper size; phone,
// website and tax number are shared.
QJsonObject letterheadOf(int location, BooksBackend::LetterheadForm form)
{
    const bool kiosk = location == 2;
    // The empty form keeps the key and sends an empty text, so a reader has to test the value and
    // not just whether `name` is there.
    const QString name = form == BooksBackend::LetterheadForm::emptyName
                             ? QString()
                             : QStringLiteral("Harbour Bean Café");
    return QJsonObject{
        {"name", name},
        {"address_lines",
         kiosk ? QJsonArray{"Harbourfront Kiosk", "Victoria, British Columbia V8W 1A1"}
               : QJsonArray{"Main Street Café", "Vancouver, British Columbia V5T 3E2"}},
        {"phone", "604-555-0100"},
        {"email", kiosk ? "kiosk@harbourbean.test" : "hello@harbourbean.test"},
        {"website", "https://harbourbean.test"},
        {"tax_number", "123456789 RT0001"},
        {"logo_base64", logoBase64(form)},
        {"paper", kiosk ? "letter" : "a4"}};
}

// Whether a rate is a group follows from its members alone: leaving them out gives is_tax_group 0
// and an empty `sub_taxes`. The group's amount is not computed, so the caller must pass the sum of
// its members.
QJsonObject rate(int id, const char* name, double amount, const QJsonArray& members = {})
{
    return QJsonObject{{"id", id},
                       {"business_id", Catalogue::kBusinessId},
                       {"name", QString::fromUtf8(name)},
                       {"amount", amount},
                       {"is_tax_group", members.isEmpty() ? 0 : 1},
                       {"for_tax_group", 0},
                       {"accounting_classification", QString()},
                       {"sub_taxes", members},
                       {"deleted_at", QJsonValue::Null},
                       {"updated_at", Catalogue::kUpdatedAt}};
}

// The groups hold complete copies of their member rates. Their amounts are written by hand and
// must stay in step with the members: 5 + 7 = 12 and 5 + 9.975 = 14.975. GST and the eco levy are
// both 5, so only the id or name tells them apart.
QJsonArray invoiceTaxRates()
{
    // These three are built first because each serves twice, as a rate in the list and as a member
    // of a group.
    const QJsonObject gst = rate(3, "GST", 5);
    const QJsonObject pst = rate(2, "PST", 7);
    const QJsonObject qst = rate(8, "QST", 9.975);
    return QJsonArray{pst,
                      gst,
                      rate(4, "HST ON", 13),
                      rate(7, "Eco levy", 5),
                      qst,
                      rate(9, "Zero-rated", 0),
                      rate(12, "GST + PST", 12, QJsonArray{gst, pst}),
                      rate(14, "GST + QST", 14.975, QJsonArray{gst, qst})};
}

} // namespace

std::optional<Answer> BooksBackend::invoicePdfAnswer(const QByteArray& method, const QString& path,
                                                     const QHttpServerRequest& request,
                                                     int business) const
{
    // A different method or business yields nullopt, which leaves the request to the caller
    // instead of answering with an error.
    if (method != "GET" || business != Catalogue::kBusinessId) {
        return std::nullopt;
    }
    if (path == QStringLiteral("qb/forms/letterhead")) {
        bool read = false;
        const int location =
            request.query().queryItemValue(QStringLiteral("location_id")).toInt(&read);
        // `read` is false when location_id is missing or not a number. That case and an unknown id
        // share the same reply, status 200 with empty data, so the client cannot go by the status.
        const bool known = read && (location == 1 || location == 2);
        return Answer::json(200,
                            QJsonObject{{"success", 1},
                                        {"data", known ? letterheadOf(location, m_letterheadForm)
                                                       : QJsonObject{}}});
    }
    // With the invoice rates off, this path drops through to nullopt and the caller is free to
    // answer it with other rates.
    if (path == QStringLiteral("tax-json") && m_invoiceTaxRates) {
        return Answer::json(200, QJsonObject{{"result", invoiceTaxRates()}});
    }
    return std::nullopt;
}

// Sets the template preferences and stores three finished sales, each showing another case for the
// PDF: child lines with shipping, a foreign currency, and a refund. Their totals are literals, so
// a changed line needs its total and payments changed by hand.
void BooksBackend::addDemoInvoicePdfs()
{
    setQbPreference(QStringLiteral("invoice_template"), QStringLiteral("taxInvoice"));
    setQbPreference(QStringLiteral("invoice_template_color"), QStringLiteral("#1E3A5F"));
    // The id has to equal the contact_id written in each sale below, since both name the same
    // customer.
    const QJsonObject avery{{"id", 2}, {"name", "Avery Chen"}};
    const auto line = [](int id, int variation, const char* qty, const char* price, const char* tax,
                         const QJsonValue& taxId) {
        // The tax is per unit, not per line. In the first sale 4.50 + 0.225 gives "4.7250"; two of
        // those, 0.50 for the modifier, 8.00 for the combo and 10.00 shipping make its 27.95.
        const double inc = QByteArray(price).toDouble() + QByteArray(tax).toDouble();
        return QJsonObject{{"id", id},
                           {"variation_id", variation},
                           {"quantity", qty},
                           {"unit_price", price},
                           {"unit_price_before_discount", price},
                           {"unit_price_inc_tax", QString::number(inc, 'f', 4)},
                           {"item_tax", tax},
                           {"tax_id", taxId}};
    };
    // A child is an ordinary untaxed line of quantity 1 marked with its kind. It carries no parent
    // id, so its place right after the parent in `sell_lines` is what ties the two together. Combo
    // parts cost 0.00 because the parent line already holds the whole price.
    const auto child = [&line](int id, int variation, const char* type, const char* price) {
        QJsonObject l = line(id, variation, "1.0000", price, "0", QJsonValue::Null);
        l.insert(QStringLiteral("children_type"), QString::fromLatin1(type));
        return l;
    };

    // Two lattes with oat milk and a breakfast combo's parts; 10.00 shipping taxed at GST.
    addStoredSale(QJsonObject{
        {"id", 9301},
        {"type", "sell"},
        {"status", "final"},
        {"invoice_no", "INV-9301"},
        {"contact_id", 2},
        {"contact", avery},
        {"transaction_date", "2026-12-03 09:15:00"},
        {"payment_status", "paid"},
        {"shipping_charges", "10.00"},
        {"shipping_address", "Loading dock 2, 88 Water St, Vancouver, BC V6B 1A4"},
        {"final_total", "27.95"},
        {"sell_lines",
         QJsonArray{line(93011, 1, "2.0000", "4.50", "0.225", 1),
                    child(93012, 2, "modifier", "0.50"),
                    line(93013, 4, "1.0000", "8.00", "0", QJsonValue::Null),
                    child(93014, 1, "combo", "0.00"), child(93015, 2, "combo", "0.00")}},
        {"payment_lines", QJsonArray{QJsonObject{{"id", 1},
                                                 {"method", "cash"},
                                                 {"amount", "27.95"},
                                                 {"is_return", 0},
                                                 {"paid_on", "2026-12-03 09:16:00"}}}},
    });
    // Billed in US dollars at 1.35 CAD per USD: 113.00 CAD is 83.70 USD.
    addStoredSale(QJsonObject{
        {"id", 9302},
        {"type", "sell"},
        {"status", "final"},
        {"invoice_no", "INV-9302"},
        {"contact_id", 2},
        {"contact", avery},
        {"transaction_date", "2026-12-04 11:00:00"},
        {"payment_status", "partial"},
        {"fc_currency", "USD"},
        {"fc_rate", "1.35"},
        {"fc_amount", "83.70"},
        {"final_total", "113.00"},
        {"sell_lines", QJsonArray{line(93021, 1, "10.0000", "10.00", "1.30", 4)}},
        {"payment_lines", QJsonArray{QJsonObject{{"id", 1},
                                                 {"method", "card"},
                                                 {"amount", "67.50"},
                                                 {"fc_amount", "50.00"},
                                                 {"is_return", 0},
                                                 {"paid_on", "2026-12-04 11:05:00"}}}},
    });
    // Paid 50.00 by card, 10.00 of it refunded.
    addStoredSale(QJsonObject{
        {"id", 9303},
        {"type", "sell"},
        {"status", "final"},
        {"invoice_no", "INV-9303"},
        {"contact_id", 2},
        {"contact", avery},
        {"transaction_date", "2026-12-05 16:40:00"},
        {"payment_status", "paid"},
        {"final_total", "50.00"},
        {"sell_lines", QJsonArray{line(93031, 4, "5.0000", "10.00", "0", QJsonValue::Null)}},
        {"payment_lines", QJsonArray{QJsonObject{{"id", 1},
                                                 {"method", "card"},
                                                 {"amount", "50.00"},
                                                 {"is_return", 0},
                                                 {"paid_on", "2026-12-05 16:41:00"}},
                                     QJsonObject{{"id", 2},
                                                 {"method", "card"},
                                                 {"amount", "10.00"},
                                                 {"is_return", true},
                                                 {"paid_on", "2026-12-06 10:00:00"}}}},
    });
}

} // namespace books
