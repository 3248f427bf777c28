/*
 * Builds the cards, input rows and button of a settings form and keeps their colours in step with
 * the applied theme. A constructor creates its child widgets first and then calls followTheme,
 * which runs applyTheme at once and again on each applied signal. applyTheme resolves the theme
 * into a Colours copy held by the widget, from which paintEvent later takes its theme colours.
 * Taps and key presses go straight to the function given at construction, and an empty function
 * leaves that widget inert.
 */
#include "widgets/form_kit.h"

#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/overlay_layer.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace form_kit {

// An invalid QColor marks a role the theme leaves unset, so a theme without onSurfaceVariant
// yields its onSurface there. Primary, onPrimary, surface and onSurface are copied unchecked.
Colours coloursOf(const AppTheme& t)
{
    Colours c;
    c.primary = t.primary;
    c.onPrimary = t.onPrimary;
    c.surface = t.surface;
    c.onSurface = t.onSurface;
    c.onSurfaceVariant = t.onSurfaceVariant.isValid() ? t.onSurfaceVariant : t.onSurface;
    c.outlineVariant = t.outlineVariant.isValid() ? t.outlineVariant : t.onBackground;
    // No theme of the catalogue names a highest surface container.
    c.surfaceContainerHighest = t.surface;
    return c;
}

QColor fieldFill(const Colours& c)
{
    return withOpacity(c.surfaceContainerHighest, 0.35);
}

} // namespace form_kit

namespace {

QFont ptSans(double px, int weight)
{
    return kitFont(form_kit::kFontFamily, px, weight);
}

// Writes the colour as #AARRGGBB, since name() without HexArgb would drop the alpha. The
// transparent background lets what the parent paints show behind the text.
void setLabelColour(QLabel* label, const QColor& colour)
{
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                             .arg(colour.name(QColor::HexArgb)));
}

void setIconPixmap(QLabel* label, const QString& icon, const QColor& colour, int side)
{
    label->setPixmap(asset_icons::icon(icon, colour, side).pixmap(side, side));
    label->setFixedSize(side, side);
}

// Every part follows the applied theme while it lives.
template <typename Part>
void followTheme(Part* part)
{
    // Called at the end of a constructor, because applyTheme writes to child labels and actions
    // that must exist by then.
    part->applyTheme(ThemeApplier::current());
    // The part is also the connection's context object, so Qt drops the connection with the part
    // and the captured pointer is not used after that.
    QObject::connect(&ThemeApplier::instance(), &ThemeApplier::applied, part,
                     [part] { part->applyTheme(ThemeApplier::current()); });
}

} // namespace

PageHeaderCard::PageHeaderCard(const QString& icon, const QString& title,
                               const QString& subtitle, QWidget* parent)
    : QWidget(parent), m_icon(icon)
{
    setObjectName(QStringLiteral("PageHeaderCard"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    m_tile = new QLabel(this);
    m_tile->setFixedSize(46, 46);
    m_tile->setAlignment(Qt::AlignCenter);
    // Top alignment holds the tile beside the start of the title when wrapped text makes the card
    // taller.
    row->addWidget(m_tile, 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("headerTitle"));
    m_title->setFont(ptSans(18, 700));
    m_title->setWordWrap(true);
    m_subtitle = new QLabel(subtitle, this);
    m_subtitle->setObjectName(QStringLiteral("headerSubtitle"));
    m_subtitle->setFont(ptSans(13, 400));
    m_subtitle->setWordWrap(true);
    col->addWidget(m_title);
    col->addWidget(m_subtitle);
    row->addLayout(col, 1);
    followTheme(this);
}

void PageHeaderCard::applyTheme(const AppTheme& theme)
{
    m_colours = form_kit::coloursOf(theme);
    // Readable over the card's light tint on the theme's surfaces.
    setLabelColour(m_title, textRoles(theme).onSurface);
    setLabelColour(m_subtitle, adjustedOn(m_colours.onSurfaceVariant,
                                          {theme.surface, theme.pageBackground, theme.background}));
    m_tile->setPixmap(asset_icons::icon(m_icon, m_colours.primary, 26).pixmap(26, 26));
    m_tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 14px;")
                              .arg(withOpacity(m_colours.primary, 0.15).name(QColor::HexArgb)));
    // The gradient and border are drawn in paintEvent, so they need this call to show the new
    // colours.
    update();
}

void PageHeaderCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side keeps the 1 px border whole: at width 100 the outline runs from
    // 0.5 to 99.5, so the pen covers 0 to 100.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, withOpacity(m_colours.primary, 0.10));
    g.setColorAt(1, withOpacity(m_colours.primary, 0.03));
    p.setPen(QPen(withOpacity(m_colours.primary, 0.15), 1));
    p.setBrush(g);
    p.drawRoundedRect(r, 16, 16);
}

