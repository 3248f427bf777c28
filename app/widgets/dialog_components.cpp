/*
 * Builds the widgets, text styles and card decorations that dialogs are put together from. The
 * DialogComponents factories return widgets without a parent, so the caller has to place or own
 * them. ButtonRow watches its window's width and restacks its two buttons, while InputField turns
 * the validator's answer into a style property and an error line when validate() is called. The
 * text style and decoration helpers return plain values read from the current theme, so they must
 * be asked again after a theme change.
 */
#include "widgets/dialog_components.h"

#include "themes/app_themes.h"
#include "themes/theme_style.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyle>

#include <cmath>

namespace {

// The warning orange of the cash-out card.
QColor warningOrange()
{
    return QColor(0xFF, 0x98, 0x00);
}

// Drawn in fixed coordinates for a 24 by 24 box, so the widget's size is fixed to match.
class WarningGlyph : public QWidget {
public:
    explicit WarningGlyph(QWidget* parent) : QWidget(parent) { setFixedSize(24, 24); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(warningOrange());
        QPolygonF tri;
        tri << QPointF(12, 2) << QPointF(23, 21.5) << QPointF(1, 21.5);
        p.drawPolygon(tri);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(11, 8, 2, 7.5));
        p.drawEllipse(QPointF(12, 18), 1.2, 1.2);
    }
};

// A style sheet rule that selects on a dynamic property is matched when the widget is polished, so
// a changed property shows only after this round of unpolish and polish.
void repolish(QWidget* w)
{
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
}

} // namespace

bool buttonRowSideBySide(double width)
{
    // NaN is tested on its own because any ordered comparison with it is false and would give the
    // stacked form. A width of 600 is side by side, 599 is stacked.
    return std::isnan(width) || width >= 600;
}

// ---------------------------------------------------------------------------------------------

ButtonRow::ButtonRow(KitButton* cancel, KitButton* confirm, QWidget* parent)
    : QWidget(parent), m_cancel(cancel), m_confirm(confirm)
{
    setObjectName(QStringLiteral("kb_button_row"));
    auto* box = new QBoxLayout(QBoxLayout::LeftToRight, this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(12);
    cancel->setParent(this);
    confirm->setParent(this);
    // No window width is known yet, so NaN picks the side-by-side form until showEvent() measures
    // the window.
    layoutFor(std::nan(""));
}

void ButtonRow::layoutFor(double width)
{
    const bool side = buttonRowSideBySide(width);
    // Resizing matters only when the width crosses 600. m_laidOut lets the very first call
    // through, since m_sideBySide starts as true and would otherwise look up to date.
    if (m_laidOut && side == m_sideBySide) {
        return;
    }
    m_laidOut = true;
    m_sideBySide = side;
    auto* box = static_cast<QBoxLayout*>(layout());
    // The two forms hold the buttons in opposite order, so both are taken out and added again;
    // setDirection() alone would leave cancel on top.
    box->removeWidget(m_cancel);
    box->removeWidget(m_confirm);
    const QSizePolicy expanding(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // This replaces the Fixed policy that DialogComponents::button() sets, which would keep the
    // buttons from filling the row. Side by side, equal stretch turns a row 412 wide into two
    // buttons of 200 and the spacing of 12.
    m_cancel->setSizePolicy(expanding);
    m_confirm->setSizePolicy(expanding);
    if (side) {
        box->setDirection(QBoxLayout::LeftToRight);
        box->addWidget(m_cancel, 1);
        box->addWidget(m_confirm, 1);
    } else {
        box->setDirection(QBoxLayout::TopToBottom);
        box->addWidget(m_confirm);
        box->addWidget(m_cancel);
    }
    updateGeometry();
}

void ButtonRow::showEvent(QShowEvent* e)
{
    QWidget* w = window();
    // The row may have moved to another window since it was last shown, so the old filter is taken
    // off first. A destroyed window reads as null through the QPointer.
    if (w != m_watched) {
        if (m_watched) {
            m_watched->removeEventFilter(this);
        }
        m_watched = w;
        w->installEventFilter(this);
    }
    layoutFor(w->width());
    QWidget::showEvent(e);
}

bool ButtonRow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watched && event->type() == QEvent::Resize) {
        layoutFor(m_watched->width());
    }
    return false;
}

// ---------------------------------------------------------------------------------------------

