/*
 * Lets the user lay out a product label: add fields, drag and size them on a scaled canvas, edit
 * the selected one, and keep named designs on the server. The stock, the design and the selected
 * index are the shared state, and the canvas and the settings panel are drawn from them. Edits to
 * the design go through changeDesign, which redraws the canvas, rebuilds the panel when asked and
 * emits designChanged. Field positions and sizes are shares of the safe area, the label less its
 * padding, while the canvas works in millimetres, so renderCanvas converts in both directions.
 */
#include "retail/inventory/label_designer.h"

#include "diagnostics/safe_run.h"
#include "retail/print/label_preview.h"
#include "retail/print/label_template.h"
#include "retail/services/books_access.h"
#include "retail/services/retail_api.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/doc_outputs.h"
#include "retail/widgets/layout_canvas.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_form.h"
#include "retail/widgets/r_widgets.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QComboBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The smallest width or height of a field, as a share of the safe area. The canvas minimum and
// resizedLabelField both use it, so a drag stops at the same size that the design will accept.
constexpr double kMinFieldShare = 0.05;
constexpr int kLeftWidth = 210;
constexpr int kRightWidth = 250;
constexpr int kSavedMaxHeight = 160;
constexpr double kSliderLowPt = 4;
constexpr double kSliderHighPt = 24;
const QString kLabelsRight = QStringLiteral("inventory.labels.print");
const QColor kConfirmGreen(0x2e7d32);

// The shipped drawing nearest to what each kind shows.
QString kindIcon(LabelFieldType type)
{
    switch (type) {
    case LabelFieldType::businessName:
        return QStringLiteral("business");
    case LabelFieldType::brand:
        return QStringLiteral("tag");
    case LabelFieldType::productName:
        return QStringLiteral("label");
    case LabelFieldType::variation:
        return QStringLiteral("height");
    case LabelFieldType::sku:
        return QStringLiteral("grid");
    case LabelFieldType::barcode:
        return QStringLiteral("qr_scan");
    case LabelFieldType::price:
        return QStringLiteral("ticket");
    case LabelFieldType::mrp:
        return QStringLiteral("money_off");
    case LabelFieldType::category:
        return QStringLiteral("category");
    case LabelFieldType::packedDate:
        return QStringLiteral("calendar");
    case LabelFieldType::batch:
        return QStringLiteral("box");
    case LabelFieldType::customText:
        return QStringLiteral("edit");
    }
    // Reached only by a value outside the kinds listed above, since each case returns.
    return QStringLiteral("label");
}

// The designer sits on the kit's white cards under every theme: the theme's own text roles
// where they read on white, else darkened until they do.
QColor onCard(const QColor& role, double ratio = kTextContrast)
{
    return adjustedOn(role, {QColor(Qt::white)}, ratio);
}

TextStyle textStyle(const AppTheme& t, double px, int weight, bool muted)
{
    const ThemeTextRoles roles = textRoles(t);
    return TextStyle{kitFont(QString(), px, weight),
                     onCard(muted ? roles.onSurfaceMuted : roles.onSurface), 0, 0};
}

// The style is handed over as a function of the theme, with size, weight and muting captured by
// value, so the colour is worked out from the theme given and not fixed here. Wrapping is on by
// default; single-line captions have to turn it off themselves.
ThemedLabel* bodyLabel(const QString& text, double px = 13, int weight = 400, bool muted = false)
{
    auto* l = new ThemedLabel(
        text, [px, weight, muted](const AppTheme& t) { return textStyle(t, px, weight, muted); });
    l->setWordWrap(true);
    return l;
}

ThemedLabel* caption(const QString& text)
{
    return bodyLabel(text, 11, 600, true);
}

// A kind's icon in the card's text colour, drawn again when the theme changes.
class KindIcon final : public QLabel {
public:
    explicit KindIcon(LabelFieldType type) : m_type(type) { redraw(); }

protected:
    void changeEvent(QEvent* e) override
    {
        QLabel::changeEvent(e);
        // Other change events, such as a font or enabled change, leave the picture alone. The
        // pixmap holds fixed colours, so it has to be made again for a new palette.
        if (e->type() == QEvent::PaletteChange) {
            redraw();
        }
    }

private:
    void redraw()
    {
        const QColor ink = onCard(textRoles(ThemeApplier::current()).onSurface, kLargeContrast);
        setPixmap(asset_icons::icon(kindIcon(m_type), ink, 18).pixmap(18, 18));
    }

    LabelFieldType m_type;
};

QLabel* iconLabel(LabelFieldType type)
{
    return new KindIcon(type);
}

// A bordered row of the "Add a field" list: the kind's icon, its label and a plus sign.
class KindRow final : public QFrame {
public:
    KindRow(LabelFieldType type, std::function<void()> onTap) : m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("label-add-") + nameOf(type));
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 6, 8, 6);
        row->setSpacing(8);
        row->addWidget(iconLabel(type));
        auto* text = bodyLabel(LabelFieldTypeX::label(type), 13);
        row->addWidget(text, 1);
        row->addWidget(bodyLabel(QStringLiteral("+"), 15, 600));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(onCard(textRoles(ThemeApplier::current()).outline, kLargeContrast), 1));
        p.setBrush(Qt::NoBrush);
        // A 1 pixel pen is centred on its path, so insetting by half a pixel keeps the whole line
        // inside the row and on the pixel grid.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // A tap counts on release of the left button inside the row, so dragging off before
        // letting go cancels it.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_onTap) {
            // The copy keeps the callable alive for the whole call even if the tap leads to this
            // row being destroyed.
            const auto tap = m_onTap;
            tap();
        }
    }

