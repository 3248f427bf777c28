/*
 * Converts colours between hex text and hue/saturation/value, and runs the dialog that edits how a
 * product or category button looks. The dialog holds one form object as its only state: each
 * control writes a field there and then calls refresh, which runs a list of small render functions
 * that copy the form back into the widgets. Inside the form the stored colour text, the HSV
 * position and the text of the hex field change together through syncHex. Saving closes the dialog
 * with the form's result map, which open hands to the caller; a close without a map gives no
 * value.
 */
#include "tab/qsr_button_style.h"

#include "dialog/line_dialog_parts.h"
#include "platform/pasteboard.h"
#include "platform/platform_services.h"
#include "tab/qsr_buttons.h"
#include "tab/register_look.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qsr_colour {

namespace {

// The pattern needs at least one digit, so an empty text is not hex. The length is not checked
// here.
bool isHexDigits(const QString& s)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]+$"));
    return hex.match(s).hasMatch();
}

// Clamps before scaling, so a sum that drifts slightly past 1 still gives a legal 0..255 channel.
// Halves round up: 0.5 becomes 127.5 and then 128.
int channel(double v)
{
    return static_cast<int>(std::round(std::clamp(v, 0.0, 1.0) * 255));
}

} // namespace

// Accepts the text with or without its number sign. Empty text or a character that is no hex digit
// gives white instead of an error, so callers need no check of their own for those.
QColor fromHex(const QString& text)
{
    QString digits = text;
    digits.remove(QLatin1Char('#'));
    if (!isHexDigits(digits)) {
        return QColor(255, 255, 255);
    }
    return register_look::colorFromHex(digits);
}

