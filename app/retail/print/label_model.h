#pragma once

// The vocabulary of product label designs: millimetres to points, the kinds of media, fields,
// alignments and barcodes with their facts, one positioned field and its stored JSON form, and
// the note a render leaves about a barcode it could not print as designed.
//
// The stock, design and queued item values at the end are what the label renderer and preview
// read of them; the shelf-label wizard owns and completes them.
//
// Label geometry is in millimetres, font sizes in points; a field's position and size are
// fractions of the label's inner area (the label less the design's padding), so one design
// fits any label size. The JSON key and value names are a stored format.

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPointF>
#include <QString>
#include <QVariantMap>

#include <optional>

// A length in millimetres as PDF points (72 to the inch).
constexpr double mm(double millimetres)
{
    return millimetres * 72.0 / 25.4;
}

enum class LabelMedia { sheet, roll };
enum class LabelAlign { left, center, right };
enum class LabelFieldType {
    businessName,
    brand,
    productName,
    variation,
    sku,
    barcode,
    price,
    mrp,
    category,
    packedDate,
    batch,
    customText,
};
enum class LabelSymbology {
    code128,
    code39,
    code93,
    ean13,
    ean8,
    upcA,
    upcE,
    itf14,
    codabar,
    qr,
    dataMatrix,
    pdf417,
};

// Every value of each enumeration, in its order.
const QList<LabelMedia>& labelMedias();
const QList<LabelAlign>& labelAligns();
const QList<LabelFieldType>& labelFieldTypes();
const QList<LabelSymbology>& labelSymbologies();

// The stored names ("sheet", "center", "productName", "ean13"...), and back: names match
// exactly, case included; none for any other value.
QString nameOf(LabelMedia value);
QString nameOf(LabelAlign value);
QString nameOf(LabelFieldType value);
QString nameOf(LabelSymbology value);
std::optional<LabelMedia> labelMediaNamed(const QJsonValue& name);
std::optional<LabelAlign> labelAlignNamed(const QJsonValue& name);
std::optional<LabelFieldType> labelFieldTypeNamed(const QJsonValue& name);
std::optional<LabelSymbology> labelSymbologyNamed(const QJsonValue& name);

// What the wizard shows for a field type: its name and the name of its icon.
struct LabelFieldTypeX {
    static QString label(LabelFieldType type);
    static QString icon(LabelFieldType type);
};

// The facts of a barcode kind.
struct LabelSymbologyX {
    static QString label(LabelSymbology symbology);
    // The digits the kind needs without its check digit; none for the free-text kinds.
    static std::optional<int> requiredDigits(LabelSymbology symbology);
    // Only requiredDigits digits, or one more (the check digit), are acceptable.
    static bool isStrictNumeric(LabelSymbology symbology);
    // QR Code, Data Matrix and PDF417: no human-readable line, ever.
    static bool isTwoDimensional(LabelSymbology symbology);
};

// One positioned field of a label design. Every member is kept (and written) whatever the type.
struct LabelField {
    LabelFieldType type = LabelFieldType::customText;
    double x = 0;
    double y = 0;
    double w = 0.5;
    double h = 0.2;
    double fontSize = 7;
    bool bold = false;
    LabelAlign align = LabelAlign::center;
    QString text;
    LabelSymbology symbology = LabelSymbology::code128;
    bool showBarcodeText = true;
    QString prefix;

    // Never fails: missing or unreadable values take the defaults above.
    static LabelField fromJson(const QJsonObject& json);
    // Exactly the twelve keys.
    QJsonObject toJson() const;
    // The type stays: another type is another field.
    LabelField
    copyWith(std::optional<double> x = std::nullopt, std::optional<double> y = std::nullopt,
             std::optional<double> w = std::nullopt, std::optional<double> h = std::nullopt,
             std::optional<double> fontSize = std::nullopt, std::optional<bool> bold = std::nullopt,
             std::optional<LabelAlign> align = std::nullopt,
             std::optional<QString> text = std::nullopt,
             std::optional<LabelSymbology> symbology = std::nullopt,
             std::optional<bool> showBarcodeText = std::nullopt,
             std::optional<QString> prefix = std::nullopt) const;

    bool operator==(const LabelField&) const = default;
};

// A barcode a render could not print as designed: the value (the product name when the item has
// no barcode number) and what happened.
struct LabelWarning {
    QString value;
    QString message;

    bool operator==(const LabelWarning&) const = default;
};