private:
    std::function<void()> m_onTap;
};

// A scroll area on a card shows the card through it, not the window's colour.
void clearBehind(QScrollArea* scroll)
{
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    scroll->viewport()->setAutoFillBackground(false);
    scroll->widget()->setAutoFillBackground(false);
}

// Empties a layout so that it can be filled again. takeAt passes ownership of the item to this
// loop: a widget is scheduled for deletion separately from its item, and a nested layout is
// emptied first and then deleted as the item itself. Spacers have neither and are simply deleted.
void clearLayout(QLayout* layout)
{
    // A tapped control may still be in its own handler: the old ones go later.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion waits for the event loop, so hiding keeps the old control from showing over
            // its replacement in the meantime.
            w->hide();
            w->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clearLayout(inner);
        }
        delete item;
    }
}

// Names a canvas box after its field's position in the design: field 3 becomes "f3". indexOfBox
// reverses it, so the two must change together.
QString boxId(int index)
{
    return QStringLiteral("f") + QString::number(index);
}

int indexOfBox(const QString& id)
{
    bool ok = false;
    // Drops the leading letter and reads the rest, so "f3" gives 3. An id without a number gives
    // -1, which selectField takes as no selection.
    const int i = id.mid(1).toInt(&ok);
    return ok ? i : -1;
}

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A JSON value's text form: strings as they are, numbers written out.
QString textOfValue(const QJsonValue& value)
{
    if (value.isString()) {
        return value.toString();
    }
    // Lets a record's id arrive as a number or as text and read the same. Null, arrays and objects
    // fall through to an empty string.
    if (value.isDouble() || value.isBool()) {
        return value.toVariant().toString();
    }
    return {};
}

void snack(QWidget* context, const QString& text, bool error)
{
    showSnackBar(context, text, std::chrono::seconds(4),
                 error ? RetailTheme::error() : kConfirmGreen);
}

} // namespace

// The item the canvas preview is drawn with, so a design can be judged without choosing a product.
// The business name is not part of it; renderCanvas passes that separately.
LabelItem labelDesignSample()
{
    LabelItem item;
    item.variationId = 0;
    item.productName = QStringLiteral("Product name");
    item.barcode = QStringLiteral("8901234567890");
    item.brand = QStringLiteral("Brand");
    item.variation = QStringLiteral("Red / M");
    item.category = QStringLiteral("Category");
    item.price = 9.99;
    item.mrp = 12.99;
    item.batch = QStringLiteral("LOT-123");
    item.copies = 1;
    return item;
}

// Starts a field near the top left of the safe area and nearly as wide as it. On a safe area of 40
// by 20 mm a barcode gets 36 by 7 mm and another kind 36 by 3.2 mm. The place is the same each
// time, so a second new field lies over the first until it is dragged away.
LabelField newLabelField(LabelFieldType type)
{
    LabelField f;
    f.type = type;
    f.x = 0.05;
    f.y = 0.05;
    f.w = 0.9;
    f.h = type == LabelFieldType::barcode ? 0.35 : 0.16;
    f.fontSize = type == LabelFieldType::price ? 9 : 6.5;
    f.bold = type == LabelFieldType::price;
    f.align = LabelAlign::center;
    f.text.clear();
    f.prefix.clear();
    f.symbology = LabelSymbology::code128;
    f.showBarcodeText = true;
    return f;
}

LabelField movedLabelField(const LabelField& field, double dx, double dy)
{
    // For a field wider than the safe area 1 - w is negative; raising it to 0 keeps the upper
    // bound from falling below the lower one, which std::clamp requires.
    const double x = std::clamp(field.x + dx, 0.0, std::max(0.0, 1 - field.w));
    const double y = std::clamp(field.y + dy, 0.0, std::max(0.0, 1 - field.h));
    return field.copyWith(x, y);
}

// Changes the size while the top left corner stays, so the limit is the room left to the right and
// below. At x 0.1 with w 0.9, a dw of 0.2 asks for 1.1 and is held at 0.9; a large negative dw
// stops at 0.05.
LabelField resizedLabelField(const LabelField& field, double dw, double dh)
{
    const double w =
        std::clamp(field.w + dw, kMinFieldShare, std::max(kMinFieldShare, 1 - field.x));
    const double h =
        std::clamp(field.h + dh, kMinFieldShare, std::max(kMinFieldShare, 1 - field.y));
    return field.copyWith(std::nullopt, std::nullopt, w, h);
}

// Gives a text only for a custom text field that is blank, so that it can be found and selected on
// the canvas. For other fields the result is empty and paintBox draws just the frame.
std::optional<QString> labelOverlayText(const LabelField& field)
{
    if (field.type != LabelFieldType::customText || !field.text.trimmed().isEmpty()) {
        return std::nullopt;
    }
    // What an empty custom text stands for, on the canvas only.
    return field.prefix + (field.text.isEmpty() ? LabelFieldTypeX::label(field.type) : field.text);
}

