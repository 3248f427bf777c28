/*
 * Turns the label and options handed to the constructors into finished controls, in one of two
 * ways. Buttons, key caps and text labels are Qt widgets dressed with style sheets at
 * construction; pills, chips and choice buttons paint themselves and compute their width in
 * sizeHint() from the same fonts and distances that paintEvent() uses, so the two must change
 * together. Small colour methods pick the primary, danger, selected or amber look, and the drawing
 * code reads them. The kit's own fields have no setters, so another label or state means a new
 * widget. Presses leave through callbacks, on `clicked` for buttons and on mouse release for the
 * tile, the chip and the choice button.
 */
#include "retail/widgets/r_widgets.h"

#include "retail/theme/retail_theme.h"
#include "retail/widgets/r_kit_style.h"
#include "ui_widgets/asset_icon.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

// ---- RKbd

RKbd::RKbd(const QString& label, bool onDark, QWidget* parent)
    : QLabel(label, parent), m_onDark(onDark)
{
    setObjectName(QStringLiteral("rkbd"));
    setAlignment(Qt::AlignCenter);
    // The cap lies on top of its button as a child widget, so mouse events have to fall through it
    // for the button to be pressed there.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The `#rkbd` selector matches the object name set above; renaming one without the other drops
    // the whole look.
    setStyleSheet(onDark
                      ? QStringLiteral("QLabel#rkbd{background:rgba(255,255,255,0.18);color:white;"
                                       "border:1px solid rgba(255,255,255,0.45);border-radius:4px;"
                                       "padding:0 5px;font-size:10px;font-weight:700;}")
                      : QStringLiteral("QLabel#rkbd{background:white;color:%1;border:1px solid %2;"
                                       "border-radius:4px;padding:0 5px;font-size:10px;"
                                       "font-weight:700;}")
                            .arg(r_kit::mainText().name(), r_kit::line().name()));
    setFixedHeight(18);
}

// ---- RButton

RButton::RButton(const QString& label, const QString& icon, Style style, QWidget* parent)
    : QPushButton(parent), m_label(label)
{
    // build() reads m_options, so the choices are stored before it runs. `kbd` stays empty here,
    // so a button made this way has no key cap. The false passed to build() keeps the missing
    // callback from making the button inert.
    m_options.icon = icon;
    m_options.primary = style.primary;
    m_options.danger = style.danger;
    m_options.big = style.big;
    // The caller wires the press itself.
    build({}, false);
}

RButton::RButton(const QString& label, std::function<void()> action, const QString& icon,
                 Style style, QWidget* parent)
    : QPushButton(parent), m_label(label)
{
    m_options.icon = icon;
    m_options.primary = style.primary;
    m_options.danger = style.danger;
    m_options.big = style.big;
    // build() treats this button as wired, so an empty `action` leaves it inert instead of waiting
    // for a later connection.
    build(std::move(action));
}

RButton::RButton(const QString& label, std::function<void()> onPressed, const Options& options,
                 QWidget* parent)
    : QPushButton(parent), m_label(label), m_options(options)
{
    build(std::move(onPressed));
}

QColor RButton::fillColor() const
{
    return isPrimary() ? RetailTheme::primary() : QColor(Qt::white);
}

QColor RButton::labelColor() const
{
    if (isPrimary()) {
        return Qt::white;
    }
    return isDanger() ? r_kit::danger() : r_kit::mainText();
}

// An empty result becomes `border: none` in build(); a danger button gets its own red at 40 % so
// the outline stays weaker than the label.
std::optional<QColor> RButton::borderColor() const
{
    if (isPrimary()) {
        return std::nullopt;
    }
    if (isDanger()) {
        QColor c = r_kit::danger();
        c.setAlphaF(0.4);
        return c;
    }
    return r_kit::line();
}

