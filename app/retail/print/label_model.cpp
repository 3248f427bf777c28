/*
 * Reads and writes label designs and stocks as JSON, works out where labels sit on a page, and
 * builds label items from catalogue rows. Stored values pass through textOf, numOf and flag, which
 * also accept numbers and flags held as text, and unreadable ones fall back to defaults. Enums
 * travel as names from the Names lists, whose order must match the enum values. Stock sizes share
 * one set of limits, but custom() clamps to them while fromJson() replaces an out-of-bounds stock
 * with the default one. Edits are made on copies through the copyWith methods.
 */
#include "retail/print/label_model.h"

#include "retail/print/label_template.h"

#include <QJsonArray>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace label_model_detail {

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
    // Null, a missing key, an array and an object all end here, so callers cannot tell them from
    // an empty string and must test the value itself where that matters.
    return {};
}

} // namespace

// Takes a JSON number as it is and text that reads as one, so " 12.5 " gives 12.5. Empty text,
// "abc", "inf" and a true or false give no value, which lets the caller choose the default with
// value_or.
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

// True for true, the number 1, "1" and "true" in any letter case. All else is false, including 2,
// null, a missing key and " true", as the text is not trimmed.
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

} // namespace label_model_detail

using label_model_detail::flag;
using label_model_detail::numOf;
using label_model_detail::textOf;

namespace {

// Declared without a body, so using an enum that has no list below fails to compile. A name's
// index is the enum's number: entries must stand in enum order, starting from 0 without gaps. The
// names are also what toJson stores, so renaming one makes saved designs fall back to a default.
template <typename E> struct Names;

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
    // A stored field whose type is not in this list is read as custom text by
    // LabelField::fromJson.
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

// Makes one enum value per name by casting the indexes 0, 1, 2 and so on, so a value added to the
// enum but not to its Names list is left out here. Built on the first call for each enum and then
// shared.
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

// Matches the exact name, letter case included: "roll" is found, "Roll" is not. A number is
// refused even when it would be a valid index. No match gives no value, so the caller decides on
// the fallback.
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

// These four lists follow the order of the Names lists, so moving an entry there changes both the
// order seen here and the value each name stands for.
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

// QList::value gives an empty string for an index outside the list, so a value without a name
// yields empty text here and in the three overloads below, not a crash.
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

// The template behind these four functions is local to this file, so each enum gets a plain
// function that other code can call.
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

// The switch has no default, so a compiler that warns about unhandled enum values can point at a
// type added later. The empty return after it covers numbers outside the enum.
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
    case LabelFieldType::sku:
        // Text and picture are separate fields: this one is the barcode's number, the next one the
        // drawn symbol.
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
    return {};
}

// Has the same shape as label(), so a new field type needs a case in both.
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

// Counts the digits without the check digit: EAN-13 prints 13 digits, of which 12 are data and the
// last is worked out from them. No value means the symbology has no fixed digit count.
std::optional<int> LabelSymbologyX::requiredDigits(LabelSymbology symbology)
{
    switch (symbology) {
    case LabelSymbology::ean13:
        return 12;
    case LabelSymbology::ean8:
        return 7;
    case LabelSymbology::upcA:
        return 11;
    case LabelSymbology::upcE:
        return 7;
    case LabelSymbology::itf14:
        return 13;
    default:
        return std::nullopt;
    }
}

// Derived from requiredDigits, so the two cannot disagree: a symbology given a digit count there
// becomes strictly numeric here too.
bool LabelSymbologyX::isStrictNumeric(LabelSymbology symbology)
{
    return requiredDigits(symbology).has_value();
}

// A plain list with no compiler check behind it: a new two-dimensional symbology left out here
// counts as a linear one.
bool LabelSymbologyX::isTwoDimensional(LabelSymbology symbology)
{
    return symbology == LabelSymbology::qr || symbology == LabelSymbology::dataMatrix ||
           symbology == LabelSymbology::pdf417;
}

