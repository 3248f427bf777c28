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
// left and mt from the top, gx and gy between labels.
struct LabelStock {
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

    int perPage() const { return cols * rows; }
    // The top-left corner in millimetres of position i of a page (from 0); cols must be >= 1.
    QPointF originOf(int i) const;

    static LabelStock fromJson(const QJsonObject& json);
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

// One product queued for labels.
struct LabelItem {
    QString productName;
    QString barcode; // the variation's SKU
    QString brand;
    QString variation;
    QString category;
    double price = 0;
    double mrp = 0; // 0: none
    QString batch;
    int copies = 1;
};

namespace label_spec_detail {
// Loose JSON readers shared by the readers above: a number or numeric text (trimmed) as a real,
// none otherwise; and true for true, 1, "1" or "true" in any case.
std::optional<double> numOf(const QJsonValue& value);
bool flag(const QJsonValue& value);
} // namespace label_spec_detail
