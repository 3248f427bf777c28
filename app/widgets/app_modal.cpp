/*
 * Frames modal content and shows it over a window, resolving a coroutine with the value the modal
 * was closed with. The show functions push a widget onto the window's OverlayLayer and wait for
 * its route's result; buttons inside the content end that wait by popping the route. Frames
 * compute their own rectangle in placeIn from the area they are given, so one widget can switch
 * between sheet and dialog as the window is resized. Painting and shadows read the narrow flag
 * that placeIn stores, so placement has to come first. Margins set while building a frame reappear
 * as constants in its height sums and must be changed together.
 */
#include "widgets/app_modal.h"

#include "admin/modal_action_bar.h"
#include "retail/widgets/r_alert_dialog.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/kit_widgets.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

bool isPhoneWidth(double width)
{
    // The limit is exclusive: 649 is a phone, 650 is not. NaN counts as wide.
    return !std::isnan(width) && width < 650;
}

bool isPhoneWidth(const QWidget* context)
{
    // Measures the whole window that holds the widget, not the widget itself; a null context
    // counts as wide.
    return context && isPhoneWidth(static_cast<double>(context->window()->width()));
}

namespace modal_layout {

// A width of the dialog's own wins at every window size. Without one, the result drops as the
// window passes 1200: 0.7 × 1200 gives 840, while 1201 gives 600. At 600 and below it is the full
// width.
double dialogMaxWidth(double W, std::optional<double> own)
{
    if (own) {
        return *own;
    }
    if (W > 1200) {
        return 600;
    }
    return W > 600 ? 0.7 * W : W;
}

QMarginsF dialogInsets(double W, std::optional<double> own)
{
    // The side insets leave exactly the dialog's width between them: W = 1400 with no width of its
    // own gives (1400 − 600) / 2 = 400 a side. A dialog wider than the window gets 0 instead of a
    // negative inset.
    if (W > 1200) {
        const double side = std::max(0.0, (W - own.value_or(600)) / 2);
        return {side, 80, side, 80};
    }
    if (W > 600) {
        return {0.15 * W, 60, 0.15 * W, 60};
    }
    return {};
}

// Width comes from W and `own` alone; contentHeight affects only height and y, and placeIn relies
// on that when it probes with height 0. For W = 1000, H = 800, no own width and content of 500,
// the insets are 150 and 60, so the result is x 150, y 60 + (680 − 500) / 2 = 150, 700 wide and
// 500 high.
QRectF responsiveDialogRect(double W, double H, std::optional<double> own, double contentHeight)
{
    const QMarginsF in = dialogInsets(W, own);
    const double availW = std::max(0.0, W - in.left() - in.right());
    const double width = std::min(dialogMaxWidth(W, own), availW);
    // Centres a dialog narrower than the space between the insets: an own width of 400 at W = 1000
    // lands at 150 + (700 − 400) / 2 = 300.
    const double x = in.left() + (availW - width) / 2;
    // The sheet keeps its foot on the window's lower edge and leaves at least 8% free above it:
    // content of 900 in H = 800 is cut to 736 and starts at y 64. The insets still apply to its
    // width, so at W = 640 it is 448 wide from x 96.
    if (isPhoneWidth(W)) {
        const double h = std::min(contentHeight, 0.92 * H);
        return {x, H - h, width, h};
    }
    const double availH = std::max(0.0, H - in.top() - in.bottom());
    // Either height limit can be the tighter one. With insets of 60, H = 800 gives 640 against
    // 680, so the 80% rule decides; H = 500 gives 400 against 380, so the insets do.
    const double h = std::min({contentHeight, 0.8 * H, availH});
    return {x, in.top() + (availH - h) / 2, width, h};
}

double scaffoldContentWidth(double W, double maxWidth)
{
    // The upper bound is raised to 280 because std::clamp is undefined when its bounds are
    // reversed. W = 700 with a maximum of 520 gives 604, held to 520.
    return std::clamp(W - 96, 280.0, std::max(280.0, maxWidth));
}

} // namespace modal_layout