// Each channel is padded to two digits, so 255, 10, 0 gives #FF0A00 and not a shorter text. Alpha
// is dropped: a colour that goes through this text and back loses it.
QString toHex(const QColor& c)
{
    return QStringLiteral("#%1%2%3")
        .arg(c.red(), 2, 16, QLatin1Char('0'))
        .arg(c.green(), 2, 16, QLatin1Char('0'))
        .arg(c.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

// The hue sector follows from the largest channel, and delta, the spread between largest and
// smallest, scales the position inside it. Comparing doubles with == is exact here, because max is
// a copy of one of the three values.
Hsv toHsv(const QColor& c)
{
    const double r = c.red() / 255.0, g = c.green() / 255.0, b = c.blue() / 255.0;
    const double max = std::max({r, g, b}), min = std::min({r, g, b}), delta = max - min;
    Hsv h;
    h.alpha = c.alpha() / 255.0;
    h.value = max;
    h.saturation = max == 0 ? 0 : delta / max;
    // Black and greys have no hue, and dividing by their zero delta must be avoided, so they get
    // hue 0. A caller that wants to keep an earlier hue has to hold on to it itself.
    if (max == 0 || delta == 0) {
        h.hue = 0;
    } else if (max == r) {
        // With red largest and blue above green the quotient is negative, and adding 6 before the
        // second fmod brings it back into 0..6. For 255, 0, 128 it is about -0.5, then 5.5, which
        // gives a hue near 330.
        h.hue = 60 * std::fmod(std::fmod((g - b) / delta, 6) + 6, 6);
    } else if (max == g) {
        h.hue = 60 * ((b - r) / delta + 2);
    } else {
        h.hue = 60 * ((r - g) / delta + 4);
    }
    return h;
}

// Inverse of toHsv: c is the strength of the leading channel, x that of the second one, and m is
// added to all three to reach the wanted value. Hue 30 with saturation and value 1 gives c = 1, x
// = 0.5, m = 0, so 255, 128, 0.
QColor fromHsv(const Hsv& h)
{
    // The hue strip can deliver exactly 360 at its right end; the remainder turns that into 0, so
    // both ends of the strip are red.
    const double hue = std::fmod(h.hue, 360);
    const double c = h.saturation * h.value;
    const double x = c * (1 - std::abs(std::fmod(hue / 60, 2) - 1));
    const double m = h.value - c;
    double r = 0, g = 0, b = 0;
    if (hue < 60) {
        r = c, g = x;
    } else if (hue < 120) {
        r = x, g = c;
    } else if (hue < 180) {
        g = c, b = x;
    } else if (hue < 240) {
        g = x, b = c;
    } else if (hue < 300) {
        r = x, b = c;
    } else {
        r = c, b = x;
    }
    return QColor(channel(r + m), channel(g + m), channel(b + m), channel(h.alpha));
}

// Black text on light fills, white on dark ones; a luminance of exactly 0.35 still takes black.
QColor autoFontColour(const QColor& fill)
{
    return relativeLuminance(fill) >= 0.35 ? QColor(Qt::black) : QColor(Qt::white);
}

// A size of 0 or less means automatic and takes autoFontSize. The limits hold for both sources: a
// chosen 8 gives 12, and an automatic 50 gives 40.
double previewFontSize(int fontSize, double autoFontSize)
{
    return std::clamp(fontSize > 0 ? double(fontSize) : autoFontSize, 12.0, 40.0);
}

// Saturation grows to the right and value grows upwards, so y is inverted. In a 400 by 200 square
// the point 100, 50 gives saturation 0.25 and value 0.75. Points outside are clamped to the edge,
// which lets a drag run past the border; hue and alpha stay as they were.
Hsv fromSquare(const Hsv& current, QPointF p, double width, double height)
{
    Hsv h = current;
    h.saturation = width > 0 ? std::clamp(p.x() / width, 0.0, 1.0) : 0;
    h.value = 1 - std::clamp(p.y() / height, 0.0, 1.0);
    return h;
}

// Only the hue changes. On a strip 300 wide, x = 75 gives 90 degrees. The width check avoids a
// division by zero before the widget has a size.
Hsv fromStrip(const Hsv& current, double x, double width)
{
    Hsv h = current;
    h.hue = width > 0 ? std::clamp(x / width * 360, 0.0, 360.0) : 0;
    return h;
}

} // namespace qsr_colour

// ---- the form ----

QsrButtonStyleForm::Options QsrButtonStyleForm::forProduct(const register_seams::ProductStyleRequest& r)
{
    // The group order, grid and drag options are not set here, so they keep the defaults of
    // Options. Whether the quantity switch appears is up to the request.
    Options o;
    o.label = r.label;
    o.initialColor = r.color;
    o.initialFontColor = r.fontColor;
    o.initialDouble = r.isDouble;
    o.initialFontSize = r.fontSize;
    o.autoFontSize = r.autoLabelSize;
    o.initialBold = r.bold;
    o.initialAskQuantity = r.askQuantity;
    o.showAskQuantity = r.showAskQuantity;
    o.initialSortOrder = r.sortOrder;
    return o;
}

QsrButtonStyleForm::Options QsrButtonStyleForm::forCategory(const register_seams::CategoryStyleRequest& r)
{
    // Double height is hidden for a category, so no initial value is copied for it, and the same
    // goes for the quantity question. The three show flags add the rows that a product does not
    // get from forProduct.
    Options o;
    o.label = r.label;
    o.initialColor = r.color;
    o.initialFontColor = r.fontColor;
    o.initialFontSize = r.fontSize;
    o.autoFontSize = r.autoLabelSize;
    o.initialBold = r.bold;
    o.hideDoubleHeight = true;
    o.showGroupOrder = true;
    o.initialSorting = r.sorting;
    o.showGridLayout = true;
    o.initialColumns = r.qsrColumns;
    o.initialRows = r.qsrRows;
    o.initialSortOrder = r.sortOrder;
    o.showEnableDrag = true;
    return o;
}

QsrButtonStyleForm::QsrButtonStyleForm(Options options) : m_options(std::move(options))
{
    color = m_options.initialColor;
    fontColor = m_options.initialFontColor;
    isDouble = m_options.initialDouble;
    fontSize = m_options.initialFontSize;
    isBold = m_options.initialBold;
    askQuantity = m_options.initialAskQuantity;
    // The low price order is held as an empty text, the same value the dialog's first combo entry
    // carries, so the result has one spelling for it. Other stored values are kept as they are.
    sorting = m_options.initialSorting == QLatin1String("price_low") ? QString() : m_options.initialSorting;
    qsrColumns = m_options.initialColumns;
    qsrRows = m_options.initialRows;
    sortOrder = m_options.initialSortOrder;
    sortText = QString::number(sortOrder);
    // An empty colour means that none was chosen. The picker then starts from white and the hex
    // field shows #FFFFFF, while color itself stays empty, so saving without touching the picker
    // does not turn the default into a chosen white.
    const QColor start = color.isEmpty() ? QColor(255, 255, 255) : qsr_colour::fromHex(color);
    hsv = qsr_colour::toHsv(start);
    hexText = color.isEmpty() ? qsr_colour::toHex(qsr_colour::fromHsv(hsv)) : color;
}

// Must follow each change of color or hsv, because refresh copies hexText into the field. Without
// a chosen colour the text is derived from the picker's position.
void QsrButtonStyleForm::syncHex()
{
    hexText = color.isEmpty() ? qsr_colour::toHex(qsr_colour::fromHsv(hsv)) : color;
}

// Empty input, or a lone number sign, clears the chosen colour and resets the picker. Exactly six
// hex digits are stored in capitals with the sign in front, so ff8800 becomes #FF8800. Other text
// never changes the colour; revertOnInvalid then decides whether hexText is derived again from the
// current state.
void QsrButtonStyleForm::applyHexInput(const QString& text, bool revertOnInvalid)
{
    QString digits = text.trimmed();
    digits.remove(QLatin1Char('#'));
    static const QRegularExpression six(QStringLiteral("^[0-9A-Fa-f]{6}$"));
    if (digits.isEmpty()) {
        color.clear();
        hsv = qsr_colour::Hsv{};
        syncHex();
    } else if (six.match(digits).hasMatch()) {
        color = QLatin1Char('#') + digits.toUpper();
        hsv = qsr_colour::toHsv(qsr_colour::fromHex(color));
        syncHex();
    } else if (revertOnInvalid) {
        syncHex();
    }
}

void QsrButtonStyleForm::onHsvChanged(const qsr_colour::Hsv& next)
{
    // The position is kept as dragged and not read back from the hex text. Greys and black have no
    // hue, so a round trip through toHsv would throw the hue strip back to 0 as soon as the marker
    // touched the grey edge of the square.
    hsv = next;
    color = qsr_colour::toHex(qsr_colour::fromHsv(next));
    syncHex();
}

// Never leaves 0..limit, so a step at either end returns the same value.
int QsrButtonStyleForm::stepped(int value, int delta, int limit)
{
    return std::clamp(value + delta, 0, limit);
}

// The text is kept as typed, but the order follows only when it is one to three digits. Typing 100
// and then another 0 leaves sortOrder at 100, and an emptied field keeps the last valid number;
// result reports sortOrder, not the text.
void QsrButtonStyleForm::typeSort(const QString& text)
{
    sortText = text;
    static const QRegularExpression whole(QStringLiteral("^\\d{1,3}$"));
    if (whole.match(text.trimmed()).hasMatch()) {
        sortOrder = text.trimmed().toInt();
    }
}

// Steps from the last valid number and rewrites the text, so leftovers in the field are replaced:
// after an order of 100 with 1000 typed, one step up shows 101.
void QsrButtonStyleForm::stepSort(int delta)
{
    sortOrder = stepped(sortOrder, delta, 999);
    sortText = QString::number(sortOrder);
}

QColor QsrButtonStyleForm::previewFill() const
{
    return color.isEmpty() ? QColor(255, 255, 255) : qsr_colour::fromHex(color);
}

QColor QsrButtonStyleForm::previewText() const
{
    if (fontColor == QLatin1String("white")) {
        return Qt::white;
    }
    if (fontColor == QLatin1String("black")) {
        return Qt::black;
    }
    // A font colour other than white or black, including an empty one, means automatic and is
    // worked out from the fill.
    return qsr_colour::autoFontColour(previewFill());
}

// Fields whose rows were hidden are reported too, with the values the form started with. An empty
// color means that no colour was chosen.
QVariantMap QsrButtonStyleForm::result() const
{
    QVariantMap r{{QStringLiteral("color"), color},
                  {QStringLiteral("font_color"), fontColor},
                  {QStringLiteral("is_double"), isDouble},
                  {QStringLiteral("font_size"), fontSize},
                  {QStringLiteral("is_bold"), isBold},
                  {QStringLiteral("sort_order"), sortOrder},
                  {QStringLiteral("sorting"), sorting},
                  {QStringLiteral("qsr_columns"), qsrColumns},
                  {QStringLiteral("qsr_rows"), qsrRows},
                  {QStringLiteral("enable_drag"), enableDrag}};
    // The key is left out when the switch was not offered, so a caller can tell "not asked" from
    // "switched off".
    if (m_options.showAskQuantity) {
        r.insert(QStringLiteral("ask_quantity"), askQuantity);
    }
    return r;
}

// ---- the dialog ----

namespace {

using Changed = std::function<void(const qsr_colour::Hsv&)>;

// The saturation/value square, 200 high.
class SvSquare final : public QWidget {
public:
    // Holds no colour of its own: it reads the position through current on each paint and reports
    // picks through changed, so the square, the strip and the hex field cannot drift apart.
    SvSquare(std::function<qsr_colour::Hsv()> current, Changed changed)
        : m_current(std::move(current)), m_changed(std::move(changed))
    {
        setFixedHeight(200);
        setObjectName(QStringLiteral("kb_qsr_style_square"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qsr_colour::Hsv h = m_current();
        qsr_buttons::SvSquarePainter(h.hue).paint(p, rect());
        const double w = width();
        // The marker is 16 wide, so 8 is taken off to centre it, and the clamps keep the full
        // circle visible at the edges. At width 400 a saturation of 0.25 puts its left side at 92;
        // 184 is the height of 200 less the marker.
        const QRectF marker(std::clamp(h.saturation * w - 8, 0.0, w - 16),
                            std::clamp((1 - h.value) * 200 - 8, 0.0, 184.0), 16, 16);
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(qsr_colour::fromHsv(h));
        p.drawEllipse(marker);
    }
    void mousePressEvent(QMouseEvent* e) override { pick(e->position()); }
    // Mouse tracking is not switched on, so Qt sends moves only while a button is held, which
    // makes this a drag. The widget keeps receiving them outside its bounds, where fromSquare
    // clamps the point.
    void mouseMoveEvent(QMouseEvent* e) override { pick(e->position()); }

private:
    void pick(QPointF p) { m_changed(qsr_colour::fromSquare(m_current(), p, width())); }
    std::function<qsr_colour::Hsv()> m_current;
    Changed m_changed;
};

// The hue strip, 22 high.
class HueStrip final : public QWidget {
public:
    HueStrip(std::function<qsr_colour::Hsv()> current, Changed changed)
        : m_current(std::move(current)), m_changed(std::move(changed))
    {
        setFixedHeight(22);
        setObjectName(QStringLiteral("kb_qsr_style_strip"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        qsr_buttons::HueSliderPainter().paint(p, rect());
        const double w = width();
        const QRectF marker(std::clamp(m_current().hue / 360 * w - 6, 0.0, w - 12), 0, 12, 22);
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(Qt::NoBrush);
        // The inset of 1 keeps the pen, 2 wide, inside the marker's rectangle, so its outline is
        // not cut off at the top and bottom of the strip.
        p.drawRoundedRect(marker.adjusted(1, 1, -1, -1), 4, 4);
    }
    void mousePressEvent(QMouseEvent* e) override { pick(e->position().x()); }
    void mouseMoveEvent(QMouseEvent* e) override { pick(e->position().x()); }

private:
    // Only x counts, so a drag may wander above or below the strip without any effect on the hue.
    void pick(double x) { m_changed(qsr_colour::fromStrip(m_current(), x, width())); }
    std::function<qsr_colour::Hsv()> m_current;
    Changed m_changed;
};

// A box filled with `fill`, rounded by 10 (the preview) or square (the swatch).
class FilledBox final : public QWidget {
public:
    FilledBox(std::function<void(QPainter&, const QRectF&)> paint) : m_paint(std::move(paint)) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Moving the edges in by half a pixel puts a line of width 1 on pixel centres, which keeps
        // it sharp and inside the widget.
        m_paint(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    std::function<void(QPainter&, const QRectF&)> m_paint;
};

// The caption takes all spare width, which pushes the controls added later to the right edge. The
// layout has no parent yet; the caller has to put it into a widget or another layout.
QHBoxLayout* rowOf(QWidget* caption)
{
    auto* h = new QHBoxLayout;
    h->addWidget(caption, 1);
    return h;
}

} // namespace

QsrButtonStyleDialog::QsrButtonStyleDialog(QsrButtonStyleForm::Options options, QWidget* parent)
    : ResponsiveDialog(new QWidget, QStringLiteral("Button Style"), double(kMaxWidth), true, parent),
      m_form(std::move(options))
{
    using namespace linedlg;
    setObjectName(QStringLiteral("kb_qsr_button_style"));
    auto* col = new QVBoxLayout(content());
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    // Collects one function per control that shows the form's state. They outlive the constructor,
    // so they may capture widgets, this and pointers to form fields, but no reference to a local.
    QList<std::function<void()>> renders;
    const auto addRow = [this, col](const QString& caption, QLayout* row) {
        auto* w = new QWidget;
        w->setLayout(row);
        // Remembered under its caption for findRow. The colour controls are added to the column
        // directly and so cannot be found that way.
        m_rows.append({caption, w});
        col->addWidget(w);
        return w;
    };
    // Builds the buttons and the number between them but gives the buttons no action; the caller
    // sets those and must use the same limit. The value pointer has to point into m_form, since it
    // is read on each refresh.
    const auto stepper = [&renders](const QString& zeroText, int* value, int limit, bool tips) {
        auto* h = new QHBoxLayout;
        auto* minus = new KitButton(QStringLiteral("−"), KitButton::Variant::Outlined, KitButton::Tone::Primary);
        auto* plus = new KitButton(QStringLiteral("+"), KitButton::Variant::Outlined, KitButton::Tone::Primary);
        if (tips) {
            minus->setToolTip(QStringLiteral("Decrease"));
            plus->setToolTip(QStringLiteral("Increase"));
        }
        ThemedLabel* shown = label(QString(), Tone::Title, 14, 700);
        shown->setMinimumWidth(44);
        shown->setAlignment(Qt::AlignCenter);
        h->addWidget(minus);
        h->addWidget(shown);
        h->addWidget(plus);
        // Captures by copy: zeroText is a reference to a caller's temporary that is gone when this
        // runs again.
        renders << [=] {
            shown->setStyledText(*value == 0 ? zeroText : QString::number(*value));
            minus->setEnabled(*value > 0);
            plus->setEnabled(*value < limit);
        };
        return std::make_tuple(h, minus, plus);
    };

    // Colour: the square, the strip, the swatch, the hex field and the paste button.
    const auto current = [this] { return m_form.hsv; };
    const Changed changed = [this](const qsr_colour::Hsv& h) {
        m_form.onHsvChanged(h);
        refresh();
    };
    m_square = new SvSquare(current, changed);
    m_strip = new HueStrip(current, changed);
    col->addWidget(m_square);
    col->addWidget(m_strip);
    auto* hexRow = new QHBoxLayout;
    m_swatch = new FilledBox([this](QPainter& p, const QRectF& r) {
        p.setPen(QColor(0xCC, 0xCC, 0xCC));
        p.setBrush(qsr_colour::fromHsv(m_form.hsv));
        p.drawRoundedRect(r, 6, 6);
    });
    m_swatch->setFixedSize(32, 32);
    m_hex = new QLineEdit;
    m_hex->setObjectName(QStringLiteral("kb_qsr_style_hex"));
    m_hex->setPlaceholderText(QStringLiteral("Hex"));
    m_hex->setAccessibleName(QStringLiteral("Hex"));
    // Limits typing to hex digits and number signs but not the length; applyHexInput checks that.
    m_hex->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[#0-9a-fA-F]*")), m_hex));
    m_hex->setInputMethodHints(Qt::ImhUppercaseOnly);
    // textEdited fires for the user's typing and not for setText, so the refresh below, which may
    // rewrite the field, does not come back here.
    connect(m_hex, &QLineEdit::textEdited, this, [this](const QString& t) {
        // Shorter input leaves the form alone and triggers no refresh, since that would put
        // hexText back over the digits typed so far.
        if (t.trimmed().size() >= 6) {
            m_form.applyHexInput(t, false);
            refresh();
        }
    });
    connect(m_hex, &QLineEdit::returnPressed, this, [this] {
        m_form.applyHexInput(m_hex->text(), true);
        refresh();
    });
    auto* paste = new KitButton(QString(), KitButton::Variant::Text, KitButton::Tone::Primary);
    paste->setLeadingIcon(icon(QStringLiteral("download")));
    paste->setToolTip(QStringLiteral("Paste hex"));
    paste->setAction([this] { pasteHex(); });
    m_paste = paste;
    hexRow->addWidget(m_swatch);
    hexRow->addWidget(m_hex, 1);
    hexRow->addWidget(paste);
    col->addLayout(hexRow);
    col->addWidget(divider());

    // Font colour.
    auto* fontRow = rowOf(label(QStringLiteral("Font Colour"), Tone::Body, 13, 600));
    for (const auto& [value, caption] : {std::pair{QString(), QStringLiteral("Auto")},
                                         std::pair{QStringLiteral("white"), QStringLiteral("White")},
                                         std::pair{QStringLiteral("black"), QStringLiteral("Black")}}) {
        auto* chip = new ChoiceChip(caption);
        // A separate copy for the two lambdas, as the pairs the loop refers to are gone once it
        // ends.
        const QString v = value;
        connect(chip, &QAbstractButton::clicked, this, [this, v] {
            m_form.fontColor = v;
            refresh();
        });
        // A null and an empty QString compare equal, so both select Auto. A stored value that
        // matches no chip leaves all three unselected.
        renders << [this, chip, v] { chip->setSelected(m_form.fontColor == v); };
        fontRow->addWidget(chip);
    }
    addRow(QStringLiteral("Font Colour"), fontRow);

    // Ties a switch to one bool of the form through a pointer, so field must be a member of
    // m_form, which lives as long as the dialog.
    const auto switchRow = [&](const QString& caption, const QString& line, bool* field) {
        auto* texts = new QVBoxLayout;
        texts->addWidget(label(caption, Tone::Body, 13, 600));
        if (!line.isEmpty()) {
            texts->addWidget(label(line, Tone::Muted, 11, 400));
        }
        auto* holder = new QWidget;
        holder->setLayout(texts);
        auto* h = rowOf(holder);
        auto* sw = new SwitchButton;
        sw->setCheckable(true);
        sw->setAccessibleName(caption);
        connect(sw, &QAbstractButton::toggled, this, [this, field](bool on) {
            *field = on;
            refresh();
        });
        renders << [sw, field] {
            // Without the blocker, setting the switch from a refresh would emit toggled and start
            // another refresh inside the running one.
            const QSignalBlocker block(sw);
            sw->setChecked(*field);
        };
        h->addWidget(sw);
        addRow(caption, h);
    };
    if (!m_form.options().hideDoubleHeight) {
        switchRow(QStringLiteral("Double-height button"), QStringLiteral("Spans 2 grid rows"), &m_form.isDouble);
    }
    {
        auto [h, minus, plus] = stepper(QStringLiteral("Auto"), &m_form.fontSize, 40, true);
        minus->setAction([this] {
            m_form.fontSize = QsrButtonStyleForm::stepped(m_form.fontSize, -1, 40);
            refresh();
        });
        plus->setAction([this] {
            m_form.fontSize = QsrButtonStyleForm::stepped(m_form.fontSize, 1, 40);
            refresh();
        });
        auto* row = rowOf(label(QStringLiteral("Font Size"), Tone::Body, 13, 600));
        row->addLayout(h);
        addRow(QStringLiteral("Font Size"), row);
    }
    switchRow(QStringLiteral("Bold text"), QString(), &m_form.isBold);
    if (m_form.options().showAskQuantity) {
        switchRow(QStringLiteral("Ask quantity"),
                  QStringLiteral("Open the bottom quantity keypad automatically when this button is tapped."),
                  &m_form.askQuantity);
    }
    {
        auto* row = rowOf(label(QStringLiteral("Sort #"), Tone::Body, 13, 600));
        auto* minus = new KitButton(QStringLiteral("−"), KitButton::Variant::Outlined, KitButton::Tone::Primary);
        auto* plus = new KitButton(QStringLiteral("+"), KitButton::Variant::Outlined, KitButton::Tone::Primary);
        minus->setToolTip(QStringLiteral("Decrease"));
        plus->setToolTip(QStringLiteral("Increase"));
        m_sort = new QLineEdit(m_form.sortText);
        m_sort->setObjectName(QStringLiteral("kb_qsr_style_sort"));
        m_sort->setAlignment(Qt::AlignCenter);
        m_sort->setFixedWidth(72);
        // This is only a hint for on-screen keyboards; other characters can still arrive, and
        // typeSort does not take them into the order.
        m_sort->setInputMethodHints(Qt::ImhDigitsOnly);
        connect(m_sort, &QLineEdit::textEdited, this, [this](const QString& t) {
            m_form.typeSort(t);
            refresh();
        });
        const auto step = [this](int d) {
            m_form.stepSort(d);
            // The refresh does not write this field, so that half-typed text survives it; a step
            // therefore has to set the new text here.
            m_sort->setText(m_form.sortText);
            m_sort->setCursorPosition(static_cast<int>(m_sort->text().size()));
            refresh();
        };
        minus->setAction([step] { step(-1); });
        plus->setAction([step] { step(1); });
        renders << [this, minus, plus] {
            minus->setEnabled(m_form.sortOrder > 0);
            plus->setEnabled(m_form.sortOrder < 999);
        };
        row->addWidget(minus);
        row->addWidget(m_sort);
        row->addWidget(plus);
        addRow(QStringLiteral("Sort #"), row);
    }
    if (m_form.options().showGroupOrder) {
        auto* row = rowOf(label(QStringLiteral("Group order"), Tone::Body, 13, 600));
        auto* box = new QComboBox;
        box->setObjectName(QStringLiteral("kb_qsr_style_group_order"));
        box->addItem(QStringLiteral("Low price group first"), QString());
        box->addItem(QStringLiteral("High price group first"), QStringLiteral("price_high"));
        // Any other stored value reads as the low price group first, as the register takes it.
        box->setCurrentIndex(m_form.sorting == QLatin1String("price_high") ? 1 : 0);
        // Connected after the starting index is set. An earlier connection would call refresh
        // while m_render is still empty, and would also overwrite an unfamiliar stored order that
        // otherwise stays until the user picks another entry.
        connect(box, &QComboBox::currentIndexChanged, this, [this, box](int) {
            m_form.sorting = box->currentData().toString();
            refresh();
        });
        row->addWidget(box);
        addRow(QStringLiteral("Group order"), row);
    }
    if (m_form.options().showGridLayout) {
        col->addWidget(divider());
        col->addWidget(label(QStringLiteral("Grid Layout"), Tone::Title, 14, 700));
        // Both grid values use 0 as a special case with its own word: Auto for the columns, All
        // for the rows. The limit goes to the stepper and to both actions, so the buttons grey out
        // exactly where stepping stops.
        const auto gridRow = [&](const QString& caption, const QString& zero, int* field, int limit) {
            auto [h, minus, plus] = stepper(zero, field, limit, false);
            minus->setAction([this, field, limit] {
                *field = QsrButtonStyleForm::stepped(*field, -1, limit);
                refresh();
            });
            plus->setAction([this, field, limit] {
                *field = QsrButtonStyleForm::stepped(*field, 1, limit);
                refresh();
            });
            auto* row = rowOf(label(caption, Tone::Body, 13, 600));
            row->addLayout(h);
            addRow(caption, row);
        };
        gridRow(QStringLiteral("Columns"), QStringLiteral("Auto"), &m_form.qsrColumns, 10);
        gridRow(QStringLiteral("Rows per section"), QStringLiteral("All"), &m_form.qsrRows, 20);
        col->addWidget(label(QStringLiteral("Columns: 0 = use global setting.  Rows: 0 = show all."),
                             Tone::Muted, 11, 400));
        if (m_form.options().showEnableDrag) {
            switchRow(QStringLiteral("Enable drag"),
                      QStringLiteral("Turn on drag mode for arranging this category after saving."),
                      &m_form.enableDrag);
        }
    }

    // Footer: the preview, then Cancel and Save.
    m_preview = new FilledBox([this](QPainter& p, const QRectF& r) {
        p.setPen(QColor(0xDD, 0xDD, 0xDD));
        p.setBrush(m_form.previewFill());
        p.drawRoundedRect(r, 10, 10);
        QFont f(QStringLiteral("PTSans"));
        f.setPixelSize(qRound(m_form.previewSize()));
        f.setWeight(m_form.isBold ? QFont::ExtraBold : QFont::Normal);
        p.setFont(f);
        p.setPen(m_form.previewText());
        // The label is shortened by its length on a single line and wrapped afterwards. With r 300
        // wide it may run to 576 pixels, while the text area is 276 wide, so a long name wraps
        // before it is cut.
        const QString text = QFontMetrics(f).elidedText(m_form.options().label, Qt::ElideRight,
                                                        static_cast<int>(r.width() * 2 - 24));
        p.drawText(r.adjusted(12, 4, -12, -4), Qt::AlignCenter | Qt::TextWordWrap, text);
    });
    m_preview->setObjectName(QStringLiteral("kb_qsr_style_preview"));
    col->addWidget(m_preview);
    renders << [this] {
        m_preview->setFixedHeight(m_form.isDouble ? 88 : 44);
        m_preview->update();
        m_square->update();
        m_strip->update();
        m_swatch->update();
        // Writing only on a difference leaves the cursor alone when the text already fits. A
        // completed ff8800 does differ from #FF8800, so it is replaced and the cursor goes to the
        // end.
        if (m_hex->text() != m_form.hexText) {
            m_hex->setText(m_form.hexText);
            m_hex->setCursorPosition(static_cast<int>(m_form.hexText.size()));
        }
    };
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new KitButton(QStringLiteral("Cancel"), KitButton::Variant::Text, KitButton::Tone::Primary);
    cancel->setAction([this] { linedlg::closeDialog(this); });
    m_save = new KitButton(QStringLiteral("Save"), KitButton::Variant::Filled, KitButton::Tone::Primary);
    m_save->setLeadingIcon(icon(QStringLiteral("check_circle"), QColor(Qt::white)));
    // The map is built at the moment of the tap, so it holds the latest edits. Cancel passes no
    // value, which open reports as no result.
    m_save->setAction([this] { linedlg::closeDialog(this, m_form.result()); });
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    col->addLayout(buttons);

    // Takes a copy of the list, because renders ends with the constructor. It must be set after
    // the last row has been added and before the first refresh.
    m_render = [renders] {
        for (const auto& r : renders) {
            r();
        }
    };
    refresh();
}

QRect QsrButtonStyleDialog::placeIn(const QSize& area)
{
    const QRect r = ResponsiveDialog::placeIn(area);
    if (isNarrow()) {
        return r; // a sheet on a phone width
    }
    // The dialog keeps to 520..760 × 680..920, and always to the window.
    const QSize size = QSize(std::clamp(r.width(), kMinWidth, kMaxWidth),
                             std::clamp(r.height(), kMinHeight, kMaxHeight))
                           .boundedTo(area);
    return QRect(QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size);
}

// Returns the first row with exactly this caption, or null when the options left that row out.
QWidget* QsrButtonStyleDialog::findRow(const QString& caption) const
{
    for (const auto& [c, w] : m_rows) {
        if (c == caption) {
            return w;
        }
    }
    return nullptr;
}

// Shows the whole form again after any change. It may only be called once m_render is set, as
// calling an empty std::function throws.
void QsrButtonStyleDialog::refresh()
{
    m_render();
}

void QsrButtonStyleDialog::pasteHex()
{
    const QString text = platform::pasteboard().text().value_or(QString()).trimmed();
    // An empty pasteboard must stop here, because applyHexInput takes empty text as a wish to
    // clear the colour. Other unusable text changes nothing and the field shows the current colour
    // again.
    if (text.isEmpty()) {
        return;
    }
    m_form.applyHexInput(text, true);
    refresh();
}

// The options are taken by value, so the coroutine owns them whatever the caller does with its own
// copy.
QCoro::Task<std::optional<QVariantMap>> QsrButtonStyleDialog::open(QWidget* context,
                                                                  QsrButtonStyleForm::Options options)
{
    auto* dlg = new QsrButtonStyleDialog(std::move(options));
    const QVariant v = co_await showOverlayDialog(context, dlg);
    // Only a map counts as saved. An invalid value, as after Cancel, becomes nullopt, so the
    // caller can tell it from a saved style.
    if (!v.isValid() || v.typeId() != QMetaType::QVariantMap) {
        co_return std::nullopt;
    }
    co_return v.toMap();
}
