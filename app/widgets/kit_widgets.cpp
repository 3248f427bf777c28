/*
 * Draws themed labels, a busy spinner, buttons and a scroll area that asks for its content's
 * height. Colours are worked out from the current theme when needed; ThemedLabel and KitButton
 * also listen for theme changes, because their text colour is stored in a style sheet that has to
 * be rewritten. KitButton's setters store their value and hand over to refresh, which settles
 * enabled state, child visibility, text colour and size in one place. The spinner runs on a chain
 * of single-shot timers that ends when it is hidden.
 */
#include "widgets/kit_widgets.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/overlay_layer.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

// The style sheet written here has no selector, so it also applies to child widgets, and it
// replaces any sheet set on the widget before.
void setTextColour(QWidget* w, const QColor& c)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, c);
    pal.setColor(QPalette::Text, c);
    pal.setColor(QPalette::ButtonText, c);
    w->setPalette(pal);
    // Under the application style sheet a palette set after polishing may be replaced by the
    // one saved at polish time; a widget style sheet always wins.
    w->setStyleSheet(QStringLiteral("color: rgba(%1, %2, %3, %4);")
                         .arg(c.red())
                         .arg(c.green())
                         .arg(c.blue())
                         .arg(c.alpha()));
}

ThemedLabel::ThemedLabel(const QString& text, TextStyleFn style, QWidget* parent)
    : QLabel(parent), m_style(std::move(style))
{
    setWordWrap(true);
    m_text = text;
    // Calls the style function, as does every theme change, so it must not be empty: calling an
    // empty std::function throws.
    restyle();
    connect(&ThemeApplier::instance(), &ThemeApplier::applied, this, &ThemedLabel::restyle);
}

void ThemedLabel::setStyledText(const QString& text)
{
    // m_text keeps the raw text, because the label's own text may be HTML and is overwritten by
    // the next restyle.
    m_text = text;
    restyle();
}

TextStyle ThemedLabel::textStyle() const
{
    return m_style(ThemeApplier::current());
}

void ThemedLabel::restyle()
{
    const TextStyle s = textStyle();
    QFont f = s.font;
    if (s.letterSpacing != 0) {
        f.setLetterSpacing(QFont::AbsoluteSpacing, s.letterSpacing);
    }
    setFont(f);
    setTextColour(this, s.color);
    if (s.height > 0) {
        setTextFormat(Qt::RichText);
        // A height of 1.4 becomes a line height of 140%. Escaping comes before the newline
        // replacement, so the break tags put in survive while angle brackets in the text show as
        // typed.
        setText(QStringLiteral("<div style=\"line-height:%1%\">%2</div>")
                    .arg(qRound(s.height * 100))
                    .arg(m_text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
    } else {
        // Set explicitly, as QLabel would otherwise guess the format and could read the text as
        // markup.
        setTextFormat(Qt::PlainText);
        setText(m_text);
    }
}

// ---------------------------------------------------------------------------------------------

Spinner::Spinner(int size, double stroke, std::function<QColor()> colour, QWidget* parent)
    : QWidget(parent), m_size(size), m_stroke(stroke), m_colour(std::move(colour))
{
    setObjectName(QStringLiteral("kb_spinner"));
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour(), m_stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Keeps the whole stroke inside the widget: a stroke of 2 gives an inset of 2, so a 20 px
    // spinner draws its arc in a 16 px box.
    const double inset = m_stroke / 2 + 1;
    // drawArc counts in sixteenths of a degree, counter-clockwise, so the negative start makes the
    // arc turn clockwise. At angle 30 it starts at -480 and spans 4320, three quarters of a
    // circle.
    p.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), -m_angle * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent*)
{
    tick();
}

void Spinner::hideEvent(QHideEvent*)
{
    platform::clock().cancel(m_timer);
    m_timer = 0;
}

// Each step turns 30 degrees and books the next one 60 ms later, so a full turn takes 12 steps,
// about 720 ms. The callback clears m_timer first, as that timer is spent.
void Spinner::tick()
{
    m_angle = (m_angle + 30) % 360;
    update();
    m_timer = platform::clock().singleShot(std::chrono::milliseconds(60), this, [this] {
        m_timer = 0;
        if (isVisible()) {
            tick();
        }
    });
}

// ---------------------------------------------------------------------------------------------

KitButton::KitButton(const QString& label, Variant variant, Tone tone, QWidget* parent)
    : QAbstractButton(parent), m_variant(variant), m_tone(tone)
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(kMinTouchHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(0);
    row->addStretch(1);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("kb_button_icon"));
    // 18 px of icon plus the 8 px gap to the label; the row's spacing is 0, so the gap goes when
    // the icon is hidden.
    m_icon->setFixedSize(18 + 8, 18);
    m_icon->hide();
    m_label = new QLabel(label, this);
    m_label->setObjectName(QStringLiteral("kb_button_label"));
    m_label->setFont(kitFont(QString(), 14, 500));
    // Inside a button a label would otherwise draw in the palette's button-text colour.
    m_label->setForegroundRole(QPalette::WindowText);
    m_spinner = new Spinner(20, 2, [this] { return labelColor(); }, this);
    m_spinner->hide();
    for (QWidget* w : {static_cast<QWidget*>(m_icon), static_cast<QWidget*>(m_label),
                       static_cast<QWidget*>(m_spinner)}) {
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(w);
    }
    row->addStretch(1);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action && !m_loading) {
            m_action();
        }
    });
    // The button stays disabled until setAction supplies a function. This call can already reach
    // changeEvent, which recolours m_label, so the label must exist by now.
    setEnabled(false);
    refresh();
    connect(&ThemeApplier::instance(), &ThemeApplier::applied, this, &KitButton::refresh);
}