// The shared end of the constructors, run once. `wired` tells two kinds of missing callback apart:
// with true, no callback means there is nothing to do and the button is disabled; with false, the
// button stays live because its owner connects `clicked` itself.
void RButton::build(std::function<void()> onPressed, bool wired)
{
    setObjectName(QStringLiteral("rbutton"));
    const bool big = m_options.big;
    setFixedHeight(big ? kBigHeight : kHeight);
    const QColor text = labelColor();
    const int iconSide = big ? 18 : 15;
    const QIcon drawn =
        m_options.icon.isEmpty() ? QIcon() : asset_icons::icon(m_options.icon, text, iconSide);
    // A label is shown as written: "&" is never a keyboard mnemonic ("Save & Close").
    QString shown = m_label;
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    if (!drawn.isNull()) {
        setIcon(drawn);
        setIconSize(QSize(iconSide, iconSide));
        setText(shown);
    } else {
        // When no icon could be made from the name, the name itself is put before the label as
        // text, two spaces apart. That is how a glyph passed as `icon` gets shown.
        setText(m_options.icon.isEmpty() ? shown : m_options.icon + QStringLiteral("  ") + shown);
    }
    if (!m_options.kbd.isEmpty()) {
        m_kbd = new RKbd(m_options.kbd, isPrimary(), this);
    }
    const std::optional<QColor> border = borderColor();
    const QString borderCss = border ? QStringLiteral("1px solid rgba(%1,%2,%3,%4)")
                                           .arg(border->red())
                                           .arg(border->green())
                                           .arg(border->blue())
                                           .arg(border->alphaF())
                                     : QStringLiteral("none");
    // The right padding keeps the centred label clear of the key cap. With a cap 26 wide it is 14
    // + 26 + 8 = 48, while resizeEvent() places the cap between 12 and 38 pixels from the right
    // edge, so at least 10 pixels stay free. Change both places together.
    const int right = 14 + (m_kbd ? m_kbd->sizeHint().width() + 8 : 0);
    // Each arg() call fills the lowest markers still open: the first takes %1 to %3, the next ones
    // %4, %5, %6 and %7. Reordering the calls would swap radius, padding and font size without any
    // error.
    setStyleSheet(QStringLiteral("QPushButton#rbutton{background:%1;color:%2;border:%3;"
                                 "border-radius:%4px;padding:0 %5px 0 14px;font-weight:600;"
                                 "font-size:%6px;text-align:center;}"
                                 "QPushButton#rbutton:pressed{background:%7;}")
                      .arg(fillColor().name(), text.name(), borderCss)
                      .arg(big ? 10 : 7)
                      .arg(right)
                      .arg(big ? 15 : 13)
                      .arg(isPrimary() ? RetailTheme::primary().darker(115).name()
                                       : RetailTheme::primary50().name()));
    if (!wired || onPressed) {
        setCursor(Qt::PointingHandCursor);
        if (!onPressed) {
            return;
        }
        // The button is also the context object, so the connection ends with it. The callback is
        // moved into the lambda and lives as long as the connection.
        connect(this, &QPushButton::clicked, this,
                [onPressed = std::move(onPressed)] { onPressed(); });
        return;
    }
    // No action: dimmed and deaf to presses (a disabled widget takes no clicks).
    m_inert = true;
    // Disabling sends EnabledChange at once, so changeEvent() puts the dimming on before the
    // constructor returns. m_inert records the missing action and does not follow later
    // setEnabled() calls.
    setEnabled(false);
    setFocusPolicy(Qt::NoFocus);
}

// The width already has room for the key cap, since it comes from the style sheet's padding. The
// height is replaced so that the hint agrees with the fixed height set in build().
QSize RButton::sizeHint() const
{
    QSize s = QPushButton::sizeHint();
    s.setHeight(m_options.big ? kBigHeight : kHeight);
    return s;
}

