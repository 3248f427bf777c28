/*
 * Reduces a sales form to a text that can be compared, and runs the steps of duplicating a
 * document. documentSignature filters the snapshot through isDocumentKey and writes keys and
 * values as quoted strings, so equal content gives equal text. runFormDuplicate first saves when
 * the form has no saved document to copy or has unsaved changes, and goes on to the duplicate step
 * only with a numeric id in hand. The saving, the copying and the not-synced notice are callbacks
 * in `steps`, so this code touches no screen or server itself.
 */
#include "retail/sales/form_duplicate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

namespace {

// The text a signature holds for one value: texts as they are, none as "", anything else in its
// text form (lists and maps as compact JSON).
QString signatureText(const QVariant& v)
{
    // A null value and an empty text give the same signature, so a field going from one to the
    // other does not count as a change.
    if (!v.isValid() || v.isNull()) {
        return {};
    }
    switch (v.typeId()) {
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
    case QMetaType::QVariantMap:
    case QMetaType::QJsonArray:
    case QMetaType::QJsonObject:
    case QMetaType::QJsonValue: {
        const QJsonValue j = QJsonValue::fromVariant(v);
        if (j.isArray()) {
            return QString::fromUtf8(QJsonDocument(j.toArray()).toJson(QJsonDocument::Compact));
        }
        if (j.isObject()) {
            return QString::fromUtf8(QJsonDocument(j.toObject()).toJson(QJsonDocument::Compact));
        }
        return j.toVariant().toString();
    }
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 gives "0.3", and 5.0 gives
    // "5", the same as the integer 5.
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(v.toDouble(), 'g', 15);
    default:
        return v.toString();
    }
}

QString quoted(const QString& text)
{
    // A one-element array gives JSON's own escaping of the text.
    const QByteArray a = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // Cuts off the array's brackets and keeps the quotes, so commas, colons and quotes inside a
    // text cannot be mistaken for the signature's own.
    return QString::fromUtf8(a.mid(1, a.size() - 2));
}

} // namespace

bool isDocumentKey(const QString& key)
{
    // The match is exact and case-sensitive, so these spellings must stay equal to the snapshot's
    // keys; a key that fails here drops out of the signature and its changes go unnoticed.
    static const QStringList keys{QStringLiteral("cart_state_v2"), QStringLiteral("customer_id"),
                                  QStringLiteral("Shipping"),      QStringLiteral("shipping_tax_id"),
                                  QStringLiteral("Discountt"),     QStringLiteral("DiscountType")};
    return keys.contains(key) || key.startsWith(QStringLiteral("doc_"));
}

QString documentSignature(const QMap<QString, QVariant>& snapshot,
                          const QMap<QString, QVariant>& extras)
{
    // QMap keeps its keys in ascending order; the entries are written in that order.
    QStringList entries;
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
        if (isDocumentKey(it.key())) {
            entries << quoted(it.key()) + QLatin1Char(':') + quoted(signatureText(it.value()));
        }
    }
    // Extras are written without the key filter. The "~" keeps an extra named customer_id apart
    // from the snapshot's customer_id: {"customer_id":"7","~customer_id":"8"}.
    for (auto it = extras.cbegin(); it != extras.cend(); ++it) {
        entries << quoted(QLatin1Char('~') + it.key()) + QLatin1Char(':') +
                       quoted(signatureText(it.value()));
    }
    return QLatin1Char('{') + entries.join(QLatin1Char(',')) + QLatin1Char('}');
}

QString notSyncedCopyText(const QString& reference)
{
    const QString ref = reference.trimmed();
    return QStringLiteral("Saved") + (ref.isEmpty() ? QString() : QStringLiteral(" as ") + ref) +
           QStringLiteral(". It is not on the server yet, so it cannot be copied — use Duplicate on "
                          "it once it has synced.");
}

QCoro::Task<void> runFormDuplicate(bool unsaved, SaleCopy copy,
                                   std::optional<QJsonObject> existing, DuplicateSource source,
                                   FormDuplicateSteps steps)
{
    // For an estimate, pending invoice or invoice the source decides the kind of copy; only a new
    // form uses the caller's `copy`.
    SaleCopy kind = copy;
    switch (source) {
    case DuplicateSource::estimate:
        kind = SaleCopy::quotation;
        break;
    case DuplicateSource::pending:
    case DuplicateSource::invoice:
        kind = SaleCopy::invoice;
        break;
    case DuplicateSource::newForm:
        break;
    }
    // An existing document with unsaved changes is saved again first, so the copy is made from
    // what the form shows.
    if (source == DuplicateSource::newForm || !existing || unsaved) {
        std::function<QCoro::Task<std::optional<SavedDocument>>()> save =
            source == DuplicateSource::estimate  ? steps.saveQuotation
            : source == DuplicateSource::pending ? steps.savePending
                                                 : steps.saveInvoice;
        if (!save) {
            co_return;
        }
        const std::optional<SavedDocument> saved = co_await save();
        // No result from the save ends the run without a copy or a message from here.
        if (!saved) {
            co_return;
        }
        bool integer = false;
        const qint64 id = saved->id.toString().trimmed().toLongLong(&integer);
        // The type is checked as well as the value: an id held as the text "12" parses as a number
        // but still counts as not synced.
        const bool numberType = saved->id.typeId() == QMetaType::Int ||
                                saved->id.typeId() == QMetaType::LongLong ||
                                saved->id.typeId() == QMetaType::UInt ||
                                saved->id.typeId() == QMetaType::ULongLong;
        if (!numberType || !integer) {
            if (steps.notSynced) {
                steps.notSynced(*saved);
            }
            co_return;
        }
        // From here the saved document stands in for the earlier one, and the duplicate step gets
        // just these two fields.
        existing = QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("invoice_no"), saved->ref}};
    }
    if (steps.duplicate) {
        const QJsonObject document = *existing;
        co_await steps.duplicate(document, kind);
    }
}