// Reads the two halves of a saved record independently: one holding only "template" brings its
// design and keeps the stock in use, and the reverse holds for "stock". An empty record gives no
// result. useDesign calls this inside a try block, so an exception from reading counts as
// unreadable too.
std::optional<SavedLabelDesign> readSavedLabelDesign(const QJsonObject& record,
                                                     const LabelStock& currentStock,
                                                     const LabelTemplate& currentDesign)
{
    if (record.isEmpty()) {
        return std::nullopt;
    }
    const QJsonValue stock = record.value(QStringLiteral("stock"));
    const QJsonValue design = record.value(QStringLiteral("template"));
    SavedLabelDesign out{stock.isObject() ? LabelStock::fromJson(stock.toObject()) : currentStock,
                         design.isObject() ? LabelTemplate::fromJson(design.toObject())
                                           : currentDesign};
    return out;
}

LabelDesigner::LabelDesigner(LabelStock stock, LabelTemplate design, QWidget* parent)
    : QWidget(parent), m_stock(std::move(stock)),
      m_design(label_template::bounded(std::move(design)))
{
    setObjectName(QStringLiteral("label-designer"));
    // build has to come first: the three render calls fill the canvas, the margin text, the
    // settings column and the saved list that it creates. The saved list starts empty and stays so
    // until loadSaved is called.
    build();
    renderCanvas();
    renderProperties();
    renderSaved();
}

LabelDesigner::~LabelDesigner() = default;

// The stored index can outlive the field it meant, so code that is about to index the design asks
// here and treats -1 as nothing selected.
int LabelDesigner::selectedField() const
{
    return m_selected >= 0 && m_selected < m_design.fields.size() ? m_selected : -1;
}

void LabelDesigner::setStock(const LabelStock& stock)
{
    // Only the canvas needs redrawing. Fields are kept as shares of the safe area, so a field half
    // as wide as the old one is half as wide as the new one, and the design itself does not
    // change. No signal is emitted.
    m_stock = stock;
    renderCanvas();
}

void LabelDesigner::setDesign(const LabelTemplate& design)
{
    // The old index could point at an unrelated field of the new design, so it is dropped before
    // changeDesign draws from it.
    m_selected = -1;
    changeDesign(label_template::bounded(design), true);
}

void LabelDesigner::setBusinessName(const QString& name)
{
    m_businessName = name;
    renderCanvas();
}

bool LabelDesigner::designUses(LabelFieldType type) const
{
    return std::any_of(m_design.fields.begin(), m_design.fields.end(),
                       [type](const LabelField& f) { return f.type == type; });
}

// Returns true only when there was a selection to drop. With none, nothing is redrawn and no
// signal goes out.
bool LabelDesigner::clearSelection()
{
    if (selectedField() < 0) {
        return false;
    }
    m_selected = -1;
    renderCanvas();
    renderProperties();
    emit designChanged();
    return true;
}

void LabelDesigner::addField(LabelFieldType type)
{
    QList<LabelField> fields = m_design.fields;
    fields.append(newLabelField(type));
    // The new field sits last, so with four fields before, the index becomes 4. It is set ahead of
    // changeDesign, so that the redraw already shows the field as selected along with its
    // settings.
    m_selected = int(fields.size()) - 1;
    changeDesign(m_design.copyWith(fields), true);
}

// Replaces the design alone; the label stock stays, unlike useDesign, which takes both.
void LabelDesigner::startFrom(const LabelTemplate& builtIn)
{
    m_selected = -1;
    changeDesign(builtIn, true);
}

void LabelDesigner::selectField(int index)
{
    // An index outside the design clears the selection instead of being stored.
    m_selected = index >= 0 && index < m_design.fields.size() ? index : -1;
    renderCanvas();
    renderProperties();
    // designChanged is emitted for a change of selection as well, so a receiver cannot conclude
    // from it that the design differs.
    emit designChanged();
}

void LabelDesigner::replaceSelected(const LabelField& field)
{
    const int at = selectedField();
    if (at < 0) {
        return;
    }
    QList<LabelField> fields = m_design.fields;
    fields[at] = field;
    // The panel is not rebuilt: this serves drags on the canvas, which alter only position and
    // size, and the panel shows neither.
    changeDesign(m_design.copyWith(fields), false);
}

void LabelDesigner::removeSelected()
{
    const int at = selectedField();
    if (at < 0) {
        return;
    }
    QList<LabelField> fields = m_design.fields;
    fields.removeAt(at);
    // The fields after the removed one move up by one. Removing field 1 of three puts the old
    // field 2 at index 1, so keeping the index would select a field the user did not choose.
    m_selected = -1;
    changeDesign(m_design.copyWith(fields), true);
}

void LabelDesigner::setShowBorder(bool on)
{
    // The empty first argument keeps the fields as they are. The switch already shows its new
    // state, so the panel can stay.
    changeDesign(m_design.copyWith(std::nullopt, on), false);
}

// Puts a new design in place and refreshes what depends on it. Set the selection before calling,
// as both render steps read it. Pass false for rebuildProperties when a control of the panel made
// the edit and must survive it: a rebuild deletes that control, and a text box would lose its
// focus and cursor after a single letter.
void LabelDesigner::changeDesign(LabelTemplate design, bool rebuildProperties)
{
    m_design = std::move(design);
    renderCanvas();
    if (rebuildProperties) {
        renderProperties();
    }
    emit designChanged();
}

// ---- layout