// Handles the dimming in one place for inert buttons, for setEnabled() calls by a screen and for a
// disabled parent, because Qt reports all three as EnabledChange.
void RButton::changeEvent(QEvent* e)
{
    QPushButton::changeEvent(e);
    if (e->type() != QEvent::EnabledChange) {
        return;
    }
    // Disabled, however it came to be: drawn at 45 % opacity.
    if (isEnabled()) {
        // Qt deletes the installed effect when null is set, so the opacity effect needs no delete
        // of its own.
        setGraphicsEffect(nullptr);
    } else if (!graphicsEffect()) {
        // Made only when no effect is present, so a second change to disabled keeps the one
        // already there. The widget takes ownership of it.
        auto* dim = new QGraphicsOpacityEffect(this);
        dim->setOpacity(kDisabledOpacity);
        setGraphicsEffect(dim);
    }
}

void RButton::resizeEvent(QResizeEvent* e)
{
    QPushButton::resizeEvent(e);
    // The cap is in no layout and has to be placed again at every resize. In a button 120 wide and
    // 32 high, a cap 26 wide goes to x = 120 - 12 - 26 = 82 and y = (32 - 18) / 2 = 7.
    if (m_kbd) {
        const QSize k = m_kbd->sizeHint();
        m_kbd->setGeometry(width() - 12 - k.width(), (height() - 18) / 2, k.width(), 18);
    }
}

// ---- RCard

RCard::RCard(QWidget* child, std::optional<int> padding, std::optional<QColor> color,
             QWidget* parent)
    : QFrame(parent), m_child(child), m_fill(color.value_or(QColor(Qt::white)))
{
    setObjectName(QStringLiteral("rcard"));
    auto* box = new QVBoxLayout(this);
    const int pad = padding.value_or(0);
    // Room for the frame's 1-pixel border and shadow around the padding.
    box->setContentsMargins(pad + 1, pad + 1, pad + 1, pad + 2);
    // Adding the child to the layout makes the card its parent and owner. A null child leaves an
    // empty frame.
    if (child) {
        box->addWidget(child);
    }
}

// Paints the frame from m_fill and does not call QFrame's own painting, so frame shapes set on the
// card have no effect.
void RCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    r_kit::paintCardBox(p, QRectF(rect()), m_fill);
}

// ---- RSectionTitle

RSectionTitle::RSectionTitle(const QString& text, QWidget* trailing, QWidget* parent)
    : QWidget(parent), m_text(new QLabel(text.toUpper(), this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    r_kit::headingStyle(m_text);
    row->addWidget(m_text);
    // The stretch takes up the free width, which pushes `trailing` to the right edge and keeps the
    // heading at the left.
    row->addStretch(1);
    if (trailing) {
        row->addWidget(trailing);
    }
}

// ---- RStatTile

RStatTile::RStatTile(const Fields& fields, QWidget* parent)
    : QFrame(parent), m_fields(fields), m_label(new QLabel(fields.label.toUpper(), this)),
      m_value(new QLabel(fields.value, this))
{
    setObjectName(QStringLiteral("rstattile"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(4);
    r_kit::headingStyle(m_label);
    QFont vf = m_value->font();
    vf.setPointSizeF(kValuePointSize);
    vf.setWeight(QFont::ExtraBold);
    m_value->setFont(vf);
    m_value->setWordWrap(false);
    // Its natural width when there is room, narrower (and scaled down) when there is not.
    m_value->setMinimumWidth(1);
    const bool hl = fields.highlight;
    if (hl) {
        m_label->setStyleSheet(QStringLiteral("color:#BFC8FF;"));
    }
    // Only the colour is set here. A font size in this style sheet would win over setFont() and
    // stop fitValue() from scaling the value.
    m_value->setStyleSheet(
        QStringLiteral("color:%1;").arg(hl ? QStringLiteral("white") : r_kit::mainText().name()));
    col->addWidget(m_label);
    col->addWidget(m_value);
    if (fields.sub) {
        m_sub = new QLabel(*fields.sub, this);
        // On a highlighted tile the light tint wins even when the caller gave a subColor, because
        // the tile's background is then a dark gradient and not white.
        const QColor subColor =
            hl ? QColor(0xD9, 0xDF, 0xFF) : fields.subColor.value_or(r_kit::faintText());
        m_sub->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(subColor.name()));
        col->addWidget(m_sub);
    }
    if (fields.onTap) {
        setCursor(Qt::PointingHandCursor);
    }
}

double RStatTile::valuePointSize() const
{
    return m_value->font().pointSizeF();
}

// Starts from the full size each time and not from the current one, so a value that was scaled
// down grows back when the tile widens. With 90 pixels of room for a value needing 120, the size
// becomes 22 * 90 / 120 = 16.5 points. It does not go below 1 point, and a label without width yet
// keeps the full size.
void RStatTile::fitValue()
{
    QFont f = m_value->font();
    f.setPointSizeF(kValuePointSize);
    const int room = m_value->width();
    if (room > 0) {
        const int need = QFontMetrics(f).horizontalAdvance(m_fields.value);
        if (need > room) {
            f.setPointSizeF(std::max(1.0, kValuePointSize * room / need));
        }
    }
    m_value->setFont(f);
}

void RStatTile::resizeEvent(QResizeEvent* e)
{
    QFrame::resizeEvent(e);
    if (layout()) {
        // fitValue() measures the value label's width, so the layout must have applied the new
        // tile size first.
        layout()->activate();
    }
    fitValue();
}

void RStatTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!m_fields.highlight) {
        r_kit::paintCardBox(p, QRectF(rect()), Qt::white);
        return;
    }
    // The same 1, 1, 1 and 2 pixels that RCard leaves around its content, here kept free for the
    // shadow under the gradient.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -2);
    r_kit::paintShadow(p, r, 10);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, RetailTheme::primary());
    g.setColorAt(1, RetailTheme::brandGradA());
    QPainterPath path;
    path.addRoundedRect(r, 10, 10);
    p.fillPath(path, g);
}

