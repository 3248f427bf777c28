#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// One row of the branded e-mail's summary block, already formatted.
struct RetailEmailRow {
    QString label;
    QString value;
};

// One line item of the branded e-mail, already formatted.
struct RetailEmailItem {
    QString name;
    QString qty;
    QString amount;
};

// The named arguments of `RetailShareService::serverEmail`.
struct RetailEmailOptions {
    std::optional<QByteArray> pdf;
    QString filename = QStringLiteral("Invoice.pdf");
    // An attachment takes the place of the PDF.
    std::optional<QByteArray> attachment;
    QString attachmentName;
    QString docType = QStringLiteral("invoice");
    QString transactionId;
    QString businessName;
    QString businessContact;
    QString heading;
    QString subheading;
    QString greeting;
    QString totalLabel;
    QString totalFormatted;
    QString dueNote;
    QString url;
    QString ctaLabel;
    QString closing;
    QList<RetailEmailRow> rows;
    QList<RetailEmailItem> items;
    // The send fails unless the backend confirms the attachment went out.
    bool requireAttachment = false;
};

// The named arguments of `RetailShareService::serverWhatsApp`.
struct RetailWhatsAppOptions {
    QString docType = QStringLiteral("invoice");
    QString transactionId;
    QStringList vars;
};

struct RetailWhatsAppResult {
    std::optional<QString> error; // none when sent
    bool freeform = true;         // false when it went out as an approved template
};

// What one POST to a share path brought back.
struct RetailShareSend {
    std::optional<QJsonObject> body;
    std::optional<QString> error; // none when sent
};

struct RetailBusinessHeader {
    QString
        contact; // "city, state, postal code, country · mobile · e-mail", the empty parts left out
    QString name;
};

// Sends documents to customers and suppliers: through the books backend (e-mail with a PDF or
// another attachment, WhatsApp with the PDF), or through the user's own mail program and the
// click-to-chat page. Also fetches what sharing needs: a recorded sale, an invoice's hosted link
// and the selling location's name, contact line and e-mail. Nothing is thrown; failures come
// back as texts or as nothing, and each failed request is logged in one "[RETAIL_SHARE] " line.
//
// Requests go to the books backend's base URL with only Accept, Content-Type and Authorization,
// and only to an address where the session credential may travel (https, or this computer).
class RetailShareService {
public:
    // The click-to-chat page; the digits of the phone and "?text=" follow it.
    static inline const QString kChatBaseKey = QStringLiteral("whatsapp_chat_base_url");
    static inline const QString kDefaultChatBase = QStringLiteral("https://wa.me");
    static inline const QString kMissingAttachmentText = QStringLiteral(
        "The email was sent but WITHOUT the attachment — this server has not been updated yet. "
        "Deploy the latest Laravel build, then send again.");
    static inline const QString kNetworkErrorText = QStringLiteral("Network error");

    static RetailShareService& instance();

    // The host may replace the built-in click-to-chat base (the preference still wins).
    static void setDefaultChatBase(const QString& url);
    static QString chatBase();

    // None when sent, else the error text.
    QCoro::Task<std::optional<QString>> serverEmail(QString body, QString subject, QString to,
                                                    RetailEmailOptions options);
    QCoro::Task<RetailWhatsAppResult> serverWhatsApp(QString filename, QString message,
                                                     std::optional<QByteArray> pdf, QString to,
                                                     RetailWhatsAppOptions options);
    // Opens the user's mail program with a new message; whether it opened.
    bool email(const QString& body, const QString& subject, const QString& to);
    // Opens the click-to-chat page for the phone's digits with the message; whether it opened.
    bool whatsApp(const QString& message, const QString& phone);

    // The recorded sale of a positive integer id; nothing for any other id (nothing is sent),
    // a refusal or a failure.
    QCoro::Task<std::optional<QJsonObject>> transactionById(QString id);
    // The online link of an invoice; nothing when the backend has none. `limit` replaces the
    // look-up's 15 s.
    QCoro::Task<std::optional<QString>> hostedInvoiceUrl(
        QString invoiceNumber, std::optional<std::chrono::milliseconds> limit = std::nullopt);
    QCoro::Task<RetailBusinessHeader> businessHeader();
    // The sender address for e-mails, possibly empty.
    QCoro::Task<QString> businessEmail();

    // "a/b:c.pdf" -> "a-b-c.pdf"; a blank name -> "Document.pdf".
    static QString safeFileName(const QString& name);

    // The body of a `share/email` request (exposed for its tests).
    static QJsonObject emailBody(const QString& body, const QString& subject, const QString& to,
                                 const RetailEmailOptions& options);

private:
    RetailShareService() = default;
};
