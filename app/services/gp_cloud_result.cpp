/*
 * Converts the relay's JSON answer into a flat value and turns that value into two other JSON
 * objects, one for the receipt and one for the payment line. Small readers put a default in place
 * of a missing or unusable field, so fromMap() has no error result and the builders work with
 * plain values. Amounts stay whole cents until centsText() writes them out.
 */
#include "services/gp_cloud_result.h"

namespace {

QString cloudText(const OrderedJson& data, QStringView key)
{
    const OrderedJson* v = data.find(key);
    if (v == nullptr || v->isNull()) {
        return {};
    }
    return v->text();
}

qint64 cloudCents(const OrderedJson& data, QStringView key)
{
    const OrderedJson* v = data.find(key);
    if (v == nullptr || v->isNull()) {
        return 0;
    }
    // A value that does not parse looks the same as a real zero from here on.
    return v->parseInt().value_or(0);
}

bool cloudFlag(const OrderedJson& data, QStringView key)
{
    const OrderedJson* v = data.find(key);
    return v != nullptr && v->isBool() && v->toBool();
}

} // namespace

// Splits off the sign first, because whole division of -5 by 100 gives 0 and would lose it. With
// -1205 the quotient is 12 and the remainder 5, padded to two digits: "-12.05".
QString GpCloudResult::centsText(qint64 cents)
{
    const bool negative = cents < 0;
    const quint64 a = static_cast<quint64>(negative ? -cents : cents);
    return QStringLiteral("%1%2.%3")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(a / 100)
        .arg(static_cast<int>(a % 100), 2, 10, QLatin1Char('0'));
}

GpCloudResult GpCloudResult::fromMap(const OrderedJson& data)
{
    GpCloudResult r;
    r.dvcId = cloudText(data, u"dvc_id");
    r.trnId = cloudText(data, u"trn_id");
    r.actionType = cloudText(data, u"action_type");
    r.status = cloudText(data, u"status");
    r.outcome = cloudText(data, u"outcome");
    r.finished = cloudFlag(data, u"finished");
    r.tookMoney = cloudFlag(data, u"took_money");
    r.invoiceNo = cloudText(data, u"invoice_no");
    const QString currency = cloudText(data, u"currency");
    // Assigning the text directly would replace the member's own default with an empty string.
    r.currency = currency.isEmpty() ? QStringLiteral("CAD") : currency;
    r.requestedCents = cloudCents(data, u"requested_cents");
    r.approvedCents = cloudCents(data, u"approved_cents");
    r.gratuityCents = cloudCents(data, u"gratuity_cents");
    r.surchargeCents = cloudCents(data, u"surcharge_cents");
    r.balanceCents = cloudCents(data, u"balance_cents");
    r.cardBrand = cloudText(data, u"card_brand");
    r.maskedPan = cloudText(data, u"masked_pan");
    r.authCode = cloudText(data, u"auth_code");
    r.entryMode = cloudText(data, u"entry_mode");
    r.cvm = cloudText(data, u"cvm");
    r.aid = cloudText(data, u"aid");
    r.tvr = cloudText(data, u"tvr");
    r.tsi = cloudText(data, u"tsi");
    r.errorMessage = cloudText(data, u"error_message");
    r.completedAt = cloudText(data, u"completed_at");
    r.cashbackCents = cloudCents(data, u"cashback_cents");
    r.taxCents = cloudCents(data, u"tax_cents");
    r.dccRate = cloudText(data, u"dcc_rate");
    r.dccPayerCents = cloudCents(data, u"dcc_payer_cents");
    r.hostMessage = cloudText(data, u"host_message");
    r.deviceReference = cloudText(data, u"device_reference");
    r.arqc = cloudText(data, u"arqc");
    r.merchantName = cloudText(data, u"merchant_name");
    r.merchantId = cloudText(data, u"merchant_id");
    return r;
}

bool GpCloudResult::isCorrection() const
{
    return actionType == QLatin1String("REVERSE") || actionType == QLatin1String("REFUND");
}

bool GpCloudResult::isFinancial() const
{
    // Works by exclusion: an action type not named here, even an empty one, counts as financial.
    return actionType != QLatin1String("PING") && actionType != QLatin1String("BATCH_CLOSE") &&
        actionType != QLatin1String("PARAMETER_DOWNLOAD") &&
        actionType != QLatin1String("LAST_TRANSACTION");
}