// Acts on release inside the tile, so dragging off before letting go cancels the tap. Releases
// over plain text labels inside the tile count too, because QLabel leaves them unhandled and Qt
// passes them on to the parent.
void RStatTile::mouseReleaseEvent(QMouseEvent* e)
{
    if (m_fields.onTap && e->button() == Qt::LeftButton &&
        rect().contains(e->position().toPoint())) {
        m_fields.onTap();
    }
}

// ---- RPillKind and RStatusPill

RPillColors pillColors(RPillKind kind)
{
    // There is no default branch, so a compiler can warn when a new kind lacks its colours; the
    // return after the switch covers values outside the enum. Partial shares its blue with info
    // and draft its grey with neutral; cancelled has that same grey background with paler text.
    switch (kind) {
    case RPillKind::paid:
        return {QColor(0x0B, 0x8A, 0x5C), QColor(0xE7, 0xF6, 0xEF)};
    case RPillKind::unpaid:
        return {QColor(0xB4, 0x53, 0x09), QColor(0xFD, 0xF3, 0xE4)};
    case RPillKind::overdue:
        return {QColor(0xC2, 0x2F, 0x2F), QColor(0xFC, 0xEB, 0xEB)};
    case RPillKind::partial:
    case RPillKind::info:
        return {QColor(0x25, 0x63, 0xEB), QColor(0xE9, 0xF0, 0xFE)};
    case RPillKind::draft:
    case RPillKind::neutral:
        return {QColor(0x6B, 0x74, 0x90), QColor(0xEE, 0xF1, 0xF6)};
    case RPillKind::cancelled:
        return {QColor(0x98, 0xA0, 0xB8), QColor(0xEE, 0xF1, 0xF6)};
    }
    return {QColor(0x6B, 0x74, 0x90), QColor(0xEE, 0xF1, 0xF6)};
}

// Written out by hand, so a new kind has to be added here as well as in the enum, pillColors() and
// pillKindName().
QList<RPillKind> allPillKinds()
{
    return {RPillKind::paid,  RPillKind::unpaid,    RPillKind::overdue, RPillKind::partial,
            RPillKind::draft, RPillKind::cancelled, RPillKind::neutral, RPillKind::info};
}

