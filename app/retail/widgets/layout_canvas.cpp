/*
 * Shows a page with boxes, scaled to fit the widget, and lets the mouse select, move and resize
 * them. Boxes are kept in page units; scale() and pageRect() do the mapping for painting and hit
 * testing alike, so both agree. A press records a target, travel beyond the drag distance turns it
 * into a move or resize, and a release before that counts as a tap. step() writes into the shared
 * LayoutBox and then calls onChanged. The selection is only reported through onSelect: the owner
 * shows it by passing a new config.
 */
#include "retail/widgets/layout_canvas.h"

#include "retail/theme/retail_theme.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

// 12.34 becomes 12.3, 0.25 becomes 0.3 and −0.25 becomes −0.3.
double roundTenth(double v)
{
    // std::round takes halves away from zero, as the stored layouts expect.
    return std::round(v * 10) / 10;
}

const QColor kPageBorder(0xDF, 0xE3, 0xEF);
const QColor kAmber(0xFF, 0xB3, 0x00);

} // namespace

// Rounds the output only; the box keeps its exact numbers, and id and label are not written.
QJsonObject LayoutBox::toJson() const
{
    return QJsonObject{{QStringLiteral("x"), roundTenth(x)},
                       {QStringLiteral("y"), roundTenth(y)},
                       {QStringLiteral("w"), roundTenth(w)},
                       {QStringLiteral("h"), roundTenth(h)}};
}

LayoutGridPainter::LayoutGridPainter(double scale, double step, const QRectF& frame)
    : m_scale(scale), m_step(step), m_frame(frame)
{
}

QList<double> LayoutGridPainter::lines(double extentPx) const
{
    QList<double> out;
    const double gap = m_step * m_scale;
    // Lines closer than the minimum gap are dropped altogether. The test on the step also protects
    // the loop below, which would never get past the extent with a zero gap.
    if (m_step <= 0 || gap < kMinLineGap) {
        return out;
    }
    for (int i = 0;; ++i) {
        // Multiplied afresh for each line, so rounding errors do not add up. Step 5 at scale 2
        // over 25 pixels gives lines at 0, 10 and 20.
        const double at = i * gap;
        if (at > extentPx) {
            break;
        }
        out.append(at);
    }
    return out;
}

QList<QLineF> LayoutGridPainter::frameDashes() const
{
    QList<QLineF> out;
    const QRectF f(m_frame.left() * m_scale, m_frame.top() * m_scale, m_frame.width() * m_scale,
                   m_frame.height() * m_scale);
    // There is no frame without area, nor when neither the left nor the top margin is positive;
    // one of the two is enough to draw it.
    if (f.width() <= 0 || f.height() <= 0 || (f.left() <= 0 && f.top() <= 0)) {
        return out;
    }
    const QPointF corners[] = {f.topLeft(), f.topRight(), f.bottomRight(), f.bottomLeft()};
    constexpr double kDash = 3;
    constexpr double kEvery = 6;
    for (int side = 0; side < 4; ++side) {
        const QPointF a = corners[side];
        const QPointF b = corners[(side + 1) % 4];
        const QLineF whole(a, b);
        const double len = whole.length();
        // The dash pattern starts anew at each corner, and the last dash is cut at the side's end:
        // a side of 8 pixels gets 0 to 3 and 6 to 8. pointAt takes a fraction of the length, hence
        // the divisions; the area test above rules out a zero length.
        for (double d = 0; d < len; d += kEvery) {
            out.append(
                QLineF(whole.pointAt(d / len), whole.pointAt(std::min(d + kDash, len) / len)));
        }
    }
    return out;
}

// Compares every input of the drawing except the page size, which paintGrid checks through the
// pixmap.
bool LayoutGridPainter::shouldRepaint(const LayoutGridPainter& old) const
{
    return old.m_scale != m_scale || old.m_step != m_step || old.m_frame != m_frame;
}