// Never fails: each missing or unreadable value gets its own default, and an unknown type becomes
// custom text, so the field is kept. Sizes and positions are not limited here;
// LabelTemplate::fromJson does that for the whole design through label_template::bounded.
LabelField LabelField::fromJson(const QJsonObject& json)
{
    LabelField f;
    f.type = labelFieldTypeNamed(json.value(QStringLiteral("type")))
                 .value_or(LabelFieldType::customText);
    f.x = numOf(json.value(QStringLiteral("x"))).value_or(0);
    f.y = numOf(json.value(QStringLiteral("y"))).value_or(0);
    f.w = numOf(json.value(QStringLiteral("w"))).value_or(0.5);
    f.h = numOf(json.value(QStringLiteral("h"))).value_or(0.2);
    f.fontSize = numOf(json.value(QStringLiteral("fontSize"))).value_or(7);
    f.bold = flag(json.value(QStringLiteral("bold")));
    f.align = labelAlignNamed(json.value(QStringLiteral("align"))).value_or(LabelAlign::center);
    f.text = textOf(json.value(QStringLiteral("text")));
    f.symbology = labelSymbologyNamed(json.value(QStringLiteral("symbology")))
                      .value_or(LabelSymbology::code128);
    // This flag defaults to true, unlike bold. flag() alone would read a missing key as false and
    // hide the text, so missing and null are tested first; a stored false or "0" still turns it
    // off.
    const QJsonValue shown = json.value(QStringLiteral("showBarcodeText"));
    f.showBarcodeText = shown.isUndefined() || shown.isNull() || flag(shown);
    f.prefix = textOf(json.value(QStringLiteral("prefix")));
    return f;
}

// Writes the keys that fromJson reads, with enums as names and not numbers. A key renamed on one
// side only would silently come back as its default.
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

// An argument without a value keeps the current one, while an empty string counts as a value and
// clears text or prefix. The type has no argument, so a copy keeps the type of its source.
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

// Top left corner of label i, counted from 0 along each row and then down. On the a4_65 preset, i
// = 6 with 5 columns is column 1, row 1: x = 4.7 + 40.6 = 45.3 and y = 10.7 + 21.2 = 31.9. Needs
// cols of at least 1, and does not check i against the number of labels on the page.
QPointF LabelStock::originOf(int i) const
{
    const int column = i % cols;
    const int row = i / cols;
    return {ml + column * (lw + gx), mt + row * (lh + gy)};
}

// Tests the far edge of the last label against the page; n labels have n - 1 gaps between them.
// For us_30 across, 4.8 + 3 × 66.7 + 2 × 3.2 = 211.3 fits in 215.9. The right and bottom margins
// are not looked at.
bool LabelStock::fitsPage() const
{
    // Half a millimetre absorbs rounding. The roll presets fill their page exactly, as in 2 × 50.8
    // + 2.4 = 104, where a tiny floating-point excess would otherwise fail the test.
    constexpr double leeway = 0.5;
    const bool across = ml + cols * lw + (cols - 1) * gx <= pw + leeway;
    const bool down = mt + rows * lh + (rows - 1) * gy <= ph + leeway;
    return across && down;
}

namespace {

// Both ends count as inside; NaN and infinity are outside.
bool inRange(double v, double least, double most)
{
    return std::isfinite(v) && v >= least && v <= most;
}

// std::clamp hands NaN back unchanged, since its comparisons are all false, so NaN is turned into
// the least value first. Infinity clamps to the nearer limit.
double held(double v, double least, double most)
{
    return std::isnan(v) ? least : std::clamp(v, least, most);
}

// A stock of the table below.
LabelStock presetStock(const char* id, const char* name, LabelMedia media, double lw, double lh,
                       int cols, int rows, double pw, double ph, double mt, double ml, double gx,
                       const char* note)
{
    LabelStock s;
    s.id = QString::fromUtf8(id);
    s.name = QString::fromUtf8(name);
    s.media = media;
    s.lw = lw;
    s.lh = lh;
    s.cols = cols;
    s.rows = rows;
    s.pw = pw;
    s.ph = ph;
    // The top margin comes before the left one in this parameter list, the reverse of
    // LabelStock::custom, so figures cannot be moved between the two calls by position.
    s.mt = mt;
    s.ml = ml;
    s.gx = gx;
    // Presets have no gap between rows, so there is no parameter for it.
    s.gy = 0;
    s.note = QString::fromUtf8(note);
    return s;
}

// One decimal, as the names and summaries show lengths.
QString oneDecimal(double v)
{
    return QString::number(v, 'f', 1);
}

} // namespace

