// The editor's outputs: sharing a new sale or an open invoice by e-mail and WhatsApp (through the
// books, with the user's own mail program or WhatsApp as the fall-back), the online invoice link,
// the invoice PDF in the viewer and on the document printer, and the form template of the
// document with the company-wide template texts.
#include "retail/sales/invoice_editor_screen.h"

#include "Local_db/local_db.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/url_opener.h"
#include "retail/print/retail_pdf_open.h"
#include "retail/sales/invoice_charge_rules.h"
#include "retail/sales/invoice_outputs_dialogs.h"
#include "retail/sales/invoice_outputs_rules.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/sales_document_pdf.h"
#include "retail/sales/walk_in_contact.h"
#include "retail/services/qb_form_templates.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/retail_share_service.h"
#include "retail/services/tax_values.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <exception>

using namespace std::chrono_literals;

namespace {

// Applies to printing and to the PDF viewer, through printedLink. The sharing methods ask for the
// hosted link without this limit.
constexpr std::chrono::milliseconds kPrintLinkLimit = 4s;

// Turns a JSON value into trimmed text, so ids may arrive as numbers or strings: 17 and " 17 "
// both give "17". A JSON null and the word "null" both give empty text, which lets callers test
// for a missing value with isEmpty alone.
QString textOf(const QJsonValue& v)
{
    const QString t = v.toVariant().toString().trimmed();
    return t == QStringLiteral("null") ? QString() : t;
}

// what() is a plain byte string; it is read as UTF-8 so that accented letters in a message
// survive.
QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// The PDF of a recorded document (an invoice, or an estimate, order or credit note in its own
// layout); none (logged) when it cannot be built, so sending goes on without it.
QCoro::Task<std::optional<QByteArray>> sharePdf(QJsonObject tx, std::optional<QString> link,
                                                std::optional<qint64> templateId)
{
    std::optional<QByteArray> out;
    QString failure;
    try {
        const QString noCopyLabel;
        const QByteArray bytes =
            co_await sales_document_pdf::documentPdf(tx, noCopyLabel, link, templateId);
        // Empty output is treated like a failed build, so callers that receive a value know it
        // holds bytes.
        if (bytes.isEmpty()) {
            failure = QStringLiteral("the document came out empty");
        } else {
            out = bytes;
        }
    } catch (const std::exception& e) {
        failure = errorText(e);
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // The reason goes to the log and not to the screen. Callers see none, and each decides whether
    // that matters: sharing goes on, while _docSavePdf reports that the viewer could not open.
    if (!failure.isEmpty()) {
        qDebug().noquote() << QStringLiteral("[RETAIL_SHARE] PDF build failed: ") + failure;
    }
    co_return out;
}

// The hosted link the classic trade design prints; other designs do not ask.
QCoro::Task<std::optional<QString>> printedLink(QString design, QString number)
{
    // Returning before the request spares the other designs a wait for a link they do not print.
    if (design != QStringLiteral("classic")) {
        co_return std::nullopt;
    }
    const std::optional<std::chrono::milliseconds> limit = kPrintLinkLimit;
    const std::optional<QString> link =
        co_await RetailShareService::instance().hostedInvoiceUrl(number, limit);
    co_return link;
}

// The WhatsApp and e-mail outcomes, the same after a new sale and for an open invoice.
QString whatsAppFallbackText(bool opened, const QString& error)
{
    // The server's error is shown in both cases, so the user learns why the message did not go out
    // by itself even when WhatsApp was opened in its place.
    return opened ? QStringLiteral("Server send failed (") + error +
                        QStringLiteral(") — opened WhatsApp to send manually.")
                  : QStringLiteral("WhatsApp failed: ") + error;
}

QString emailFallbackText(bool opened, const QString& error)
{
    return opened ? QStringLiteral("Server send failed (") + error +
                        QStringLiteral(") — opened your mail app instead.")
                  : QStringLiteral("Email failed: ") + error;
}

// Sends through the books, falling back to WhatsApp itself or the mail program on this computer;
// answers what the editor says of it.
QCoro::Task<QString> sendWhatsApp(QString fileName, QString message, std::optional<QByteArray> pdf,
                                  QString number, RetailWhatsAppOptions options)
{
    RetailShareService& share = RetailShareService::instance();
    const RetailWhatsAppResult sent =
        co_await share.serverWhatsApp(fileName, message, pdf, number, options);
    // No error means the books accepted the message. The freeform flag in the result is passed on
    // because the wording shown depends on it.
    if (!sent.error) {
        const QString said = outputs_rules::waSentMessage(number, sent.freeform);
        co_return said;
    }
    // The fall-back receives the text and number alone; the PDF, the file name and the template
    // values are not passed to it.
    const bool opened = share.whatsApp(message, number);
    const QString said = whatsAppFallbackText(opened, *sent.error);
    co_return said;
}

// Works like sendWhatsApp, except that the caller supplies the success text. The arguments are
// taken by value because they are needed again after the await, when the fall-back may have to be
// opened.
QCoro::Task<QString> sendEmail(QString message, QString subject, QString address,
                               RetailEmailOptions options, QString sentText)
{
    RetailShareService& share = RetailShareService::instance();
    const std::optional<QString> error =
        co_await share.serverEmail(message, subject, address, options);
    if (!error) {
        co_return sentText;
    }
    // Here too the fall-back gets message, subject and address, while the options with the PDF
    // stay behind.
    const bool opened = share.email(message, subject, address);
    const QString said = emailFallbackText(opened, *error);
    co_return said;
}

} // namespace

// ---- asking for a detail -----------------------------------------------------------------------

QCoro::Task<std::optional<QString>> InvoiceEditorScreen::_ensureContact(QString onFile,
                                                                        ContactKind kind,
                                                                        QString title)
{
    // A detail on file wins and is returned trimmed, without asking. One made of spaces counts as
    // missing and leads to the dialog.
    if (!onFile.trimmed().isEmpty()) {
        const std::optional<QString> known = onFile.trimmed();
        co_return known;
    }
    // No dialog may open over a screen that is no longer shown. The caller receives none, the same
    // type of answer as for a dialog that yields nothing, and has to handle both.
    if (!_mounted()) {
        co_return std::nullopt;
    }
    // The screen and the dialogs each have their own ContactKind, so the value is translated by
    // name instead of being cast.
    outputs_dialogs::ContactKind asked = outputs_dialogs::ContactKind::email;
    if (kind == ContactKind::phone) {
        asked = outputs_dialogs::ContactKind::phone;
    }
    const std::optional<QString> typed = co_await outputs_dialogs::askContactDetail(this, title, asked);
    co_return typed;
}

QString InvoiceEditorScreen::_waSentMessage(const QString& number, bool freeform)
{
    return outputs_rules::waSentMessage(number, freeform);
}

// ---- sharing a new sale ------------------------------------------------------------------------

QCoro::Task<void> InvoiceEditorScreen::_shareInvoice(QString orderId, RetailCustomer customer,
                                                     QList<RetailLine> lines, double total)
{
    // The screen can be closed during each of the awaits below. The guard is therefore tested
    // after them, before a member is touched or a toast is shown; testing it once at the start
    // would not be enough.
    QPointer<InvoiceEditorScreen> self(this);
    try {
        // 1. A sale kept for later upload has nothing on the server to share yet.
        if (!charge_rules::numericOrderId(orderId)) {
            _toast(outputs_rules::kOfflineShareText);
            co_return;
        }
        // 2.
        RetailShareService& share = RetailShareService::instance();
        // The order id alone does not give the invoice number, so the recorded sale is fetched
        // first. It is used twice: for the number here and for the PDF further down.
        const std::optional<QJsonObject> tx = co_await share.transactionById(orderId);
        if (!self) {
            co_return;
        }
        QString number;
        if (tx) {
            number = textOf(tx->value(QStringLiteral("invoice_no")));
        }
        // 3.
        std::optional<QString> link;
        // Without a number no link can be asked for. A sale that could not be fetched thus ends at
        // the missing-link message below.
        if (!number.isEmpty()) {
            link = co_await share.hostedInvoiceUrl(number);
            if (!self) {
                co_return;
            }
        }
        // A new sale is not shared without its link, unlike in _docShare, where the message can be
        // built without one. From here on the link may be dereferenced.
        if (!link) {
            _toast(outputs_rules::kNoLinkText);
            co_return;
        }
        // 4.
        const QString message = outputs_rules::newSaleMessage(number, total, *link);
        // 5.
        std::optional<QByteArray> pdf;
        if (tx) {
            // A failed build gives none and sharing continues, since sharePdf catches its own
            // errors.
            pdf = co_await sharePdf(*tx, link, _formTemplateId);
            if (!self) {
                co_return;
            }
        }
        const QString fileName = QStringLiteral("Invoice-") +
                                 (number.isEmpty() ? QStringLiteral("document") : number) +
                                 QStringLiteral(".pdf");
        // 6.
        if (_whatsAppOnSave && _mounted()) {
            const QString title = QStringLiteral("WhatsApp number");
            const std::optional<QString> phone =
                co_await _ensureContact(customer.mobile, ContactKind::phone, title);
            if (!self) {
                co_return;
            }
            // With no phone number the WhatsApp step is skipped, but the e-mail step below still
            // gets its turn.
            if (phone && !phone->isEmpty()) {
                RetailWhatsAppOptions options;
                options.transactionId = orderId;
                // These values are a positional list: customer name, invoice number, formatted
                // total, link. Keep the order the same as in _docShare.
                options.vars = {customer.name, number, RetailFmt::money(total), *link};
                // Within this block the name now stands for the phone number and hides the invoice
                // number. The file name and the values above were built from the invoice number,
                // so they have to stay ahead of this line.
                const QString number = *phone;
                const QString said = co_await sendWhatsApp(fileName, message, pdf, number, options);
                if (!self) {
                    co_return;
                }
                _toast(said);
            }
        }
        // 7.
        if (_emailOnSave && _mounted()) {
            const QString title = QStringLiteral("Email address");
            const std::optional<QString> address =
                co_await _ensureContact(customer.email, ContactKind::email, title);
            if (!self) {
                co_return;
            }
            // E-mail is the last step, so a missing address can simply end the method.
            if (!address || address->isEmpty()) {
                co_return;
            }
            // Fetched after the address is known, so that a user who gives none does not wait for
            // this request.
            const RetailBusinessHeader header = co_await share.businessHeader();
            if (!self) {
                co_return;
            }
            outputs_rules::NewSaleEmail in;
            in.number = number;
            in.link = *link;
            in.total = total;
            in.walkIn = WalkInContact::matches(customer.id);
            in.customerName = customer.name;
            in.methodLabel = _payMethodLabel(_method);
            in.today = platform::clock().now().date();
            // The lines come from the copy passed in by the caller, not from the cart, which may
            // already hold another sale by the time the awaits are done.
            in.lines = lines;
            RetailEmailOptions options = outputs_rules::newSaleEmailOptions(in);
            options.pdf = pdf;
            options.transactionId = orderId;
            options.businessName = header.name;
            options.businessContact = header.contact;
            const QString subject = QStringLiteral("Your invoice ") + number;
            const QString to = *address;
            const QString sentText =
                QStringLiteral("Emailed to ") + to + QStringLiteral(" with the PDF attached.");
            const QString said = co_await sendEmail(message, subject, to, options, sentText);
            if (!self) {
                co_return;
            }
            _toast(said);
        }
    } catch (const std::exception& e) {
        // Reached from any step above that throws a standard exception. If the screen is gone the
        // error is dropped, as there is nowhere to show it.
        if (self) {
            _toast(QStringLiteral("Sharing failed: ") + errorText(e));
        }
    }
}

// ---- sharing an open invoice -------------------------------------------------------------------

QCoro::Task<void> InvoiceEditorScreen::_docShare(bool byWhatsApp)
{
    if (!_checkout || !_checkout->editingInvoice()) {
        co_return;
    }
    QPointer<InvoiceEditorScreen> self(this);
    // Copied, not referenced: the user may open another invoice during an await, and the message,
    // PDF and recipient must all belong to the one that was shared.
    const RetailEditingInvoice invoice = *_checkout->editingInvoice();
    const QJsonObject tx = QJsonObject::fromVariantMap(invoice.tx);
    const QString ref = invoice.ref;
    try {
        RetailShareService& share = RetailShareService::instance();
        // 1.
        const std::optional<QString> link = co_await share.hostedInvoiceUrl(ref);
        if (!self) {
            co_return;
        }
        // 2.
        const double total =
            taxvalues::numberOf(tx.value(QStringLiteral("final_total"))).value_or(0);
        // The link is passed as an optional, because an open invoice is shared even when no hosted
        // link could be had.
        const QString message = outputs_rules::openInvoiceMessage(ref, total, link);
        // 3.
        QString mobile = outputs_rules::contactDetail(tx, QStringLiteral("mobile"));
        QString email = outputs_rules::contactDetail(tx, QStringLiteral("email"));
        const QString contactId = textOf(tx.value(QStringLiteral("contact_id")));
        // The contact table is asked when the invoice itself holds no mobile number. An invoice
        // without a contact, or with contact id 1, skips the lookup.
        if (mobile.isEmpty() && !contactId.isEmpty() && contactId != QStringLiteral("1")) {
            LocalDB db;
            // The id is bound to the placeholder and not written into the SQL text.
            const QVariantList args{contactId};
            const QString sql =
                QStringLiteral("SELECT mobile, email FROM contacts WHERE id = ? LIMIT 1");
            const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
            if (!self) {
                co_return;
            }
            // A failed query, an error text or an empty result leaves the details from the invoice
            // as they were. Sharing then goes on and, where needed, asks the user.
            if (!rows.failed && rows.error.isEmpty() && !rows.value.isEmpty()) {
                const DbRow& row = rows.value.first();
                // Goes through textOf so that a database null becomes empty text, which the checks
                // below treat as missing.
                mobile = textOf(QJsonValue::fromVariant(row.value(QStringLiteral("mobile"))));
                email = textOf(QJsonValue::fromVariant(row.value(QStringLiteral("email"))));
            }
        }
        // 4.
        const std::optional<QByteArray> pdf = co_await sharePdf(tx, link, _formTemplateId);
        if (!self) {
            co_return;
        }
        if (byWhatsApp) {
            // 5.
            std::optional<QString> number = mobile;
            if (mobile.isEmpty()) {
                const QString none;
                const QString title = QStringLiteral("WhatsApp number");
                number = co_await _ensureContact(none, ContactKind::phone, title);
                if (!self) {
                    co_return;
                }
            }
            // No number means the user was asked and gave none, so the method ends without a
            // message.
            if (!number || number->isEmpty()) {
                co_return;
            }
            // Shown before the send because the request may take a while; the result replaces the
            // wait with its own toast further down.
            _toast(QStringLiteral("Sending WhatsApp…"));
            QString name = outputs_rules::contactDetail(tx, QStringLiteral("name"));
            if (name.isEmpty()) {
                name = QStringLiteral("Customer");
            }
            RetailWhatsAppOptions options;
            options.transactionId = invoice.id;
            // The same order of values as for a new sale. A missing link becomes empty text, so
            // the list keeps its four places.
            options.vars = {name, ref, RetailFmt::money(total), link.value_or(QString())};
            const QString fileName = QStringLiteral("Invoice-") + ref + QStringLiteral(".pdf");
            const QString to = *number;
            const QString said = co_await sendWhatsApp(fileName, message, pdf, to, options);
            if (self) {
                _toast(said);
            }
            // WhatsApp and e-mail exclude each other here, whereas _shareInvoice may do both in
            // turn.
            co_return;
        }
        // 6.
        std::optional<QString> address = email;
        // The address known from the invoice or the contact is used as it is; the dialog opens
        // when there is none.
        if (email.isEmpty()) {
            const QString none;
            const QString title = QStringLiteral("Email address");
            address = co_await _ensureContact(none, ContactKind::email, title);
            if (!self) {
                co_return;
            }
        }
        if (!address || address->isEmpty()) {
            co_return;
        }
        _toast(QStringLiteral("Sending email…"));
        const RetailBusinessHeader header = co_await share.businessHeader();
        if (!self) {
            co_return;
        }
        outputs_rules::OpenInvoiceEmail in;
        in.ref = ref;
        in.transactionId = invoice.id;
        in.tx = tx;
        in.link = link;
        in.today = platform::clock().now().date();
        // Capturing this is sound here because the guard was tested just above and the next line
        // builds the options before any further await.
        in.lineName = [this](const QJsonObject& line) { return _lineNameFor(line.toVariantMap()); };
        RetailEmailOptions options = outputs_rules::openInvoiceEmailOptions(in);
        options.pdf = pdf;
        options.businessName = header.name;
        options.businessContact = header.contact;
        const QString subject = QStringLiteral("Invoice ") + ref;
        const QString to = *address;
        const QString sentText =
            QStringLiteral("Emailed to ") + to + QStringLiteral(" with the PDF attached — logged.");
        const QString said = co_await sendEmail(message, subject, to, options, sentText);
        if (self) {
            _toast(said);
        }
    } catch (const std::exception& e) {
        // Messages already shown stay as they are; this toast adds the reason that sharing
        // stopped.
        if (self) {
            _toast(QStringLiteral("Share failed: ") + errorText(e));
        }
    }
}

// ---- the online invoice link -------------------------------------------------------------------

QCoro::Task<std::optional<QString>> InvoiceEditorScreen::_onlineInvoiceLink()
{
    // Ends silently when no invoice is open. The other ways of failing below show a toast, which
    // is why the callers say nothing themselves when they get none.
    if (!_checkout || !_checkout->editingInvoice()) {
        co_return std::nullopt;
    }
    QPointer<InvoiceEditorScreen> self(this);
    const RetailEditingInvoice invoice = *_checkout->editingInvoice();
    const QJsonObject tx = QJsonObject::fromVariantMap(invoice.tx);
    // A public token makes the link here, with no request (and so offline too).
    const QString token = textOf(tx.value(QStringLiteral("invoice_token")));
    if (!token.isEmpty()) {
        // The base address and the token are all that is needed. If they do not make a link, the
        // user is told and the method does not go on to ask the server.
        const std::optional<QString> link =
            outputs_rules::tokenLink(outputs_rules::webAppBaseUrl(), token);
        if (!link) {
            _toast(outputs_rules::kLinkNotMadeText);
        }
        co_return link;
    }
    // The reference kept by the editor stands in when the document has no invoice_no entry.
    const QString number = tx.contains(QStringLiteral("invoice_no"))
                               ? textOf(tx.value(QStringLiteral("invoice_no")))
                               : invoice.ref;
    const RetailResult<QString> made = co_await RetailApi::instance().invoiceUrl(number);
    if (!self) {
        co_return std::nullopt;
    }
    // All three parts are needed: a good status, a value, and a value that is not empty. Otherwise
    // control falls through to the server's own message.
    if (made.ok() && made.data() && !made.data()->isEmpty()) {
        // Only a web page goes to the browser: https, or http on this computer.
        if (outputs_rules::isOpenableLink(*made.data())) {
            const std::optional<QString> link = *made.data();
            co_return link;
        }
        // An answer that is not an acceptable web page is reported like a link that could not be
        // made, and neither the browser nor the clipboard receives it.
        _toast(outputs_rules::kLinkNotMadeText);
        co_return std::nullopt;
    }
    // The server's explanation is preferred; a missing or blank one gives way to the standard
    // text.
    const QString msg = made.msg().value_or(QString()).trimmed();
    _toast(msg.isEmpty() ? outputs_rules::kLinkNotMadeText : msg);
    co_return std::nullopt;
}

// ---- PDF in the viewer and on paper ------------------------------------------------------------

QCoro::Task<void> InvoiceEditorScreen::_docSavePdf()
{
    if (!_checkout || !_checkout->editingInvoice()) {
        co_return;
    }
    // Guarded for the two awaits below, the link and the PDF, either of which can outlast the
    // screen.
    QPointer<InvoiceEditorScreen> self(this);
    const RetailEditingInvoice invoice = *_checkout->editingInvoice();
    const QJsonObject tx = QJsonObject::fromVariantMap(invoice.tx);
    // 1.
    const std::optional<QString> link = co_await printedLink(_template, invoice.ref);
    if (!self) {
        co_return;
    }
    // 2.
    const std::optional<QByteArray> pdf = co_await sharePdf(tx, link, _formTemplateId);
    if (!self) {
        co_return;
    }
    // 3.
    const bool opened =
        pdf && retail_pdf_open::openPdfDocument(*pdf, sales_document_pdf::documentName(tx) +
                                                          QLatin1Char(' ') + invoice.ref);
    // One message covers both cases: no PDF was built, or the viewer did not open it. The test on
    // pdf comes first in the condition, so an empty optional is never dereferenced.
    if (!opened) {
        _toast(QStringLiteral("Could not open the PDF viewer."));
    }
}

QCoro::Task<void> InvoiceEditorScreen::_printA4Invoice(QString orderId)
{
    QPointer<InvoiceEditorScreen> self(this);
    // 1.
    if (!charge_rules::numericOrderId(orderId)) {
        // A sale that has not reached the server has no document to fetch, so this is checked
        // before any request.
        _toast(outputs_rules::kOfflinePrintText);
        co_return;
    }
    try {
        // 2.
        const std::optional<QJsonObject> tx =
            co_await RetailShareService::instance().transactionById(orderId);
        if (!self) {
            co_return;
        }
        // Unlike in _shareInvoice, a missing sale is reported by a message of its own, since
        // nothing can be printed without it.
        if (!tx) {
            _toast(QStringLiteral("Could not fetch the invoice to print it."));
            co_return;
        }
        // 3.
        QString number = textOf(tx->value(QStringLiteral("invoice_no")));
        // The number ends up in the title of the print job, so a word takes its place when the
        // document has none.
        if (number.isEmpty()) {
            number = QStringLiteral("invoice");
        }
        // 4.
        const std::optional<QString> link = co_await printedLink(_template, number);
        if (!self) {
            co_return;
        }
        // 5.
        const QString noCopyLabel;
        const std::optional<qint64> templateId = _formTemplateId;
        const QJsonObject document = *tx;
        // Calls documentPdf directly and not through sharePdf, which would turn a failure into
        // none. Here an exception has to reach the catch below, so that the user sees the reason.
        const QByteArray pdf =
            co_await sales_document_pdf::documentPdf(document, noCopyLabel, link, templateId);
        if (!self) {
            co_return;
        }
        const QString name = sales_document_pdf::documentName(document);
        const QString title = name + QLatin1Char(' ') + number;
        const bool automatic = false;
        const retail_pdf_open::RetailPrintResult printed =
            co_await retail_pdf_open::printPdfDocument(pdf, title, automatic);
        if (!self) {
            co_return;
        }
        // 6.
        if (const std::optional<QString> text =
                outputs_rules::printOutcomeText(number, printed, name)) {
            // The rules decide whether an outcome deserves a message; when they return no text,
            // printing ends quietly.
            _toast(*text);
        }
    } catch (const std::exception& e) {
        // 7.
        if (self) {
            _toast(QStringLiteral("Could not print the invoice: ") + errorText(e));
        }
    }
}

// ---- form template and template texts ----------------------------------------------------------

void InvoiceEditorScreen::_syncQbTemplate()
{
    // This pointer is used just for building the key and the ids, before the method returns. The
    // delayed work below receives copies, as the open invoice may have changed by then.
    const RetailEditingInvoice* invoice =
        _checkout && _checkout->editingInvoice() ? &*_checkout->editingInvoice() : nullptr;
    const QVariant invoiceId = invoice ? invoice->tx.value(QStringLiteral("id")) : QVariant();
    const QString key = outputs_rules::templateKey(_customer.id, invoiceId);
    // The key stands for customer and invoice together. Calling this again for the same pair costs
    // nothing and keeps a template the user has picked; a change of either starts afresh.
    if (_formTemplateKey == key) {
        return;
    }
    // Stored before the request begins, so that repeated calls during loading return above and a
    // late answer can be recognised as out of date.
    _formTemplateKey = key;
    // A template picked for the previous document must not carry over to this one. The old name
    // stays until the new one is known.
    _formTemplateId.reset();
    bool whole = false;
    const qint64 contact = _customer.id.trimmed().toLongLong(&whole);
    // An id that is not a whole number, for example empty text for an unsaved invoice, becomes
    // none rather than 0, which could be taken for a real id.
    const std::optional<qint64> contactId = whole ? std::optional<qint64>(contact) : std::nullopt;
    bool txWhole = false;
    const qint64 txId = invoiceId.toString().trimmed().toLongLong(&txWhole);
    const std::optional<qint64> transactionId = txWhole ? std::optional<qint64>(txId) : std::nullopt;
    QPointer<InvoiceEditorScreen> self(this);
    // Runs from the event loop after the present call has finished. With this as the context
    // object, Qt drops the call if the screen is destroyed first.
    QTimer::singleShot(0, this, [self, key, contactId, transactionId] {
        // The coroutine takes its values as parameters, which are copied into its frame. Captures
        // would belong to the timer's lambda, which may be destroyed while the coroutine is still
        // suspended.
        [](QPointer<InvoiceEditorScreen> self, QString key, std::optional<qint64> contactId,
           std::optional<qint64> transactionId) -> QCoro::Task<void> {
            const QString formType = QStringLiteral("invoice");
            const QJsonArray templates = co_await QbFormTemplates::forType(formType);
            if (!self) {
                co_return;
            }
            const QbFormTemplates::Choices chosen =
                co_await QbFormTemplates::choices(formType, contactId, transactionId);
            // An answer for a customer or invoice no longer shown is dropped.
            if (!self || !self->_mounted() || self->_formTemplateKey != key) {
                co_return;
            }
            // Starts from the present member, not from none: the user may have picked a template
            // while the requests were running, and that pick wins.
            std::optional<qint64> effective = self->_formTemplateId;
            // The closest level wins. With nothing set for the document, 12 for the contact and 3
            // for the company, the result is 12.
            for (const std::optional<qint64>& level :
                 {chosen.document, chosen.contact, chosen.company}) {
                if (!effective) {
                    effective = level;
                }
            }
            // Just the name is taken from this result. _formTemplateId is left alone, so the PDF
            // calls go on passing none until the user picks a template.
            const QString name = qb_form_template_choice::qbTemplateName(templates, effective);
            // The rail is refreshed when the name differs, which avoids needless redrawing.
            if (name != self->_formTemplateName) {
                self->_formTemplateName = name;
                self->_syncRail();
            }
        }(self, key, contactId, transactionId);
    });
}

QCoro::Task<void> InvoiceEditorScreen::_editQbTemplate()
{
    QPointer<InvoiceEditorScreen> self(this);
    // Copied before the dialog opens, so the picker works from the template that was set when the
    // user asked for it.
    const std::optional<qint64> current = _formTemplateId;
    const std::optional<qint64> picked = co_await qb_form_template_choice::pickQbTemplate(this, current);
    // Closing the picker without a choice leaves the template as it was.
    if (!self || !picked || !_mounted()) {
        co_return;
    }
    const QString formType = QStringLiteral("invoice");
    const QJsonArray templates = co_await QbFormTemplates::forType(formType);
    if (!self) {
        co_return;
    }
    // Set after the list has arrived, so that id, name and rail change in one go with no await
    // between them.
    _formTemplateId = *picked;
    _formTemplateName = qb_form_template_choice::qbTemplateName(templates, *picked);
    _syncRail();
}

QCoro::Task<void> InvoiceEditorScreen::_templateSettings()
{
    QPointer<InvoiceEditorScreen> self(this);
    const bool saved = co_await outputs_dialogs::editTemplateTexts(this);
    // Nothing is said when the dialog ends without saving. The guard is tested first because the
    // dialog may have outlasted the screen.
    if (self && saved) {
        _toast(QStringLiteral("Template settings saved."));
    }
}

// ---- the link from the "Invoice actions" card --------------------------------------------------

QCoro::Task<void> InvoiceEditorScreen::_openOnlineInvoice()
{
    QPointer<InvoiceEditorScreen> self(this);
    const std::optional<QString> link = co_await _onlineInvoiceLink();
    // No message is needed here: where a link could not be made, _onlineInvoiceLink has already
    // told the user.
    if (!self || !link) {
        co_return;
    }
    // The link passed the web-page check where it was made.
    const QUrl page(*link, QUrl::StrictMode);
    // The address is parsed in strict mode above, so a malformed one gives an invalid QUrl instead
    // of being repaired into a different address.
    if (!platform::urlOpener().openUrl(page)) {
        _toast(QStringLiteral("Could not open the browser."));
    }
}

QCoro::Task<void> InvoiceEditorScreen::_copyOnlineInvoiceLink()
{
    QPointer<InvoiceEditorScreen> self(this);
    const std::optional<QString> link = co_await _onlineInvoiceLink();
    if (!self || !link) {
        co_return;
    }
    // The clipboard is written once the link is known, so a failed attempt leaves what the user
    // had copied before untouched.
    QGuiApplication::clipboard()->setText(*link);
    _toast(QStringLiteral("Online invoice link copied."));
}