QString pillKindName(RPillKind kind)
{
    // The position in the list is the enum value: `overdue` is 2 and finds the third name. Keep
    // the order of the enum. A value outside the list gives an empty string.
    static const QStringList names{"paid",  "unpaid",    "overdue", "partial",
                                   "draft", "cancelled", "neutral", "info"};
    return names.value(int(kind));
}

namespace {

constexpr int kPillHeight = 22;
constexpr int kPillPadding = 9;
constexpr int kPillDot = 6;
constexpr int kPillDotGap = 6;

// Measuring and painting both take their font from here; if they used different ones, the label
// would be cut too early or run out of the pill.
QFont pillFont(const QFont& base)
{
    QFont f = base;
    f.setPixelSize(11);
    f.setWeight(QFont::DemiBold);
    return f;
}

} // namespace

RStatusPill::RStatusPill(const QString& label, RPillKind kind, QWidget* parent)
    : QWidget(parent), m_label(label), m_kind(kind)
{
    // The pill does not grow past its hint in a layout, but it may shrink down to
    // minimumSizeHint(). The tooltip then still gives the full label.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setToolTip(label);
}

QString RStatusPill::shownLabel() const
{
    // Takes the padding, dot and gap off the width: 60 pixels leave 60 - 18 - 6 - 6 = 30 for text.
    // In a very narrow pill the result is negative, hence the lower limit of 0 below.
    const int room = width() - 2 * kPillPadding - kPillDot - kPillDotGap;
    return QFontMetrics(pillFont(font())).elidedText(m_label, Qt::ElideRight, std::max(0, room));
}

QSize RStatusPill::sizeHint() const
{
    const int text = QFontMetrics(pillFont(font())).horizontalAdvance(m_label);
    // A label 40 pixels wide gives 18 + 6 + 6 + 40 + 1 = 71. The extra pixel is slack for
    // rounding, so that a pill at its hinted width does not cut its own label.
    return QSize(2 * kPillPadding + kPillDot + kPillDotGap + text + 1, kPillHeight);
}

QSize RStatusPill::minimumSizeHint() const
{
    return QSize(2 * kPillPadding + kPillDot + kPillDotGap + 12, kPillHeight);
}

void RStatusPill::paintEvent(QPaintEvent*)
{
    const RPillColors c = pillColors(m_kind);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Keeps the capsule 22 high and centred even when the widget is taller: at a height of 30 it
    // starts at y = 4.
    const QRectF r(0, (height() - kPillHeight) / 2.0, width(), kPillHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(c.background);
    p.drawRoundedRect(r, kPillHeight / 2.0, kPillHeight / 2.0);
    p.setBrush(c.text);
    p.drawEllipse(QRectF(kPillPadding, r.center().y() - kPillDot / 2.0, kPillDot, kPillDot));
    p.setPen(c.text);
    p.setFont(pillFont(font()));
    const QRectF textRect(kPillPadding + kPillDot + kPillDotGap, r.top(),
                          width() - 2 * kPillPadding - kPillDot - kPillDotGap, kPillHeight);
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, shownLabel());
}

// ---- RFilterChip

namespace {

constexpr QColor kPaleLilac(0xBF, 0xC8, 0xFF);

QFont chipFont(const QFont& base, int px, bool bold)
{
    QFont f = base;
    f.setPixelSize(px);
    f.setWeight(bold ? QFont::Bold : QFont::Medium);
    return f;
}

} // namespace

RFilterChip::RFilterChip(const QString& label, const Fields& fields, QWidget* parent)
    : QWidget(parent), m_label(label), m_fields(fields)
{
    setFixedHeight(kHeight);
    // Fixed in both directions, because paintEvent() draws the label without an ellipsis and
    // relies on getting the hinted width.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (fields.onTap) {
        setCursor(Qt::PointingHandCursor);
    }
}

QColor RFilterChip::fillColor() const
{
    return m_fields.selected ? RetailTheme::primary() : QColor(Qt::white);
}

QColor RFilterChip::labelColor() const
{
    return m_fields.selected ? QColor(Qt::white) : r_kit::mutedText();
}

