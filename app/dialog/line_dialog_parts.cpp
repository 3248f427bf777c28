/*
 * Supplies the shared pieces that line dialogs are put together from: themed labels and icons,
 * cards, chips, a switch, button rows and small helpers for closing and busy states. Colours start
 * from a Tone, which toneColour turns into a colour of the current theme, or are read from the
 * theme while painting. The larger pieces are built from the smaller ones, and some hand inner
 * widgets back through pointer arguments so that the dialog can change them later. A dialog ends
 * through closeDialog, which pops the route around the given widget.
 */
#include "dialog/line_dialog_parts.h"

#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/dialog_components.h"
#include "widgets/overlay_layer.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QAction>
#include <QFrame>
#include <QLineEdit>
#include <QtMath>
#include <QPainter>

namespace linedlg {

namespace {

// Reads the theme at the moment of the call, so a colour that is kept goes stale when the theme
// changes; callers that must follow it ask again. Body and Title share one colour and differ only
// in the size and weight the caller picks.
QColor toneColour(Tone tone)
{
    const ThemeTextRoles roles = textRoles(ThemeApplier::current());
    switch (tone) {
    case Tone::Muted:
        return roles.onSurfaceMuted;
    case Tone::Accent:
        return roles.accent;
    case Tone::Error:
        return roles.errorText;
    case Tone::Body:
    case Tone::Title:
        break;
    }
    return roles.onSurface;
}

// An icon label that draws itself again in the theme's colour when the palette changes.
class LineDialogIcon : public QLabel {
public:
    LineDialogIcon(const QString& name, int side, Tone tone) : m_name(name), m_side(side), m_tone(tone)
    {
        setFixedSize(side, side);
        redraw();
    }

protected:
    void changeEvent(QEvent* e) override
    {
        // A pixmap has its colour baked in, so a palette or style change needs a new one. The
        // event still goes on to QLabel for its own handling.
        if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange) {
            redraw();
        }
        QLabel::changeEvent(e);
    }

private:
    void redraw() { setPixmap(icon(m_name, toneColour(m_tone), m_side).pixmap(m_side, m_side)); }
    QString m_name;
    int m_side;
    Tone m_tone;
};

} // namespace

// The style function ignores the theme it is given and goes through toneColour, which reads the
// current one. Word wrap is on for every label made here, so long text grows downwards.
ThemedLabel* label(const QString& text, Tone tone, double px, int weight, QWidget* parent)
{
    auto* l = new ThemedLabel(text, [tone, px, weight](const AppTheme&) {
        return TextStyle{kitFont(QString(), px, weight), toneColour(tone), 0, 0};
    }, parent);
    l->setWordWrap(true);
    return l;
}

// Without a colour the accent is used. The colour is fixed when the icon is made; iconView is the
// variant that redraws itself.
QIcon icon(const QString& name, std::optional<QColor> colour, int side)
{
    return asset_icons::icon(name, colour.value_or(toneColour(Tone::Accent)), side);
}

QWidget* iconView(const QString& name, int side, Tone tone)
{
    return new LineDialogIcon(name, side, tone);
}

DecoratedCard::DecoratedCard(QWidget* parent, int padding) : QWidget(parent)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(padding, padding, padding, padding);
    m_column->setSpacing(10);
}

void DecoratedCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme& t = ThemeApplier::current();
    paintDecoration(p, QRectF(rect()).adjusted(1, 1, -1, -1), DialogTheme::getCardDecoration(this));
    // Drawn over the decoration. The inset of 1.5 puts the centre of the 1 px pen on half pixels,
    // so the straight edges fill whole pixels and stay sharp under antialiasing.
    p.setPen(QPen(withOpacity(t.outline, 0.35), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 8, 8);
}

ChoiceChip::ChoiceChip(const QString& text, const QString& iconName, QWidget* parent)
    : QAbstractButton(parent), m_iconName(iconName)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ChoiceChip::setSelected(bool on)
{
    if (m_selected != on) {
        m_selected = on;
        update();
    }
}

void ChoiceChip::setLabel(const QString& text)
{
    setText(text);
    // The size hint depends on the text, so the layout has to be told to ask for it again; a
    // repaint alone would keep the old width.
    updateGeometry();
    update();
}

QSize ChoiceChip::sizeHint() const
{
    const QFontMetricsF fm(kitFont(QString(), 13, 600));
    const double iconWidth = m_iconName.isEmpty() ? 0 : 24;
    // Text, 24 px for the icon and its gap if there is one, and 28 px of padding: a text of 60 px
    // with an icon asks for 112 px. The font must match the one in paintEvent.
    return {qRound(fm.horizontalAdvance(text()) + iconWidth + 28), kMinTouchHeight};
}