// Stacks the given widgets in list order. Adding them to the layout makes them children of the
// inner widget, so the card owns them from then on.
FormCard::FormCard(const QList<QWidget*>& children, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FormCard"));
    auto* outer = new QVBoxLayout(this);
    // 16 above (the card's margin), and room for the soft shadow below.
    outer->setContentsMargins(0, 16, 0, 0);
    auto* inner = new QWidget(this);
    inner->setAttribute(Qt::WA_TranslucentBackground);
    m_column = new QVBoxLayout(inner);
    m_column->setContentsMargins(20, 20, 20, 20);
    for (QWidget* child : children) {
        m_column->addWidget(child);
    }
    outer->addWidget(inner);
    followTheme(this);
}

void FormCard::applyTheme(const AppTheme& theme)
{
    m_colours = form_kit::coloursOf(theme);
    update();
}

void FormCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The top 16.5 is the 16 px margin from the constructor plus half a pixel for the border.
    // Change both together, or the children no longer sit 20 px inside the drawn card.
    const QRectF card = QRectF(rect()).adjusted(0.5, 16.5, -0.5, -0.5);
    // Painted first, so that the card's fill covers the part of the shadow beneath it.
    paintSoftShadow(p, card, OverlayShadow{QColor(0, 0, 0, 10), QPointF(0, 4), 12, 16});
    p.setPen(QPen(withOpacity(m_colours.outlineVariant, 0.5), 1));
    p.setBrush(m_colours.surface);
    p.drawRoundedRect(card, 16, 16);
}

AppTextField::AppTextField(const QString& hint, const QString& icon, QWidget* parent)
    : QLineEdit(parent), m_icon(icon)
{
    setObjectName(QStringLiteral("AppTextField"));
    setPlaceholderText(hint);
    setFont(ptSans(15, 400));
    // Added without an icon because applyTheme supplies it; it must exist before followTheme,
    // which uses m_leading.
    m_leading = addAction(QIcon(), QLineEdit::LeadingPosition);
    followTheme(this);
}

void AppTextField::applyTheme(const AppTheme& theme)
{
    m_colours = form_kit::coloursOf(theme);
    m_leading->setIcon(asset_icons::icon(m_icon, m_colours.onSurfaceVariant, 20));
    // The selector matches the object name set in the constructor; under another name the field
    // would lose its fill and rounding.
    setStyleSheet(QStringLiteral("QLineEdit#AppTextField { background: %1; border: none;"
                                 " border-radius: 12px; padding: 15px 14px; }")
                      .arg(form_kit::fieldFill(m_colours).name(QColor::HexArgb)));
    // Text and hint colours through the palette: a style sheet colour would tint the hint too.
    QPalette pal = palette();
    pal.setColor(QPalette::PlaceholderText, m_colours.onSurfaceVariant);
    pal.setColor(QPalette::Text, m_colours.onSurface);
    setPalette(pal);
}

// An empty onTap gives a plain display row, with no hand cursor, hover tint or reaction to clicks.
// The body tests m_onTap, as the parameter has been moved from.
AppPickerField::AppPickerField(const QString& label, const QString& icon,
                               std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("AppPickerField"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 15, 14, 15);
    row->setSpacing(12);
    m_leading = new QLabel(this);
    m_label = new QLabel(label, this);
    m_label->setFont(ptSans(15, 400));
    m_chevron = new QLabel(this);
    row->addWidget(m_leading);
    row->addWidget(m_label, 1);
    row->addWidget(m_chevron);
    if (m_onTap) {
        setCursor(Qt::PointingHandCursor);
    }
    followTheme(this);
}

