/*
 * Converts the cheque printer's setup and loaded stock to and from the text held in the preference
 * store, and supplies the default and computed layout boxes. Saving goes through toText, which
 * builds the JSON by hand so that fields and voucher boxes keep their order, and then through
 * storeText, which awaits the write. Loading goes the other way through fromText, which starts
 * from a default setup and replaces what it can read. The only state here is fixed tables; the
 * store holds the values under two keys, one for the setup and one for the stock.
 */
#include "retail/print/cheque_setup.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

// A number stored as a JSON number or as numeric text; none for anything else (null, missing,
// words, objects).
std::optional<double> readNumber(const QJsonValue& value)
{
    if (value.isDouble()) {
        return value.toDouble();
    }
    if (value.isString()) {
        bool ok = false;
        const double v = value.toString().trimmed().toDouble(&ok);
        if (ok) {
            return v;
        }
    }
    return std::nullopt;
}

double numberOr(const QJsonValue& value, double fallback)
{
    return readNumber(value).value_or(fallback);
}

QJsonObject boxJson(double x, double y, double w, double h)
{
    QJsonObject o;
    o.insert(QStringLiteral("x"), x);
    o.insert(QStringLiteral("y"), y);
    o.insert(QStringLiteral("w"), w);
    o.insert(QStringLiteral("h"), h);
    return o;
}

// The key order of the stored object is kept by writing it by hand: QJsonObject sorts its keys.
QString orderedObject(const QList<std::pair<QString, QJsonValue>>& entries)
{
    QString out = QStringLiteral("{");
    for (int i = 0; i < entries.size(); ++i) {
        if (i > 0) {
            out += QLatin1Char(',');
        }
        // The key as a JSON string, written through QJsonDocument for its escaping.
        QString key = QString::fromUtf8(
            QJsonDocument(QJsonArray{entries[i].first}).toJson(QJsonDocument::Compact));
        // The key was wrapped in an array to get it encoded; dropping the first and last character
        // removes the brackets, so ["x"] becomes "x" with its quotes kept.
        key = key.mid(1, key.size() - 2);
        const QJsonValue& value = entries[i].second;
        QString text;
        // A string is inserted as it stands, without quotes. Callers may therefore pass a string
        // only when it holds finished JSON, as toText does for each box, for the fields and for
        // the voucher; ordinary text passed here would make the result unreadable.
        if (value.isString()) {
            text = value.toString(); // already encoded JSON (a nested ordered object)
        } else {
            text =
                QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
            text = text.mid(1, text.size() - 2);
        }
        out += key + QLatin1Char(':') + text;
    }
    return out + QLatin1Char('}');
}

// Writes the keys of `order` that the box has and skips the others, so a field without "w" or "h"
// is stored without them and reads back as unset.
QString orderedBox(const QJsonObject& box, const QStringList& order)
{
    QList<std::pair<QString, QJsonValue>> entries;
    for (const QString& k : order) {
        if (box.contains(k)) {
            entries.append({k, box.value(k)});
        }
    }
    return orderedObject(entries);
}

} // namespace

QString chequeStockName(ChequeStock stock)
{
    switch (stock) {
    case ChequeStock::top:
        return QStringLiteral("top");
    case ChequeStock::middle:
        return QStringLiteral("middle");
    case ChequeStock::bottom:
        return QStringLiteral("bottom");
    case ChequeStock::single:
        return QStringLiteral("single");
    }
    // Reached only by a value outside the enum; it gets the same name loadChequeStock falls back
    // to.
    return QStringLiteral("top");
}

std::optional<ChequeStock> chequeStockFromName(const QString& name)
{
    // Matching against chequeStockName keeps one table of names for both directions. A stock has
    // to be listed in chequeStocks to be found here, otherwise its saved name would load as `top`.
    for (ChequeStock s : chequeStocks()) {
        if (chequeStockName(s) == name) {
            return s;
        }
    }
    return std::nullopt;
}

const QList<ChequeStock>& chequeStocks()
{
    static const QList<ChequeStock> all{ChequeStock::top, ChequeStock::middle, ChequeStock::bottom,
                                        ChequeStock::single};
    return all;
}