namespace {

QRect toRect(const QRectF& r)
{
    return QRect(qRound(r.x()), qRound(r.y()), qRound(r.width()), qRound(r.height()));
}

// A thin rule in a colour worked out from the active theme.
class ThemedRule : public QWidget {
public:
    // The colour is a callback evaluated at each paint, so a repaint after a theme change picks up
    // the new colour without rebuilding the frame.
    ThemedRule(std::function<QColor()> colour, QWidget* parent)
        : QWidget(parent), m_colour(std::move(colour))
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_colour());
    }

private:
    std::function<QColor()> m_colour;
};

// The bar at the top of a sheet.
class DragHandleBar : public QWidget {
public:
    DragHandleBar(int above, int below, QWidget* parent) : QWidget(parent), m_above(above)
    {
        setObjectName(QStringLiteral("kb_drag_handle"));
        // The bar itself is 4 high, so the widget is above + 4 + below: 16 for ResponsiveDialog
        // (10, 2) and 12 for ModalScaffold (8, 0). ModalScaffold::placeIn has that 12 written into
        // its sum.
        setFixedHeight(above + 4 + below);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(ThemeApplier::current().onSurfaceVariant, 0.4));
        p.drawRoundedRect(QRectF((width() - 40) / 2.0, m_above, 40, 4), 4, 4);
    }

private:
    int m_above;
};

// The narrow scaffold's header: a light primary gradient behind the icon tile and titles.
class ScaffoldHeader : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QColor primary = ThemeApplier::current().primary;
        QLinearGradient g(rect().topLeft(), rect().bottomRight());
        g.setColorAt(0, withOpacity(primary, 0.10));
        g.setColorAt(1, withOpacity(primary, 0.03));
        QPainter p(this);
        p.fillRect(rect(), g);
    }
};

class IconTile : public QWidget {
public:
    IconTile(const QIcon& icon, QWidget* parent) : QWidget(parent), m_icon(icon)
    {
        setObjectName(QStringLiteral("kb_icon_tile"));
        setFixedSize(44, 44);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(ThemeApplier::current().primary, 0.14));
        p.drawRoundedRect(QRectF(rect()), 14, 14);
        // A 24 pixel icon centred in the 44 pixel tile: 10 + 24 + 10.
        m_icon.paint(&p, QRect(10, 10, 24, 24));
    }

private:
    QIcon m_icon;
};

QScrollArea* makeScroll(QWidget* inner, QWidget* parent)
{
    return new FitScrollArea(inner, parent);
}

// Does nothing when the widget is not inside a modal route. The default invalid value tells the
// waiting caller that the modal closed without an answer.
void popRouteOf(QWidget* w, const QVariant& v = {})
{
    if (auto* route = ModalRoute::of(w)) {
        route->pop(v);
    }
}

// The bottom sheet of a phone width: places its content at the foot of the window and closes
// on a downward drag when the modal is dismissible.
class ResponsiveSheet : public QWidget, public OverlayPlaced {
public:
    ResponsiveSheet(QWidget* content, bool dismissible)
        : m_content(content), m_dismissible(dismissible)
    {
        setObjectName(QStringLiteral("kb_sheet"));
        // The sheet becomes the content's parent, so the content is destroyed with it.
        content->setParent(this);
    }