void LayoutGridPainter::paint(QPainter& p, const QSizeF& pagePx) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QColor ink(Qt::black);
    ink.setAlphaF(0.08);
    p.setPen(QPen(ink, 0.5));
    for (double x : lines(pagePx.width())) {
        p.drawLine(QLineF(x, 0, x, pagePx.height()));
    }
    for (double y : lines(pagePx.height())) {
        p.drawLine(QLineF(0, y, pagePx.width(), y));
    }
    QColor amber = kAmber;
    amber.setAlphaF(0.4);
    p.setPen(QPen(amber, 0.8));
    for (const QLineF& dash : frameDashes()) {
        p.drawLine(dash);
    }
    p.restore();
}

LayoutCanvas::LayoutCanvas(Config config, QWidget* parent) : QWidget(parent)
{
    // Move events are needed without a pressed button too, for the resize cursor over the handle.
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setConfig(std::move(config));
}

void LayoutCanvas::setConfig(Config config)
{
    // A new key means another layout, so a drag in progress is dropped. With the same key the drag
    // survives a new config, because it remembers the box's id and not the box.
    if (config.key != m_config.key) {
        m_drag = Drag::none;
        m_targetId.clear();
        m_pressedPage = false;
        m_dragStart = {};
        m_dragTravel = {};
    }
    m_config = std::move(config);
    setObjectName(m_config.key);
    updateGeometry();
    update();
}

double LayoutCanvas::fitScale(double availWidth, std::optional<double> availHeight,
                              double pageWidth, double pageHeight, double maxScale)
{
    // Guards the divisions by the page size below.
    if (pageWidth <= 0 || pageHeight <= 0) {
        return kMinScale;
    }
    // Without a given height, takes the one the page needs at full width, so height does not limit
    // the result further.
    const double height = availHeight.value_or(availWidth * pageHeight / pageWidth);
    // The inner max keeps the bounds in order when maxScale is below the minimum; std::clamp is
    // undefined otherwise.
    double s = std::clamp(availWidth / pageWidth, kMinScale, std::max(kMinScale, maxScale));
    // Height has the last word and may push the scale under kMinScale. A page of 200 × 100 in a
    // space of 400 × 150 gets 2 from the width, but would then be 200 high, so the scale becomes
    // 1.5.
    if (pageHeight * s > height) {
        s = height / pageHeight;
    }
    return s;
}

double LayoutCanvas::scale() const
{
    return fitScale(width(), double(height()), m_config.pageWidth, m_config.pageHeight,
                    m_config.maxScale);
}

QRectF LayoutCanvas::pageRect() const
{
    const double s = scale();
    const double w = m_config.pageWidth * s;
    const double h = m_config.pageHeight * s;
    // Horizontally the page is centred in either case; `centred` decides only between the middle
    // and the top.
    return QRectF((width() - w) / 2, m_config.centred ? (height() - h) / 2 : 0, w, h);
}

QRectF LayoutCanvas::boxPx(const LayoutBox& box) const
{
    const double s = scale();
    const QPointF origin = pageRect().topLeft();
    // A very small box keeps a minimum size on screen for painting and hits, so its pixel size
    // cannot be converted back to its real one.
    return QRectF(origin.x() + box.x * s, origin.y() + box.y * s, std::max(kMinBoxPx, box.w * s),
                  std::max(kMinBoxPx, box.h * s));
}

std::shared_ptr<LayoutBox> LayoutCanvas::boxById(const QString& id) const
{
    for (const auto& box : m_config.boxes) {
        if (box && box->id == id) {
            return box;
        }
    }
    return nullptr;
}

std::optional<QRectF> LayoutCanvas::boxRect(const QString& id) const
{
    if (const auto box = boxById(id)) {
        return boxPx(*box);
    }
    return std::nullopt;
}

std::optional<QRectF> LayoutCanvas::handleRect(const QString& id) const
{
    const auto box = boxById(id);
    // Only the selected box has a handle, which is why a resize never needs to select first.
    if (!box || m_config.selected != id) {
        return std::nullopt;
    }
    const QPointF corner = boxPx(*box).bottomRight();
    // The reach is the part of the dot beyond the box's corner, and the rest lies inside. The
    // default of half the size centres the dot on the corner.
    const double reach = m_config.handleReach.value_or(kHandleSize / 2);
    const double back = kHandleSize - reach;
    return QRectF(corner.x() - back, corner.y() - back, kHandleSize, kHandleSize);
}