// A label stock (lengths in millimetres): labels of lw x lh, cols across and rows down a page of
// pw x ph (a roll: the width across it and the height of one row), the first label ml from the
// left and mt from the top, gx and gy between labels. `id` names a preset, or is "custom" for a
// size the user made; the note describes a preset and is never stored.
//
// Every stock in use is bounded: cols and rows 1..100, label and page sizes finite in 1..1000,
// margins and gaps finite in 0..1000. A stored stock outside them reads as the default stock; a
// typed one is held to the nearest bound (`bounded`).
struct LabelStock {
    QString id = QStringLiteral("custom");
    QString name = QStringLiteral("Custom");
    LabelMedia media = LabelMedia::sheet;
    double lw = 0;
    double lh = 0;
    int cols = 0;
    int rows = 0;
    double pw = 0;
    double ph = 0;
    double ml = 0;
    double mt = 0;
    double gx = 0;
    double gy = 0;
    QString note;

    static constexpr int kMaxCount = 100;
    static constexpr double kMinSize = 1;
    static constexpr double kMaxSize = 1000;
    static constexpr int kMaxRollAcross = 6;

    int perPage() const { return cols * rows; }
    bool isCustom() const { return id == QLatin1String("custom"); }
    bool isRoll() const { return media == LabelMedia::roll; }
    // The top-left corner in millimetres of position i of a page (from 0); cols must be >= 1.
    QPointF originOf(int i) const;
    // Whether the labels, from the left and top margins, end within the page (0.5 mm leeway).
    bool fitsPage() const;
    // Whether every count and length is within the bounds above.
    bool withinBounds() const;
    // This stock with every count and length held to its nearest bound (not-a-number: the least).
    LabelStock bounded() const;
    // "38.1 × 21.2 mm · 65/sheet", or "50.8 × 25.4 mm · roll".
    QString summary() const;

    // The fourteen presets, sheets first, then rolls.
    static const QList<LabelStock>& presets();
    static std::optional<LabelStock> preset(const QString& id);
    // The stock a new wizard starts with: the preset "a4_65".
    static LabelStock defaultStock();
    // A user-made size as typed: a sheet takes every value; a roll is one row of 1..6 labels on
    // a page exactly as wide as the labels and their gaps (no gap for one across) and one label
    // high, without margins. Named "Custom · 50.8 × 25.4 mm" and, for a roll of several across,
    // " · 3 across". Held to the bounds.
    static LabelStock custom(LabelMedia media, double lw, double lh, int cols, int rows, double pw,
                             double ph, double ml, double mt, double gx, double gy);

    // A preset by its id unless `custom` is set; otherwise built from the map (missing keys: id
    // "custom", name "Custom", sheet, 50 x 25 on 210 x 297, 1 x 1, no margins or gaps), and the
    // default stock when that is out of bounds.
    static LabelStock fromJson(const QJsonObject& json);
    // id, custom, name, media, lw, lh, cols, rows, pw, ph, ml, mt, gx, gy; never the note.
    QJsonObject toJson() const;
    bool operator==(const LabelStock&) const = default;
};

// A label design: its fields, drawn in order, a thin border around each label when asked, and
// the millimetres kept clear inside each edge.
struct LabelTemplate {
    QString name = QStringLiteral("Label");
    QList<LabelField> fields;
    bool showBorder = false;
    double padding = 1.5;

    static LabelTemplate fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    // The name and padding stay; the given members are replaced.
    LabelTemplate copyWith(std::optional<QList<LabelField>> fields = std::nullopt,
                           std::optional<bool> showBorder = std::nullopt) const;
    bool operator==(const LabelTemplate&) const = default;
};

// One product queued for labels: at most one per variation.
struct LabelItem {
    qint64 variationId = 0;
    QString productName;
    QString barcode; // the variation's SKU
    QString brand;
    QString variation; // empty for a product's default variation
    QString category;
    double price = 0;
    double mrp = 0; // 0: none
    QString batch;
    int copies = 1; // 0..9999

    static constexpr int kMaxCopies = 9999;

    // A copy with the given fields changed; copies held within 0..9999.
    LabelItem copyWith(std::optional<QString> batch = std::nullopt,
                       std::optional<int> copies = std::nullopt,
                       std::optional<double> mrp = std::nullopt) const;
    // The item of a catalogue row (var_id, var_name, sub_sku, default_sell_price,
    // sell_price_inc_tax, pname, brand, cat); none without a usable var_id.
    static std::optional<LabelItem> fromRow(const QVariantMap& row, int copies = 1,
                                            const QString& batch = {});
    // A variation name worth printing: trimmed; empty for "dummy" (any case) or one containing
    // "default".
    static QString variationOf(const QString& varName);
    // The price a catalogue row shows: sell_price_inc_tax, else default_sell_price, else 0.
    static double priceOf(const QVariantMap& row);

    bool operator==(const LabelItem&) const = default;
};

namespace label_model_detail {
// Loose JSON readers shared by the readers above: a number or numeric text (trimmed) as a real,
// none otherwise; and true for true, 1, "1" or "true" in any case.
std::optional<double> numOf(const QJsonValue& value);
bool flag(const QJsonValue& value);
} // namespace label_model_detail