void AppPickerField::applyTheme(const AppTheme& theme)
{
    m_colours = form_kit::coloursOf(theme);
    setIconPixmap(m_leading, m_icon, m_colours.onSurfaceVariant, 20);
    setIconPixmap(m_chevron, QStringLiteral("chevron_right"), m_colours.onSurfaceVariant, 20);
    setLabelColour(m_label, m_colours.onSurface);
    update();
}

void AppPickerField::setLabel(const QString& label)
{
    m_label->setText(label);
}

QString AppPickerField::label() const
{
    return m_label->text();
}

void AppPickerField::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(form_kit::fieldFill(m_colours));
    p.drawRoundedRect(QRectF(rect()), 12, 12);
    if (m_onTap && underMouse()) {
        p.setBrush(withOpacity(m_colours.onSurface, 0.04));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
}

// Acts on release: Qt keeps sending mouse events to the pressed widget, so a release outside the
// row still arrives here and the rectangle test drops it as a cancelled tap.
void AppPickerField::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        m_onTap();
    }
}

AppPrimaryButton::AppPrimaryButton(const QString& label, const QString& icon,
                                   std::function<void()> onPressed, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_onPressed(std::move(onPressed))
{
    setObjectName(QStringLiteral("AppPrimaryButton"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 15, 16, 15);
    row->setSpacing(8);
    // The stretches on both sides hold icon and label together in the middle.
    row->addStretch(1);
    m_leading = new QLabel(this);
    m_label = new QLabel(label, this);
    m_label->setFont(ptSans(15, 700));
    row->addWidget(m_leading);
    row->addWidget(m_label);
    row->addStretch(1);
    // Must come before followTheme, since applyTheme picks the icon and label colour from
    // isEnabled().
    setEnabled(static_cast<bool>(m_onPressed));
    setFocusPolicy(m_onPressed ? Qt::StrongFocus : Qt::NoFocus);
    if (m_onPressed) {
        setCursor(Qt::PointingHandCursor);
    }
    followTheme(this);
}

QString AppPrimaryButton::label() const
{
    return m_label->text();
}

void AppPrimaryButton::applyTheme(const AppTheme& theme)
{
    m_colours = form_kit::coloursOf(theme);
    const QColor content = isEnabled() ? textRoles(theme).onPrimary : textRoles(theme).disabled;
    setIconPixmap(m_leading, m_icon, content, 18);
    setLabelColour(m_label, content);
    update();
}

void AppPrimaryButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(isEnabled() ? m_colours.primary : withOpacity(m_colours.onSurface, 0.12));
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}

void AppPrimaryButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (isEnabled() && m_onPressed && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint())) {
        m_onPressed();
    }
}

// Key_Enter is the keypad's key, Key_Return the main one. A handled key returns early and stays
// accepted; the rest go to QWidget, which ignores them so that the parent can react.
void AppPrimaryButton::keyPressEvent(QKeyEvent* event)
{
    if (isEnabled() && m_onPressed &&
        (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
         event->key() == Qt::Key_Enter)) {
        m_onPressed();
        return;
    }
    QWidget::keyPressEvent(event);
}

QWidget* fieldLabel(QWidget* context, const QString& caption)
{
    auto* label = new QLabel(caption, context);
    label->setObjectName(QStringLiteral("fieldLabel"));
    label->setFont(ptSans(13, 700));
    label->setContentsMargins(0, 0, 0, 6);
    // The caption is a bare QLabel, so it makes its own theme connection. This lambda runs once
    // now, and the copy in the connection goes away with the label.
    const auto paint = [label](const AppTheme& t) {
        setLabelColour(label, form_kit::coloursOf(t).onSurface);
    };
    paint(ThemeApplier::current());
    QObject::connect(&ThemeApplier::instance(), &ThemeApplier::applied, label,
                     [paint] { paint(ThemeApplier::current()); });
    return label;
}