// Checks each value on its own: sizes must reach kMinSize, while margins and gaps may be 0. A
// stock can pass and still have labels running off the page, which is what fitsPage tests.
bool LabelStock::withinBounds() const
{
    const bool counts = cols >= 1 && cols <= kMaxCount && rows >= 1 && rows <= kMaxCount;
    const bool sizes = inRange(lw, kMinSize, kMaxSize) && inRange(lh, kMinSize, kMaxSize) &&
                       inRange(pw, kMinSize, kMaxSize) && inRange(ph, kMinSize, kMaxSize);
    const bool spaces = inRange(ml, 0, kMaxSize) && inRange(mt, 0, kMaxSize) &&
                        inRange(gx, 0, kMaxSize) && inRange(gy, 0, kMaxSize);
    return counts && sizes && spaces;
}

// Moves each value to the nearest limit that withinBounds tests, so the two must change together
// for a bounded stock to pass that check. Id, name, media and note are carried over untouched.
LabelStock LabelStock::bounded() const
{
    LabelStock s = *this;
    s.cols = std::clamp(cols, 1, kMaxCount);
    s.rows = std::clamp(rows, 1, kMaxCount);
    s.lw = held(lw, kMinSize, kMaxSize);
    s.lh = held(lh, kMinSize, kMaxSize);
    s.pw = held(pw, kMinSize, kMaxSize);
    s.ph = held(ph, kMinSize, kMaxSize);
    s.ml = held(ml, 0, kMaxSize);
    s.mt = held(mt, 0, kMaxSize);
    s.gx = held(gx, 0, kMaxSize);
    s.gy = held(gy, 0, kMaxSize);
    return s;
}

// Gives "50.0 × 25.0 mm · roll" for roll_50x25. A sheet shows its number of labels in place of the
// word roll.
QString LabelStock::summary() const
{
    const QString size =
        oneDecimal(lw) + QStringLiteral(" × ") + oneDecimal(lh) + QStringLiteral(" mm");
    if (isRoll()) {
        return size + QStringLiteral(" · roll");
    }
    return size + QStringLiteral(" · ") + QString::number(perPage()) + QStringLiteral("/sheet");
}