    QRect placeIn(const QSize& area) override
    {
        QRect r;
        // Content that can place itself, such as a ModalScaffold, chooses the rectangle and the
        // sheet takes it over. Plain content gets the full width and its preferred height, at most
        // the area's: 300 high in 400 × 800 sits at y 500.
        if (auto* placed = dynamic_cast<OverlayPlaced*>(m_content)) {
            r = placed->placeIn(area);
        } else {
            const int h = std::min(area.height(), preferredHeightFor(m_content, area.width()));
            r = QRect(0, area.height() - h, area.width(), h);
        }
        // The rectangle belongs to the sheet, so the content fills it from the sheet's own origin.
        m_content->setGeometry(0, 0, r.width(), r.height());
        // The drag only shifts the finished rectangle and leaves its size alone. An upward drag is
        // negative and is held at 0, so the sheet never rises above its resting place.
        return r.translated(0, std::max(0, m_drag));
    }

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        // Global coordinates are needed because the sheet moves under the pointer during the drag;
        // a local position would shift along with it and distort the distance.
        m_pressY = e->globalPosition().y();
        m_pressed = true;
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (m_pressed && m_dismissible) {
            // The distance shows up only through placeIn, so each move asks the route for a new
            // layout. A sheet that is not dismissible never records a distance and stays where it
            // is.
            m_drag = static_cast<int>(e->globalPosition().y() - m_pressY);
            if (auto* route = ModalRoute::of(this)) {
                route->relayout();
            }
        }
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        m_pressed = false;
        // The drag must pass a quarter of the sheet's height, so a 300 high sheet needs more than
        // 75 pixels. This is decided before m_drag is cleared; clearing it lets the relayout below
        // return a shorter drag to the resting place.
        const bool far = m_drag > height() / 4;
        m_drag = 0;
        auto* route = ModalRoute::of(this);
        if (far && m_dismissible && route) {
            route->dismiss();
        } else if (route) {
            route->relayout();
        }
        e->accept();
    }

private:
    QWidget* m_content;
    bool m_dismissible;
    bool m_pressed = false;
    double m_pressY = 0;
    int m_drag = 0;
};

} // namespace

// ---------------------------------------------------------------------------------------------

ResponsiveDialog::ResponsiveDialog(QWidget* content, std::optional<QString> title,
                                   std::optional<double> maxWidth, bool showClose, QWidget* parent)
    : QWidget(parent), m_content(content), m_maxWidth(maxWidth)
{
    setObjectName(QStringLiteral("kb_responsive_dialog"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_handle = new DragHandleBar(10, 2, this);
    col->addWidget(m_handle);
    // Without a title there is no header at all, and showClose then has no effect: the close
    // button exists only inside the header.
    if (title) {
        m_header = new QWidget(this);
        m_header->setObjectName(QStringLiteral("kb_dialog_header"));
        auto* headerCol = new QVBoxLayout(m_header);
        headerCol->setContentsMargins(0, 0, 0, 0);
        headerCol->setSpacing(0);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(16, 16, showClose ? 8 : 16, 10);
        auto* titleLabel = new ThemedLabel(*title, [](const AppTheme& t) {
            return TextStyle{kitFont(QString(), 22, 600), textRoles(t).onSurface, 0, 0};
        }, m_header);
        row->addWidget(titleLabel, 1);
        m_title = titleLabel;
        if (showClose) {
            auto* close = new CloseGlyphButton(20, 36, [] {
                return textRoles(ThemeApplier::current()).onSurfaceMuted;
            }, m_header);
            // Closes with no value, so the caller receives an invalid QVariant.
            connect(close, &QAbstractButton::clicked, this, [this] { popRouteOf(this); });
            m_close = close;
            row->addWidget(close, 0, Qt::AlignVCenter);
        }
        headerCol->addLayout(row);
        headerCol->addWidget(new ThemedRule([] {
            return withOpacity(ThemeApplier::current().divider(), 0.1);
        }, m_header));
        col->addWidget(m_header);
    }
    auto* padded = new QWidget;
    auto* pad = new QVBoxLayout(padded);
    // The 16 on each side is the 32 that placeIn subtracts from the width and adds to the height.
    pad->setContentsMargins(16, 16, 16, 16);
    pad->addWidget(content);
    m_scroll = makeScroll(padded, this);
    // The scroll area is the only stretching row, so when the frame's height is capped it takes
    // the shortage while handle and header stay in view.
    col->addWidget(m_scroll, 1);
    // placeIn turns the handle on when the dialog turns out to be a sheet.
    m_handle->setVisible(false);
}

QString ResponsiveDialog::title() const
{
    return m_title ? m_title->styledText() : QString();
}

// Only changes an existing header; a dialog made without a title ignores the call.
void ResponsiveDialog::setTitle(const QString& title)
{
    if (m_title) {
        m_title->setStyledText(title);
    }
}

// Works in two passes because the content's height depends on its width. The first finds the width
// with a height of 0, the second places the frame with the full height. On a phone, content of 200
// without a header asks for 200 + 32 + 16 = 248.
QRect ResponsiveDialog::placeIn(const QSize& area)
{
    m_narrow = isPhoneWidth(static_cast<double>(area.width()));
    m_handle->setVisible(m_narrow);
    const QRectF probe = modal_layout::responsiveDialogRect(area.width(), area.height(), m_maxWidth, 0);
    const int w = qRound(probe.width());
    double contentHeight = preferredHeightFor(m_content, std::max(0, w - 32)) + 32;
    if (m_narrow) {
        contentHeight += m_handle->height();
    }
    if (m_header) {
        contentHeight += m_header->sizeHint().height();
    }
    return toRect(modal_layout::responsiveDialogRect(area.width(), area.height(), m_maxWidth,
                                                     contentHeight));
}

// The last value, 24 or 16, matches the corner radius drawn by paintEvent in the same form; change
// both together.
std::optional<OverlayShadow> ResponsiveDialog::frameShadow() const
{
    return OverlayShadow{QColor(0, 0, 0, qRound(255 * 0.1)), QPointF(0, 8), 20,
                         m_narrow ? 24.0 : 16.0};
}

void ResponsiveDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ThemeApplier::current().dialogBackground());
    const QRectF r(rect());
    if (m_narrow) {
        // Rounded top corners, square bottom ones.
        QPainterPath path;
        // The rounded rectangle and the rectangle over its lower half overlap. Winding fill makes
        // that overlap solid where the default odd-even rule would leave a hole, and simplified()
        // merges both into one outline.
        path.setFillRule(Qt::WindingFill);
        path.addRoundedRect(r, 24, 24);
        path.addRect(r.adjusted(0, r.height() / 2, 0, 0));
        p.drawPath(path.simplified());
    } else {
        p.drawRoundedRect(r, 16, 16);
    }
}