void LabelDesigner::build()
{
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(12);

    // Left: the field kinds, the built-ins and the saved designs.
    auto* left = new QWidget;
    auto* leftCol = new QVBoxLayout(left);
    leftCol->setContentsMargins(0, 0, 0, 0);
    leftCol->setSpacing(6);
    leftCol->addWidget(caption(QStringLiteral("ADD A FIELD")));
    auto* kinds = new QWidget;
    auto* kindCol = new QVBoxLayout(kinds);
    kindCol->setContentsMargins(0, 0, 0, 0);
    kindCol->setSpacing(4);
    for (const LabelFieldType type : labelFieldTypes()) {
        // The kind is captured by value, since the loop variable is gone by the time the row is
        // tapped.
        kindCol->addWidget(new KindRow(type, [this, type] { addField(type); }));
    }
    kindCol->addStretch(1);
    auto* kindScroll = new QScrollArea;
    kindScroll->setObjectName(QStringLiteral("label-add-list"));
    kindScroll->setWidgetResizable(true);
    kindScroll->setFrameShape(QFrame::NoFrame);
    kindScroll->setWidget(kinds);
    clearBehind(kindScroll);
    leftCol->addWidget(kindScroll, 1);

    leftCol->addWidget(caption(QStringLiteral("START FROM")));
    for (const LabelTemplate& builtIn : label_template::builtIns()) {
        // The lambda holds its own copy of the template; the list being looped over is a temporary
        // that does not last beyond the loop.
        auto* button = new RButton(
            builtIn.name, [this, builtIn] { startFrom(builtIn); }, RButton::Options{});
        // The number is the template's position in the built-in list, found by comparison, so the
        // first button is "label-builtin-0".
        button->setObjectName(QStringLiteral("label-builtin-") +
                              QString::number(label_template::builtIns().indexOf(builtIn)));
        leftCol->addWidget(button);
    }

    leftCol->addWidget(caption(QStringLiteral("SAVED DESIGNS")));
    auto* save = new RButton(
        QStringLiteral("Save this design…"),
        [this] { diagnostics::safeRun([this] { return saveDesign(); }); }, RButton::Options{});
    save->setObjectName(QStringLiteral("label-save-design"));
    leftCol->addWidget(save);
    auto* savedList = new QWidget;
    m_savedRows = new QVBoxLayout(savedList);
    m_savedRows->setContentsMargins(0, 0, 0, 0);
    m_savedRows->setSpacing(4);
    auto* savedScroll = new QScrollArea;
    savedScroll->setObjectName(QStringLiteral("label-saved-list"));
    savedScroll->setWidgetResizable(true);
    savedScroll->setFrameShape(QFrame::NoFrame);
    savedScroll->setMaximumHeight(kSavedMaxHeight);
    savedScroll->setWidget(savedList);
    clearBehind(savedScroll);
    leftCol->addWidget(savedScroll);
    auto* leftCard = new RCard(left, 10);
    leftCard->setObjectName(QStringLiteral("label-fields-card"));
    leftCard->setFixedWidth(kLeftWidth);
    columns->addWidget(leftCard);

    // Middle: the label at scale.
    auto* middle = new QWidget;
    auto* midCol = new QVBoxLayout(middle);
    midCol->setContentsMargins(0, 0, 0, 0);
    midCol->setSpacing(8);
    auto* title = new QHBoxLayout;
    auto* heading = caption(QStringLiteral("DRAG FIELDS TO POSITION THEM"));
    heading->setWordWrap(false);
    title->addWidget(heading);
    title->addStretch(1);
    title->addWidget(bodyLabel(QStringLiteral("Preview at scale"), 12, 400, true));
    midCol->addLayout(title);
    // An empty configuration is enough here, because the constructor calls renderCanvas right
    // after build and that supplies the real one.
    m_canvas = new LayoutCanvas(LayoutCanvas::Config{});
    m_canvas->setObjectName(QStringLiteral("label-canvas"));
    m_canvas->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_canvas->setMinimumSize(160, 120);
    midCol->addWidget(m_canvas, 1);
    auto* footer = new QHBoxLayout;
    m_padding = bodyLabel(QString(), 12, 400, true);
    m_padding->setObjectName(QStringLiteral("label-safe-margin"));
    m_padding->setWordWrap(false);
    footer->addWidget(m_padding);
    footer->addStretch(1);
    auto* hint = bodyLabel(
        QStringLiteral("Tap a field to edit it · drag to move · corner to resize"), 12, 400, true);
    hint->setWordWrap(false);
    footer->addWidget(hint);
    midCol->addLayout(footer);
    auto* canvasCard = new RCard(middle, 12);
    canvasCard->setObjectName(QStringLiteral("label-canvas-card"));
    columns->addWidget(canvasCard, 1);

    // Right: the selected field's settings.
    auto* props = new QWidget;
    // Only the empty column is made here; renderProperties clears and refills it for each
    // selection.
    m_properties = new QVBoxLayout(props);
    m_properties->setContentsMargins(0, 0, 0, 0);
    m_properties->setSpacing(8);
    auto* propsCard = new RCard(props, 12);
    propsCard->setObjectName(QStringLiteral("label-properties"));
    propsCard->setFixedWidth(kRightWidth);
    columns->addWidget(propsCard);
}