QSize RFilterChip::sizeHint() const
{
    // 24 is the 12-pixel margin on both sides. A dot adds 6 plus a gap of 6, a count adds a gap of
    // 6 plus its text. A label of 40 with a dot and a count of 14 gives 24 + 40 + 12 + 20 = 96,
    // and paintEvent() ends the count at 84, 12 short of the edge.
    int w = 24 + QFontMetrics(chipFont(font(), 12, false)).horizontalAdvance(m_label);
    if (m_fields.alert) {
        w += 12;
    }
    if (m_fields.count) {
        w += 6 + QFontMetrics(chipFont(font(), 11, true)).horizontalAdvance(*m_fields.count);
    }
    return QSize(w, kHeight);
}

void RFilterChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 1-pixel pen is centred on the path, so half a pixel of inset keeps the outline from being
    // clipped at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(m_fields.selected ? QPen(Qt::NoPen) : QPen(r_kit::line(), 1));
    p.setBrush(fillColor());
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    double x = 12;
    if (m_fields.alert) {
        p.setPen(Qt::NoPen);
        p.setBrush(r_kit::danger());
        p.drawEllipse(QRectF(x, height() / 2.0 - 3, 6, 6));
        x += 12;
    }
    const QFont lf = chipFont(font(), 12, false);
    p.setFont(lf);
    p.setPen(labelColor());
    const int lw = QFontMetrics(lf).horizontalAdvance(m_label);
    p.drawText(QRectF(x, 0, lw + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
    x += lw + 6;
    if (m_fields.count) {
        p.setFont(chipFont(font(), 11, true));
        p.setPen(m_fields.selected ? kPaleLilac : r_kit::mutedText());
        p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   *m_fields.count);
    }
}

void RFilterChip::mouseReleaseEvent(QMouseEvent* e)
{
    if (m_fields.onTap && e->button() == Qt::LeftButton &&
        rect().contains(e->position().toPoint())) {
        m_fields.onTap();
    }
}

// ---- RChoiceButton

namespace {
constexpr QColor kAmber(0xB4, 0x53, 0x09);
constexpr QColor kAmberTint(0xFD, 0xF3, 0xE4);
constexpr int kLongPressMs = 500;
} // namespace

RChoiceButton::RChoiceButton(const QString& label, const Fields& fields, QWidget* parent)
    : QWidget(parent), m_label(label), m_fields(fields)
{
    setMinimumHeight(36);
    if (fields.onTap || fields.onLongPress) {
        setCursor(Qt::PointingHandCursor);
    }
    // One single-shot timer tells a tap from a long press: mousePressEvent() starts it, and a
    // release that finds it still running is a tap.
    m_pressTimer = new QTimer(this);
    m_pressTimer->setSingleShot(true);
    m_pressTimer->setInterval(kLongPressMs);
    connect(m_pressTimer, &QTimer::timeout, this, [this] {
        // Set before the callback and even without one, so a hold past 500 ms is not followed by a
        // tap on release.
        m_longPressed = true;
        if (m_fields.onLongPress) {
            m_fields.onLongPress();
        }
    });
}

QColor RChoiceButton::accentColor() const
{
    return m_fields.amber ? kAmber : RetailTheme::primary();
}

QColor RChoiceButton::fillColor() const
{
    if (!m_fields.selected) {
        return Qt::white;
    }
    return m_fields.amber ? kAmberTint : RetailTheme::primary50();
}

// Selected gives the full accent, unselected amber the same amber at 45 %, and the rest the
// neutral line colour.
QColor RChoiceButton::borderColor() const
{
    if (m_fields.selected) {
        return accentColor();
    }
    if (m_fields.amber) {
        QColor c = kAmber;
        c.setAlphaF(0.45);
        return c;
    }
    return r_kit::line();
}

double RChoiceButton::borderWidth() const
{
    return m_fields.selected ? 1.6 : 1.0;
}