// ---------------------------------------------------------------------------------------------

ModalScaffold::ModalScaffold(Fields fields, QWidget* parent) : QWidget(parent), m_fields(std::move(fields))
{
    setObjectName(QStringLiteral("kb_modal_scaffold"));
    // Keeps the stored maximum at 280 or more, whatever the caller passed.
    m_fields.maxWidth = std::max(280.0, m_fields.maxWidth);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    // The body is required and is used without a null check; the footer may be null. Both belong
    // to the scaffold from here on, although nothing is arranged around them until the first
    // placeIn.
    m_fields.body->setParent(this);
    if (m_fields.footer) {
        m_fields.footer->setParent(this);
    }
}

// A closeAction replaces the default closing altogether, so it has to pop the route itself if the
// modal is to go away.
void ModalScaffold::runClose()
{
    if (m_fields.closeAction) {
        m_fields.closeAction();
    } else {
        popRouteOf(this);
    }
}

// The text is stored as well as shown, so a later rebuild keeps it. A scaffold built without a
// subtitle has no label to update and shows the new text only after its next rebuild.
void ModalScaffold::setSubtitle(const QString& subtitle)
{
    m_fields.subtitle = subtitle;
    if (m_subtitle) {
        m_subtitle->setStyledText(subtitle);
    }
}

QString ModalScaffold::subtitle() const
{
    return m_fields.subtitle.value_or(QString());
}

