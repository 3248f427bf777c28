/*
 * Shows the quick-service products in one of four ways: an empty notice, sections by price step, a
 * placed grid, or a grid whose cards can be dragged. Control enters through refresh, which takes a
 * snapshot of the register state and widths and rebuilds the whole canvas only when it differs
 * from the last one. In the editor a held button signals the body, which moves a ghost copy,
 * lights the free cell under the pointer and passes a valid drop to the layout editor. While a
 * ghost exists no rebuild takes place, since button, ghost and cells all live on the canvas that a
 * rebuild replaces.
 */
#include "tab/qsr_product_body.h"

#include "diagnostics/safe_run.h"
#include "tab/product_grid.h"
#include "tab/qsr_layout_editor.h"
#include "tab/register_controller.h"
#include "tab/register_seams.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Free space in pixels below the last section.
constexpr double kSectionEnd = 16;
// Space above and below a divider; with its one pixel rule, two sections lie 12 + 1 + 12 = 25
// pixels apart.
constexpr double kDividerSpace = 12;
} // namespace

// ---- cells ----

QsrDropCell::QsrDropCell(int row, int col, QWidget* parent)
    : QWidget(parent), m_row(row), m_col(col)
{
    setObjectName(QStringLiteral("qsrDropCell"));
    m_anim.setDuration(kHighlightMs);
    // The animation drives m_level between 0 (at rest) and 1 (lit), and paintEvent derives its
    // colours from that level alone.
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_level = v.toDouble();
        update();
    });
}

// A repeated call with the same state returns early, so pointer moves inside one cell don't
// restart the fade.
void QsrDropCell::setHovered(bool on)
{
    if (on == m_hovered) {
        return;
    }
    m_hovered = on;
    m_anim.stop();
    // Starting from the present level avoids a jump when the pointer leaves early: a cell lit to
    // 0.6 fades from 0.6 to 0.
    m_anim.setStartValue(m_level);
    m_anim.setEndValue(on ? 1.0 : 0.0);
    m_anim.start();
}

void QsrDropCell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = ThemeApplier::current();
    const QColor faint = withOpacity(textRoles(theme).onSurface, 0.04);
    const QColor lit = withOpacity(theme.primary, 0.16);
    // Each channel, alpha included, is mixed in a straight line: at level 0.5 the opacity is about
    // 0.10, halfway between 0.04 and 0.16.
    const QColor fill(int(faint.red() + (lit.red() - faint.red()) * m_level),
                      int(faint.green() + (lit.green() - faint.green()) * m_level),
                      int(faint.blue() + (lit.blue() - faint.blue()) * m_level),
                      int(faint.alpha() + (lit.alpha() - faint.alpha()) * m_level));
    QPainterPath path;
    // The inset of one pixel keeps the 2 pixel outline of a lit cell inside the widget, where it
    // would otherwise be clipped.
    path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    p.fillPath(path, fill);
    // The outline doesn't blend as the fill does; colour and thickness switch together once the
    // level passes one half.
    const QColor outline = m_level > 0.5 ? theme.primary : withOpacity(textRoles(theme).onSurface, 0.12);
    p.setPen(QPen(outline, m_level > 0.5 ? 2 : 1));
    p.drawPath(path);
}

// ---- draggable buttons ----

QsrDragButton::QsrDragButton(QVariantMap record, qsr_buttons::FaceLook look, QWidget* parent)
    : QsrCardVisual(std::move(record), std::move(look), parent)
    , m_hold(new QTimer(this))
{
    setCursor(Qt::OpenHandCursor);
    m_hold->setSingleShot(true);
    m_hold->setInterval(kHoldMs);
    // A drag begins only when the hold time runs out with the button still down. The point of the
    // press goes along, so that the ghost can hang from the pointer at the same spot.
    connect(m_hold, &QTimer::timeout, this, [this] {
        m_dragging = true;
        setCursor(Qt::ClosedHandCursor);
        update();
        emit dragStarted(this, m_grasp);
    });
}

void QsrDragButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The button itself stays in its place during a drag, painted fainter, while the body moves a
    // separate copy.
    paintFace(p, QRectF(rect()), m_look, m_dragging ? kGhostOpacity : 1.0);
}

void QsrDragButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_grasp = event->position().toPoint();
        m_hold->start();
    }
}

// Moves before the hold time is over are ignored. Qt keeps sending moves to the pressed widget
// even outside its bounds, so the drag can cross the whole grid. The position is mapped to the
// parent, the canvas, whose coordinates the cells and the ghost share.
void QsrDragButton::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging) {
        emit dragMoved(this, mapToParent(event->position().toPoint()));
    }
}

void QsrDragButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // A release before the timeout cancels the pending drag, so a short click has no effect here.
    m_hold->stop();
    if (m_dragging) {
        m_dragging = false;
        setCursor(Qt::OpenHandCursor);
        update();
        emit dragEnded(this, mapToParent(event->position().toPoint()));
    }
}

// ---- the body ----

bool QsrProductBody::Inputs::operator==(const Inputs& o) const
{
    // Decides whether refresh redraws. A new state value that the drawing depends on must be added
    // here and in inputsNow, or a change of it alone leaves the old canvas standing.
    return records == o.records && category == o.category && editing == o.editing &&
           order == o.order && cells == o.cells && dragColumns == o.dragColumns &&
           saving == o.saving && error == o.error && windowWidth == o.windowWidth &&
           width == o.width && caps == o.caps && image == o.image && dots == o.dots &&
           symbol == o.symbol && globalColumns == o.globalColumns;
}

QsrProductBody::QsrProductBody(std::shared_ptr<RegisterController> controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(std::move(controller))
    , m_scroll(new QScrollArea(this))
    , m_empty(buildEmptyState(this))
    , m_bar(new QFrame(this))
    , m_barText(new QLabel(m_bar))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), m_bar))
    , m_save(new QPushButton(QStringLiteral("Save Layout"), m_bar))
    , m_saving(new QProgressBar(m_bar))
{
    setObjectName(QStringLiteral("qsrProductBody"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The canvas gets its size from the build methods, so the scroll area must not stretch it.
    m_scroll->setWidgetResizable(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_scroll, 1);
    layout->addWidget(m_empty, 1);
    layout->addWidget(m_bar);

    m_bar->setObjectName(QStringLiteral("qsrDragSaveBar"));
    m_bar->setFrameShape(QFrame::StyledPanel);
    auto* bar = new QHBoxLayout(m_bar);
    bar->setContentsMargins(12, 8, 12, 8);
    m_barText->setWordWrap(true);
    bar->addWidget(m_barText, 1);
    bar->addWidget(m_cancel);
    // A range of 0 to 0 turns the bar into a busy indicator without a percentage.
    m_saving->setRange(0, 0);
    m_saving->setTextVisible(false);
    m_saving->setFixedSize(16, 16);
    bar->addWidget(m_saving);
    bar->addWidget(m_save);
    m_save->setObjectName(QStringLiteral("qsrSaveLayout"));
    m_cancel->setObjectName(QStringLiteral("qsrCancelLayout"));

    // The slots hold the controller weakly, so the connections by themselves don't keep it alive.
    std::weak_ptr<RegisterController> weak = m_controller;
    connect(m_cancel, &QPushButton::clicked, this, [weak] {
        if (auto c = weak.lock()) {
            register_seams::hooks().exitQsrDragMode(c);
        }
    });
    connect(m_save, &QPushButton::clicked, this, [weak] {
        if (auto c = weak.lock()) {
            diagnostics::safeRun([c] { return qsr_layout_editor::saveQsrLayout(c); });
        }
    });
    // Until the first rebuild picks a view, neither the grid nor the save bar shows.
    m_scroll->hide();
    m_bar->hide();
}

QsrProductBody::Inputs QsrProductBody::inputsNow(int windowWidth) const
{
    const RegisterState& s = m_controller->state();
    Inputs in;
    in.records = s.qsrProducts;
    // An index outside the list, such as -1 for no selection, leaves the category empty instead of
    // reading past the end.
    if (s.selectedCategoryIndex >= 0 && s.selectedCategoryIndex < s.categories.size()) {
        in.category = s.categories.at(s.selectedCategoryIndex);
    }
    in.editing = qsr_layout_editor::editing(s);
    // The drag fields are filled only while editing, so a change in them outside the editor causes
    // no redraw. Order and cells run in parallel: cells[i] is the place of order[i].
    if (in.editing) {
        in.order = s.qsrDragPositions.order();
        for (const QString& vid : in.order) {
            in.cells << s.qsrDragPositions.at(vid);
        }
        in.dragColumns = s.qsrDragColumns;
        in.saving = s.qsrSavingLayout;
        in.error = s.qsrLayoutError;
    }
    in.windowWidth = windowWidth;
    // Card sizes follow from this width, so a resized scroll area counts as a change.
    in.width = m_scroll->width();
    in.caps = s.qsrProductCaps;
    in.image = s.qsrShowProductImage;
    in.dots = s.qsrShowFoodDots;
    in.symbol = s.currencySymbol;
    in.globalColumns = s.qsrProductColumns;
    return in;
}

void QsrProductBody::refresh(int windowWidth)
{
    m_windowWidth = windowWidth;
    const Inputs now = inputsNow(windowWidth);
    // m_built forces the first build, even if the first snapshot equals a default one.
    if (m_built && now == m_last) {
        return;
    }
    // A drag in progress keeps its canvas; the next change after it redraws.
    if (m_ghost) {
        return;
    }
    // The snapshot is stored only when a rebuild follows. A refresh held back by a drag therefore
    // still counts as a change when refresh is next called.
    m_last = now;
    m_built = true;
    rebuild();
}

void QsrProductBody::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    QPointer<QsrProductBody> self(this);
    // The rebuild waits until the resize event is over and uses the window width of the last
    // refresh. When several resizes queue up, the first call rebuilds and later ones with equal
    // inputs return at once.
    QTimer::singleShot(0, this, [self] {
        if (self) {
            self->refresh(self->m_windowWidth);
        }
    });
}

// Editing takes precedence over a saved layout, and a saved layout over the sections. Without
// products the empty notice shows in either mode, and the bar stays usable while editing.
void QsrProductBody::rebuild()
{
    const RegisterState& s = m_controller->state();
    const bool editing = qsr_layout_editor::editing(s);
    m_dividers = 0;
    m_bar->setVisible(editing);
    if (s.qsrProducts.isEmpty()) {
        m_shown = Shown::Empty;
        m_scroll->hide();
        m_empty->show();
        if (editing) {
            updateBar();
        }
        return;
    }
    m_empty->hide();
    m_scroll->show();
    // The canvas is filled and sized without a parent. setWidget then takes ownership and deletes
    // the previous canvas with all its cards and cells, so pointers to those must not be kept
    // across a rebuild.
    m_canvas = new QWidget;
    m_canvas->setObjectName(QStringLiteral("qsrGridCanvas"));
    // Room for the vertical scroll bar is reserved even when it is hidden, so cards keep their
    // width when it appears: 800 pixels with a 15 pixel bar give 785. The lower bound prevents a
    // negative width in a very narrow area.
    const double width = std::max(0, m_scroll->width() - m_scroll->verticalScrollBar()->sizeHint().width());
    if (editing) {
        m_shown = Shown::Editor;
        buildPlaced(width, true);
        updateBar();
    } else if (qsr_grid::hasCustomLayout(s.qsrProducts)) {
        m_shown = Shown::Placed;
        buildPlaced(width, false);
    } else {
        m_shown = Shown::Sectioned;
        buildSectioned(width);
    }
    m_scroll->setWidget(m_canvas);
}

void QsrProductBody::placeCard(const QVariantMap& entry, const QRectF& rect, bool drag)
{
    const RegisterState& s = m_controller->state();
    const AppTheme& theme = ThemeApplier::current();
    const qsr_buttons::FaceLook look =
        qsr_buttons::faceLook(entry, theme, s, m_windowWidth, drag);
    if (drag) {
        auto* button = new QsrDragButton(entry, look, m_canvas);
        // toAlignedRect rounds outward to whole pixels: a card from 10.4 to 50.2 covers 10 to 51.
        button->setGeometry(rect.toAlignedRect());
        connect(button, &QsrDragButton::dragStarted, this, [this](QsrDragButton* b, QPoint grasp) {
            // The ghost is a child of the same canvas, so it moves in the coordinates the drag
            // signals carry. It lets mouse events through, and it needs show() because a child
            // added to a visible parent starts hidden.
            m_ghost = new qsr_buttons::QsrCardVisual(b->record(), b->look(), m_canvas);
            m_ghost->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_ghost->setGeometry(QRect(b->pos(), b->size()));
            m_ghost->setProperty("grasp", grasp);
            m_ghost->show();
            m_ghost->raise();
        });
        connect(button, &QsrDragButton::dragMoved, this, &QsrProductBody::onDragMoved);
        connect(button, &QsrDragButton::dragEnded, this, &QsrProductBody::onDragEnded);
        return;
    }
    auto* card = new qsr_buttons::QsrProductCard(entry, look, m_canvas);
    card->setGeometry(rect.toAlignedRect());
    std::weak_ptr<RegisterController> weak = m_controller;
    QPointer<QsrProductBody> self(this);
    connect(card, &qsr_buttons::QsrProductCard::tapped, this, [weak, self](const QVariantMap& r) {
        if (auto c = weak.lock(); c && self) {
            register_seams::hooks().qsrProductTap(c, self->window(), r);
        }
    });
    connect(card, &qsr_buttons::QsrProductCard::longPressed, this,
            [weak, self](const QVariantMap& r) {
                auto c = weak.lock();
                if (!c || !self) {
                    return;
                }
                // The long press runs as a task that may outlive this widget, so it gets a guarded
                // pointer and a copy of the width instead of the body itself.
                QPointer<QWidget> context(self.data());
                const int w = self->m_windowWidth;
                diagnostics::safeRun(
                    [c, context, r, w] { return qsr_buttons::longPressProduct(c, context, r, w); });
            });
}

// Stacks the sections from top to bottom with a running offset. Two sections of 200 pixels each
// put the rule at 212 and the second section at 225; the canvas ends at 425 + 16 = 441.
void QsrProductBody::buildSectioned(double width)
{
    const RegisterState& s = m_controller->state();
    const int index = s.selectedCategoryIndex;
    const int columns = qsr_grid::categoryColumnsForIndex(s, index);
    const qsr_grid::Geometry g = qsr_grid::geometry(width, columns, m_windowWidth);
    const QList<qsr_grid::Section> sections =
        qsr_grid::sections(s.qsrProducts, columns, qsr_grid::categoryRowsForIndex(s, index));
    double top = 0;
    for (int i = 0; i < sections.size(); ++i) {
        if (i > 0) {
            // sectionDivider: a thin rule between two price steps.
            top += kDividerSpace;
            auto* rule = new QWidget(m_canvas);
            rule->setObjectName(QStringLiteral("qsrSectionDivider"));
            rule->setAutoFillBackground(true);
            QPalette pal = rule->palette();
            pal.setColor(QPalette::Window,
                         withOpacity(textRoles(ThemeApplier::current()).onSurface, 0.15));
            rule->setPalette(pal);
            rule->setGeometry(0, int(top), int(width), 1);
            top += 1 + kDividerSpace;
            ++m_dividers;
        }
        for (const QVariant& v : sections.at(i).entries) {
            const QVariantMap e = v.toMap();
            // Row and column count within the section, so the rectangle is shifted down by the
            // section's offset.
            placeCard(e,
                      g.cell(e.value(QStringLiteral("__r")).toInt(), e.value(QStringLiteral("__c")).toInt(),
                             e.value(QStringLiteral("__double")).toBool())
                          .translated(0, top),
                      false);
        }
        top += g.height(sections.at(i).rows);
    }
    m_canvas->resize(int(width), int(top + kSectionEnd));
}

// Serves both the saved layout and the editor. With drag set, the column count and the positions
// come from the unsaved working layout, so the grid shows drops before they are saved.
void QsrProductBody::buildPlaced(double width, bool drag)
{
    const RegisterState& s = m_controller->state();
    const int index = s.selectedCategoryIndex;
    const int columns =
        drag ? qsr_layout_editor::dragColumns(s) : qsr_grid::categoryColumnsForIndex(s, index);
    const qsr_grid::Geometry g = qsr_grid::geometry(width, columns, m_windowWidth);
    const QVariantList entries = qsr_grid::computePlacements(
        s.qsrProducts, columns, drag ? &s.qsrDragPositions : nullptr);
    const int rows =
        qsr_grid::placedGridRows(entries, qsr_grid::categoryRowsForIndex(s, index), drag);
    // Cells are created before the cards because Qt stacks later siblings on top. Each grid
    // position gets one, occupied or not: 3 rows of 4 columns make 12 cells.
    if (drag) {
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                auto* cell = new QsrDropCell(r, c, m_canvas);
                cell->setGeometry(g.cell(r, c, false).toAlignedRect());
            }
        }
    }
    for (const QVariant& v : entries) {
        const QVariantMap e = v.toMap();
        placeCard(e,
                  g.cell(e.value(QStringLiteral("__r")).toInt(), e.value(QStringLiteral("__c")).toInt(),
                         e.value(QStringLiteral("__double")).toBool()),
                  drag);
    }
    m_canvas->resize(int(width), int(g.height(rows)));
}