// Builds the whole canvas configuration afresh from the stock, the design and the selection, so
// nothing from an earlier state is carried over. The callbacks it installs lead back to
// selectField and replaceSelected, which call this again.
void LabelDesigner::renderCanvas()
{
    const double w = m_stock.lw;
    const double h = m_stock.lh;
    const double p = m_design.padding;
    // Padding is taken off both sides: a 50 by 25 mm label with 2 mm padding leaves 46 by 21 mm.
    // Padding of more than half the label would go negative and is held at 0.
    const double safeW = std::max(0.0, w - 2 * p);
    const double safeH = std::max(0.0, h - 2 * p);
    LayoutCanvas::Config c;
    c.key = QStringLiteral("label-canvas");
    c.pageWidth = w;
    c.pageHeight = h;
    c.margins = LayoutMargins{p, p, p, p};
    c.grid = 0;
    c.snap = false;
    // On a safe area of 46 by 21 mm this is 2.3 by 1.05 mm.
    c.minBoxSize = QSizeF(kMinFieldShare * safeW, kMinFieldShare * safeH);
    c.maxScale = 1000;
    c.centred = true;
    c.handleReach = 5;
    for (int i = 0; i < m_design.fields.size(); ++i) {
        const LabelField& f = m_design.fields[i];
        // Turns shares into millimetres from the label's corner: with 2 mm padding and 46 mm of
        // safe width, x 0.05 and w 0.9 become a left edge at 4.3 mm and a width of 41.4 mm. Boxes
        // are added in field order, and both the box ids and onChanged depend on that order.
        c.boxes.append(std::make_shared<LayoutBox>(
            LayoutBox{boxId(i), LabelFieldTypeX::label(f.type), p + f.x * safeW, p + f.y * safeH,
                      f.w * safeW, f.h * safeH}));
    }
    if (selectedField() >= 0) {
        c.selected = boxId(m_selected);
    }
    c.onSelect = [this](std::optional<QString> id) {
        // A tap on the bare label keeps the selection.
        if (id) {
            selectField(indexOfBox(*id));
        }
    };
    // Copies the pointers, not the boxes, so onChanged reads the same box objects that were given
    // to the canvas.
    const QList<std::shared_ptr<LayoutBox>> boxes = c.boxes;
    c.onChanged = [this, boxes, p, safeW, safeH] {
        const int at = selectedField();
        // The selection is looked up when the callback runs and may have no box in this
        // configuration. A safe area of zero width or height has to stop here too, because the
        // steps below divide by it.
        if (at < 0 || at >= boxes.size() || safeW <= 0 || safeH <= 0) {
            return;
        }
        // The canvas moved or sized the box in millimetres: the same change in shares of the
        // safe area, held inside it.
        const LayoutBox& b = *boxes[at];
        const LabelField& f = m_design.fields[at];
        // The helpers take differences, so the old share is subtracted from the new one. A box
        // dragged to 6.6 mm with 2 mm padding and 46 mm of safe width is at share 0.1; from 0.05
        // that is a dx of 0.05.
        const LabelField moved =
            movedLabelField(f, (b.x - p) / safeW - f.x, (b.y - p) / safeH - f.y);
        // The size comes after the move because its limit depends on the new corner. The arguments
        // are worked out before replaceSelected runs, which matters as f refers into the design
        // that call replaces.
        replaceSelected(resizedLabelField(moved, b.w / safeW - f.w, b.h / safeH - f.h));
    };
    // The painters run later, whenever the canvas repaints, so they hold copies that match the
    // boxes of this configuration and not references to the members.
    const LabelTemplate design = m_design;
    const LabelStock stock = m_stock;
    // A blank name would leave the business field empty on the canvas, so a placeholder is drawn
    // in its place.
    const QString business =
        m_businessName.trimmed().isEmpty() ? QStringLiteral("Your Store") : m_businessName;
    c.paintPage = [design, stock, business, p](QPainter& painter, const QRectF& page, double s) {
        LabelPreview preview(design, stock, labelDesignSample(), s, business, false);
        // The preview is never shown on screen, so no layout gives it a size; it has to be set
        // before rendering.
        preview.resize(preview.labelSize());
        // Moves the origin to the page's corner, so that the outline and the safe area below can
        // be measured from 0, 0.
        painter.translate(page.topLeft());
        preview.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0x42, 0x42, 0x42), 1));
        painter.drawRect(QRectF(QPointF(0, 0), page.size()).adjusted(0.5, 0.5, -0.5, -0.5));
        // The scale s is in pixels per millimetre: at 6 pixels, 2 mm of padding is 12 pixels on
        // each side, and a page 300 pixels wide gets a safe area 276 wide.
        const QRectF safe(p * s, p * s, std::max(0.0, page.width() - 2 * p * s),
                          std::max(0.0, page.height() - 2 * p * s));
        painter.setPen(QPen(QColor(0xBD, 0xBD, 0xBD), 0.6));
        painter.drawRect(safe);
    };
    // Draws the frame over each field and, for a blank custom text, its placeholder. Printed
    // content comes from the preview in paintPage, so drawing it here as well would double it.
    c.paintBox = [design](QPainter& painter, const LayoutBox& box, const QRectF& r, bool selected) {
        const QColor primary = RetailTheme::primary();
        if (selected) {
            QColor tint = primary;
            tint.setAlphaF(0.10);
            painter.fillRect(r, tint);
            painter.setPen(QPen(primary, 1.2));
        } else {
            painter.setPen(QPen(QColor(0x9E, 0x9E, 0x9E), 0.6));
        }
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r);
        const int at = indexOfBox(box.id);
        // The id is turned back into an index and checked against the captured design before it is
        // used.
        if (at < 0 || at >= design.fields.size()) {
            return;
        }
        const LabelField& f = design.fields[at];
        const std::optional<QString> overlay = labelOverlayText(f);
        if (!overlay) {
            return;
        }
        const QString shown = *overlay;
        QFont font = painter.font();
        // A point counts as 1.7 pixels whatever the canvas scale: 6.5 pt gives 11.05, rounded to
        // 11. The floor of 1 is there because setPixelSize needs a size above zero.
        font.setPixelSize(std::max(1, int(std::lround(1.7 * f.fontSize))));
        font.setBold(f.bold);
        painter.setFont(font);
        painter.setPen(QColor(0x21, 0x21, 0x21));
        const Qt::Alignment across = f.align == LabelAlign::left    ? Qt::AlignLeft
                                     : f.align == LabelAlign::right ? Qt::AlignRight
                                                                    : Qt::AlignHCenter;
        const QFontMetricsF metrics(font);
        // Cuts the text to roughly two lines. It is drawn with 2 pixels free on either side, so a
        // box 100 wide has lines of 96, and the text is shortened to 2 x 100 - 4 = 196 before
        // wrapping. The floor of 1 covers very narrow boxes.
        const QString twoLines =
            metrics.elidedText(shown, Qt::ElideRight, std::max(1.0, r.width() * 2 - 4));
        painter.drawText(r.adjusted(2, 0, -2, 0), across | Qt::AlignVCenter | Qt::TextWordWrap,
                         twoLines);
    };
    m_canvas->setConfig(c);
    m_padding->setText(QStringLiteral("Safe margin ") + QString::number(p, 'f', 1) +
                       QStringLiteral(" mm"));
}

