// The settlement rail's drawing pieces.
#include "retail/sales/invoice_rail_widgets.h"

#include "retail/theme/retail_theme.h"
#include "retail/widgets/r_action_grid.h"
#include "retail/widgets/r_widgets.h"
#include "ui_widgets/asset_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

using rail_rules::Tone;

namespace {

// A one-line label cut with an ellipsis when its text is wider than it; `text()` keeps the whole
// text.
class ElidedLabel : public QLabel {
public:
    // The Ignored horizontal policy lets a layout make the label narrower than its text, so a long
    // customer or job name is cut instead of widening the rail. The tooltip is taken from this
    // text once and shows the part that was cut.
    explicit ElidedLabel(const QString& text) : QLabel(text)
    {
        setMinimumWidth(0);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setToolTip(text);
    }

protected:
    // Replaces QLabel's own painting, so the text is drawn plain on one line and only the drawn
    // copy is shortened. The pen comes from the palette, which picks up the colour that callers
    // set with a style sheet.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
        p.drawText(rect(), int(alignment()) | Qt::TextSingleLine, shown);
    }
};

} // namespace

namespace rail_widgets {

// The hex literals give opaque colours because QColor's QRgb constructor ignores the alpha byte.
// The switch has no default label, so a compiler can warn when a new Tone is not handled; `normal`
// leaves the switch and takes the theme's main text colour.
QColor toneText(Tone tone)
{
    switch (tone) {
    case Tone::green:
        return QColor(0x0B8A5C);
    case Tone::amber:
        return QColor(0xB45309);
    case Tone::red:
        return QColor(0xC22F2F);
    case Tone::grey:
        return QColor(0x6B7490);
    case Tone::blue:
        return QColor(0x2563EB);
    case Tone::primary:
        return RetailTheme::primary();
    case Tone::normal:
        break;
    }
    return RetailTheme::mainText();
}

// Each tint pairs with the toneText() colour of the same role, so a new Tone needs a case in both
// functions.
QColor toneBackground(Tone tone)
{
    switch (tone) {
    case Tone::green:
        return QColor(0xE7F6EF);
    case Tone::amber:
        return QColor(0xFDF3E4);
    case Tone::red:
        return QColor(0xFCEBEB);
    case Tone::grey:
        return QColor(0xEEF1F6);
    case Tone::blue:
        return QColor(0xE9F0FE);
    case Tone::primary:
        return RetailTheme::primary50();
    case Tone::normal:
        break;
    }
    return Qt::transparent;
}

// Callers must test the result before placing it, since an empty list gives null and not an empty
// grid.
QWidget* grid(const QList<QWidget*>& items, int maxColumns, int gap)
{
    if (items.isEmpty()) {
        return nullptr;
    }
    return new RActionGrid(items, maxColumns, gap);
}

// The row is returned without a parent, so it belongs to the caller until a layout or parent takes
// it.
QWidget* totalsRow(const QString& label, const QString& value, std::optional<QColor> valueColor)
{
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 3, 0, 3);
    auto* l = new QLabel(label);
    l->setObjectName(QStringLiteral("label"));
    l->setStyleSheet(QStringLiteral("color:%1;").arg(RetailTheme::mutedText().name()));
    auto* v = new QLabel(value);
    v->setObjectName(QStringLiteral("value"));
    QFont f = v->font();
    f.setWeight(QFont::DemiBold);
    v->setFont(f);
    v->setStyleSheet(
        QStringLiteral("color:%1;").arg(valueColor.value_or(RetailTheme::mainText()).name()));
    // The stretch of 1 gives the label all spare width, which keeps the value against the right
    // edge whatever its length.
    h->addWidget(l, 1);
    h->addWidget(v, 0, Qt::AlignRight);
    return row;
}

// `body` is reparented into the card and must not be null: Qt refuses a null widget with a
// warning, so the null that grid() returns for no items would leave a card with at most its title.
QWidget* card(const QString& title, QWidget* body)
{
    auto* inner = new QWidget;
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    if (!title.isEmpty()) {
        col->addWidget(new RSectionTitle(title));
    }
    col->addWidget(body);
    auto* framed = new RCard(inner, 12);
    framed->setAccessibleName(title);
    return framed;
}

} // namespace rail_widgets