const QList<LabelStock>& LabelStock::presets()
{
    using M = LabelMedia;
    // The ids are saved in settings and looked up by preset(), so a changed id no longer finds its
    // entry. The first entry doubles as the default stock. On rolls the page is a single row of
    // labels: its height is the label height and its width is the labels plus the gaps, as in 4 ×
    // 25 + 3 × 2 = 106.
    static const QList<LabelStock> all{
        presetStock("a4_65", "65 per A4 sheet · 38.1 × 21.2 mm", M::sheet, 38.1, 21.2, 5, 13, 210,
                    297, 10.7, 4.7, 2.5, "Avery L7651 / small retail price labels"),
        presetStock("a4_40", "40 per A4 sheet · 45.7 × 25.4 mm", M::sheet, 45.7, 25.4, 4, 10, 210,
                    297, 21.5, 9.8, 2.5, ""),
        presetStock("a4_24", "24 per A4 sheet · 63.5 × 33.9 mm", M::sheet, 63.5, 33.9, 3, 8, 210,
                    297, 13.1, 7.2, 2.5, "Avery L7159"),
        presetStock("a4_21", "21 per A4 sheet · 63.5 × 38.1 mm", M::sheet, 63.5, 38.1, 3, 7, 210,
                    297, 15.1, 7.2, 2.5, "Avery L7160 / 3 × 7"),
        presetStock("a4_14", "14 per A4 sheet · 99.1 × 38.1 mm", M::sheet, 99.1, 38.1, 2, 7, 210,
                    297, 15.1, 4.7, 2.5, "Avery L7163 — shelf-edge strips"),
        presetStock("us_30", "30 per Letter sheet · 66.7 × 25.4 mm", M::sheet, 66.7, 25.4, 3, 10,
                    215.9, 279.4, 12.7, 4.8, 3.2, "Avery 5160 / 8160 — the US default"),
        presetStock("roll_2up_51x25", "Roll · 2 across · 50.8 × 25.4 mm", M::roll, 50.8, 25.4, 2, 1,
                    104, 25.4, 0, 0, 2.4, "2in × 1in die-cut, two up"),
        presetStock("roll_3up_51x25", "Roll · 3 across · 50.8 × 25.4 mm", M::roll, 50.8, 25.4, 3, 1,
                    157.2, 25.4, 0, 0, 2.4, "2in × 1in die-cut, three up"),
        presetStock("roll_4up_25x15", "Roll · 4 across · 25 × 15 mm", M::roll, 25, 15, 4, 1, 106,
                    15, 0, 0, 2.0, "4 up on a 4in label printer"),
        presetStock("roll_50x25", "Roll · 50 × 25 mm", M::roll, 50, 25, 1, 1, 50, 25, 0, 0, 0,
                    "Common retail shelf/price roll"),
        presetStock("roll_40x30", "Roll · 40 × 30 mm", M::roll, 40, 30, 1, 1, 40, 30, 0, 0, 0, ""),
        presetStock("roll_57x32", "Roll · 57 × 32 mm", M::roll, 57, 32, 1, 1, 57, 32, 0, 0, 0, ""),
        presetStock("roll_100x50", "Roll · 100 × 50 mm", M::roll, 100, 50, 1, 1, 100, 50, 0, 0, 0,
                    "Carton / shipping label"),
        presetStock("roll_100x150", "Roll · 100 × 150 mm", M::roll, 100, 150, 1, 1, 100, 150, 0, 0,
                    0, "4 × 6 shipping label"),
    };
    return all;
}

// Returns a copy, so a caller may change it without touching the shared list. An unknown or empty
// id gives no value.
std::optional<LabelStock> LabelStock::preset(const QString& id)
{
    for (const LabelStock& s : presets()) {
        if (s.id == id) {
            return s;
        }
    }
    return std::nullopt;
}

// Needs a preset list that is not empty. fromJson falls back to this stock when the stored numbers
// are out of bounds.
LabelStock LabelStock::defaultStock()
{
    return presets().first();
}

// For a roll, rows, page size, margins and the row gap are ignored: the page is worked out from
// the labels. Three labels of 40 with gaps of 2 give a page 3 × 40 + 2 × 2 = 124 wide and as high
// as one label.
LabelStock LabelStock::custom(LabelMedia media, double lw, double lh, int cols, int rows, double pw,
                              double ph, double ml, double mt, double gx, double gy)
{
    LabelStock s;
    s.media = media;
    // Label sizes are held before anything else, because the name and the roll's page width are
    // built from them. Limited only at the end, they could differ from the size in the name.
    s.lw = held(lw, kMinSize, kMaxSize);
    s.lh = held(lh, kMinSize, kMaxSize);
    s.name = QStringLiteral("Custom · ") + oneDecimal(s.lw) + QStringLiteral(" × ") +
             oneDecimal(s.lh) + QStringLiteral(" mm");
    if (media == LabelMedia::roll) {
        const int across = std::clamp(cols, 1, kMaxRollAcross);
        s.cols = across;
        s.rows = 1;
        // A single label across has no neighbour, so a gap passed in is dropped.
        s.gx = across > 1 ? held(gx, 0, kMaxSize) : 0;
        s.pw = across * s.lw + (across - 1) * s.gx;
        s.ph = s.lh;
        if (across > 1) {
            s.name += QStringLiteral(" · ") + QString::number(across) + QStringLiteral(" across");
        }
    } else {
        // Sheet values are taken as given, since bounded() below limits them all.
        s.cols = cols;
        s.rows = rows;
        s.pw = pw;
        s.ph = ph;
        s.ml = ml;
        s.mt = mt;
        s.gx = gx;
        s.gy = gy;
    }
    // A roll of six wide labels may pass the page bound: held there, it then fails fitsPage.
    LabelStock out = s.bounded();
    return out;
}

