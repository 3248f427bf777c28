/*
 * Converts label designs and stocks to and from JSON, and holds the tables that give the
 * enumeration values their stored names, captions, icons and digit counts. Reading is lenient:
 * numOf and flag also accept values stored as text, and a missing or unknown entry becomes a
 * default instead of an error. LabelTemplate::fromJson builds its fields through
 * LabelField::fromJson and passes the result to label_template::bounded, whereas a stock, or a
 * field read alone, gets no such bounding. The name lists are tied to the enumerations by
 * position, so both must keep the same order.
 */
#include "retail/print/label_spec.h"

#include "retail/print/label_template.h"

#include <QJsonArray>
#include <QVariant>

#include <cmath>

namespace label_spec_detail {

namespace {

// A JSON value as text: strings as they are, numbers and flags written out, nothing for none.
QString textOf(const QJsonValue& value)
{
    if (value.isString()) {
        return value.toString();
    }
    if (value.isDouble() || value.isBool()) {
        return value.toVariant().toString();
    }
    return {};
}

} // namespace

// Reads a JSON number directly and anything else through its text, so the string " 2.5 " gives
// 2.5. A flag becomes "true" or "false", which does not parse, and gives none, as do null, objects
// and arrays. Callers choose their own default with value_or.
std::optional<double> numOf(const QJsonValue& value)
{
    if (value.isDouble()) {
        return value.toDouble();
    }
    bool ok = false;
    const double read = textOf(value).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(read)) {
        return std::nullopt;
    }
    return read;
}

// A number counts as true when it is exactly 1, so 2 is false. Text must be "1" or "true" in
// either case, without surrounding spaces; a missing value is false.
bool flag(const QJsonValue& value)
{
    if (value.isBool()) {
        return value.toBool();
    }
    if (value.isDouble()) {
        return value.toDouble() == 1;
    }
    const QString text = textOf(value);
    return text == QLatin1String("1") || text.toLower() == QLatin1String("true");
}

} // namespace label_spec_detail

using label_spec_detail::flag;
using label_spec_detail::numOf;
using label_spec_detail::textOf;

namespace {

// Declared without a body, so valuesOf, named or a lookup for an enumeration without its own list
// fails to compile.
template <typename E> struct Names;

// In each of these lists the index is the enumerator's integer value: valuesOf and named cast an
// index to the enumeration, and nameOf casts back. A new enumerator needs its name at the same
// position. The names are also what toJson stores, so changing one makes saved designs fall back
// to a default when read.
template <> struct Names<LabelMedia> {
    static const QList<QString>& all()
    {
        static const QList<QString> n{QStringLiteral("sheet"), QStringLiteral("roll")};
        return n;
    }
};
template <> struct Names<LabelAlign> {
    static const QList<QString>& all()
    {
        static const QList<QString> n{QStringLiteral("left"), QStringLiteral("center"),
                                      QStringLiteral("right")};
        return n;
    }
};
template <> struct Names<LabelFieldType> {
    static const QList<QString>& all()
    {
        static const QList<QString> n{
            QStringLiteral("businessName"), QStringLiteral("brand"), QStringLiteral("productName"),
            QStringLiteral("variation"),    QStringLiteral("sku"),   QStringLiteral("barcode"),
            QStringLiteral("price"),        QStringLiteral("mrp"),   QStringLiteral("category"),
            QStringLiteral("packedDate"),   QStringLiteral("batch"), QStringLiteral("customText")};
        return n;
    }
};
template <> struct Names<LabelSymbology> {
    static const QList<QString>& all()
    {
        static const QList<QString> n{
            QStringLiteral("code128"), QStringLiteral("code39"),     QStringLiteral("code93"),
            QStringLiteral("ean13"),   QStringLiteral("ean8"),       QStringLiteral("upcA"),
            QStringLiteral("upcE"),    QStringLiteral("itf14"),      QStringLiteral("codabar"),
            QStringLiteral("qr"),      QStringLiteral("dataMatrix"), QStringLiteral("pdf417")};
        return n;
    }
};

// Casts the indexes 0 to size - 1 to the enumeration, which needs enumerators numbered from 0
// without gaps. The list is built once, on first use, and the returned reference stays valid while
// the program runs.
template <typename E> const QList<E>& valuesOf()
{
    static const QList<E> values = [] {
        QList<E> v;
        for (int i = 0; i < Names<E>::all().size(); ++i) {
            v << E(i);
        }
        return v;
    }();
    return values;
}

// Matches the exact spelling, case included: "upcA" is found, "UPCA" is not. A number is refused
// rather than taken as an index, so stored data depends on names and not on the enumeration's
// order.
template <typename E> std::optional<E> named(const QJsonValue& name)
{
    if (!name.isString()) {
        return std::nullopt;
    }
    const qsizetype at = Names<E>::all().indexOf(name.toString());
    if (at < 0) {
        return std::nullopt;
    }
    return E(at);
}

} // namespace