// Lets a layout squeeze the chip to 56 px, or to its full width if that is smaller; paintEvent
// then shortens the text with an ellipsis.
QSize ChoiceChip::minimumSizeHint() const
{
    return {qMin(sizeHint().width(), 56), kMinTouchHeight};
}

void ChoiceChip::paintEvent(QPaintEvent*)
{
    const AppTheme& t = ThemeApplier::current();
    const ThemeTextRoles roles = textRoles(t);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QColor ink = m_selected ? roles.onPrimary : roles.onSurface;
    p.setPen(QPen(m_selected ? t.primary : roles.outline, 1));
    p.setBrush(m_selected ? t.primary : t.cardColor());
    p.drawRoundedRect(frame, 10, 10);
    const QFont font = kitFont(QString(), 13, 600);
    const QFontMetricsF fm(font);
    const double iconWidth = m_iconName.isEmpty() ? 0 : 24;
    // Leaves at least 6 px on either side. In a chip 100 px wide with an icon, a text of 80 px is
    // cut to 64 px and x starts at (100 - 24 - 64) / 2 = 6.
    const double textWidth = std::min(fm.horizontalAdvance(text()), width() - iconWidth - 12.0);
    double x = (width() - iconWidth - textWidth) / 2;
    if (!m_iconName.isEmpty()) {
        // The namespace is needed because inside this class a plain icon would find
        // QAbstractButton::icon.
        const QIcon ic = linedlg::icon(m_iconName, ink, 18);
        p.drawPixmap(QPointF(x, (height() - 18) / 2.0), ic.pixmap(18, 18));
        x += iconWidth;
    }
    p.setPen(ink);
    p.setFont(font);
    // The extra pixel in both the box and the elision width keeps rounding from shortening a text
    // that just fits.
    p.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
               fm.elidedText(text(), Qt::ElideRight, textWidth + 1));
}

// Being checkable, the button flips its own state on a click, and isChecked is the only state that
// the painting uses.
SwitchButton::SwitchButton(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(52, kMinTouchHeight);
}

void SwitchButton::paintEvent(QPaintEvent*)
{
    const AppTheme& t = ThemeApplier::current();
    const ThemeTextRoles roles = textRoles(t);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // 44 px wide from x = 4, which centres the track in the fixed width of 52.
    const QRectF track(4, (height() - 24) / 2.0, 44, 24);
    p.setPen(QPen(isChecked() ? t.primary : roles.outline, 1.5));
    p.setBrush(isChecked() ? t.primary : t.cardColor());
    p.drawRoundedRect(track, 12, 12);
    const double knob = 18;
    // The knob keeps 3 px from the track's edge: it sits at 4 + 3 = 7 when off and at 48 - 18 - 3
    // = 27 when on.
    const double x = isChecked() ? track.right() - knob - 3 : track.left() + 3;
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? roles.onPrimary : roles.outline);
    p.drawEllipse(QRectF(x, track.top() + 3, knob, knob));
}

QWidget* divider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    // HexArgb keeps the 0.4 opacity, which the plain colour name would drop. The colour is written
    // into the style sheet once, so a divider does not follow a later theme change.
    line->setStyleSheet(QStringLiteral("background: %1; border: none;")
                            .arg(withOpacity(ThemeApplier::current().outline, 0.4).name(QColor::HexArgb)));
    return line;
}

QWidget* iconTextRow(const QString& iconName, const QString& text, Tone tone, double px,
                     ThemedLabel** labelOut)
{
    auto* row = new QWidget;
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    // Body text gets an accent icon, other tones share their colour with the icon. Top alignment
    // keeps the icon beside the first line when the text wraps.
    box->addWidget(iconView(iconName, 18, tone == Tone::Body ? Tone::Accent : tone), 0, Qt::AlignTop);
    ThemedLabel* l = label(text, tone, px, 400);
    box->addWidget(l, 1);
    if (labelOut) {
        *labelOut = l;
    }
    return row;
}