QString chequeStockLabel(ChequeStock stock)
{
    switch (stock) {
    case ChequeStock::top:
        return QStringLiteral("Cheque on top (business standard)");
    case ChequeStock::middle:
        return QStringLiteral("Cheque in the middle");
    case ChequeStock::bottom:
        return QStringLiteral("Cheque at the bottom (personal style)");
    case ChequeStock::single:
        return QStringLiteral("Single cheque (cheque book, fed by hand)");
    }
    return {};
}

QString chequeFieldLabel(const QString& key)
{
    static const QList<std::pair<QString, QString>> labels{
        {QStringLiteral("date"), QStringLiteral("Date")},
        {QStringLiteral("payee"), QStringLiteral("Pay to the order of")},
        {QStringLiteral("amount"), QStringLiteral("Amount (figures)")},
        {QStringLiteral("words"), QStringLiteral("Amount in words")},
        {QStringLiteral("memo"), QStringLiteral("Memo")},
        {QStringLiteral("address"), QStringLiteral("Payee address")},
        {QStringLiteral("signature"), QStringLiteral("Signature line")},
    };
    for (const auto& [k, label] : labels) {
        if (k == key) {
            return label;
        }
    }
    return key;
}

QJsonObject ChequeFieldPos::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("x"), x);
    o.insert(QStringLiteral("y"), y);
    // An unset size is left out rather than stored as 0, because singleBoxes fills in a default
    // only for a size that is absent.
    if (w) {
        o.insert(QStringLiteral("w"), *w);
    }
    if (h) {
        o.insert(QStringLiteral("h"), *h);
    }
    return o;
}

QJsonObject ChequeBox::toJson() const
{
    return boxJson(x, y, w, h);
}

std::optional<ChequeBox> ChequeBox::fromJson(const QJsonValue& value, const ChequeBox& fallback)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    return ChequeBox{numberOr(o.value(QStringLiteral("x")), fallback.x),
                     numberOr(o.value(QStringLiteral("y")), fallback.y),
                     numberOr(o.value(QStringLiteral("w")), fallback.w),
                     numberOr(o.value(QStringLiteral("h")), fallback.h)};
}

ChequeFields ChequeSetup::defaultFields()
{
    // Positions only, chosen with the default 152 x 70 mm cheque. The sizes stay unset so that
    // singleBoxes can work them out from the current positions and cheque width. There is no
    // signature entry, so singleBoxes gives no signature box for these fields.
    ChequeFields f;
    f.insert(QStringLiteral("date"), ChequeFieldPos{112, 10, std::nullopt, std::nullopt});
    f.insert(QStringLiteral("payee"), ChequeFieldPos{22, 24, std::nullopt, std::nullopt});
    f.insert(QStringLiteral("amount"), ChequeFieldPos{120, 24, std::nullopt, std::nullopt});
    f.insert(QStringLiteral("words"), ChequeFieldPos{8, 33, std::nullopt, std::nullopt});
    f.insert(QStringLiteral("memo"), ChequeFieldPos{14, 56, std::nullopt, std::nullopt});
    f.insert(QStringLiteral("address"), ChequeFieldPos{22, 40, std::nullopt, std::nullopt});
    return f;
}

ChequeBoxes ChequeSetup::defaultVoucher()
{
    // The right edges of date, amount and signature lie 20 mm inside the 215.9 mm section, where
    // the built-in face puts them, so the default boxes print the built-in face.
    ChequeBoxes b;
    // For example 155.9 + 40, 160.9 + 35 and 120.9 + 75 all come to 195.9, which is 215.9 - 20. A
    // changed width here needs its x changed by the same amount to hold that edge.
    b.insert(QStringLiteral("date"), {155.9, 21, 40, 6});
    b.insert(QStringLiteral("payee"), {36, 34, 110, 6});
    b.insert(QStringLiteral("amount"), {160.9, 32, 35, 8});
    b.insert(QStringLiteral("words"), {18, 45, 168, 10});
    b.insert(QStringLiteral("memo"), {18, 66, 70, 6});
    b.insert(QStringLiteral("address"), {22, 55, 80, 11});
    b.insert(QStringLiteral("signature"), {120.9, 66, 75, 6});
    return b;
}