// Takes over the items as children, so they are deleted with the wrap. The list keeps plain
// pointers to them: an item must be non-null and must not be deleted on its own while the wrap
// lives.
RailWrap::RailWrap(const QList<QWidget*>& items, int spacing, QWidget* parent)
    : QWidget(parent), m_items(items), m_spacing(spacing)
{
    for (QWidget* w : m_items) {
        w->setParent(this);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Measuring and placing share this one loop, so the reported height matches the geometry the chips
// get. For three chips of 60 by 30, spacing 6 and width 130, the second ends at 126 and fits; the
// third would end at 192, so it starts a run at y = 36 and the result is 66.
int RailWrap::place(int width, bool apply) const
{
    int x = 0;
    int y = 0;
    int runHeight = 0;
    for (QWidget* w : m_items) {
        const QSize hint = w->sizeHint();
        // A chip wider than the wrap is narrowed to it, and the lower bound of 1 keeps the width
        // positive when the wrap has none yet.
        const int cw = std::min(hint.width(), std::max(width, 1));
        // The x > 0 test keeps the first chip of a run where it is, so an oversized chip cannot
        // open an empty run above itself.
        if (x > 0 && x + cw > width) {
            x = 0;
            y += runHeight + m_spacing;
            runHeight = 0;
        }
        if (apply) {
            w->setGeometry(x, y, cw, hint.height());
        }
        x += cw + m_spacing;
        runHeight = std::max(runHeight, hint.height());
    }
    // `y` is the top of the last run, so its height is added without a trailing gap.
    return m_items.isEmpty() ? 0 : y + runHeight;
}

int RailWrap::heightForWidth(int width) const
{
    return place(width, false);
}

// The height depends on the width, so the hint is measured at the current width, or at 300 while
// that is 0.
QSize RailWrap::sizeHint() const
{
    const int w = width() > 0 ? width() : 300;
    return QSize(w, place(w, false));
}

// A minimum width of 0 lets the rail shrink freely, while the minimum height still covers every
// run so that none is cut off.
QSize RailWrap::minimumSizeHint() const
{
    return QSize(0, heightForWidth(width() > 0 ? width() : 300));
}

// A new width can change the number of runs. updateGeometry() makes the parent layout ask for the
// hints again, and the comparison ends the cycle once the height fits.
void RailWrap::resizeEvent(QResizeEvent*)
{
    place(width(), true);
    if (height() != heightForWidth(width())) {
        updateGeometry();
    }
}

// The look is fixed here from `tile.active`; a changed tile needs a new widget. The object name
// carries the key, as in "docTile_discount", so a single tile can be found by name.
RailDocTile::RailDocTile(const rail_rules::Tile& tile, std::function<void()> onTap, QWidget* parent)
    : QFrame(parent), m_tile(tile), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("docTile_") + tile.key);
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    const QColor accent = tile.active ? RetailTheme::primary() : RetailTheme::mutedText();
    QColor border = RetailTheme::primary();
    border.setAlphaF(0.35);
    // The type selector keeps the border and background off the child labels and must match the
    // class name. The border is written as HexArgb because plain name() drops the alpha: 0.35
    // becomes the leading 59 in "#59rrggbb".
    setStyleSheet(tile.active
                      ? QStringLiteral("RailDocTile{background:%1;border:1px solid %2;border-radius:8px;}")
                            .arg(RetailTheme::primary50().name(), border.name(QColor::HexArgb))
                      : QStringLiteral("RailDocTile{background:%1;border:1px solid %2;border-radius:8px;}")
                            .arg(RetailTheme::scanBg().name(), RetailTheme::line().name()));
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(8, 4, 8, 4);
    h->setSpacing(6);
    auto* icon = new QLabel;
    icon->setPixmap(asset_icons::icon(tile.icon, accent, 16).pixmap(16, 16));
    h->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* label = new ElidedLabel(tile.label);
    QFont small = label->font();
    small.setPointSizeF(8);
    small.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    label->setFont(small);
    label->setStyleSheet(QStringLiteral("color:%1;").arg(RetailTheme::mutedText().name()));
    // Kept as a member for valueLabel(); its text() stays whole even when the drawn value is cut.
    m_value = new ElidedLabel(tile.value);
    m_value->setObjectName(QStringLiteral("value"));
    QFont vf = m_value->font();
    vf.setWeight(tile.active ? QFont::Bold : QFont::Normal);
    m_value->setFont(vf);
    m_value->setStyleSheet(QStringLiteral("color:%1;").arg(accent.name()));
    texts->addWidget(label);
    texts->addWidget(m_value);
    h->addLayout(texts, 1);
}