InputField::InputField(const QString& hint, const QString& label, const QIcon& leadingIcon,
                       const InputFieldOptions& options, QWidget* parent)
    : QWidget(parent), m_validator(options.validator)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    m_label = new ThemedLabel(label, [](const AppTheme& t) {
        return TextStyle{kitFont(QString(), 12, 500), textRoles(t).onSurface, 0, 0};
    }, this);
    col->addWidget(m_label);
    QWidget* edit = nullptr;
    // Exactly one of m_multi and m_line is created, and editor() and text() rely on that. The icon
    // and keyboard type apply to the single-line editor only.
    if (options.maxLines > 1) {
        m_multi = new QPlainTextEdit(this);
        m_multi->setPlaceholderText(hint);
        // Room for maxLines lines plus 28 pixels: three lines with a spacing of 16 give 48 + 28 =
        // 76.
        m_multi->setFixedHeight(m_multi->fontMetrics().lineSpacing() * options.maxLines + 24 + 4);
        edit = m_multi;
    } else {
        m_line = new QLineEdit(this);
        m_line->setPlaceholderText(hint);
        if (!leadingIcon.isNull()) {
            m_line->addAction(leadingIcon, QLineEdit::LeadingPosition);
        }
        // An unset type counts as Text, which like Multiline sets no hint. The hints address input
        // methods; judging the value is left to the validator.
        switch (options.keyboardType.value_or(KeyboardType::Text)) {
        case KeyboardType::Number:
            m_line->setInputMethodHints(Qt::ImhDigitsOnly);
            break;
        case KeyboardType::Decimal:
            m_line->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            break;
        case KeyboardType::Phone:
            m_line->setInputMethodHints(Qt::ImhDialableCharactersOnly);
            break;
        case KeyboardType::Email:
            m_line->setInputMethodHints(Qt::ImhEmailCharactersOnly);
            break;
        default:
            break;
        }
        edit = m_line;
    }
    edit->setProperty("kbField", true);
    edit->setProperty("kbError", false);
    col->addWidget(edit);
    m_errorLabel = new ThemedLabel(QString(), [](const AppTheme& t) {
        return TextStyle{kitFont(QString(), 12, 400), textRoles(t).errorText, 0, 0};
    }, this);
    // A hidden widget takes no room in the layout, so the field grows by this line only while
    // there is an error.
    m_errorLabel->hide();
    col->addWidget(m_errorLabel);
}

QWidget* InputField::editor() const
{
    return m_line ? static_cast<QWidget*>(m_line) : static_cast<QWidget*>(m_multi);
}

QString InputField::text() const
{
    return m_line ? m_line->text() : m_multi->toPlainText();
}

bool InputField::validate()
{
    // Without a validator every value is good. The error is replaced on each call, so a good value
    // also clears an earlier one, and the result stands until the next call.
    m_error = m_validator ? m_validator(text()) : std::nullopt;
    editor()->setProperty("kbError", m_error.has_value());
    repolish(editor());
    m_errorLabel->setStyledText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
    return !m_error;
}

// ---------------------------------------------------------------------------------------------

TintedCard::TintedCard(const QColor& tint, QWidget* parent) : QWidget(parent), m_tint(tint) {}

QColor TintedCard::fill() const
{
    return withOpacity(m_tint, 0.05);
}

QColor TintedCard::frame() const
{
    return withOpacity(m_tint, 0.10);
}

void TintedCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(frame(), 1));
    p.setBrush(fill());
    // The one-pixel pen is centred on the outline, so the rectangle moves in by half a pixel: 0 to
    // 100 becomes 0.5 to 99.5 and the stroke stays inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

void paintDecoration(QPainter& p, const QRectF& r, const CardDecoration& d)
{
    // Shadows go first so that the fill covers their inner part. They take the card's own radius,
    // to follow its corners.
    for (const BoxShadow& s : d.shadows) {
        paintSoftShadow(p, r, OverlayShadow{s.color, s.offset, s.blur, d.radius});
    }
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(d.color);
    p.drawRoundedRect(r, d.radius, d.radius);
    p.restore();
}

// ---------------------------------------------------------------------------------------------