ChequeBoxes ChequeSetup::singleBoxes() const
{
    // The fallbacks repeat the x values of defaultFields, for a setup whose map lacks the field.
    const auto xOf = [this](const char* key, double fallback) {
        const ChequeFieldPos* p = fields.find(QLatin1String(key));
        return p ? p->x : fallback;
    };
    // The payee runs up to the amount less a 4 mm gap: 120 - 22 - 4 = 94 mm with the defaults. An
    // amount placed left of the payee would give a negative width, which the clamp raises to 20
    // mm.
    const double payeeW = std::clamp(xOf("amount", 120) - xOf("payee", 22) - 4, 20.0, 400.0);
    // The words run to 6 mm short of the cheque's right edge: 152 - 8 - 6 = 138 mm with the
    // defaults.
    const double wordsW = std::clamp(width - xOf("words", 8) - 6, 20.0, 400.0);
    ChequeBoxes out;
    for (const auto& [key, pos] : fields) {
        // The size for a key that none of the branches below names.
        double w = 40;
        double h = 6;
        if (key == QLatin1String("date")) {
            w = 36, h = 5;
        } else if (key == QLatin1String("payee")) {
            w = payeeW, h = 6;
        } else if (key == QLatin1String("amount")) {
            w = 28, h = 6;
        } else if (key == QLatin1String("words")) {
            w = wordsW, h = 9;
        } else if (key == QLatin1String("memo")) {
            w = 60, h = 5;
        } else if (key == QLatin1String("address")) {
            w = 60, h = 10;
        }
        // A size stored with the field wins over the one worked out above, and it is not clamped.
        out.insert(key, {pos.x, pos.y, pos.w.value_or(w), pos.h.value_or(h)});
    }
    return out;
}

QString ChequeSetup::toText() const
{
    static const QStringList boxOrder{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("w"),
                                      QStringLiteral("h")};
    QList<std::pair<QString, QJsonValue>> fieldEntries;
    for (const auto& [key, pos] : fields) {
        fieldEntries.append({key, orderedBox(pos.toJson(), boxOrder)});
    }
    QList<std::pair<QString, QJsonValue>> entries{
        {QStringLiteral("preprinted"), preprinted},
        {QStringLiteral("company_name"), companyName},
        {QStringLiteral("nudge_x"), nudgeX},
        {QStringLiteral("nudge_y"), nudgeY},
        {QStringLiteral("width"), width},
        {QStringLiteral("height"), height},
        {QStringLiteral("font_size"), fontSize},
        {QStringLiteral("fields"), orderedObject(fieldEntries)},
    };
    // The key is written only for a custom layout. Its absence is what makes fromText leave
    // `voucher` unset, which stands for the built-in face.
    if (voucher) {
        QList<std::pair<QString, QJsonValue>> boxEntries;
        for (const auto& [key, box] : *voucher) {
            boxEntries.append({key, orderedBox(box.toJson(), boxOrder)});
        }
        entries.append({QStringLiteral("voucher"), orderedObject(boxEntries)});
    }
    return orderedObject(entries);
}

