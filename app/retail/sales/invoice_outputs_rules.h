#pragma once

// The decisions behind getting a saved invoice to the customer: the texts the editor shows, the
// online link it may open, and the summary the branded e-mail carries. Plain functions: no
// request, no widget.

#include "retail/print/invoice_doc_totals.h"
#include "retail/print/retail_pdf_open.h"
#include "retail/services/retail_share_service.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

struct RetailLine;

namespace outputs_rules {

// The preference naming the scheme and host of the public invoice pages.
inline const QString kWebAppBaseKey = QStringLiteral("web_app_base_url");
// The template texts the classic trade design prints (one machine, every company).
inline const QString kInvoiceNoteKey = QStringLiteral("retail_invoice_note");
inline const QString kInvoiceTermsKey = QStringLiteral("retail_invoice_terms");
inline const QString kBankDetailsKey = QStringLiteral("retail_bank_details");

inline const QString kOfflineShareText =
    QStringLiteral("Sale saved offline — share links become available once it syncs.");
inline const QString kOfflinePrintText =
    QStringLiteral("Sale saved offline — the invoice prints once it syncs.");
inline const QString kNoLinkText =
    QStringLiteral("Could not build the invoice link — use Share from the Invoices list once synced.");
inline const QString kLinkNotMadeText =
    QStringLiteral("The online invoice link could not be made.");

// The web-app base: the preference when set, else the scheme and host of the books' address;
// never ends in "/".
QString webAppBaseUrl();

// Whether a link may be handed to the browser: a valid https address with a host, or http on
// this computer. Anything else (file:, javascript:, http elsewhere, relative) is refused.
bool isOpenableLink(const QString& link);

// base + "/invoice/" + the token percent-encoded; none when the token is empty or "null" (after
// trimming) or the result would not be an openable link.
std::optional<QString> tokenLink(const QString& base, const QString& token);

// The toast after a WhatsApp send.
QString waSentMessage(const QString& number, bool freeform);

// The message of a new sale: "Thank you for your purchase! Invoice …".
QString newSaleMessage(const QString& number, double total, const QString& link);
// The message of an invoice open for correction: "Invoice <ref> — total …." and the link.
QString openInvoiceMessage(const QString& ref, double total, const std::optional<QString>& link);

// The e-mail summary after a new sale.
struct NewSaleEmail {
    QString number; // empty when the books gave none
    QString link;
    double total = 0;
    bool walkIn = true;
    QString customerName;
    QString methodLabel;
    QDate today;
    QList<RetailLine> lines;
};
RetailEmailOptions newSaleEmailOptions(const NewSaleEmail& in);

// The e-mail summary of an invoice open for correction; `lineName` names a sold line (by its
// variation) as the line table does.
struct OpenInvoiceEmail {
    QString ref;
    QString transactionId;
    QJsonObject tx;
    std::optional<QString> link;
    QDate today;
    std::function<QString(const QJsonObject&)> lineName;
};
RetailEmailOptions openInvoiceEmailOptions(const OpenInvoiceEmail& in);

// "MMMM d, yyyy" of the sale's `transaction_date`, or of `today` when it does not parse.
QDate transactionDate(const QJsonObject& tx, const QDate& today);

// The toast after printing invoice `number` (or the `document` so named); none for a skipped
// print.
std::optional<QString> printOutcomeText(const QString& number,
                                        const retail_pdf_open::RetailPrintResult& result,
                                        const QString& document = QStringLiteral("Invoice"));

// The key of the form-template look-up: customer id, "|", the invoice's integer id (empty when
// there is none or it does not read as one).
QString templateKey(const QString& customerId, const QVariant& invoiceId);

// A contact detail from a sale's `contact` map: trimmed, "null" counting as empty.
QString contactDetail(const QJsonObject& tx, const QString& key);

} // namespace outputs_rules