// Empties the settings column and fills it for the current selection: the label's own outline
// switch when nothing is selected, barcode settings for a barcode, and text settings for the other
// kinds.
void LabelDesigner::renderProperties()
{
    clearLayout(m_properties);
    // The label it pointed to has just been scheduled for deletion. Only the text branch makes a
    // new one, so the pointer must not keep the old address.
    m_fontCaption = nullptr;
    const int at = selectedField();
    if (at < 0) {
        m_properties->addWidget(caption(QStringLiteral("FIELD SETTINGS")));
        m_properties->addWidget(bodyLabel(
            QStringLiteral("Tap a field on the label to change its size, font or barcode type."),
            13, 400, true));
        auto* line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        m_properties->addWidget(line);
        m_properties->addWidget(caption(QStringLiteral("LABEL")));
        auto* outline =
            new RFormSwitch(QStringLiteral("Print the outline"), m_design.showBorder,
                            QStringLiteral("For aligning new stock — turn off for production"),
                            [this](bool on) { setShowBorder(on); });
        outline->setObjectName(QStringLiteral("label-outline"));
        m_properties->addWidget(outline);
        m_properties->addStretch(1);
        return;
    }
    // A copy, used only for the starting values of the controls; it does not follow later edits.
    const LabelField field = m_design.fields[at];
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(iconLabel(field.type));
    header->addWidget(bodyLabel(LabelFieldTypeX::label(field.type), 14, 600), 1);
    auto* remove =
        new KitButton(QStringLiteral("Remove"), KitButton::Variant::Text, KitButton::Tone::Error);
    remove->setObjectName(QStringLiteral("label-field-remove"));
    remove->setAction([this] { removeSelected(); });
    header->addWidget(remove);
    m_properties->addLayout(header);

    // Each control edits the selected field at the moment it is used.
    const auto edit = [this](std::function<LabelField(const LabelField&)> change, bool rebuild) {
        const int now = selectedField();
        if (now < 0) {
            return;
        }
        QList<LabelField> fields = m_design.fields;
        fields[now] = change(fields[now]);
        changeDesign(m_design.copyWith(fields), rebuild);
    };

    if (field.type == LabelFieldType::customText) {
        auto* text = new QLineEdit(field.text);
        text->setObjectName(QStringLiteral("label-field-text"));
        rFieldBox(text);
        // textEdited fires for the user's typing and not for text set by code. The panel is kept
        // so that typing can go on.
        connect(text, &QLineEdit::textEdited, this, [edit](const QString& t) {
            edit(
                [t](const LabelField& f) {
                    // Arguments of copyWith go by position, and an empty one keeps the field's
                    // value. As the calls here use it, the order is x, y, w, h, font size, bold,
                    // alignment, text, symbology, show number, prefix; one nullopt too many or too
                    // few would edit a different property.
                    return f.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt, std::nullopt, std::nullopt, t);
                },
                false);
        });
        m_properties->addWidget(new RField(QStringLiteral("Text"), text));
    }

    if (field.type == LabelFieldType::barcode) {
        auto* kind = new QComboBox;
        kind->setObjectName(QStringLiteral("label-field-symbology"));
        for (const LabelSymbology s : labelSymbologies()) {
            // The symbology is stored with the entry and read back from there, so the handler does
            // not depend on the order of the list.
            kind->addItem(LabelSymbologyX::label(s), int(s));
        }
        kind->setCurrentIndex(int(labelSymbologies().indexOf(field.symbology)));
        // activated fires only when the user picks an entry, so setting the current index from
        // code causes no edit.
        connect(kind, &QComboBox::activated, this, [edit, kind](int i) {
            const auto s = LabelSymbology(kind->itemData(i).toInt());
            // The panel is rebuilt after this change, because the note about digits and the number
            // switch below depend on the symbology.
            edit(
                [s](const LabelField& f) {
                    return f.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt, std::nullopt, std::nullopt, std::nullopt, s);
                },
                true);
        });
        m_properties->addWidget(new RField(QStringLiteral("Barcode type"), kind));
        if (const std::optional<int> digits = LabelSymbologyX::requiredDigits(field.symbology)) {
            auto* note =
                bodyLabel(LabelSymbologyX::label(field.symbology) +
                              QStringLiteral(" needs exactly ") + QString::number(*digits) +
                              QStringLiteral(" digits. Anything else prints as Code 128 "
                                             "and is listed after printing."),
                          12, 400, true);
            note->setObjectName(QStringLiteral("label-field-digits"));
            m_properties->addWidget(note);
        }
        // Two-dimensional codes get no switch for the number.
        if (!LabelSymbologyX::isTwoDimensional(field.symbology)) {
            auto* number = new RFormSwitch(
                QStringLiteral("Show the number"), field.showBarcodeText, std::nullopt,
                [edit](bool on) {
                    edit(
                        [on](const LabelField& f) {
                            return f.copyWith(std::nullopt, std::nullopt, std::nullopt,
                                              std::nullopt, std::nullopt, std::nullopt,
                                              std::nullopt, std::nullopt, std::nullopt, on);
                        },
                        false);
                });
            number->setObjectName(QStringLiteral("label-field-show-number"));
            m_properties->addWidget(number);
        }
        m_properties->addStretch(1);
        // A barcode field ends here, so it gets no controls for font size, alignment, bold or
        // prefix.
        return;
    }

    m_fontCaption = caption(QStringLiteral("FONT SIZE ") + QString::number(field.fontSize, 'f', 1) +
                            QStringLiteral(" pt"));
    m_fontCaption->setObjectName(QStringLiteral("label-field-font-caption"));
    m_properties->addWidget(m_fontCaption);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QStringLiteral("label-field-font"));
    // Half points: 4 to 24 in 40 steps.
    slider->setRange(int(kSliderLowPt * 2), int(kSliderHighPt * 2));
    // 6.5 pt sits at step 13. A size outside the range only pins the handle: 30 pt shows at step
    // 48, and the field keeps 30 until the slider is moved. Setting the value before connecting
    // keeps this from counting as an edit.
    slider->setValue(int(std::lround(std::clamp(field.fontSize, kSliderLowPt, kSliderHighPt) * 2)));
    connect(slider, &QSlider::valueChanged, this, [this, edit](int v) {
        // Each step is half a point, so step 13 gives back 6.5 pt.
        const double pt = v / 2.0;
        edit(
            [pt](const LabelField& f) {
                return f.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, pt);
            },
            false);
        // The panel is not rebuilt during a slide, as that would delete the slider under the
        // pointer, so the caption is updated by hand.
        if (m_fontCaption) {
            m_fontCaption->setText(QStringLiteral("FONT SIZE ") + QString::number(pt, 'f', 1) +
                                   QStringLiteral(" pt"));
        }
    });
    m_properties->addWidget(slider);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    for (const LabelAlign align : labelAligns()) {
        RFilterChip::Fields f;
        f.selected = align == field.align;
        f.onTap = [edit, align] {
            // Which chip looks selected is fixed when the chips are made, so the panel is rebuilt
            // to move the mark.
            edit(
                [align](const LabelField& x) {
                    return x.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt, std::nullopt, align);
                },
                true);
        };
        auto* chip = new RFilterChip(nameOf(align), f);
        chip->setObjectName(QStringLiteral("label-field-align-") + nameOf(align));
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    m_properties->addLayout(chips);

    auto* bold = new RFormSwitch(QStringLiteral("Bold"), field.bold, std::nullopt, [edit](bool on) {
        edit(
            [on](const LabelField& f) {
                return f.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt, on);
            },
            false);
    });
    bold->setObjectName(QStringLiteral("label-field-bold"));
    m_properties->addWidget(bold);

    auto* prefix = new QLineEdit(field.prefix);
    prefix->setObjectName(QStringLiteral("label-field-prefix"));
    rFieldBox(prefix, QStringLiteral("e.g. \"MRP \""));
    connect(prefix, &QLineEdit::textEdited, this, [edit](const QString& t) {
        edit(
            [t](const LabelField& f) {
                return f.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt, std::nullopt, t);
            },
            false);
    });
    m_properties->addWidget(new RField(QStringLiteral("Prefix"), prefix));
    m_properties->addStretch(1);
}

