#include "functions/moneris_card_log.h"

#include "functions/moneris_cloud_service.h"
#include "platform/clock.h"
#include "platform/platform_services.h"

#include <QDebug>

namespace moneris_card_log {

namespace {

Writer& writer()
{
    static Writer w;
    return w;
}

const bool monerisCardLogResetHook = [] {
    platform::onReset([] { writer() = nullptr; });
    return true;
}();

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
    if (cardType.isEmpty()) {
        cardType = field(response, "cardType");
    }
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
    for (const char* key : {"aid", "tvr", "tsi", "pinVerified"}) {
        e.insert(QString::fromLatin1(key), QString());
    }
    return e;
}

void setWriter(Writer w)
{
    writer() = std::move(w);
}

QCoro::Task<void> logMoneris(QString amount, QString invoiceNo, std::optional<OrderedJson> response,
                             QString status, QString transactionType)
{
    const OrderedJson e = entry(amount, invoiceNo, response ? &*response : nullptr, status,
                                transactionType, platform::clock().now());
    Writer w = writer();
    QString error = QStringLiteral("the card log is not open");
    bool written = false;
    if (w) {
        written = co_await w(e, &error);
    }
    if (!written) {
        qWarning().noquote() << QStringLiteral("[MONERIS_CARD_LOG] log failed (ignored): ") + error;
        co_return;
    }
    qInfo().noquote() << QStringLiteral("[MONERIS_CARD_LOG] logged ") + status + QLatin1Char(' ') +
                             transactionType + QLatin1Char(' ') + amount + QStringLiteral(" card=") +
                             e.value(u"cardType").toString() + QLatin1Char(' ') +
                             e.value(u"maskedPan").toString();
}

} // namespace moneris_card_log