const QList<LabelMedia>& labelMedias()
{
    return valuesOf<LabelMedia>();
}
const QList<LabelAlign>& labelAligns()
{
    return valuesOf<LabelAlign>();
}
const QList<LabelFieldType>& labelFieldTypes()
{
    return valuesOf<LabelFieldType>();
}
const QList<LabelSymbology>& labelSymbologies()
{
    return valuesOf<LabelSymbology>();
}

// In these four overloads QList::value gives an empty string for an index outside the list, where
// operator[] would be out of bounds.
QString nameOf(LabelMedia value)
{
    return Names<LabelMedia>::all().value(int(value));
}
QString nameOf(LabelAlign value)
{
    return Names<LabelAlign>::all().value(int(value));
}
QString nameOf(LabelFieldType value)
{
    return Names<LabelFieldType>::all().value(int(value));
}
QString nameOf(LabelSymbology value)
{
    return Names<LabelSymbology>::all().value(int(value));
}

std::optional<LabelMedia> labelMediaNamed(const QJsonValue& name)
{
    return named<LabelMedia>(name);
}
std::optional<LabelAlign> labelAlignNamed(const QJsonValue& name)
{
    return named<LabelAlign>(name);
}
std::optional<LabelFieldType> labelFieldTypeNamed(const QJsonValue& name)
{
    return named<LabelFieldType>(name);
}
std::optional<LabelSymbology> labelSymbologyNamed(const QJsonValue& name)
{
    return named<LabelSymbology>(name);
}

QString LabelFieldTypeX::label(LabelFieldType type)
{
    switch (type) {
    case LabelFieldType::businessName:
        return QStringLiteral("Business name");
    case LabelFieldType::brand:
        return QStringLiteral("Brand");
    case LabelFieldType::productName:
        return QStringLiteral("Product name");
    case LabelFieldType::variation:
        return QStringLiteral("Variation (colour / size)");
    // The number as text, as opposed to the bars, which are the barcode type below; a design can
    // place the two separately.
    case LabelFieldType::sku:
        return QStringLiteral("Barcode number");
    case LabelFieldType::barcode:
        return QStringLiteral("Barcode graphic");
    case LabelFieldType::price:
        return QStringLiteral("Price");
    case LabelFieldType::mrp:
        return QStringLiteral("MRP / was price");
    case LabelFieldType::category:
        return QStringLiteral("Category");
    case LabelFieldType::packedDate:
        return QStringLiteral("Packed date");
    case LabelFieldType::batch:
        return QStringLiteral("Batch / lot");
    case LabelFieldType::customText:
        return QStringLiteral("Custom text");
    }
    // Reached when the value is no enumerator. The switch has no default, so a compiler can warn
    // when a new type lacks its caption.
    return {};
}

QString LabelFieldTypeX::icon(LabelFieldType type)
{
    // Material icon names.
    switch (type) {
    case LabelFieldType::businessName:
        return QStringLiteral("storefront");
    case LabelFieldType::brand:
        return QStringLiteral("local_offer");
    case LabelFieldType::productName:
        return QStringLiteral("label_important");
    case LabelFieldType::variation:
        return QStringLiteral("straighten");
    case LabelFieldType::sku:
        return QStringLiteral("pin");
    case LabelFieldType::barcode:
        return QStringLiteral("qr_code_scanner");
    case LabelFieldType::price:
        return QStringLiteral("sell");
    case LabelFieldType::mrp:
        return QStringLiteral("money_off");
    case LabelFieldType::category:
        return QStringLiteral("category");
    case LabelFieldType::packedDate:
        return QStringLiteral("calendar_today");
    case LabelFieldType::batch:
        return QStringLiteral("inventory_2");
    case LabelFieldType::customText:
        return QStringLiteral("text_fields");
    }
    return {};
}

QString LabelSymbologyX::label(LabelSymbology symbology)
{
    switch (symbology) {
    case LabelSymbology::code128:
        return QStringLiteral("Code 128");
    case LabelSymbology::code39:
        return QStringLiteral("Code 39");
    case LabelSymbology::code93:
        return QStringLiteral("Code 93");
    case LabelSymbology::ean13:
        return QStringLiteral("EAN-13");
    case LabelSymbology::ean8:
        return QStringLiteral("EAN-8");
    case LabelSymbology::upcA:
        return QStringLiteral("UPC-A");
    case LabelSymbology::upcE:
        return QStringLiteral("UPC-E");
    case LabelSymbology::itf14:
        return QStringLiteral("ITF-14");
    case LabelSymbology::codabar:
        return QStringLiteral("Codabar");
    case LabelSymbology::qr:
        return QStringLiteral("QR code");
    case LabelSymbology::dataMatrix:
        return QStringLiteral("Data Matrix");
    case LabelSymbology::pdf417:
        return QStringLiteral("PDF417");
    }
    return {};
}