// Refills the list from m_saved. Each button carries its own copy of the record, so what it does
// is not tied to a position in a list that a reload may have replaced; only the object names use
// the index.
void LabelDesigner::renderSaved()
{
    clearLayout(m_savedRows);
    for (int i = 0; i < m_saved.size(); ++i) {
        const QJsonObject record = m_saved[i];
        const QString name = textOfValue(record.value(QStringLiteral("name")));
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        auto* use = new RButton(
            name, [this, record] { useDesign(record); }, RButton::Options{});
        use->setObjectName(QStringLiteral("label-saved-use-") + QString::number(i));
        use->setToolTip(QStringLiteral("Use this design and its label stock"));
        row->addWidget(use, 1);
        auto* remove =
            new KitButton(QStringLiteral("×"), KitButton::Variant::Text, KitButton::Tone::Error);
        remove->setObjectName(QStringLiteral("label-saved-delete-") + QString::number(i));
        remove->setToolTip(QStringLiteral("Delete this saved design"));
        remove->setAction([this, record] {
            diagnostics::safeRun([this, record] { return deleteDesign(record); });
        });
        row->addWidget(remove);
        m_savedRows->addLayout(row);
    }
    m_savedRows->addStretch(1);
}

// ---- saved designs

QCoro::Task<void> LabelDesigner::loadSaved()
{
    // The designer can be destroyed while the request is under way. The guard turns null then, and
    // must be tested after each wait before any member is touched.
    QPointer<LabelDesigner> self(this);
    const RetailResult<QJsonArray> result = co_await RetailApi::instance().labelTemplates();
    // A failed request leaves the list already shown in place and says nothing.
    if (!self || !result.ok()) {
        co_return;
    }
    m_saved.clear();
    for (const QJsonValue& row : result.data().value_or(QJsonArray())) {
        // A row that is not an object becomes an empty record; it still gets a button, and using
        // it leads to the message that the design could not be read.
        m_saved.append(row.toObject());
    }
    renderSaved();
}