// Takes the body and footer out of the old frame before deleting it. They would otherwise be
// destroyed as its children; this way the same widgets, with their state, move into the next
// frame. On the first build there is no frame yet and the delete does nothing.
void ModalScaffold::detachParts()
{
    m_subtitle = nullptr;
    if (m_scroll) {
        // takeWidget releases the body from the scroll area, which itself stays in the frame and
        // is deleted with it.
        m_scroll->takeWidget();
        m_scroll = nullptr;
    }
    m_fields.body->setParent(this);
    m_fields.body->hide();
    if (m_fields.footer) {
        m_fields.footer->setParent(this);
        m_fields.footer->hide();
    }
    delete m_chrome;
    m_chrome = nullptr;
    // These all point into the frame just deleted, so they are cleared before anyone can read
    // them.
    m_alert = nullptr;
    m_header = nullptr;
    m_close = nullptr;
    m_column = nullptr;
}

// Builds the frame for one form from nothing, reusing only the body and footer. It runs from
// placeIn, on the first placement and whenever the width crosses the phone limit.
void ModalScaffold::build(bool narrow)
{
    detachParts();
    m_built = true;
    m_narrow = narrow;
    // `narrow` is captured by value because the button asks for its colour long after build has
    // returned.
    const auto closeColour = [narrow] {
        const AppTheme& t = ThemeApplier::current();
        return toneTextOnSurfaces(t, narrow ? t.onSurfaceVariant : QColor(0x6B, 0x74, 0x90));
    };
    auto* close = new CloseGlyphButton(narrow ? 20 : 18, 32, closeColour);
    connect(close, &QAbstractButton::clicked, this, [this] { runClose(); });
    m_close = close;

    QWidget* bodyView = m_fields.body;
    if (m_fields.scrollable) {
        m_scroll = makeScroll(m_fields.body, nullptr);
        bodyView = m_scroll;
    }
    // detachParts hid these explicitly, and an explicitly hidden widget does not reappear when its
    // parent is shown.
    m_fields.body->show();
    if (m_fields.footer) {
        m_fields.footer->show();
    }

    if (narrow) {
        m_chrome = new QWidget(this);
        auto* col = new QVBoxLayout(m_chrome);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        col->addWidget(new DragHandleBar(8, 0, m_chrome));
        auto* header = new ScaffoldHeader(m_chrome);
        m_header = header;
        header->setObjectName(QStringLiteral("kb_scaffold_header"));
        auto* hrow = new QHBoxLayout(header);
        hrow->setContentsMargins(20, 16, 10, 16);
        hrow->setSpacing(14);
        hrow->addWidget(new IconTile(m_fields.icon, header));
        auto* titles = new QVBoxLayout;
        titles->setSpacing(2);
        titles->addWidget(new ThemedLabel(m_fields.title, [](const AppTheme& t) {
            return TextStyle{kitFont(QStringLiteral("Segoe UI"), 20, 700), textRoles(t).onSurface, 0, 0};
        }, header));
        if (m_fields.subtitle) {
            m_subtitle = new ThemedLabel(*m_fields.subtitle, [](const AppTheme& t) {
                return TextStyle{kitFont(QStringLiteral("Segoe UI"), 13, 400), textRoles(t).onSurfaceMuted, 1.3, 0};
            }, header);
            titles->addWidget(m_subtitle);
        }
        hrow->addLayout(titles, 1);
        close->setParent(header);
        hrow->addWidget(close, 0, Qt::AlignTop);
        col->addWidget(header);
        col->addWidget(new ThemedRule([] {
            return withOpacity(ThemeApplier::current().outlineVariant, 0.5);
        }, m_chrome));
        auto* bodyPad = new QVBoxLayout;
        // These margins, the 16, 10, 16, 14 of the footer and the one-pixel rules are all counted
        // again in placeIn's natural height.
        bodyPad->setContentsMargins(20, 16, 20, 8);
        bodyPad->addWidget(bodyView);
        col->addLayout(bodyPad, 1);
        if (m_fields.footer) {
            col->addWidget(new ThemedRule([] {
                return withOpacity(ThemeApplier::current().outlineVariant, 0.5);
            }, m_chrome));
            auto* footPad = new QVBoxLayout;
            footPad->setContentsMargins(16, 10, 16, 14);
            footPad->addWidget(m_fields.footer);
            col->addLayout(footPad);
        }
    } else {
        auto* titleRow = new QWidget;
        auto* trow = new QHBoxLayout(titleRow);
        trow->setContentsMargins(0, 0, 0, 0);
        auto* titles = new QVBoxLayout;
        titles->setSpacing(2);
        titles->addWidget(new ThemedLabel(m_fields.title, [](const AppTheme& t) {
            // The theme's own on-surface colour: a fixed navy reads poorly on grey themes.
            return TextStyle{kitFont(QStringLiteral("Segoe UI"), 20.52, 700),
                             textRoles(t).onSurface, 0, -0.2};
        }, titleRow));
        if (m_fields.subtitle) {
            m_subtitle = new ThemedLabel(*m_fields.subtitle, [](const AppTheme& t) {
                return TextStyle{kitFont(QStringLiteral("Segoe UI"), 13.284, 400),
                                 toneTextOnSurfaces(t, QColor(0x6B, 0x74, 0x90)), 0, 0};
            }, titleRow);
            titles->addWidget(m_subtitle);
        }
        trow->addLayout(titles, 1);
        close->setParent(titleRow);
        trow->addWidget(close, 0, Qt::AlignTop);

        m_column = new QWidget;
        m_column->setObjectName(QStringLiteral("kb_scaffold_column"));
        auto* col = new QVBoxLayout(m_column);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(16);
        col->addWidget(bodyView, 1);
        if (m_fields.footer) {
            col->addWidget(m_fields.footer);
        }
        RAlertDialog::Fields f;
        f.title = titleRow;
        f.content = m_column;
        // Scrolling is left to bodyView, which takes the stretch, so the footer below it stays in
        // view when the column reaches its maximum height.
        f.scrollable = false;
        m_alert = new RAlertDialog(f, this);
        m_chrome = m_alert;
    }
    layout()->addWidget(m_chrome);
    // Needed after a rebuild: a child added to a parent that is already on screen starts out
    // hidden.
    m_chrome->show();
}