bool GpCloudResult::pinWasVerified() const
{
    // Finds the letters in any case and at any place, so "Online Pin" counts; an empty cvm gives
    // false.
    return cvm.toUpper().contains(QLatin1String("PIN"));
}

OrderedJson GpCloudResult::toPrintData() const
{
    OrderedJson m = OrderedJson::object();
    m.insert(QStringLiteral("aid"), aid);
    // A partial approval prints as APPROVED too; other outcomes print as received.
    m.insert(QStringLiteral("hostResponse"),
             isApproved() || isPartial() ? QStringLiteral("APPROVED") : outcome);
    m.insert(QStringLiteral("transactionType"),
             isPartial() ? QStringLiteral("Sale (Partial)") : QStringLiteral("Sale"));
    m.insert(QStringLiteral("currency"), currency);
    // No member holds a value for this key or for isoResp and bankRespCode below, so they are
    // present but empty.
    m.insert(QStringLiteral("bankAcType"), QString());
    m.insert(QStringLiteral("sequence"), trnId);
    m.insert(QStringLiteral("isoResp"), QString());
    m.insert(QStringLiteral("bankRespCode"), QString());
    m.insert(QStringLiteral("tvr"), tvr);
    m.insert(QStringLiteral("tsi"), tsi);
    // Blank text counts as absent, but a value that is kept goes in untrimmed.
    if (!cvm.trimmed().isEmpty()) {
        m.insert(QStringLiteral("cvm"), cvm);
    }
    m.insert(QStringLiteral("entryMode"), entryMode);
    m.insert(QStringLiteral("cardBrand"), cardBrand);
    m.insert(QStringLiteral("authCode"), authCode);
    m.insert(QStringLiteral("dvcId"), dvcId);
    m.insert(QStringLiteral("deviceReference"), deviceReference);
    if (!arqc.isEmpty()) {
        m.insert(QStringLiteral("arqc"), arqc);
    }
    if (!merchantName.isEmpty()) {
        m.insert(QStringLiteral("merchantName"), merchantName);
    }
    if (!merchantId.isEmpty()) {
        m.insert(QStringLiteral("merchantId"), merchantId);
    }
    // Zero may mean absent or unreadable, so only a positive amount reaches the receipt.
    if (cashbackCents > 0) {
        m.insert(QStringLiteral("cashback"), centsText(cashbackCents));
    }
    if (taxCents > 0) {
        m.insert(QStringLiteral("terminalTax"), centsText(taxCents));
    }
    // All three amounts come from the relay and none is worked out here: 5000 requested, 3000
    // approved and a balance of 2000 print as 50.00, 30.00 and 20.00.
    if (isPartial()) {
        m.insert(QStringLiteral("requestedAmount"), centsText(requestedCents));
        m.insert(QStringLiteral("approvedAmount"), centsText(approvedCents));
        m.insert(QStringLiteral("balanceDue"), centsText(balanceCents));
    }
    if (!dccRate.isEmpty()) {
        m.insert(QStringLiteral("dccRate"), dccRate);
    }
    if (dccPayerCents > 0) {
        m.insert(QStringLiteral("dccPayerAmount"), centsText(dccPayerCents));
    }
    if (!hostMessage.isEmpty()) {
        m.insert(QStringLiteral("hostMessage"), hostMessage);
    }
    return m;
}

// Unlike toPrintData(), writes every key each time, with empty text where nothing was received.
// Only the credit transaction id comes from the caller.
OrderedJson GpCloudResult::toCardData(const QString& creditTransactionId) const
{
    OrderedJson m = OrderedJson::object();
    m.insert(QStringLiteral("cardNum"), maskedPan);
    m.insert(QStringLiteral("cardType"), cardBrand);
    m.insert(QStringLiteral("approvalCode"), authCode);
    // No tip gives "0.00" here, not a missing key.
    m.insert(QStringLiteral("tip_amount"), centsText(gratuityCents));
    m.insert(QStringLiteral("surcharge_amount"), centsText(surchargeCents));
    m.insert(QStringLiteral("responseId"), dvcId);
    m.insert(QStringLiteral("paymentResponseId"), trnId);
    m.insert(QStringLiteral("creditTransactionId"), creditTransactionId);
    m.insert(QStringLiteral("cardMethod"), entryMode);
    // Stored as text, not as a JSON boolean.
    m.insert(QStringLiteral("pinVerified"),
             pinWasVerified() ? QStringLiteral("1") : QStringLiteral("0"));
    return m;
}
