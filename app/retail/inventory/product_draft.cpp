/*
 * Keeps a product form's typed texts as the single source and derives prices, margin, checks and
 * request fields from them on demand. Number checks go through decimalOf, while the payloads carry
 * the trimmed text itself, so the typed digits reach the request unrounded. For a variable
 * product, setVariationValues builds the rows and reseedVariationSkus follows later changes of the
 * base SKU. A create calls validate first, then combines createFields with variationPayload or
 * comboPayload; an update uses one of the two price builders instead.
 */
#include "retail/inventory/product_draft.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>

std::optional<double> ProductDraft::decimalOf(const QString& text)
{
    static const QRegularExpression plain(
        QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString t = text.trimmed();
    if (!plain.match(t).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const double v = t.toDouble(&ok);
    // Text can match the pattern and still not fit a double: "1e999" overflows and gives none
    // here.
    if (!ok || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

double ProductDraft::costPrice() const
{
    // Blank or unreadable text counts as 0, so with a selling price of 10 and no cost the margin
    // reads 100.
    return decimalOf(costText).value_or(0);
}

double ProductDraft::sellPrice() const
{
    return decimalOf(sellText).value_or(0);
}

std::optional<double> ProductDraft::margin() const
{
    const double sell = sellPrice();
    // Guards the division below. With sell 10 and cost 6 the result is 40; a cost of 12 gives -20,
    // as a loss is not clamped.
    if (!(sell > 0)) {
        return std::nullopt;
    }
    return (sell - costPrice()) / sell * 100.0;
}

// The checks run in a fixed order and stop at the first failure, so the user sees one message at a
// time. The later checks depend on productType: rows and their prices matter only for "variable",
// parts only for "combo".
std::optional<QString> ProductDraft::validate() const
{
    if (nameText.trimmed().isEmpty()) {
        return QStringLiteral("Give it a name.");
    }
    if (!unitId || !categoryId || !taxId) {
        return QStringLiteral("Pick a unit, a category and a tax rate.");
    }
    if (productType == QLatin1String("variable")) {
        if (variationRows.isEmpty()) {
            return QStringLiteral("Pick a variation group — Size, Colour, whatever this comes in.");
        }
        QStringList seen;
        for (const ProductVariationDraft& row : variationRows) {
            // A typed "0" passes, since only blank or unreadable text gives none.
            if (!decimalOf(row.priceText)) {
                return QStringLiteral("Enter a price for every variation.");
            }
            const QString sku = row.skuText.trimmed();
            // Blank SKUs are left out of the duplicate check, so several rows may have none.
            if (sku.isEmpty()) {
                continue;
            }
            // The comparison ignores case: "TS-1" and "ts-1" collide, and the message quotes the
            // later row's spelling.
            if (seen.contains(sku.toLower())) {
                return QLatin1Char('"') + sku + QLatin1Char('"') +
                       QStringLiteral(" is used by two variations. Each one needs its own.");
            }
            seen.append(sku.toLower());
        }
    }
    if (productType == QLatin1String("combo") && groupParts.isEmpty()) {
        return QStringLiteral("Add at least one item to the group.");
    }
    return std::nullopt;
}

QString ProductDraft::generatedSku(const QString& base, int n)
{
    // An empty base gives an empty SKU instead of a bare "-1"; base "TS" with n 2 gives "TS-2".
    return base.isEmpty() ? QString() : base + QLatin1Char('-') + QString::number(n);
}

void ProductDraft::setVariationValues(const QJsonArray& values)
{
    // The rows are rebuilt from nothing, so SKUs and prices typed into the earlier rows are
    // dropped.
    variationRows.clear();
    const QString base = skuText.trimmed();
    int n = 1;
    for (const QJsonValue& v : values) {
        const QJsonObject value = v.toObject();
        ProductVariationDraft row;
        const QJsonValue id = value.value(QStringLiteral("id"));
        // The id may arrive as a number or as text. When neither can be read, valueId stays none
        // and toJson writes null.
        if (id.isDouble()) {
            row.valueId = qint64(id.toDouble());
        } else if (id.isString()) {
            bool ok = false;
            const qint64 parsed = id.toString().trimmed().toLongLong(&ok);
            if (ok) {
                row.valueId = parsed;
            }
        }
        const QJsonValue name = value.value(QStringLiteral("name"));
        row.valueName = name.isString() ? name.toString() : name.toVariant().toString();
        row.seededSku = generatedSku(base, n);
        if (!base.isEmpty()) {
            ++n;
        }
        // Equal skuText and seededSku mark the row as not typed over; reseedVariationSkus relies
        // on this to know which rows it may change.
        row.skuText = row.seededSku;
        // The product's own prices are only a starting point: later edits of them are not carried
        // into existing rows.
        row.costText = costText.trimmed();
        row.priceText = sellText.trimmed();
        variationRows.append(row);
    }
}

bool ProductDraft::reseedVariationSkus()
{
    const QString base = skuText.trimmed();
    int n = 1;
    bool changed = false;
    for (ProductVariationDraft& row : variationRows) {
        const QString fresh = generatedSku(base, n);
        if (!base.isEmpty()) {
            ++n;
        }
        // When the base goes from "TS" to "TEE", an untouched second row turns from "TS-2" into
        // "TEE-2", while a row typed as "RED" stays. Clearing the base empties the untouched rows.
        if (row.skuText == row.seededSku && row.skuText != fresh) {
            row.skuText = fresh;
            changed = true;
        }
        // The seed moves on for typed rows too, so numbers follow the row's position and later
        // comparisons use the current base.
        row.seededSku = fresh;
    }
    return changed;
}

namespace {

QJsonValue idOrNull(const std::optional<qint64>& id)
{
    return id ? QJsonValue(*id) : QJsonValue(QJsonValue::Null);
}

QString zeroWhenEmpty(const QString& text)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? QStringLiteral("0") : t;
}

} // namespace

QJsonObject ProductVariationDraft::toJson() const
{
    const QString cost = costText.trimmed();
    const QString price = priceText.trimmed();
    // No tax is worked out here: the same cost fills both purchase price fields and the same price
    // both selling fields.
    return QJsonObject{{QStringLiteral("variation_value_id"), idOrNull(valueId)},
                       {QStringLiteral("value"), valueName},
                       {QStringLiteral("sub_sku"), skuText.trimmed()},
                       {QStringLiteral("default_purchase_price"), cost},
                       {QStringLiteral("dpp_inc_tax"), cost},
                       {QStringLiteral("profit_percent"), QStringLiteral("0")},
                       {QStringLiteral("default_sell_price"), price},
                       {QStringLiteral("sell_price_inc_tax"), price}};
}

QJsonObject ProductDraft::createFields() const
{
    QJsonObject f{{QStringLiteral("name"), nameText.trimmed()},
                  {QStringLiteral("type"), productType},
                  {QStringLiteral("unit_id"), idOrNull(unitId)},
                  {QStringLiteral("category_id"), idOrNull(categoryId)},
                  {QStringLiteral("tax"), idOrNull(taxId)},
                  {QStringLiteral("tax_type"),
                   taxInclusive ? QStringLiteral("inclusive") : QStringLiteral("exclusive")},
                  {QStringLiteral("enable_sr_no"), trackSerials ? 1 : 0}};
    // A variable product has its prices on the rows sent by variationPayload, so the single_*
    // fields are left out for it.
    if (productType != QLatin1String("variable")) {
        const QString sell = sellText.trimmed();
        const QString cost = zeroWhenEmpty(costText);
        f.insert(QStringLiteral("single_dsp"), sell);
        f.insert(QStringLiteral("single_dsp_inc_tax"), sell);
        f.insert(QStringLiteral("single_dpp"), cost);
        f.insert(QStringLiteral("single_dpp_inc_tax"), cost);
    }
    // A blank SKU leaves the key out entirely, unlike the three stock texts below, which are sent
    // even when empty.
    if (!skuText.trimmed().isEmpty()) {
        f.insert(QStringLiteral("sku"), skuText.trimmed());
    }
    f.insert(QStringLiteral("lead_time_days"), leadTimeText.trimmed());
    f.insert(QStringLiteral("alert_quantity"), alertQtyText.trimmed());
    f.insert(QStringLiteral("reorder_quantity"), reorderQtyText.trimmed());
    return f;
}

std::optional<QJsonArray> ProductDraft::variationPayload() const
{
    if (productType != QLatin1String("variable")) {
        return std::nullopt;
    }
    QJsonArray rows;
    for (const ProductVariationDraft& row : variationRows) {
        rows.append(row.toJson());
    }
    // The rows are wrapped in a one-element array because the payload is a list of groups and a
    // draft holds one group.
    return QJsonArray{
        QJsonObject{{QStringLiteral("variation_template_id"), idOrNull(variationGroupId)},
                    {QStringLiteral("variations"), rows}}};
}

std::optional<QJsonArray> ProductDraft::comboPayload() const
{
    if (productType != QLatin1String("combo")) {
        return std::nullopt;
    }
    QJsonArray parts;
    for (const QJsonObject& part : groupParts) {
        parts.append(QJsonObject{
            {QStringLiteral("variation_id"), part.value(QStringLiteral("variation_id"))},
            {QStringLiteral("quantity"), part.value(QStringLiteral("quantity")).toDouble()}});
    }
    return parts;
}

QJsonObject ProductDraft::updatePriceFields() const
{
    const QString sell = sellText.trimmed();
    // A blank selling price means no price change at all: the cost is not sent either, even when
    // one was typed.
    if (sell.isEmpty()) {
        return {};
    }
    return QJsonObject{{QStringLiteral("single_dsp"), sell},
                       {QStringLiteral("single_dsp_inc_tax"), sell},
                       {QStringLiteral("purchase_price"), zeroWhenEmpty(costText)}};
}

QJsonObject ProductDraft::updateGroupPriceFields(const QList<qint64>& variationIds) const
{
    const QString sell = sellText.trimmed();
    if (!decimalOf(sell) || variationIds.isEmpty()) {
        return {};
    }
    // The members keep the order of the ids given, so the text is written by hand.
    QStringList members;
    // QJsonDocument writes only arrays and objects, so the text is wrapped in an array to get it
    // quoted and the brackets are cut off again: ["12.50"] becomes "12.50" with its quotes.
    const QByteArray price = QJsonDocument(QJsonArray{sell}).toJson(QJsonDocument::Compact);
    const QString priceJson = QString::fromUtf8(price.mid(1, price.size() - 2));
    for (qint64 id : variationIds) {
        members.append(
            QStringLiteral("\"%1\":{\"default_sell_price\":%2,\"sell_price_inc_tax\":%2}")
                .arg(id)
                .arg(priceJson));
    }
    // The map goes out as JSON text inside one field, not as a nested object. Ids 10 and 9 stay in
    // that order, where a QJsonObject would sort its keys.
    return QJsonObject{{QStringLiteral("variation_prices"),
                        QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}')}};
}