// Counts the digits without the check digit. encodesCleanly and encode also accept one more, so
// EAN-13 takes 12 or 13 and ITF-14 takes 13 or 14. None means the length is not fixed here, and
// also exempts the kind from the digits-only test.
std::optional<int> LabelSymbologyX::requiredDigits(LabelSymbology symbology)
{
    switch (symbology) {
    case LabelSymbology::ean13:
        return 12;
    case LabelSymbology::ean8:
        return 7;
    case LabelSymbology::upcA:
        return 11;
    // The number system digit and six more; an eighth would be the check digit.
    case LabelSymbology::upcE:
        return 7;
    case LabelSymbology::itf14:
        return 13;
    default:
        return std::nullopt;
    }
}

// Derived from requiredDigits, so a kind given a digit count there becomes strictly numeric
// without a change here.
bool LabelSymbologyX::isStrictNumeric(LabelSymbology symbology)
{
    return requiredDigits(symbology).has_value();
}

// Decides more than the shape: for these kinds paintBarcode keeps modules square and leaves out
// the readable line, and barcodePainterFor switches that line off. A new matrix kind must be added
// here, or its modules are stretched to the box.
bool LabelSymbologyX::isTwoDimensional(LabelSymbology symbology)
{
    return symbology == LabelSymbology::qr || symbology == LabelSymbology::dataMatrix ||
           symbology == LabelSymbology::pdf417;
}

LabelField LabelField::fromJson(const QJsonObject& json)
{
    LabelField f;
    // An unknown type becomes custom text, so the field keeps its place in the design instead of
    // being lost.
    f.type = labelFieldTypeNamed(json.value(QStringLiteral("type")))
                 .value_or(LabelFieldType::customText);
    f.x = numOf(json.value(QStringLiteral("x"))).value_or(0);
    f.y = numOf(json.value(QStringLiteral("y"))).value_or(0);
    // The defaults make a field without a box half as wide and a fifth as high as the padded area,
    // at its top left corner. Numbers that are present are taken as they are, including negative
    // ones; limits are left to the template's bounding.
    f.w = numOf(json.value(QStringLiteral("w"))).value_or(0.5);
    f.h = numOf(json.value(QStringLiteral("h"))).value_or(0.2);
    f.fontSize = numOf(json.value(QStringLiteral("fontSize"))).value_or(7);
    f.bold = flag(json.value(QStringLiteral("bold")));
    f.align = labelAlignNamed(json.value(QStringLiteral("align"))).value_or(LabelAlign::center);
    f.text = textOf(json.value(QStringLiteral("text")));
    f.symbology = labelSymbologyNamed(json.value(QStringLiteral("symbology")))
                      .value_or(LabelSymbology::code128);
    // flag alone would read a missing key as false. Missing and null count as true here, so the
    // number under the bars is hidden only by a value that flag reads as false, such as false, 0
    // or "no".
    const QJsonValue shown = json.value(QStringLiteral("showBarcodeText"));
    f.showBarcodeText = shown.isUndefined() || shown.isNull() || flag(shown);
    f.prefix = textOf(json.value(QStringLiteral("prefix")));
    return f;
}

// Writes the keys that fromJson reads, and enumerations by name. Properties a field's type has no
// use for are written too, so a symbology or prefix survives a save.
QJsonObject LabelField::toJson() const
{
    return QJsonObject{{QStringLiteral("type"), nameOf(type)},
                       {QStringLiteral("x"), x},
                       {QStringLiteral("y"), y},
                       {QStringLiteral("w"), w},
                       {QStringLiteral("h"), h},
                       {QStringLiteral("fontSize"), fontSize},
                       {QStringLiteral("bold"), bold},
                       {QStringLiteral("align"), nameOf(align)},
                       {QStringLiteral("text"), text},
                       {QStringLiteral("symbology"), nameOf(symbology)},
                       {QStringLiteral("showBarcodeText"), showBarcodeText},
                       {QStringLiteral("prefix"), prefix}};
}