void QsrProductBody::updateBar()
{
    const RegisterState& s = m_controller->state();
    const AppTheme& theme = ThemeApplier::current();
    const bool saving = s.qsrSavingLayout;
    // Both buttons are locked during a save, so the user can neither start a second one nor leave
    // the editor through Cancel meanwhile.
    m_cancel->setEnabled(!saving);
    m_save->setEnabled(!saving);
    m_save->setText(saving ? QStringLiteral("Saving...") : QStringLiteral("Save Layout"));
    m_save->setIcon(saving ? QIcon() : asset_icons::icon(QStringLiteral("save"), textRoles(theme).accent, 18));
    m_saving->setVisible(saving);
    if (s.qsrLayoutError.isEmpty()) {
        m_barText->setText(qsr_layout_editor::kHint);
        // The label is reused, so the error colour must be cleared or the hint would appear in it.
        m_barText->setStyleSheet(QString());
    } else {
        m_barText->setText(s.qsrLayoutError);
        m_barText->setStyleSheet(
            QStringLiteral("color: %1;").arg(textRoles(theme).errorText.name()));
    }
}

QList<qsr_buttons::QsrCardVisual*> QsrProductBody::buttons() const
{
    QList<qsr_buttons::QsrCardVisual*> out;
    // The empty view leaves the previous canvas in the hidden scroll area, so the view is checked
    // as well as the pointer; otherwise cards no longer on show would be returned.
    if (!m_canvas || m_shown == Shown::Empty) {
        return out;
    }
    for (auto* b : m_canvas->findChildren<qsr_buttons::QsrCardVisual*>(Qt::FindDirectChildrenOnly)) {
        // The ghost is a card visual on the same canvas. If it were listed, freeCellAt would find
        // it under the pointer and refuse the drop.
        if (b != m_ghost) {
            out << b;
        }
    }
    return out;
}