void KitButton::setAction(std::function<void()> action)
{
    m_action = std::move(action);
    refresh();
}

void KitButton::setLoading(bool loading)
{
    m_loading = loading;
    refresh();
}

void KitButton::setLeadingIcon(const QIcon& icon)
{
    m_icon->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(18, 18));
    // Remembers the icon apart from its visibility, since refresh hides it while loading and must
    // know whether to bring it back.
    m_icon->setProperty("kbHasIcon", !icon.isNull());
    refresh();
}

// A valid accent takes precedence over the tone in fill, frame and label; an invalid colour
// returns to the tone.
void KitButton::setAccent(const QColor& accent)
{
    m_accent = accent;
    refresh();
}

namespace {

QColor toneColour(const AppTheme& t, KitButton::Tone tone)
{
    switch (tone) {
    case KitButton::Tone::Error:
        return t.error;
    case KitButton::Tone::Danger:
        return dangerRed();
    case KitButton::Tone::Primary:
        break;
    }
    return t.primary;
}

} // namespace

QColor KitButton::fillColor() const
{
    const AppTheme& t = ThemeApplier::current();
    if (m_variant != Variant::Filled) {
        return Qt::transparent;
    }
    // refresh disables a loading button too, hence the second test: while loading it keeps its
    // full colour instead of the faint disabled one.
    if (!isEnabled() && !m_loading) {
        return withOpacity(t.onSurface, 0.12);
    }
    return m_accent.isValid() ? m_accent : toneColour(t, m_tone);
}

QColor KitButton::frameColor() const
{
    const AppTheme& t = ThemeApplier::current();
    if (m_variant != Variant::Outlined) {
        return Qt::transparent;
    }
    if (!isEnabled() && !m_loading) {
        return withOpacity(t.onSurface, 0.12);
    }
    if (m_accent.isValid()) {
        return m_accent;
    }
    if (m_tone == Tone::Primary) {
        return textRoles(t).outline;
    }
    // Only Error and Danger get this far; their colour is adjusted against the three backgrounds
    // listed below.
    const QColor tone = m_tone == Tone::Error ? t.error : dangerRed();
    return adjustedOn(tone, {t.surface, t.dialogBackground(), t.pageBackground}, kLargeContrast);
}

QColor KitButton::labelColor() const
{
    const AppTheme& t = ThemeApplier::current();
    if (!isEnabled() && !m_loading) {
        return textRoles(t).disabled;
    }
    if (m_variant == Variant::Filled) {
        if (m_accent.isValid()) {
            return labelOnFill(m_accent, Qt::white);
        }
        const QColor preferred =
            m_tone == Tone::Primary ? t.onPrimary : (m_tone == Tone::Error ? t.onError : QColor(Qt::white));
        // fillColor() is the plain tone colour here, as the disabled and accented cases have
        // already returned.
        return labelOnFill(fillColor(), preferred);
    }
    return toneTextOnSurfaces(t, m_accent.isValid() ? m_accent : toneColour(t, m_tone));
}