KitButton* DialogComponents::button(std::function<void()> onPressed, const QString& label,
                                    const ButtonOptions& o)
{
    auto* b = new KitButton(label, o.isPrimary ? KitButton::Variant::Filled : KitButton::Variant::Outlined,
                            o.isDestructive ? KitButton::Tone::Error : KitButton::Tone::Primary);
    b->setLeadingIcon(o.icon);
    b->setAction(std::move(onPressed));
    b->setLoading(o.isLoading);
    if (o.width) {
        // Infinity has to be caught before rounding, as it has no integer value. A finite width is
        // fixed to the nearest pixel, 119.6 to 120; without one the button stays at its size hint.
        if (std::isinf(*o.width)) {
            b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        } else {
            b->setFixedWidth(static_cast<int>(std::lround(*o.width)));
        }
    } else {
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    return b;
}

ButtonRow* DialogComponents::buttonRow(const QString& cancelLabel, const QString& confirmLabel,
                                       std::function<void()> onCancel,
                                       std::function<void()> onConfirm, const ButtonRowOptions& o)
{
    // Cancel keeps the default options, outlined and in the primary tone; the destructive and
    // loading flags reach only the confirm button.
    auto* cancel = button(std::move(onCancel), cancelLabel, {});
    ButtonOptions confirmOptions;
    confirmOptions.isPrimary = true;
    confirmOptions.isDestructive = o.isConfirmDestructive;
    confirmOptions.isLoading = o.isLoading;
    auto* confirm = button(std::move(onConfirm), confirmLabel, confirmOptions);
    return new ButtonRow(cancel, confirm);
}

InputField* DialogComponents::inputField(const QString& hint, const QString& label,
                                         const QIcon& leadingIcon, const InputFieldOptions& o)
{
    return new InputField(hint, label, leadingIcon, o);
}

QWidget* DialogComponents::loadingIndicator(const std::optional<QString>& message)
{
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("kb_loading_indicator"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);
    auto* spinner = new Spinner(36, 4, [] { return ThemeApplier::current().primary; }, w);
    col->addWidget(spinner, 0, Qt::AlignHCenter);
    if (message) {
        auto* text = new ThemedLabel(*message, [](const AppTheme& t) {
            return TextStyle{kitFont(QString(), 14, 400), textRoles(t).onSurfaceMuted, 0, 0};
        }, w);
        text->setAlignment(Qt::AlignHCenter);
        col->addWidget(text);
    }
    return w;
}

QWidget* DialogComponents::infoCard()
{
    auto* card = new TintedCard(warningOrange());
    card->setObjectName(QStringLiteral("kb_info_card"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);
    row->addWidget(new WarningGlyph(card), 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    col->addWidget(new ThemedLabel(QStringLiteral("Warning"), [](const AppTheme& t) {
        return TextStyle{kitFont(QString(), 14, 600), textRoles(t).onSurface, 0, 0};
    }, card));
    col->addWidget(new ThemedLabel(
        QStringLiteral("Cash out cannot be reversed once completed. Please confirm the amount carefully."),
        [](const AppTheme& t) {
            return TextStyle{kitFont(QString(), 12, 400), textRoles(t).onSurfaceMuted, 0, 0};
        },
        card));
    row->addLayout(col, 1);
    return card;
}

// ---------------------------------------------------------------------------------------------

// Each copies the theme's base style (title large, body medium, label medium: only the colour
// carries over, as the theme sets no fonts) and fixes size, weight, colour and spacing.
TextStyle DialogTextStyles::getTitle(const AppTheme& t)
{
    return TextStyle{kitFont(QString(), 16, 600), textRoles(t).onSurface, 1.2, 0};
}

TextStyle DialogTextStyles::getSubtitle(const AppTheme& t)
{
    return TextStyle{kitFont(QString(), 12, 400), textRoles(t).onSurfaceMuted, 1.4, 0};
}

TextStyle DialogTextStyles::getBody(const AppTheme& t)
{
    return TextStyle{kitFont(QString(), 13, 400), textRoles(t).onSurface, 1.4, 0};
}

TextStyle DialogTextStyles::getLabel(const AppTheme& t)
{
    return TextStyle{kitFont(QString(), 11, 500), textRoles(t).onSurface, 0, 0.1};
}

// The widget argument is not read, so null will do: these forms pass the application's current
// theme to the ones above.
TextStyle DialogTextStyles::getTitle(const QWidget*) { return getTitle(ThemeApplier::current()); }
TextStyle DialogTextStyles::getSubtitle(const QWidget*) { return getSubtitle(ThemeApplier::current()); }
TextStyle DialogTextStyles::getBody(const QWidget*) { return getBody(ThemeApplier::current()); }
TextStyle DialogTextStyles::getLabel(const QWidget*) { return getLabel(ThemeApplier::current()); }

CardDecoration DialogTheme::getCardDecoration(const QWidget*, std::optional<QColor> backgroundColor,
                                              bool elevated)
{
    CardDecoration d;
    // A given colour wins over the theme's card colour. Without elevation the shadow list stays
    // empty and paintDecoration() draws the fill alone.
    d.color = backgroundColor.value_or(ThemeApplier::current().cardColor());
    d.radius = 8;
    if (elevated) {
        d.shadows = lightShadow();
    }
    return d;
}

QList<BoxShadow> DialogTheme::lightShadow()
{
    // 255 * 0.05 is 12.75, which rounds to an alpha of 13; the shadow is offset 2 pixels
    // downwards.
    return {BoxShadow{QColor(0, 0, 0, qRound(255 * 0.05)), QPointF(0, 2), 8}};
}