// Reads the custom flag first, since it decides whether the id or the stored sizes count. An id
// that is not a preset still works without the flag: its stored sizes are then used.
LabelStock LabelStock::fromJson(const QJsonObject& json)
{
    const bool customFlag = flag(json.value(QStringLiteral("custom")));
    const QJsonValue idValue = json.value(QStringLiteral("id"));
    if (!customFlag) {
        // A known preset is returned from the table and its stored sizes are ignored, so a
        // corrected measurement in the table also reaches saved settings.
        if (const std::optional<LabelStock> p = preset(textOf(idValue))) {
            return *p;
        }
    }
    LabelStock s;
    // Only a missing or null id becomes "custom"; a stored empty string stays empty. The name
    // below is treated the same way.
    s.id = idValue.isUndefined() || idValue.isNull() ? QStringLiteral("custom") : textOf(idValue);
    const QJsonValue nameValue = json.value(QStringLiteral("name"));
    s.name = nameValue.isUndefined() || nameValue.isNull() ? QStringLiteral("Custom")
                                                           : textOf(nameValue);
    // Anything other than exactly "roll", including a missing value, is read as a sheet.
    s.media = textOf(json.value(QStringLiteral("media"))) == QLatin1String("roll")
                  ? LabelMedia::roll
                  : LabelMedia::sheet;
    const auto num = [&](const char* key, double fallback) {
        return numOf(json.value(QLatin1String(key))).value_or(fallback);
    };
    s.lw = num("lw", 50);
    s.lh = num("lh", 25);
    // Rounded only once known to be a count: a huge stored number must not reach int.
    const double cols = std::round(num("cols", 1));
    const double rows = std::round(num("rows", 1));
    // Tested as doubles, because converting a number outside int's range is undefined. 2.6 columns
    // round to 3, while 0.4 rounds to 0 and gives the default stock.
    if (!inRange(cols, 1, kMaxCount) || !inRange(rows, 1, kMaxCount)) {
        return defaultStock();
    }
    s.cols = int(cols);
    s.rows = int(rows);
    s.pw = num("pw", 210);
    s.ph = num("ph", 297);
    s.ml = num("ml", 0);
    s.mt = num("mt", 0);
    s.gx = num("gx", 0);
    s.gy = num("gy", 0);
    // One bad measurement discards the whole stored stock and is not clamped, unlike in custom().
    // Whether the labels fit the page is not tested here.
    if (!s.withinBounds()) {
        return defaultStock();
    }
    return s;
}

// Writes the full measurements for presets too, although fromJson prefers the table when the id is
// known. The note is not stored; a preset gets it back through its id.
QJsonObject LabelStock::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},     {QStringLiteral("custom"), isCustom()},
                       {QStringLiteral("name"), name}, {QStringLiteral("media"), nameOf(media)},
                       {QStringLiteral("lw"), lw},     {QStringLiteral("lh"), lh},
                       {QStringLiteral("cols"), cols}, {QStringLiteral("rows"), rows},
                       {QStringLiteral("pw"), pw},     {QStringLiteral("ph"), ph},
                       {QStringLiteral("ml"), ml},     {QStringLiteral("mt"), mt},
                       {QStringLiteral("gx"), gx},     {QStringLiteral("gy"), gy}};
}

// Copies are clamped even when no new count is given, so the result lies between 0 and kMaxCopies
// whatever the source held. Zero copies is allowed.
LabelItem LabelItem::copyWith(std::optional<QString> newBatch, std::optional<int> newCopies,
                              std::optional<double> newMrp) const
{
    LabelItem item = *this;
    item.batch = newBatch.value_or(batch);
    item.copies = std::clamp(newCopies.value_or(copies), 0, kMaxCopies);
    item.mrp = newMrp.value_or(mrp);
    return item;
}