QList<QsrDropCell*> QsrProductBody::cells() const
{
    if (!m_canvas || m_shown != Shown::Editor) {
        return {};
    }
    return m_canvas->findChildren<QsrDropCell*>(Qt::FindDirectChildrenOnly);
}

QsrDropCell* QsrProductBody::cellAt(int row, int col) const
{
    for (QsrDropCell* cell : cells()) {
        if (cell->row() == row && cell->col() == col) {
            return cell;
        }
    }
    return nullptr;
}

// Null means that a drop here does nothing: the point lies on a card, between cells or outside the
// grid.
QsrDropCell* QsrProductBody::freeCellAt(QPoint pos, QsrDragButton*) const
{
    // A button lies over its cells, the dragged one too: only an uncovered cell takes a drop.
    for (qsr_buttons::QsrCardVisual* b : buttons()) {
        if (b->geometry().contains(pos)) {
            return nullptr;
        }
    }
    for (QsrDropCell* cell : cells()) {
        if (cell->geometry().contains(pos)) {
            return cell;
        }
    }
    return nullptr;
}

void QsrProductBody::onDragMoved(QsrDragButton* button, QPoint pos)
{
    if (m_ghost) {
        const QPoint grasp = m_ghost->property("grasp").toPoint();
        // Subtracting the grasp keeps the held spot under the pointer: with the pointer at (300,
        // 200) and a grasp of (20, 15) the ghost goes to (280, 185).
        m_ghost->move(pos - grasp);
        m_ghost->raise();
    }
    QsrDropCell* cell = freeCellAt(pos, button);
    // Only a change of cell touches the highlight, and the old cell is put out before the new one
    // lights up, so at most one is marked as hovered.
    if (cell != m_hoverCell) {
        if (m_hoverCell) {
            m_hoverCell->setHovered(false);
        }
        m_hoverCell = cell;
        if (cell) {
            cell->setHovered(true);
        }
    }
}

void QsrProductBody::onDragEnded(QsrDragButton* button, QPoint pos)
{
    QsrDropCell* cell = freeCellAt(pos, button);
    if (m_hoverCell) {
        m_hoverCell->setHovered(false);
        m_hoverCell = nullptr;
    }
    // The ghost must go before the drop is handed on, because refresh does nothing while it
    // exists. Deleting it also clears the guarded pointer.
    delete m_ghost.data();
    const QString vid = button->record().value(QStringLiteral("var_id")).toString();
    // A record without an id can't be placed, so its drop is ignored like one on an occupied spot.
    if (cell && !vid.isEmpty()) {
        // Row and column are copied now, since the cell may be gone with its canvas when the timer
        // fires.
        const int row = cell->row();
        const int col = cell->col();
        auto c = m_controller;
        // After this event: the drop redraws the canvas that holds the button.
        QTimer::singleShot(0, this, [c, vid, row, col] { qsr_layout_editor::onQsrDrop(c, vid, row, col); });
    }
}