QRect ModalScaffold::placeIn(const QSize& area)
{
    const bool narrow = isPhoneWidth(static_cast<double>(area.width()));
    // m_built is needed because m_narrow starts as false: a first placement in a wide window would
    // otherwise look unchanged, skip build and find no alert below.
    if (!m_built || narrow != m_narrow) {
        build(narrow);
    }
    if (narrow) {
        // Handle, header, rule, padded body, and the footer bar with its rule.
        const int W = area.width();
        // With W = 400, a header of 76 and a body of 200 this is 12 + 76 + 1 + 24 + 200 = 313; a
        // footer of 40 adds 25 + 40 for 378. The body is measured at W − 40 and the footer at W −
        // 32, the widths their margins leave them.
        int natural = 12 + preferredHeightFor(m_header, W) + 1 + 16 + 8 +
                      preferredHeightFor(m_fields.body, std::max(0, W - 40));
        if (m_fields.footer) {
            natural += 1 + 10 + 14 + preferredHeightFor(m_fields.footer, std::max(0, W - 32));
        }
        // Beyond 92% of the area's height the sheet stops growing and the body gives way, since
        // its row is the one that stretches.
        const int h = std::min(qRound(0.92 * area.height()), natural);
        return QRect(0, area.height() - h, W, h);
    }
    const int w = qRound(modal_layout::scaffoldContentWidth(area.width(), m_fields.maxWidth));
    // The alert sizes itself around this column, so the limits must be set before it is asked for
    // its place. An area of 900 × 800 gives a column 520 wide, by default, and at most 560 high.
    m_column->setFixedWidth(w);
    m_column->setMaximumHeight(qRound(0.7 * area.height()));
    return m_alert->placeIn(area);
}

std::optional<OverlayShadow> ModalScaffold::frameShadow() const
{
    // The sheet form, and a scaffold not yet built, have no alert and so no shadow.
    return m_alert ? m_alert->frameShadow() : std::nullopt;
}