// None keeps the current value, while a value given replaces it even when empty: an empty string
// for newPrefix clears the prefix. The type has no parameter and stays as it is.
LabelField LabelField::copyWith(std::optional<double> newX, std::optional<double> newY,
                                std::optional<double> newW, std::optional<double> newH,
                                std::optional<double> newFontSize, std::optional<bool> newBold,
                                std::optional<LabelAlign> newAlign, std::optional<QString> newText,
                                std::optional<LabelSymbology> newSymbology,
                                std::optional<bool> newShowBarcodeText,
                                std::optional<QString> newPrefix) const
{
    LabelField f = *this;
    f.x = newX.value_or(x);
    f.y = newY.value_or(y);
    f.w = newW.value_or(w);
    f.h = newH.value_or(h);
    f.fontSize = newFontSize.value_or(fontSize);
    f.bold = newBold.value_or(bold);
    f.align = newAlign.value_or(align);
    f.text = newText.value_or(text);
    f.symbology = newSymbology.value_or(symbology);
    f.showBarcodeText = newShowBarcodeText.value_or(showBarcodeText);
    f.prefix = newPrefix.value_or(prefix);
    return f;
}

// Positions count from 0, along a row first. With 3 columns, labels 60 by 30, margins ml 5 and mt
// 10, gx 2 and gy 0, position 4 is column 1, row 1, and starts at (67, 40). cols must not be 0.
// The row is not checked against rows, so i has to be a position within one page.
QPointF LabelStock::originOf(int i) const
{
    const int column = i % cols;
    const int row = i / cols;
    return {ml + column * (lw + gx), mt + row * (lh + gy)};
}

LabelStock LabelStock::fromJson(const QJsonObject& json)
{
    LabelStock s;
    s.media = labelMediaNamed(json.value(QStringLiteral("media"))).value_or(LabelMedia::sheet);
    // A missing or unreadable number becomes 0, including cols and rows, so a stock read from
    // incomplete data can have no positions. Check that before calling originOf, which divides by
    // cols.
    const auto num = [&](const char* key) {
        return numOf(json.value(QLatin1String(key))).value_or(0);
    };
    s.lw = num("lw");
    s.lh = num("lh");
    // The cast drops the fraction: 3.9 gives 3 columns, and 0.5 gives none.
    s.cols = int(num("cols"));
    s.rows = int(num("rows"));
    s.pw = num("pw");
    s.ph = num("ph");
    s.ml = num("ml");
    s.mt = num("mt");
    s.gx = num("gx");
    s.gy = num("gy");
    return s;
}

QJsonObject LabelStock::toJson() const
{
    return QJsonObject{{QStringLiteral("media"), nameOf(media)},
                       {QStringLiteral("lw"), lw},
                       {QStringLiteral("lh"), lh},
                       {QStringLiteral("cols"), cols},
                       {QStringLiteral("rows"), rows},
                       {QStringLiteral("pw"), pw},
                       {QStringLiteral("ph"), ph},
                       {QStringLiteral("ml"), ml},
                       {QStringLiteral("mt"), mt},
                       {QStringLiteral("gx"), gx},
                       {QStringLiteral("gy"), gy}};
}

LabelTemplate LabelTemplate::fromJson(const QJsonObject& json)
{
    LabelTemplate t;
    const QString name = textOf(json.value(QStringLiteral("name")));
    // An empty or missing name leaves the one a new LabelTemplate starts with.
    if (!name.isEmpty()) {
        t.name = name;
    }
    t.showBorder = flag(json.value(QStringLiteral("showBorder")));
    t.padding = numOf(json.value(QStringLiteral("padding"))).value_or(1.5);
    for (const QJsonValue& f : json.value(QStringLiteral("fields")).toArray()) {
        // Entries that are not objects are skipped, and a missing list gives no fields, so one bad
        // entry does not cost the rest of the design.
        if (f.isObject()) {
            t.fields << LabelField::fromJson(f.toObject());
        }
    }
    // Designs come from preferences and from the books: hold them to what can be drawn.
    return label_template::bounded(std::move(t));
}

// The name and padding carry over unchanged. The result is not passed through bounded again, so
// new fields have to be within limits already.
LabelTemplate LabelTemplate::copyWith(std::optional<QList<LabelField>> newFields,
                                      std::optional<bool> newShowBorder) const
{
    LabelTemplate t = *this;
    // An empty list counts as given and removes the fields; none keeps them.
    if (newFields) {
        t.fields = std::move(*newFields);
    }
    t.showBorder = newShowBorder.value_or(showBorder);
    return t;
}

QJsonObject LabelTemplate::toJson() const
{
    QJsonArray list;
    // List order is kept because it is also the painting order: a later field is drawn over an
    // earlier one where they overlap.
    for (const LabelField& f : fields) {
        list.append(f.toJson());
    }
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("showBorder"), showBorder},
                       {QStringLiteral("padding"), padding},
                       {QStringLiteral("fields"), list}};
}