// Asks for the right first and the name second, so a user without the right is not made to type
// one. Cancelling or giving a blank name ends it without a message.
QCoro::Task<void> LabelDesigner::saveDesign()
{
    QPointer<LabelDesigner> self(this);
    const QPointer<QWidget> context(this);
    const QString right = kLabelsRight;
    const bool allowed = co_await BooksAccess::instance().ensure(context, right);
    if (!self || !allowed) {
        co_return;
    }
    const QString title = QStringLiteral("Save this design as");
    const QString suggested = m_design.name;
    const std::optional<QString> answer = co_await askOneField(this, title, suggested);
    if (!self || !answer || answer->trimmed().isEmpty()) {
        co_return;
    }
    const QString name = answer->trimmed();
    // The stock and the design are read after the name dialog closes, and travel together so that
    // useDesign can restore both.
    const QJsonObject stock = m_stock.toJson();
    const QJsonObject design = m_design.toJson();
    const RetailResult<bool> sent =
        co_await RetailApi::instance().saveLabelTemplate(name, stock, design);
    if (!self) {
        co_return;
    }
    if (!sent.ok()) {
        const QString why = sent.msg().value_or(QString());
        snack(this, why.isEmpty() ? QStringLiteral("The design was not saved.") : why, true);
        co_return;
    }
    // The answer's value tells whether an existing design was replaced, and it only chooses the
    // wording; without one, the message says saved.
    const bool replaced = sent.data().value_or(false);
    snack(this,
          QStringLiteral("Design ") + quoted(name) +
              (replaced ? QStringLiteral(" updated.") : QStringLiteral(" saved.")),
          false);
    // The list is fetched again, not patched locally, so the new row has the id that deleteDesign
    // needs.
    co_await loadSaved();
}

// Takes over the stock and the design of a saved record. Both are read in full before either
// member changes, so a record that cannot be read leaves the designer as it was.
void LabelDesigner::useDesign(const QJsonObject& record)
{
    std::optional<SavedLabelDesign> read;
    try {
        read = readSavedLabelDesign(record, m_stock, m_design);
    } catch (const std::exception&) {
        read.reset();
    }
    if (!read) {
        snack(this, QStringLiteral("That saved design could not be read."), true);
        return;
    }
    // Assigned directly and not through setStock, which would draw the old design on the new stock
    // first; changeDesign then draws both at once. savedDesignUsed follows designChanged, so its
    // receivers find the new state in place.
    m_stock = read->stock;
    m_selected = -1;
    changeDesign(read->design, true);
    emit savedDesignUsed();
    snack(this,
          QStringLiteral("Using ") + quoted(textOfValue(record.value(QStringLiteral("name")))) +
              QStringLiteral(" — ") + m_stock.name + QLatin1Char('.'),
          false);
}

// Asks the question first and checks the right afterwards, the other way round from saving. The
// record is taken by value because it is read again after the dialog closes.
QCoro::Task<void> LabelDesigner::deleteDesign(QJsonObject record)
{
    QPointer<LabelDesigner> self(this);
    const QString name = textOfValue(record.value(QStringLiteral("name")));
    const QString title =
        QStringLiteral("Delete the saved design ") + quoted(name) + QLatin1Char('?');
    const QString text = QStringLiteral("Labels already printed with it are not affected.");
    const QString confirm = QStringLiteral("Delete");
    const bool yes = co_await rConfirm(this, title, text, confirm, true);
    if (!self || !yes) {
        co_return;
    }
    bool ok = false;
    // Works for an id sent as a number or as text with spaces around it. Without a whole number no
    // request is sent.
    const qint64 id = textOfValue(record.value(QStringLiteral("id"))).trimmed().toLongLong(&ok);
    if (!ok) {
        co_return;
    }
    const QPointer<QWidget> context(this);
    const QString right = kLabelsRight;
    const bool allowed = co_await BooksAccess::instance().ensure(context, right);
    if (!self || !allowed) {
        co_return;
    }
    const RetailResult<bool> sent = co_await RetailApi::instance().deleteLabelTemplate(id);
    if (!self) {
        co_return;
    }
    if (!sent.ok()) {
        const QString why = sent.msg().value_or(QString());
        snack(this, why.isEmpty() ? QStringLiteral("Not deleted.") : why, true);
        co_return;
    }
    // The row disappears through this reload and not by local removal, so a refused delete leaves
    // the list untouched.
    co_await loadSaved();
}