namespace {

// A catalogue value as text: "null" and missing count as empty.
QString rowText(const QVariantMap& row, const char* key)
{
    const QVariant v = row.value(QLatin1String(key));
    if (!v.isValid() || v.isNull()) {
        return {};
    }
    // Trimmed before the comparison, so " null " also counts as empty. Only the lower-case word is
    // caught.
    const QString text = v.toString().trimmed();
    return text == QLatin1String("null") ? QString() : text;
}

std::optional<double> rowNumber(const QVariantMap& row, const char* key)
{
    bool ok = false;
    const double v = rowText(row, key).toDouble(&ok);
    if (!ok || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

} // namespace

// The id is the only value a row must have. Other missing texts become empty and a missing price
// becomes 0, so the label item is still made.
std::optional<LabelItem> LabelItem::fromRow(const QVariantMap& row, int copies,
                                            const QString& batch)
{
    const std::optional<double> id = rowNumber(row, "var_id");
    // A whole number is required, so 41.5 is refused. The limit lies just under 2^53, up to which
    // a double holds every integer exactly, so the cast below neither overflows nor changes the
    // id.
    if (!id || *id != std::floor(*id) || std::abs(*id) > 9.0e15) {
        return std::nullopt;
    }
    LabelItem item;
    item.variationId = qint64(*id);
    item.productName = rowText(row, "pname");
    item.barcode = rowText(row, "sub_sku");
    item.brand = rowText(row, "brand");
    item.variation = variationOf(rowText(row, "var_name"));
    item.category = rowText(row, "cat");
    item.price = priceOf(row);
    // No MRP is read from the row; it starts at 0 and can be set through copyWith.
    item.mrp = 0;
    item.batch = batch;
    item.copies = std::clamp(copies, 0, kMaxCopies);
    return item;
}

// Drops placeholder names so they do not print. "dummy" must be the whole name, in any letter
// case, while "default" is enough anywhere in it: "Dummy blue" stays but "Default - Red" becomes
// empty.
QString LabelItem::variationOf(const QString& varName)
{
    const QString name = varName.trimmed();
    if (name.isEmpty() || name.toLower() == QLatin1String("dummy") ||
        name.contains(QLatin1String("default"), Qt::CaseInsensitive)) {
        return {};
    }
    return name;
}

// The price with tax wins whenever it can be read, even if it is 0. The other price is used only
// when the first is missing or unreadable, and 0 when neither can be read.
double LabelItem::priceOf(const QVariantMap& row)
{
    if (const std::optional<double> inc = rowNumber(row, "sell_price_inc_tax")) {
        return *inc;
    }
    return rowNumber(row, "default_sell_price").value_or(0);
}

LabelTemplate LabelTemplate::fromJson(const QJsonObject& json)
{
    LabelTemplate t;
    const QString name = textOf(json.value(QStringLiteral("name")));
    // A missing or empty name leaves the one a new LabelTemplate starts with.
    if (!name.isEmpty()) {
        t.name = name;
    }
    t.showBorder = flag(json.value(QStringLiteral("showBorder")));
    t.padding = numOf(json.value(QStringLiteral("padding"))).value_or(1.5);
    // A value that is not an array gives an empty list, hence a design without fields. Entries
    // that are not objects are skipped, and the rest keep their order.
    for (const QJsonValue& f : json.value(QStringLiteral("fields")).toArray()) {
        if (f.isObject()) {
            t.fields << LabelField::fromJson(f.toObject());
        }
    }
    // Designs come from preferences and from the books: hold them to what can be drawn.
    return label_template::bounded(std::move(t));
}

// An empty list counts as a value and removes all fields, while no value keeps them. The list is
// this function's own copy, so it can be moved from. The result does not go through
// label_template::bounded, as a design read from JSON does.
LabelTemplate LabelTemplate::copyWith(std::optional<QList<LabelField>> newFields,
                                      std::optional<bool> newShowBorder) const
{
    LabelTemplate t = *this;
    if (newFields) {
        t.fields = std::move(*newFields);
    }
    t.showBorder = newShowBorder.value_or(showBorder);
    return t;
}

// Keeps the fields in their order and writes each through LabelField::toJson, giving the shape
// fromJson reads.
QJsonObject LabelTemplate::toJson() const
{
    QJsonArray list;
    for (const LabelField& f : fields) {
        list.append(f.toJson());
    }
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("showBorder"), showBorder},
                       {QStringLiteral("padding"), padding},
                       {QStringLiteral("fields"), list}};
}