void ModalScaffold::paintEvent(QPaintEvent*)
{
    // In the wide form the alert is the visible frame and the scaffold paints nothing behind it.
    if (!m_narrow) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ThemeApplier::current().surface);
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    const QRectF r(rect());
    path.addRoundedRect(r, 24, 24);
    path.addRect(r.adjusted(0, r.height() / 2, 0, 0));
    p.drawPath(path.simplified());
}

// ---------------------------------------------------------------------------------------------

QCoro::Task<QVariant> showOverlayDialog(QWidget* context, QWidget* content, ModalOptions options)
{
    // `context` is used only here, before the coroutine first suspends, so it need not outlive the
    // dialog.
    OverlayLayer* layer = OverlayLayer::of(context);
    if (!layer) {
        // The function owns `content` from the call on, so it deletes it when there is no layer to
        // show it in. The caller then gets the same invalid value as for a dialog closed without
        // an answer.
        delete content;
        co_return QVariant();
    }
    RouteAwaiter result = layer->push(content, options)->result();
    const QVariant v = co_await result;
    co_return v;
}

QCoro::Task<QVariant> showResponsiveModalValue(QWidget* context, std::function<QWidget*()> builder,
                                               bool isDismissible)
{
    OverlayLayer* layer = OverlayLayer::of(context);
    // The builder has not run yet, so there is nothing to free on this path.
    if (!layer) {
        co_return QVariant();
    }
    QWidget* content = builder();
    ModalOptions options;
    options.dismissible = isDismissible;
    // The sheet wrapper is chosen once, on opening, from the layer's width. If the window is
    // widened later the wrapper stays, but content that places itself can still change form
    // through ResponsiveSheet::placeIn.
    if (isPhoneWidth(static_cast<double>(layer->area().width()))) {
        content = new ResponsiveSheet(content, isDismissible);
    }
    RouteAwaiter result = layer->push(content, options)->result();
    const QVariant v = co_await result;
    co_return v;
}

namespace {

QWidget* buildConfirmScaffold(const QString& confirmLabel, const QIcon& icon, const QString& message,
                              const QString& title, const QString& cancelLabel, bool destructive)
{
    auto* body = new ThemedLabel(message, [](const AppTheme& t) {
        return TextStyle{kitFont(QStringLiteral("Segoe UI"), 15, 400), textRoles(t).onSurfaceMuted, 1.4, 0};
    });
    body->setObjectName(QStringLiteral("kb_confirm_message"));
    // The actions start empty and are set afterwards because they capture the bar, which must
    // exist first. Both pop a bool, the type showConfirmModal tests for.
    auto* bar = new ModalActionBar(cancelLabel, {}, confirmLabel, {}, destructive);
    bar->cancelButton()->setAction([bar] { popRouteOf(bar, false); });
    bar->confirmButton()->setAction([bar] { popRouteOf(bar, true); });
    ModalScaffold::Fields f;
    f.icon = icon;
    f.title = title;
    f.body = body;
    f.footer = bar;
    f.maxWidth = 520;
    f.scrollable = true;
    return new ModalScaffold(std::move(f));
}

} // namespace

QCoro::Task<bool> showConfirmModal(QWidget* context, QString confirmLabel, QIcon icon,
                                   QString message, QString title, QString cancelLabel,
                                   bool destructive, bool dismissible)
{
    // Captures copies of the arguments, so the builder does not depend on the caller's strings.
    std::function<QWidget*()> builder = [=] {
        return buildConfirmScaffold(confirmLabel, icon, message, title, cancelLabel, destructive);
    };
    const QVariant v = co_await showResponsiveModalValue(context, std::move(builder), dismissible);
    // Closing without an answer gives an invalid value and Cancel gives false; both come back as
    // false, as would a value of another type.
    co_return v.isValid() && v.typeId() == QMetaType::Bool && v.toBool();
}