std::shared_ptr<LayoutBox> LayoutCanvas::boxAt(const QPointF& pos, bool* onHandle) const
{
    *onHandle = false;
    const QRectF page = pageRect();
    // Later boxes lie on top, so they are hit first; the dot belongs to its box's layer.
    for (auto it = m_config.boxes.crbegin(); it != m_config.boxes.crend(); ++it) {
        const auto& box = *it;
        if (!box) {
            continue;
        }
        // Tested without regard to the page, since the dot may stick out over its edge.
        if (const auto handle = handleRect(box->id); handle && handle->contains(pos)) {
            *onHandle = true;
            return box;
        }
        // The part of a box outside the page is clipped away in painting, so it takes no hits
        // either.
        if (page.contains(pos) && boxPx(*box).contains(pos)) {
            return box;
        }
    }
    return nullptr;
}

QString LayoutCanvas::controlAt(const QPointF& pos) const
{
    bool onHandle = false;
    if (const auto box = boxAt(pos, &onHandle)) {
        return (onHandle ? QStringLiteral("layout-resize-") : QStringLiteral("layout-box-")) +
               box->id;
    }
    return pageRect().contains(pos) ? QStringLiteral("layout-canvas-page") : QString();
}

double LayoutCanvas::snapValue(double v) const
{
    // Without snapping or with no usable grid the value passes unchanged. With a grid of 5, 12.4
    // goes to 10 and 12.5 to 15.
    if (!m_config.snap || m_config.grid <= 0) {
        return v;
    }
    return std::round(v / m_config.grid) * m_config.grid;
}

QSize LayoutCanvas::sizeHint() const
{
    const int w = int(kUnboundedWidth);
    return QSize(w, heightForWidth(w));
}

int LayoutCanvas::heightForWidth(int width) const
{
    // Passes no height, so the answer depends on the given width and not on the widget's current
    // size.
    const double s =
        fitScale(width, std::nullopt, m_config.pageWidth, m_config.pageHeight, m_config.maxScale);
    // Rounded up, because a height cut short would make scale() shrink the page to fit it.
    return int(std::ceil(m_config.pageHeight * s));
}

void LayoutCanvas::paintBox(QPainter& p, const LayoutBox& box, bool selected) const
{
    const QRectF r = boxPx(box);
    const QColor primary = RetailTheme::primary();
    QColor fill = primary;
    fill.setAlphaF(selected ? 0.12 : 0.04);
    QColor border = selected ? primary : QColor(0x9E, 0x9E, 0x9E);
    if (!selected) {
        border.setAlphaF(0.7);
    }
    const double stroke = selected ? 1.4 : 0.8;
    p.fillRect(r, fill);
    p.setPen(QPen(border, stroke));
    p.setBrush(Qt::NoBrush);
    // Inset by half the stroke, so the border stays inside the box's rectangle.
    p.drawRect(r.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2));

    QFont font = p.font();
    font.setBold(true);
    // The caption grows with the page between 7 and 11 pixels: scale 0.7 gives 8.82, rounded to 9.
    font.setPixelSize(int(std::lround(std::clamp(scale() * 12.6, 7.0, 11.0))));
    p.save();
    // Intersects with the page clip set in paintEvent; replacing it would let captions run over
    // the page's edge.
    p.setClipRect(r, Qt::IntersectClip);
    p.setFont(font);
    p.setPen(selected ? primary : QColor(0x1F, 0x1F, 0x1F));
    // The text area is at least 24 pixels high even in a flat box, where the clip cuts the
    // caption; the width is held at 0 or more for narrow ones.
    const QRectF text(r.left() + 3, r.top() + 3, std::max(0.0, r.width() - 6),
                      std::max(24.0, r.height() - 3));
    const QString shown = QFontMetricsF(font).elidedText(box.label, Qt::ElideRight, text.width());
    p.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
    p.restore();
}

void LayoutCanvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF page = pageRect();
    const double s = scale();

    OverlayShadow shadow;
    shadow.color = QColor(0, 0, 0, 18);
    shadow.offset = QPointF(0, 1);
    shadow.blur = 4;
    paintSoftShadow(p, page, shadow);
    p.fillRect(page, Qt::white);
    // A paintPage function replaces the grid, margin frame and page border. The save and restore
    // around each callback keep its painter changes from leaking into the rest.
    if (m_config.paintPage) {
        p.save();
        m_config.paintPage(p, page, s);
        p.restore();
    } else {
        paintGrid(p, page, s);
    }

    p.save();
    // Painted in list order, the reverse of the search in boxAt, so the box seen on top is the one
    // hit.
    p.setClipRect(page);
    for (const auto& box : m_config.boxes) {
        if (!box) {
            continue;
        }
        const bool selected = m_config.selected == box->id;
        if (m_config.paintBox) {
            p.save();
            m_config.paintBox(p, *box, boxPx(*box), selected);
            p.restore();
        } else {
            paintBox(p, *box, selected);
        }
    }
    p.restore();
    // The dot reaches past its box (and the page's edge) so it stays easy to grab.
    if (m_config.selected) {
        if (const auto handle = handleRect(*m_config.selected)) {
            p.setPen(Qt::NoPen);
            p.setBrush(RetailTheme::primary());
            p.drawEllipse(*handle);
        }
    }
}

void LayoutCanvas::paintGrid(QPainter& p, const QRectF& page, double s) const
{
    const LayoutMargins& m = m_config.margins;
    // In page units, like the margins; the painter applies the scale.
    const QRectF frame(m.left, m.top, m_config.pageWidth - m.right - m.left,
                       m_config.pageHeight - m.bottom - m.top);
    LayoutGridPainter painter(s, m_config.grid, frame);
    const double dpr = devicePixelRatioF();
    const QSize pixels(int(std::ceil(page.width() * dpr)), int(std::ceil(page.height() * dpr)));
    // The grid is redrawn only when scale, step, frame or pixel size changes, so dragging a box
    // reuses the pixmap.
    if (!m_painter || painter.shouldRepaint(*m_painter) || m_background.size() != pixels) {
        // At least one pixel each way, since a QPainter cannot open on a null pixmap.
        m_background = QPixmap(pixels.expandedTo(QSize(1, 1)));
        // Set before painting, so the drawing below works in logical pixels and stays sharp on
        // dense screens.
        m_background.setDevicePixelRatio(dpr);
        m_background.fill(Qt::transparent);
        QPainter bg(&m_background);
        painter.paint(bg, page.size());
        m_painter = painter;
    }
    p.drawPixmap(page.topLeft(), m_background);
    p.setPen(QPen(kPageBorder, 1));
    p.drawRect(page.adjusted(0.5, 0.5, -0.5, -0.5));
}

void LayoutCanvas::select(std::optional<QString> id)
{
    if (m_config.onSelect) {
        // Runs a copy, because the handler may call setConfig and so replace the stored function
        // while it is running.
        const auto onSelect = m_config.onSelect;
        onSelect(std::move(id));
    }
}

void LayoutCanvas::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    const QPointF pos = e->position();
    bool onHandle = false;
    const auto box = boxAt(pos, &onHandle);
    m_drag = Drag::none;
    m_targetId.clear();
    m_pressedPage = false;
    if (box) {
        // Nothing is selected or moved yet; the press waits for enough travel or for the release.
        m_drag = Drag::pending;
        m_pendingResize = onHandle;
        m_targetId = box->id;
    } else {
        m_pressedPage = pageRect().contains(pos);
    }
    m_pressPos = m_lastPos = pos;
    e->accept();
}

