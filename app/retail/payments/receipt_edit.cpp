#include "retail/payments/receipt_edit.h"

#include "retail/payments/open_items.h"

#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>

namespace {

// A backend value read through its text, trimmed: null, absent and "null" are empty.
QString receiptText(const QJsonValue& v)
{
    const QString text = openrow::text(v).trimmed();
    return text == QStringLiteral("null") ? QString() : text;
}

QString wantedReferenceKind(const QString& method)
{
    if (method == QStringLiteral("cheque")) {
        return QStringLiteral("cheque");
    }
    if (method == QStringLiteral("card") || method == QStringLiteral("debit") ||
        method == QStringLiteral("credit")) {
        return QStringLiteral("card");
    }
    return QStringLiteral("transaction_no");
}

bool referenceMethod(const QString& method)
{
    return wantedReferenceKind(method) != QStringLiteral("transaction_no");
}

} // namespace

PaymentReferenceSource paymentReferenceSource(const QJsonObject& record)
{
    static const std::pair<const char*, const char*> kStored[] = {
        {"cheque_number", "cheque"},
        {"card_transaction_number", "card"},
        {"transaction_no", "transaction_no"}};
    for (const auto& [key, kind] : kStored) {
        const QString text = receiptText(record.value(QLatin1String(key)));
        if (!text.isEmpty()) {
            return {QString::fromLatin1(kind), text};
        }
    }
    static const QRegularExpression kNoteReference(
        QStringLiteral("^#([\\p{L}\\p{N}][\\p{L}\\p{N}\\-/.]*)$"),
        QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression kDigit(QStringLiteral("\\p{N}"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    const QString note = receiptText(record.value(QStringLiteral("note")));
    const QRegularExpressionMatch m = kNoteReference.match(note);
    if (m.hasMatch() && m.captured(1).contains(kDigit)) {
        return {QStringLiteral("note"), m.captured(1)};
    }
    return {};
}

std::optional<QString> paymentReferenceToSend(const QJsonObject& record, const QString& method,
                                              const QString& typed)
{
    const PaymentReferenceSource source = paymentReferenceSource(record);
    const QString text = typed.trimmed();
    const QString wanted = wantedReferenceKind(method);
    if (!source.kind.isEmpty()) {
        if (text != source.text || wanted == source.kind ||
            (wanted == QStringLiteral("transaction_no") && source.kind == QStringLiteral("note"))) {
            return text;
        }
        return std::nullopt;
    }
    const QString note = receiptText(record.value(QStringLiteral("note")));
    if (text.isEmpty()) {
        return QString();
    }
    if (text != note || wanted == QStringLiteral("transaction_no")) {
        return text;
    }
    return std::nullopt;
}

QString paymentReferenceForEdit(const QJsonObject& record)
{
    return paymentReferenceSource(record).text;
}

QString receiptReferenceForEdit(const QJsonObject& receipt)
{
    const QString stored = paymentReferenceSource(receipt).text;
    return stored.isEmpty() ? receiptText(receipt.value(QStringLiteral("note"))) : stored;
}

QString receiptNoteOnEdit(const QJsonObject& receipt, const QString& method,
                          const QString& shownReference, const QString& typed)
{
    const QString note = receiptText(receipt.value(QStringLiteral("note")));
    if (!referenceMethod(method)) {
        return typed.trimmed();
    }
    if (!note.isEmpty() && note != shownReference.trimmed()) {
        return note;
    }
    return typed.trimmed();
}

bool receiptAllocationIsForeign(const QJsonObject& allocation, const QString& homeCode,
                                bool hasFxDue)
{
    const QString code = receiptText(allocation.value(QStringLiteral("currency_code"))).toUpper();
    if (code.size() == 3 && code != QStringLiteral("NUL")) {
        const QString home = homeCode.trimmed().toUpper();
        return home.isEmpty() || code != home;
    }
    const double fc = openrow::number(allocation.value(QStringLiteral("fc_amount")));
    if (std::abs(fc) > 0.004) {
        return true;
    }
    return hasFxDue;
}