QColor RChoiceButton::labelColor() const
{
    if (m_fields.selected || m_fields.amber) {
        return accentColor();
    }
    return r_kit::bodyText();
}

QSize RChoiceButton::sizeHint() const
{
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(QFont::DemiBold);
    // 28 is 14 pixels on both sides; the pin takes 18, a 14-pixel icon and a gap of 4. A pinned
    // label 50 wide asks for 28 + 18 + 50 = 96.
    return QSize(28 + (m_fields.pinned ? 18 : 0) + QFontMetrics(f).horizontalAdvance(m_label), 36);
}

void RChoiceButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double bw = borderWidth();
    // Insets by half the pen, 0.8 pixels when selected and 0.5 otherwise, so the thicker border
    // stays inside the widget.
    const QRectF r = QRectF(rect()).adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2);
    p.setPen(QPen(borderColor(), bw));
    p.setBrush(fillColor());
    p.drawRoundedRect(r, 8, 8);
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(QFont::DemiBold);
    const QFontMetrics fm(f);
    const int textWidth = fm.horizontalAdvance(m_label);
    const int pin = m_fields.pinned ? 18 : 0;
    // Centres pin and label as one group: at width 200 with text 80 and a pin, x is (200 - 98) / 2
    // = 51 and the text starts at 69. When the group does not fit, x stops at 14 and the label is
    // cut with an ellipsis instead.
    double x = std::max(14.0, (width() - textWidth - pin) / 2.0);
    if (m_fields.pinned) {
        const QColor pinColor = m_fields.selected ? accentColor() : r_kit::mutedText();
        const QIcon icon = asset_icons::icon(QStringLiteral("push_pin"), pinColor, 14);
        icon.paint(&p, QRect(int(x), (height() - 14) / 2, 14, 14));
        x += pin;
    }
    p.setFont(f);
    p.setPen(labelColor());
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
               fm.elidedText(m_label, Qt::ElideRight, int(width() - x - 8)));
}

void RChoiceButton::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        m_longPressed = false;
        m_pressTimer->start();
    }
}

void RChoiceButton::mouseReleaseEvent(QMouseEvent* e)
{
    // Read before stop(), which would make it false. A timer no longer running means that the long
    // press has fired or that no left press began here, and in both cases there is no tap.
    const bool wasRunning = m_pressTimer->isActive();
    m_pressTimer->stop();
    if (e->button() != Qt::LeftButton || m_longPressed || !wasRunning) {
        return;
    }
    if (m_fields.onTap && rect().contains(e->position().toPoint())) {
        m_fields.onTap();
    }
}

// ---- RComingSoon

RComingSoon::RComingSoon(const QString& title, const QString& phase, QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->addStretch(1);
    // The parts are made without a parent; the layouts they are added to hand them to their
    // widgets, which then own them.
    auto* inner = new QWidget;
    auto* col = new QVBoxLayout(inner);
    col->setSpacing(10);
    auto* icon = new QLabel;
    icon->setPixmap(asset_icons::icon(QStringLiteral("construction"), RetailTheme::primary(), 40)
                        .pixmap(40, 40));
    icon->setAlignment(Qt::AlignCenter);
    m_title = new QLabel(title);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setStyleSheet(
        QStringLiteral("font-size:18px;font-weight:700;color:%1;").arg(r_kit::mainText().name()));
    m_line = new QLabel(line(phase));
    m_line->setAlignment(Qt::AlignCenter);
    m_line->setWordWrap(true);
    m_line->setStyleSheet(QStringLiteral("color:%1;").arg(r_kit::mutedText().name()));
    col->addWidget(icon);
    col->addWidget(m_title);
    col->addWidget(m_line);
    auto* card = new RCard(inner, 28);
    // Limits the card on wide screens, where the stretches around it share the remaining space and
    // keep it in the middle.
    card->setMaximumWidth(520);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(card);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
}

QString RComingSoon::line(const QString& phase)
{
    return QStringLiteral("Coming in ") + phase + QStringLiteral(" \u2014 see dirarizi_retail.md");
}