ChequeSetup ChequeSetup::fromText(const QString& text)
{
    ChequeSetup setup;
    if (text.trimmed().isEmpty()) {
        return setup;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return setup;
    }
    const QJsonObject o = doc.object();

    // QJsonObject sorts its keys, so the stored order of the voucher boxes is read from the
    // text itself.
    const QJsonValue storedFields = o.value(QStringLiteral("fields"));
    if (storedFields.isObject()) {
        const QJsonObject f = storedFields.toObject();
        // The loop runs over the default fields, not the stored ones, so unknown stored keys are
        // dropped and the order stays that of defaultFields.
        for (auto& [key, pos] : setup.fields) {
            const QJsonValue entry = f.value(key);
            if (!entry.isObject()) {
                continue;
            }
            const QJsonObject e = entry.toObject();
            // A missing or unreadable position keeps its default, but a missing or unreadable size
            // becomes unset. A payee stored as {"x": "30"} gives x 30, y 24 and no w or h.
            pos = ChequeFieldPos{numberOr(e.value(QStringLiteral("x")), pos.x),
                                 numberOr(e.value(QStringLiteral("y")), pos.y),
                                 readNumber(e.value(QStringLiteral("w"))),
                                 readNumber(e.value(QStringLiteral("h")))};
        }
    }

    const QJsonValue storedVoucher = o.value(QStringLiteral("voucher"));
    if (storedVoucher.isObject()) {
        const QJsonObject v = storedVoucher.toObject();
        const ChequeBoxes defaults = defaultVoucher();
        // The keys in the order they were written.
        QList<std::pair<qsizetype, QString>> positions;
        const QString raw = text;
        // The field entries use the same key names and toText writes them first, so the search for
        // box keys has to start at "voucher"; from the start of the text it would find the fields'
        // order instead.
        const qsizetype voucherAt = raw.indexOf(QStringLiteral("\"voucher\""));
        for (const QString& key : defaults.keys()) {
            if (!v.contains(key)) {
                continue;
            }
            // A key that is present but not found literally, for instance because it was written
            // with escapes, gets -1 and sorts to the front.
            const qsizetype at =
                voucherAt < 0 ? -1
                              : raw.indexOf(QLatin1Char('"') + key + QLatin1Char('"'), voucherAt);
            positions.append({at, key});
        }
        // The stable sort leaves keys with equal positions in the default order.
        std::stable_sort(positions.begin(), positions.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        ChequeBoxes boxes;
        for (const auto& [at, key] : positions) {
            // The fallback can be dereferenced because each key here came from `defaults`. A
            // stored box that is not an object is passed over and filled in by the next loop.
            if (const auto box = ChequeBox::fromJson(v.value(key), *defaults.value(key))) {
                boxes.insert(key, *box);
            }
        }
        // Boxes still missing are appended, so a custom voucher always ends up with all seven.
        // Stored boxes memo then date give memo, date, payee, amount, words, address, signature.
        for (const auto& [key, box] : defaults) {
            if (!boxes.contains(key)) {
                boxes.insert(key, box);
            }
        }
        setup.voucher = boxes;
    }

    // Only a JSON true turns this on; a missing key, a number or the text "true" leaves it off.
    setup.preprinted = o.value(QStringLiteral("preprinted")) == QJsonValue(true);
    // The reverse of the test above: only a JSON false turns this off, so a missing or damaged
    // value keeps the default of true.
    setup.companyName = o.value(QStringLiteral("company_name")) != QJsonValue(false);
    // From here on the fallbacks repeat the member defaults in the header. Change both together,
    // or an empty store and a stored text lacking the key would give different setups.
    setup.nudgeX = numberOr(o.value(QStringLiteral("nudge_x")), 0);
    setup.nudgeY = numberOr(o.value(QStringLiteral("nudge_y")), 0);
    setup.width = numberOr(o.value(QStringLiteral("width")), 152);
    setup.height = numberOr(o.value(QStringLiteral("height")), 70);
    setup.fontSize = numberOr(o.value(QStringLiteral("font_size")), 10);
    return setup;
}

QCoro::Task<ChequeSetup> ChequeSetup::load()
{
    // A missing entry is treated as empty text and gives the defaults.
    const ChequeSetup setup = fromText(platform::preferences().getString(kKey).value_or(QString()));
    co_return setup;
}

namespace {
// Both strings are taken by value so that the coroutine owns them while the write is pending;
// references could outlive the caller's temporaries.
QCoro::Task<void> storeText(QString key, QString text)
{
    // A failed write is dropped: the printer setup is a convenience, never worth an error.
    co_await platform::preferences().setString(key, text);
}
} // namespace

// This is a plain function that hands on storeText's task, not a coroutine, so nothing uses `this`
// after it returns.
QCoro::Task<void> ChequeSetup::save() const
{
    // The text is taken now, so the setup may change or go while the write is awaited.
    return storeText(kKey, toText());
}

QCoro::Task<void> saveChequeStock(ChequeStock stock)
{
    return storeText(kChequeStockKey, chequeStockName(stock));
}

QCoro::Task<ChequeStock> loadChequeStock()
{
    // A missing entry and an unknown name both end as no match, and so as `top`.
    const ChequeStock stock =
        chequeStockFromName(platform::preferences().getString(kChequeStockKey).value_or(QString()))
            .value_or(ChequeStock::top);
    co_return stock;
}