void LayoutCanvas::mouseMoveEvent(QMouseEvent* e)
{
    const QPointF pos = e->position();
    const double s = scale();
    if (m_drag == Drag::pending || m_pressedPage) {
        // Travel below the platform's drag distance still counts as a tap.
        if ((pos - m_pressPos).manhattanLength() < QApplication::startDragDistance()) {
            return;
        }
        // A drag on the empty page is no tap.
        m_pressedPage = false;
        if (m_drag == Drag::pending) {
            const auto box = boxById(m_targetId);
            if (!box) {
                m_drag = Drag::none;
                return;
            }
            // The travel counts from the press, so the box stays under the pointer.
            m_dragTravel = (pos - m_pressPos) / s;
            m_lastPos = pos;
            if (m_pendingResize) {
                m_drag = Drag::resize;
                // For a resize the start is the box's size, for a move its position; step() adds
                // the travel to it.
                m_dragStart = QPointF(box->w, box->h);
            } else {
                m_drag = Drag::move;
                m_dragStart = QPointF(box->x, box->y);
                // The owner's handler may delete the canvas, so `this` must not be touched until
                // the pointer has been checked.
                QPointer<LayoutCanvas> alive(this);
                select(m_targetId);
                if (!alive) {
                    return;
                }
            }
            step();
        }
        return;
    }
    if (m_drag == Drag::move || m_drag == Drag::resize) {
        // Each increment is divided by the scale of the moment, so a resize of the widget during
        // the drag does not rescale earlier travel.
        m_dragTravel += (pos - m_lastPos) / s;
        m_lastPos = pos;
        step();
        return;
    }
    // No drag is running: only the cursor follows what lies underneath.
    bool onHandle = false;
    boxAt(pos, &onHandle);
    setCursor(onHandle ? Qt::SizeFDiagCursor : Qt::ArrowCursor);
}

void LayoutCanvas::step()
{
    // Looked up at each step, since a config set during the drag may hold new boxes or lack this
    // one.
    const auto box = boxById(m_targetId);
    if (!box) {
        return;
    }
    const LayoutMargins& m = m_config.margins;
    const double left = m.left;
    const double top = m.top;
    const double right = m_config.pageWidth - m.right;
    const double bottom = m_config.pageHeight - m.bottom;
    // An axis without usable area takes no moves or resizes.
    const bool across = right > left;
    const bool down = bottom > top;
    const QSizeF least = m_config.minBoxSize.value_or(QSizeF(kMinBoxSize, kMinBoxSize));
    if (m_drag == Drag::move) {
        if (across) {
            // A box wider than the usable area is pinned to the left margin. With margins at 10
            // and 110, a width of 30 allows x up to 80; a width of 150 would give −40, raised to
            // 10.
            const double hi = std::clamp(right - box->w, left, right);
            // Snaps start plus total travel, not the current position, so small movements add up:
            // on a grid of 5 from 10, travel of 2 stays at 10 and 2.5 reaches 15. Clamping comes
            // last, so a box at the limit may stand off the grid.
            box->x = std::clamp(snapValue(m_dragStart.x() + m_dragTravel.x()), left, hi);
        }
        if (down) {
            const double hi = std::clamp(bottom - box->h, top, bottom);
            box->y = std::clamp(snapValue(m_dragStart.y() + m_dragTravel.y()), top, hi);
        }
    } else if (m_drag == Drag::resize) {
        if (across) {
            // The minimum size wins over the margin: with a minimum of 10 and only 6 left, the box
            // is 10 wide and passes the margin by 4. The inner max also keeps the clamp bounds in
            // order.
            box->w = std::clamp(snapValue(m_dragStart.x() + m_dragTravel.x()), least.width(),
                                std::max(least.width(), right - box->x));
        }
        if (down) {
            box->h = std::clamp(snapValue(m_dragStart.y() + m_dragTravel.y()), least.height(),
                                std::max(least.height(), bottom - box->y));
        }
    } else {
        return;
    }
    update();
    if (m_config.onChanged) {
        // Copied for the same reason as in select(), and called last, so no member is used after
        // the handler returns.
        const auto onChanged = m_config.onChanged;
        onChanged();
    }
}

void LayoutCanvas::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    // The state is copied and reset before select(), whose handler may change the config or delete
    // the canvas.
    const Drag drag = m_drag;
    const QString target = m_targetId;
    const bool tapPage = m_pressedPage;
    m_drag = Drag::none;
    m_targetId.clear();
    m_pressedPage = false;
    // A tap selects its box, while a tap on the handle changes nothing. A tap on bare page clears
    // the selection, and one beside the page does nothing.
    if (drag == Drag::pending && !m_pendingResize) {
        select(target);
    } else if (tapPage) {
        select(std::nullopt);
    }
    e->accept();
}