QSize RailDocTile::sizeHint() const
{
    return QSize(150, kHeight);
}

// Qt sends the release to the widget that was pressed, even when the pointer has left it, so the
// rect() test lets the user cancel by dragging off. An empty callback makes the tile inert.
void RailDocTile::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
        && m_onTap) {
        // Stays last, because the callback may lead the editor to rebuild the rail; do not use
        // members after it.
        m_onTap();
    }
}

// The check state is drawn once, as the box sign and the tint. A tap does not change m_checked, so
// a new state needs a new chip. m_label holds the text without the box sign.
RailOutputChip::RailOutputChip(const QString& label, bool checked, std::function<void()> onTap,
                               QWidget* parent)
    : QFrame(parent), m_label(label), m_checked(checked), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("outputChip"));
    setCursor(Qt::PointingHandCursor);
    QColor border = RetailTheme::primary();
    border.setAlphaF(0.35);
    setStyleSheet(
        checked ? QStringLiteral("RailOutputChip{background:%1;border:1px solid %2;border-radius:8px;}")
                      .arg(RetailTheme::primary50().name(), border.name(QColor::HexArgb))
                : QStringLiteral("RailOutputChip{background:%1;border:1px solid %2;border-radius:8px;}")
                      .arg(RetailTheme::scanBg().name(), RetailTheme::line().name()));
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(8, 5, 8, 5);
    auto* text = new QLabel((checked ? QStringLiteral("☑ ") : QStringLiteral("☐ ")) + label);
    text->setStyleSheet(QStringLiteral("color:%1;").arg(
        (checked ? RetailTheme::primary() : RetailTheme::bodyText()).name()));
    h->addWidget(text);
}

// Mouse clicks come through here too, so a call from code and a click have the same effect.
void RailOutputChip::tap()
{
    if (m_onTap) {
        m_onTap();
    }
}

// A fixed hint, so the label's length does not change the size the chip asks for.
QSize RailOutputChip::sizeHint() const
{
    return QSize(140, 30);
}

void RailOutputChip::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        tap();
    }
}

// The tone's text colour also drives the icon and the border, whose alpha is 0.35 for the primary
// tone and 0.40 for the others; amber, for example, gives "#66b45309".
RailSourceBanner::RailSourceBanner(const rail_rules::Banner& banner, std::function<void()> onCancel,
                                   QWidget* parent)
    : QFrame(parent), m_banner(banner)
{
    setObjectName(QStringLiteral("sourceBanner"));
    const QColor text = rail_widgets::toneText(banner.tone);
    QColor border = text;
    border.setAlphaF(banner.tone == Tone::primary ? 0.35 : 0.40);
    setStyleSheet(QStringLiteral("RailSourceBanner{background:%1;border:1px solid %2;border-radius:8px;}")
                      .arg(rail_widgets::toneBackground(banner.tone).name(),
                           border.name(QColor::HexArgb)));
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(8, 6, 6, 6);
    auto* icon = new QLabel;
    icon->setPixmap(asset_icons::icon(banner.icon, text, 16).pixmap(16, 16));
    h->addWidget(icon);
    auto* label = new ElidedLabel(banner.text);
    label->setObjectName(QStringLiteral("bannerText"));
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color:%1;").arg(text.name()));
    // The elided label takes the spare width and gives way first, so a long source text does not
    // push the Cancel button out.
    h->addWidget(label, 1);
    RButton::Options danger;
    danger.danger = true;
    auto* cancel = new RButton(QStringLiteral("Cancel"), std::move(onCancel), danger);
    m_cancel = cancel;
    h->addWidget(cancel);
}