QSize KitButton::sizeHint() const
{
    QSize content = m_loading ? m_spinner->sizeHint() : m_label->sizeHint();
    if (!m_loading && m_icon->property("kbHasIcon").toBool()) {
        content.rwidth() += m_icon->width();
    }
    // The 32 is the row's two 16 px side margins. A 60 px label with an icon asks for 60 + 26 + 32
    // = 118.
    return {content.width() + 32, kMinTouchHeight};
}

// Leaves out the label's width, so a tight layout may squeeze the button below its text. Loading
// reserves the 20 px spinner, 52 in all.
QSize KitButton::minimumSizeHint() const
{
    return {32 + (m_loading ? 20 : 0), kMinTouchHeight};
}

void KitButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A loading button is disabled, so it drops the shadow while keeping its fill.
    if (m_variant == Variant::Filled && isEnabled()) {
        // Elevation 2: a soft shadow under the fill.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 40));
        p.drawRoundedRect(r.adjusted(0, 1.5, 0, 1.5), 12, 12);
    }
    p.setPen(frameColor().alpha() ? QPen(frameColor(), 1) : Qt::NoPen);
    p.setBrush(fillColor());
    p.drawRoundedRect(r, 12, 12);
    if (isDown() || underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(labelColor(), isDown() ? 0.12 : 0.08));
        p.drawRoundedRect(r, 12, 12);
    }
    if (hasFocus()) {
        p.setPen(QPen(withOpacity(labelColor(), 0.5), 2));
        p.setBrush(Qt::NoBrush);
        // Moved in by 1 px, the 2 px ring reaches the button's edge without crossing it.
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 11, 11);
    }
}

void KitButton::changeEvent(QEvent* e)
{
    // The state can also change without refresh, for example when a parent is disabled, and the
    // label's stored colour must follow.
    if (e->type() == QEvent::EnabledChange) {
        setTextColour(m_label, labelColor());
        update();
    }
    QAbstractButton::changeEvent(e);
}

void KitButton::refresh()
{
    // A loading button shows only its spinner and takes no presses, even with an action.
    setEnabled(m_action != nullptr && !m_loading);
    m_spinner->setVisible(m_loading);
    m_label->setVisible(!m_loading);
    m_icon->setVisible(!m_loading && m_icon->property("kbHasIcon").toBool());
    // Needed besides changeEvent: loading a button that has no action leaves it disabled, so no
    // EnabledChange comes although the colour differs.
    setTextColour(m_label, labelColor());
    updateGeometry();
    update();
}

// ---------------------------------------------------------------------------------------------

CloseGlyphButton::CloseGlyphButton(int glyphSize, int minSide, std::function<QColor()> colour,
                                   QWidget* parent)
    : QAbstractButton(parent), m_glyph(glyphSize), m_side(std::max(minSide, glyphSize)),
      m_colour(std::move(colour))
{
    setObjectName(QStringLiteral("kb_close_button"));
    setToolTip(QStringLiteral("Close"));
    setCursor(Qt::PointingHandCursor);
    // The larger of the two sizes given: a 24 px glyph with a minimum side of 20 gives 24.
    setFixedSize(m_side, m_side);
}

void CloseGlyphButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(glyphColour(), 0.1));
        p.drawEllipse(QRectF(rect()));
    }
    // A tenth of the glyph, but at least 1.5: size 20 gives 2 px, size 10 gives 1.5. The cross
    // spans 0.6 of the glyph, so 12 px at size 20.
    QPen pen(glyphColour(), std::max(1.5, m_glyph / 10.0));
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const double half = m_glyph * 0.3;
    const QPointF c = QRectF(rect()).center();
    p.drawLine(c + QPointF(-half, -half), c + QPointF(half, half));
    p.drawLine(c + QPointF(-half, half), c + QPointF(half, -half));
}

// ---------------------------------------------------------------------------------------------

FitScrollArea::FitScrollArea(QWidget* inner, QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    // The scroll area takes ownership of inner.
    setWidget(inner);
}

int FitScrollArea::heightForWidth(int width) const
{
    return widget() ? preferredHeightFor(widget(), width) : 0;
}

QSize FitScrollArea::sizeHint() const
{
    if (!widget()) {
        return {0, 0};
    }
    const QSize inner = widget()->sizeHint();
    // Until the area is shown its width may be only a default, so the height is then measured at
    // the content's own preferred width.
    return {inner.width(), heightForWidth(width() > 0 && isVisible() ? width() : inner.width())};
}
