/*
 * Turns a Moneris response into a card-log entry and looks up the verdict of a charge that is no
 * longer being watched. askLate fetches the postback for the data id, has MonerisPaymentStatus
 * judge it, and for an approval builds the entry through entry(). Response fields are read through
 * MonerisCloudService, so a missing response or field becomes an empty text and not an error.
 */
#include "functions/moneris_card_log.h"

#include "dialog/moneris_pay_dialog.h"
#include "functions/moneris_cloud_service.h"
#include "services/late_card_verdict.h"
#include "platform/clock.h"
#include "platform/platform_services.h"

#include <QDebug>

namespace moneris_card_log {

namespace {

QString field(const OrderedJson* response, const char* key)
{
    return MonerisCloudService::textOf(MonerisCloudService::ci(response, QString::fromLatin1(key)));
}

} // namespace

QString centsText(const OrderedJson* value)
{
    const QString t = MonerisCloudService::textOf(value).trimmed();
    if (t.isEmpty()) {
        return QString();
    }
    // "1234" cents becomes "12.34". Text that does not parse gives an empty text rather than
    // "0.00", so an unknown amount is not logged as zero.
    const auto cents = parseIntText(t);
    if (!cents) {
        return QString();
    }
    return QString::number(static_cast<double>(*cents) / 100.0, 'f', 2);
}

OrderedJson entry(const QString& amount, const QString& invoiceNo, const OrderedJson* response,
                  const QString& status, const QString& transactionType, const QDateTime& now)
{
    using S = MonerisCloudService;
    QString cardType = field(response, "cardName");
    // The card's name is preferred; its type is used only when the name is absent or empty.
    if (cardType.isEmpty()) {
        cardType = field(response, "cardType");
    }
    // Collects the parts that are present: status "Approved", host code "027" and ISO "01" read
    // "Approved · host 027 · ISO 01", and a missing part leaves no stray separator.
    QStringList said;
    const QString text = field(response, "status");
    const QString host = field(response, "responseCode");
    const QString iso = field(response, "iso");
    if (!text.isEmpty()) {
        said << text;
    }
    if (!host.isEmpty()) {
        said << QStringLiteral("host ") + host;
    }
    if (!iso.isEmpty()) {
        said << QStringLiteral("ISO ") + iso;
    }
    OrderedJson e = OrderedJson::object();
    e.insert(QStringLiteral("ts"), now.toString(Qt::ISODateWithMs));
    e.insert(QStringLiteral("status"), status);
    e.insert(QStringLiteral("transactionType"), transactionType);
    // Written as given, unlike the three amounts after it, which are converted from cents; the
    // caller must pass decimal text.
    e.insert(QStringLiteral("amount"), amount);
    e.insert(QStringLiteral("tipAmount"), centsText(S::ci(response, QStringLiteral("tipAmount"))));
    e.insert(QStringLiteral("surchargeAmount"), centsText(S::ci(response, QStringLiteral("surcharge"))));
    e.insert(QStringLiteral("totalAmount"), centsText(S::ci(response, QStringLiteral("approvedAmount"))));
    e.insert(QStringLiteral("cardType"), cardType);
    e.insert(QStringLiteral("maskedPan"), field(response, "maskedPan"));
    e.insert(QStringLiteral("entryMethod"), field(response, "tenderType"));
    e.insert(QStringLiteral("approvalCode"), field(response, "authCode"));
    e.insert(QStringLiteral("tranNo"), field(response, "transactionId"));
    e.insert(QStringLiteral("responseId"), field(response, "cloudTicket"));
    e.insert(QStringLiteral("responseText"), said.join(QStringLiteral(" · ")));
    e.insert(QStringLiteral("invoiceNo"), invoiceNo);
    // The response is not consulted for these four; they are added empty so that the entry has its
    // full set of keys.
    for (const char* key : {"aid", "tvr", "tsi", "pinVerified"}) {
        e.insert(QString::fromLatin1(key), QString());
    }
    return e;
}

QCoro::Task<LateCardAnswer> askLate(QString pollUrl, QString dataId, QString amount, QString kind)
{
    LateCardAnswer out;
    const QString url = MonerisCloudService::postbackUrlFor(pollUrl, dataId);
    const MonerisCloudService::Fetched got =
        co_await MonerisCloudService::fetchPostback(url, MonerisCloudService::kPollRequestTimeout);
    // No answer, or below no verdict in the answer, is not a decline: the state keeps its default
    // and the charge stays undecided.
    if (!got.answer) {
        co_return out;
    }
    const auto verdict = MonerisPaymentStatus::examine(*got.answer, QStringLiteral("server"));
    if (!verdict) {
        co_return out;
    }
    if (!verdict->approved) {
        out.state = LateCardAnswer::State::declined;
        co_return out;
    }
    // Points into `verdict`, which must outlive the reads below.
    const OrderedJson* response = verdict->response ? &*verdict->response : nullptr;
    const QString taken = centsText(MonerisCloudService::ci(response, QStringLiteral("approvedAmount")));
    out.state = LateCardAnswer::State::approved;
    // The approved amount replaces the requested one when present: 1250 gives "12.50" even if
    // "10.00" was asked for. The same amount goes into the log entry.
    out.amount = taken.isEmpty() ? amount : taken;
    out.entry = entry(out.amount, dataId, response, QStringLiteral("APPROVED"), kind,
                      platform::clock().now())
                    .toVariant()
                    .toMap();
    co_return out;
}

} // namespace moneris_card_log
