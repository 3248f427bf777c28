// The café's answers for the incremental sync: change lists since a time, the whole lists, one
// product's details, the destination-tax matrix, the pictures and the demo's control path.
#include "books_backend/books_catalogue.h"

#include <QDateTime>
#include <QJsonDocument>

#include <algorithm>

namespace books {

namespace {

// Wraps rows as [{"result": [...]}], the envelope that `sinceAndChanges` opens again to filter the
// rows, so the two must keep the same shape.
QJsonArray deltaResult(const QJsonArray& rows)
{
    return QJsonArray{QJsonObject{{QStringLiteral("result"), rows}}};
}

// A row's time: "2026-01-10T09:00:00.000000Z" or "2026-01-10 09:00:00", read as UTC.
QDateTime rowTime(const QJsonObject& row)
{
    // The first 19 characters stop after the seconds, so the fraction and the zone letter never
    // reach the parser, and "2026-01-10T09:00:00.000000Z" becomes "2026-01-10T09:00:00". A row
    // without `updated_at` gives an empty text and in the end an invalid time, which
    // `changedSince` treats as changed.
    const QString text = row.value(QStringLiteral("updated_at")).toString().left(19);
    QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!t.isValid()) {
        t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    // The parsed value counts as local time until here. Setting the spec keeps the digits and only
    // relabels them as UTC; without it each comparison would be off by the computer's UTC offset.
    t.setTimeSpec(Qt::UTC);
    return t;
}

// The till sends its local time; this stand-in runs on the same computer.
std::optional<QDateTime> sinceOf(const QUrlQuery& query)
{
    // No parameter means the whole list is wanted. That is a different case from a parameter that
    // can't be read, which falls back to the epoch below.
    if (!query.hasQueryItem(QStringLiteral("last_sync_time"))) {
        return std::nullopt;
    }
    // Full decoding turns %20 and %3A back into the space and colons that the format below
    // expects.
    const QString text =
        query.queryItemValue(QStringLiteral("last_sync_time"), QUrl::FullyDecoded).trimmed();
    // Parsed as local time, while the rows are UTC. QDateTime compares instants, so the two can be
    // set side by side: on a computer at UTC-8, "2026-01-10 01:00:00" is the same moment as a row
    // stamped 09:00:00 UTC.
    const QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // An unreadable time becomes 1970, so that rows with a later stamp all pass and the till gets
    // too much rather than too little.
    return t.isValid() ? t : QDateTime::fromSecsSinceEpoch(0);
}

// Keeps the order of the rows and copies those that pass. Without a time the list goes back whole.
QJsonArray changedSince(const QJsonArray& rows, const std::optional<QDateTime>& since)
{
    if (!since) {
        return rows;
    }
    QJsonArray out;
    for (const QJsonValue& v : rows) {
        const QDateTime t = rowTime(v.toObject());
        // The comparison is strict: a row stamped exactly at the asked time is left out. A row
        // whose time can't be read is kept, since nothing shows that it is unchanged.
        if (!t.isValid() || t > *since) {
            out.append(v);
        }
    }
    return out;
}

// Gives text such as "2026-01-10T09:00:00.000Z". Its first 19 characters have the shape `rowTime`
// reads, so a stamp made here can be compared like any other.
QString nowText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// The 13 codes give `destinationTax` two rules each, and the two export regions add four more, 30
// in all. A tax-rule change has to use one of these codes, or US or INTL, to show up in the
// matrix.
const char* const kProvinces[] = {"BC", "AB", "SK", "MB", "ON", "QC", "NB",
                                  "NS", "PE", "NL", "YT", "NT", "NU"};

// 1x1 PNG pictures: one for every uploaded name, another for the default picture.
const char kPicture[] = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8"
                        "jx0gAAAABJRU5ErkJggg==";
const char kDefaultPicture[] =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";

} // namespace

// Decodes the text again at each call. `largePicture` also starts from these bytes.
QByteArray Catalogue::picturePng()
{
    return QByteArray::fromBase64(QByteArray(kPicture));
}

// The bytes are built on the first call and kept for the life of the program. Later calls return a
// QByteArray that shares them, so the 6 MB are not built again.
QByteArray Catalogue::largePicture()
{
    // A real PNG's bytes padded to 6 MB: only its size makes it unwelcome.
    static const QByteArray bytes = [] {
        QByteArray b = picturePng();
        // The padding is the limit less the picture's own size, so the result is exactly 6,291,456
        // bytes and still begins with the PNG's.
        b.append(QByteArray(kLargePictureBytes - b.size(), '\0'));
        return b;
    }();
    return bytes;
}

QByteArray Catalogue::defaultPicturePng()
{
    return QByteArray::fromBase64(QByteArray(kDefaultPicture));
}

// Works from the path alone, without a catalogue object. In `uploads/`, which is 8 characters, at
// least one more must follow; the last path segment then picks the answer, so
// `uploads/img/missing1.png` fails just as `uploads/missing1.png` does. Names with no special
// prefix get the ordinary picture.
std::optional<Answer> Catalogue::picture(const QString& path)
{
    if (path == QStringLiteral("img/default.png")) {
        return Answer::text(200, defaultPicturePng(), "image/png");
    }
    if (path.startsWith(QStringLiteral("uploads/")) && path.size() > 8) {
        // Names that misbehave, for the picture loader's failures: none there, bytes that are no
        // picture, and a picture too large to take.
        const QString name = path.section(QLatin1Char('/'), -1);
        if (name.startsWith(QStringLiteral("missing"))) {
            return Answer::text(404, QByteArrayLiteral("Not found."), "text/plain");
        }
        // Status 200, an image type and a PNG-like first few bytes: a loader finds out only when
        // it decodes the picture.
        if (name.startsWith(QStringLiteral("broken"))) {
            return Answer::text(200, QByteArrayLiteral("\x89PNG this is not a picture"),
                                "image/png");
        }
        if (name.startsWith(QStringLiteral("paytm-qr"))) {
            return Answer::text(200, qrPicturePng(), "image/png");
        }
        if (name.startsWith(QStringLiteral("large"))) {
            return Answer::text(200, largePicture(), "image/png");
        }
        // Uploaded files are served as a file store does: cacheable for a day.
        Answer a = Answer::text(200, picturePng(), "image/png");
        // Only the ordinary uploaded picture gets these headers; the other branches return their
        // answer without adding any.
        a.headers = {{"Cache-Control", "public, max-age=86400"},
                     {"Last-Modified", "Sat, 10 Jan 2026 09:00:00 GMT"}};
        return a;
    }
    return std::nullopt;
}

// Builds the whole matrix anew at each call, laying the changes stored by `change` over the fixed
// rates. In each rule a null rate means that no tax rate applies.
QJsonObject Catalogue::destinationTax() const
{
    QJsonArray rules;
    for (const char* code : kProvinces) {
        const QString region = QString::fromLatin1(code);
        // British Columbia charges GST and PST, Ontario its HST; the rest of the café's sales
        // GST alone.
        QJsonValue rate = region == QStringLiteral("BC")   ? QJsonValue(3)
                          : region == QStringLiteral("ON") ? QJsonValue(4)
                                                           : QJsonValue(1);
        // Tested with `contains` because a stored change may itself be null, which has to replace
        // the default rate too. For a province the change touches category 1 only: after
        // {"region_code": "AB", "tax_rate_id": 4}, category 1 moves from 1 to 4 while category 2
        // stays null.
        if (m_ruleChanges.contains(region)) {
            rate = m_ruleChanges.value(region);
        }
        rules.append(
            QJsonObject{{"tax_category_id", 1}, {"region_code", region}, {"tax_rate_id", rate}});
        rules.append(QJsonObject{
            {"tax_category_id", 2}, {"region_code", region}, {"tax_rate_id", QJsonValue::Null}});
    }
    // Exports leave the country untaxed, for both categories.
    for (const char* bucket : {"US", "INTL"}) {
        // Unlike the provinces, an export region has one stored change for both categories, so a
        // change to "US" shows in two rules.
        for (const int category : {1, 2}) {
            const QString region = QString::fromLatin1(bucket);
            rules.append(QJsonObject{{"tax_category_id", category},
                                     {"region_code", region},
                                     {"tax_rate_id", m_ruleChanges.value(region, QJsonValue::Null)}});
        }
    }
    return QJsonObject{
        {"tax_mode", "destination"},
        {"country", "Canada"},
        {"categories",
         QJsonArray{QJsonObject{{"id", 1}, {"name", "Standard"}, {"is_default", 1}},
                    QJsonObject{{"id", 2}, {"name", "Zero-rated"}, {"is_default", 0}}}},
        {"rules", rules}};
}

// Stores the change beside the catalogue instead of editing its rows: `destinationTax` reads the
// tax rules and `sinceAndChanges` the revoked rights. A body that isn't a JSON object parses to an
// empty one, has no kind and ends in the 422 for an unknown change.
Answer Catalogue::change(const QByteArray& body)
{
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    const QString kind = o.value(QStringLiteral("kind")).toString();
    if (kind == QStringLiteral("price")) {
        const int id = o.value(QStringLiteral("variation_id")).toInt();
        const double price = o.value(QStringLiteral("price")).toDouble();
        // Ids count from 1 up to the catalogue's own variations, so those of added products are
        // refused. The price must be a JSON number: "4.50" as text reads as 0 and is refused, like
        // a missing price.
        if (id < 1 || id > int(m_variations.size()) || !(price > 0)) {
            return Answer::json(422, QJsonObject{{"success", 0}, {"msg", "No such variation"}});
        }
        // A second change to the same variation replaces both the price and its time.
        m_priceChanges.insert(id, {price, nowText()});
    } else if (kind == QStringLiteral("revoke")) {
        // The pair is (permission, role), in the order `sinceAndChanges` looks it up; swapped
        // here, it would match a different right. Revoking the same right twice has no further
        // effect, as this is a set.
        m_revoked.insert({o.value(QStringLiteral("permission_id")).toInt(),
                          o.value(QStringLiteral("role_id")).toInt()});
    } else if (kind == QStringLiteral("tax-rule")) {
        const QString region = o.value(QStringLiteral("region_code")).toString().trimmed();
        if (region.isEmpty()) {
            return Answer::json(422, QJsonObject{{"success", 0}, {"msg", "No region"}});
        }
        m_ruleChanges.insert(region, o.value(QStringLiteral("tax_rate_id")));
    } else {
        return Answer::json(422, QJsonObject{{"success", 0}, {"msg", "Unknown change"}});
    }
    return Answer::json(200, QJsonObject{{"success", 1}, {"msg", "Changed"}});
}

// Answers with whole lists and leaves `last_sync_time` alone: `sinceAndChanges` filters later,
// once the demo files have added their rows, so that theirs are filtered too. That is why the
// query goes unused.
std::optional<QJsonValue> Catalogue::deltaJson(const QString& path, const QUrlQuery& query,
                                               int businessId) const
{
    (void)query;
    const bool mine = businessId == kBusinessId;
    const QUrlQuery plain;
    // Takes the rows out of what `json` answers for another path, whichever envelope it has:
    // {"data": [...]} or [{"result": [...]}]. A path without an answer gives an empty array.
    const auto base = [&](const char* firstPath) {
        const std::optional<QJsonValue> v = json(QLatin1String(firstPath), plain, businessId);
        if (!v) {
            return QJsonArray();
        }
        if (v->isObject()) {
            return v->toObject().value(QStringLiteral("data")).toArray();
        }
        return v->toArray().first().toObject().value(QStringLiteral("result")).toArray();
    };
    const auto result = [](const QJsonArray& rows) { return QJsonValue(deltaResult(rows)); };

    if (path.startsWith(QStringLiteral("product/"))) {
        // The id starts after the 8 characters of "product/". Text that isn't a number, an unknown
        // id or another business all lead to {"data": []} rather than an error.
        bool ok = false;
        const int id = path.mid(8).toInt(&ok);
        QJsonArray rows;
        if (mine && ok && addedProduct(id)) {
            // A product the back office created carries its one variation.
            QJsonObject p = *addedProduct(id);
            QJsonObject v = addedVariationOf(id).value_or(QJsonObject());
            // Variation rows name these fields `variation_id` and `variation_name`, while the
            // details use `id` and `name`. The values are copied, so both spellings are present.
            v.insert(QStringLiteral("id"), v.value(QStringLiteral("variation_id")));
            v.insert(QStringLiteral("name"), v.value(QStringLiteral("variation_name")));
            QJsonArray pvs = p.value(QStringLiteral("product_variations")).toArray();
            QJsonObject first = pvs.first().toObject();
            first.insert(QStringLiteral("variations"), QJsonArray{v});
            // The JSON values are copies, so the changed object has to be put back into the array,
            // and the array into the product, or the variations would be lost.
            pvs[0] = first;
            p.insert(QStringLiteral("product_variations"), pvs);
            rows.append(p);
        } else if (mine && ok && id >= 1 && id <= m_productCount) {
            // The details carry each product variation's sellable variations.
            QJsonObject p = product(id - 1);
            QJsonArray sellable;
            for (int i = 0; i < int(m_variations.size()); ++i) {
                // `first` holds the product's index, counted from 0, while the path's id counts
                // from 1: product 3 owns the entries with index 2.
                if (m_variations.at(i).first != id - 1) {
                    continue;
                }
                QJsonObject v = variation(i);
                v.insert(QStringLiteral("id"), v.value(QStringLiteral("variation_id")));
                v.insert(QStringLiteral("name"), v.value(QStringLiteral("variation_name")));
                sellable.append(v);
            }
            QJsonArray pvs = p.value(QStringLiteral("product_variations")).toArray();
            QJsonObject first = pvs.first().toObject();
            first.insert(QStringLiteral("variations"), sellable);
            pvs[0] = first;
            // The extra set's id is 10,000 plus the product's, so product 8 gets 10008. Its empty
            // `variations` means a reader can't assume that each set has something to sell.
            if (sellable.size() > 1) {
                // Sized drinks also carry the backend's retired size set, with nothing to sell.
                pvs.append(QJsonObject{{"id", 10'000 + id},
                                       {"name", "Retired sizes"},
                                       {"product_id", id},
                                       {"is_dummy", 0},
                                       {"updated_at", kUpdatedAt},
                                       {"variations", QJsonArray{}}});
            }
            p.insert(QStringLiteral("product_variations"), pvs);
            rows.append(p);
        }
        return QJsonObject{{"data", rows}};
    }
    if (path == QStringLiteral("category-json")) {
        return result(base("taxonomy"));
    }
    if (path == QStringLiteral("product-json")) {
        QJsonArray rows;
        // `mine` in the loop's condition leaves the list empty for another business. Indexes from
        // m_productCount on are the added products.
        for (int i = 0; mine && i < m_productCount + addedCount(); ++i) {
            rows.append(product(i));
        }
        return result(rows);
    }
    if (path == QStringLiteral("variation-json")) {
        QJsonArray rows;
        // The count of added products serves for variations as well, because each added product
        // has exactly one.
        for (int i = 0; mine && i < int(m_variations.size()) + addedCount(); ++i) {
            QJsonObject v = variation(i);
            v.insert(QStringLiteral("id"), v.value(QStringLiteral("variation_id")));
            rows.append(v);
        }
        return result(rows);
    }
    if (path == QStringLiteral("contact-json")) {
        QJsonArray rows;
        for (int i = 0; mine && i < contactCount(); ++i) {
            rows.append(contact(i));
        }
        return result(rows);
    }
    if (path == QStringLiteral("tax-json")) {
        if (!mine) {
            return std::nullopt; // the demo company's answer
        }
        // The shape the back office reads too: the group lists its members (GST and PST BC)
        // as objects.
        QJsonArray rates = base("tax");
        // Collected before the loop below adds its fields, so the members inside a group are the
        // plain rate rows, without `sub_taxes` of their own.
        QJsonArray members;
        for (const QJsonValue& r : rates) {
            const int id = r.toObject().value(QStringLiteral("id")).toInt();
            if (id == 1 || id == 2) {
                members.append(r);
            }
        }
        for (qsizetype i = 0; i < rates.size(); ++i) {
            QJsonObject r = rates.at(i).toObject();
            const bool group = r.value(QStringLiteral("is_tax_group")).toInt() == 1;
            r.insert(QStringLiteral("accounting_classification"), QString());
            r.insert(QStringLiteral("sub_taxes"), group ? members : QJsonArray());
            rates[i] = r;
        }
        return result(rates);
    }
    if (path == QStringLiteral("unit-json")) {
        return result(base("unit"));
    }
    if (path == QStringLiteral("service-json")) {
        return result(base("types-of-service"));
    }
    if (path == QStringLiteral("variation-group-prices")) {
        // The staff price group sells the first sizes at 10 % off.
        QJsonArray rows;
        // At most nine rows, or fewer in a smaller catalogue. The price is text on both sides:
        // "5.00" is read as a number and goes out as "4.50".
        for (int i = 0; mine && i < std::min(9, int(m_variations.size())); ++i) {
            const QJsonObject v = variation(i);
            const double price =
                v.value(QStringLiteral("sell_price_inc_tax")).toString().toDouble();
            rows.append(QJsonObject{{"id", i + 1},
                                    {"variation_id", i + 1},
                                    {"price_group_id", 1},
                                    {"price_inc_tax", QString::number(price * 0.9, 'f', 2)},
                                    {"updated_at", kUpdatedAt}});
        }
        return QJsonObject{{"result", rows}};
    }
    if (path == QStringLiteral("brand-json")) {
        const auto brand = [](int id, const char* name) {
            return QJsonObject{{"id", id},
                               {"business_id", kBusinessId},
                               {"name", QString::fromUtf8(name)},
                               {"description", QJsonValue::Null},
                               {"deleted_at", QJsonValue::Null},
                               {"updated_at", kUpdatedAt}};
        };
        return result(mine ? QJsonArray{brand(1, "Harbour Bean"), brand(2, "Island Bakehouse")}
                           : QJsonArray{});
    }
    if (path == QStringLiteral("destination-tax")) {
        return mine ? destinationTax()
                    : QJsonObject{{"tax_mode", "local"}, {"country", QJsonValue::Null}};
    }
    return std::nullopt;
}

// Edits the answer in place, in two independent steps: revoked rights are taken out whether or not
// a time was sent, then the lists named below are cut down to what changed.
void Catalogue::sinceAndChanges(const QString& path, const QUrlQuery& query,
                                std::optional<QJsonValue>& answer) const
{
    if (!answer) {
        return;
    }
    if (path == QStringLiteral("role-has-permission-all") && !m_revoked.isEmpty() &&
        answer->isArray()) {
        QJsonArray list = answer->toArray();
        QJsonObject first = list.first().toObject();
        QJsonArray kept;
        for (const QJsonValue& v : first.value(QStringLiteral("result")).toArray()) {
            const QJsonObject o = v.toObject();
            const QPair<int, int> link{o.value(QStringLiteral("permission_id")).toInt(),
                                       o.value(QStringLiteral("role_id")).toInt()};
            if (!m_revoked.contains(link)) {
                kept.append(v);
            }
        }
        first.insert(QStringLiteral("result"), kept);
        list[0] = first;
        answer = QJsonValue(list);
    }
    // Only these paths honour `last_sync_time`. Others, such as `tax-json`, `destination-tax` and
    // the role rights, come back whole even when a time is sent, so a new change list must be
    // added here to be filtered.
    static const QStringList changeLists{
        "category-json", "product-json",        "variation-json", "business-details",
        "contact-json",  "customer-groups",     "tables-json",    "user-with-roles",
        "unit-json",     "warranty-json",       "service-json",   "selling-price-group",
        "discount-all",  "invoice-layouts-all", "roles-all",      "variation-group-prices",
        "brand-json"};
    const std::optional<QDateTime> since = sinceOf(query);
    if (!since || !changeLists.contains(path)) {
        return;
    }
    if (answer->isArray()) {
        QJsonArray list = answer->toArray();
        if (list.isEmpty()) {
            return;
        }
        // Only the rows inside the envelope are filtered. When nothing has changed the till still
        // gets [{"result": []}].
        QJsonObject first = list.first().toObject();
        first.insert(QStringLiteral("result"),
                     changedSince(first.value(QStringLiteral("result")).toArray(), since));
        list[0] = first;
        answer = QJsonValue(list);
        return;
    }
    QJsonObject o = answer->toObject();
    // Answers that are objects hold their rows under either name, so both are tried; a name that
    // isn't there is passed over.
    for (const QString& member : {QStringLiteral("data"), QStringLiteral("result")}) {
        const QJsonValue v = o.value(member);
        if (v.isArray()) {
            // For example, a record stamped 09:00:00 UTC and asked for since 10:00:00 UTC becomes
            // {}. The member itself stays, so the answer keeps its shape.
            o.insert(member, changedSince(v.toArray(), since));
        } else if (v.isObject() && !v.toObject().isEmpty() && !(rowTime(v.toObject()) > *since)) {
            // A single record (the business) that did not change.
            o.insert(member, QJsonObject{});
        }
    }
    answer = QJsonValue(o);
}

} // namespace books