// Replaces any earlier prefix: only actions marked kbPrefix are removed, so other actions on the
// field survive. The prefix is drawn into a picture in the current text colour, so after a theme
// change it must be set again to match.
void setFieldPrefix(QLineEdit* field, const QString& prefix)
{
    const QList<QAction*> actions = field->actions();
    for (QAction* a : actions) {
        if (a->property("kbPrefix").isValid()) {
            field->removeAction(a);
            a->deleteLater();
        }
    }
    // Stored before the early return, so fieldPrefix gives back exactly what was set, even a blank
    // prefix that shows nothing.
    field->setProperty("kbPrefixText", prefix);
    if (prefix.trimmed().isEmpty()) {
        return;
    }
    const QFont font = kitFont(QString(), 14, 500);
    const QFontMetricsF fm(font);
    // Rounded up with 2 px to spare so the last character is not clipped: a prefix 8.3 px wide
    // gives w = 11 and a pixmap 22 px across.
    const int w = qCeil(fm.horizontalAdvance(prefix)) + 2;
    const int h = qCeil(fm.height());
    QPixmap pixmap(w * 2, h * 2);
    // Set before painting, so the drawing below uses logical sizes while the picture holds twice
    // the pixels and stays sharp on dense screens.
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the icon.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(font);
        p.setPen(toneColour(Tone::Body));
        p.drawText(QRectF(0, 0, w, h), Qt::AlignVCenter | Qt::AlignLeft, prefix);
    }
    auto* action = new QAction(QIcon(pixmap), prefix, field);
    action->setProperty("kbPrefix", true);
    field->addAction(action, QLineEdit::LeadingPosition);
}

QString fieldPrefix(const QLineEdit* field)
{
    return field->property("kbPrefixText").toString();
}

// Does nothing when the widget is not inside a modal route.
void closeDialog(QWidget* inside, const QVariant& value)
{
    if (ModalRoute* route = ModalRoute::of(inside)) {
        route->pop(value);
    }
}

// A failure shows the message and leaves the dialog open. Any kind other than Failed and Done
// changes nothing here.
void finishOutcome(QWidget* dlg, const DialogOutcome& outcome, const QString& errorPrefix,
                   const QVariant& doneValue)
{
    if (outcome.kind == DialogOutcome::Kind::Failed) {
        showSnackBar(dlg, errorPrefix + outcome.error);
    } else if (outcome.kind == DialogOutcome::Kind::Done) {
        closeDialog(dlg, doneValue);
    }
}

void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // deleteLater waits for the event loop and the widget still has its parent until then,
            // so without hiding it could show through the new content.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

// The title label is handed back only if asked for; a null titleOut is fine.
QWidget* headerCard(const QString& iconName, const QString& title, const QString& subtitle,
                    ThemedLabel** titleOut)
{
    auto* card = new DecoratedCard;
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(iconView(iconName, 28), 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    ThemedLabel* titleLabel = label(title, Tone::Title, 16, 600);
    text->addWidget(titleLabel);
    text->addWidget(label(subtitle, Tone::Muted, 12));
    row->addLayout(text, 1);
    card->column()->addLayout(row);
    if (titleOut) {
        *titleOut = titleLabel;
    }
    return card;
}

// Unlike the optional outputs above, cancelOut and confirmOut are written without a check and must
// both be given. The stretch between the buttons pushes them to opposite ends of the row.
QWidget* textAndRaisedButtons(const QString& cancelLabel, const QString& confirmLabel,
                              const QString& confirmIcon, std::function<void()> onCancel,
                              std::function<void()> onConfirm, KitButton** cancelOut,
                              KitButton** confirmOut)
{
    auto* row = new QWidget;
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(0, 0, 0, 0);
    auto* cancel = new KitButton(cancelLabel, KitButton::Variant::Text, KitButton::Tone::Primary);
    cancel->setLeadingIcon(icon(QStringLiteral("close")));
    cancel->setAction(std::move(onCancel));
    auto* confirm = new KitButton(confirmLabel, KitButton::Variant::Filled, KitButton::Tone::Primary);
    // The confirm button is filled, so its icon takes the colour meant for content on the primary
    // colour instead of the default accent.
    confirm->setLeadingIcon(icon(confirmIcon, textRoles(ThemeApplier::current()).onPrimary));
    confirm->setAction(std::move(onConfirm));
    box->addWidget(cancel);
    box->addStretch(1);
    box->addWidget(confirm);
    *cancelOut = cancel;
    *confirmOut = confirm;
    return row;
}

// Loading and disabled go together, so a button cannot be pressed again while its work runs. A
// null button is accepted.
void setBusy(KitButton* button, bool busy)
{
    if (!button) {
        return;
    }
    button->setLoading(busy);
    button->setEnabled(!busy);
}

// The text is set on the button and on its label widget so that the two agree, and the layout is
// asked to measure again. The button must not be null.
void setButtonText(KitButton* button, const QString& text)
{
    button->setText(text);
    button->labelWidget()->setText(text);
    button->updateGeometry();
}

// The symbol goes in front with no space and the sign stays with the number: with "$", 3.5 gives
// "$3.50" and -3.5 gives "$-3.50".
QString money(const QString& symbol, double amount)
{
    return symbol + QString::number(amount, 'f', 2);
}

} // namespace linedlg
