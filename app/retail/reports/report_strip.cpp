/*
 * Draws the row or column of buttons that goes with a report, decides which buttons the report
 * offers and runs the one that is tapped. _placeButtons picks the row or the column, asks
 * _qbButtons for the list as the report stands now and hands it to ReportButtonStrip, which makes
 * one ReportStripFace per entry. A click comes back by its index to _tapStrip, which runs the
 * entry's action as a coroutine. A face's look is fixed when it is made, so a change such as a
 * button turning busy shows once _placeButtons has run again.
 */
#include "retail/reports/report_strip.h"

#include "retail/reports/report_buttons_pref.h"
#include "retail/reports/report_centre.h"
#include "retail/reports/report_export.h"
#include "retail/reports/report_format.h"
#include "retail/reports/report_reshape.h"
#include "retail/reports/report_table.h"
#include "retail/reports/report_viewer.h"
#include "retail/services/books_access.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/r_export_button.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"

#include <QBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>

namespace {

// sizeHint adds up these widths and paintEvent walks along the same ones, with 6 between parts and
// 14 for the menu arrow. Change them together, or labels get cut short.
constexpr int kIcon = 16;
constexpr int kPad = 10;

// The kit's own fonts, not the widget's: a face is measured before it is polished.
QFont faceFont(const QWidget*, bool bold)
{
    // The heavier weight is also wider, so sizeHint and paintEvent must choose it by the same
    // test.
    return kitFont(QString(), 13, bold ? 600 : 400);
}

QFont hintFont(const QWidget*)
{
    return kitFont(QString(), 10, 400);
}

} // namespace

QString ReportStripLook::key() const
{
    // The key becomes the face's object name, by which ReportButtonStrip::face finds it. An id
    // keeps the key steady while the label changes: "Pin" and "Pinned" both give
    // "report-strip-Pin".
    return QStringLiteral("report-strip-") + (id.isEmpty() ? label : id);
}

// Lets plain synchronous work stand where an action must return a task. The function is taken by
// value, so the coroutine holds its own copy, and an empty one does nothing.
QCoro::Task<void> reportStripNow(std::function<void()> f)
{
    if (f) {
        f();
    }
    co_return;
}

// ---- one face -------------------------------------------------------------------------------

ReportStripFace::ReportStripFace(ReportStripLook look, QWidget* parent)
    : QAbstractButton(parent), m_look(std::move(look))
{
    setObjectName(m_look.key());
    setText(m_look.label);
    // A disabled button emits no clicked signal, so a face without an action cannot reach
    // _tapStrip by a tap.
    setEnabled(m_look.enabled);
    setCursor(m_look.enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFixedHeight(m_look.column ? 34 : 32);
    // In the column the faces stretch to one common width; in the row each keeps the width its
    // label needs.
    setSizePolicy(m_look.column ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (m_look.busy) {
        // The timer is a child of the face and goes with it. Twelve steps of 30 degrees at 60 ms
        // each make a full turn in 720 ms.
        m_spin = new QTimer(this);
        m_spin->setInterval(60);
        connect(m_spin, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
        m_spin->start();
    }
}

QColor ReportStripFace::labelColor() const
{
    if (!m_look.enabled) {
        return RetailTheme::faintText();
    }
    // Disabled has already won above, so a face that is both on and disabled is drawn faint, not
    // in the primary colour.
    return m_look.on || m_look.busy ? RetailTheme::primary() : RetailTheme::mainText();
}

QColor ReportStripFace::fillColor() const
{
    return m_look.enabled && (m_look.on || m_look.busy) ? RetailTheme::primary50()
                                                        : QColor(Qt::white);
}

QColor ReportStripFace::borderColor() const
{
    return m_look.enabled && (m_look.on || m_look.busy) ? RetailTheme::primary()
                                                        : RetailTheme::line();
}

// Adds up the parts paintEvent draws. A 60 px label needs 10 + 16 + 6 + 60 + 10 + 2 = 104; a 30 px
// hint adds 36 and the menu arrow 14, giving 154. The icon's place is counted even when there is
// no icon, so labels line up.
QSize ReportStripFace::sizeHint() const
{
    const bool bold = m_look.enabled && (m_look.on || m_look.busy);
    int width =
        kPad + kIcon + 6 + QFontMetrics(faceFont(this, bold)).horizontalAdvance(m_look.label);
    if (!m_look.hint.isEmpty()) {
        width += 6 + QFontMetrics(hintFont(this)).horizontalAdvance(m_look.hint);
    }
    if (m_look.menu) {
        width += 14;
    }
    // The 2 spare pixels leave the label slightly more room than it measured: at 104 wide,
    // paintEvent has 62 for a 60 px label, so it is not elided.
    return {width + kPad + 2, m_look.column ? 34 : 32};
}

QSize ReportStripFace::minimumSizeHint() const
{
    // A column face may shrink to its icon and padding, 36 px, with its label elided. A row face
    // may not shrink at all, so a crowded row scrolls instead of squeezing its labels.
    return m_look.column ? QSize(kPad * 2 + kIcon, 34) : sizeHint();
}

void ReportStripFace::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side puts the 1 px border on pixel centres, so it stays sharp and is
    // not clipped at the edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(borderColor(), 1));
    // The hover colour is for idle, enabled faces; one that is on or busy keeps its own fill under
    // the mouse.
    p.setBrush(underMouse() && isEnabled() && !(m_look.on || m_look.busy) ? RetailTheme::hover()
                                                                          : fillColor());
    p.drawRoundedRect(box, 7, 7);

    const QColor colour = labelColor();
    int x = kPad;
    const int mid = height() / 2;
    if (m_look.busy) {
        p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        const QRectF ring(x + 2, mid - kIcon / 2 + 2, kIcon - 4, kIcon - 4);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise. The minus sign makes the
        // spinner turn clockwise, and 270 of 360 degrees leaves the gap that makes the turning
        // visible.
        p.drawArc(ring, -m_angle * 16, 270 * 16);
    } else if (!m_look.icon.isEmpty()) {
        const QIcon icon = asset_icons::icon(m_look.icon, colour, kIcon);
        icon.paint(&p, QRect(x, mid - kIcon / 2, kIcon, kIcon));
    }
    x += kIcon + 6;

    const bool bold = m_look.enabled && (m_look.on || m_look.busy);
    int right = width() - kPad;
    if (m_look.menu) {
        right -= 14;
        p.setPen(QPen(colour, 1.5));
        const QPointF c(width() - kPad - 5, mid);
        p.drawLine(c + QPointF(-4, -2), c + QPointF(0, 2));
        p.drawLine(c + QPointF(0, 2), c + QPointF(4, -2));
    }
    int hintWidth = 0;
    if (!m_look.hint.isEmpty()) {
        // The 6 px gap before the hint is part of hintWidth, so the label's room below already
        // allows for it.
        hintWidth = QFontMetrics(hintFont(this)).horizontalAdvance(m_look.hint) + 6;
    }
    const QFont font = faceFont(this, bold);
    p.setFont(font);
    p.setPen(colour);
    // A face at its 36 px column minimum would give 26 - 32 = -6 here, so the room stops at zero.
    const int labelRoom = std::max(0, right - x - hintWidth);
    const QString shown = QFontMetrics(font).elidedText(m_look.label, Qt::ElideRight, labelRoom);
    const int labelWidth = QFontMetrics(font).horizontalAdvance(shown);
    p.drawText(QRect(x, 0, labelRoom, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    if (hintWidth > 0) {
        p.setFont(hintFont(this));
        p.setPen(RetailTheme::mutedText());
        // In the column hints end at the right edge, in line with each other: adding 6 takes the
        // gap back out of hintWidth. In the row the hint follows the label as drawn, elided or
        // not.
        const int hx = m_look.column ? right - hintWidth + 6 : x + labelWidth + 6;
        p.drawText(QRect(hx, 0, hintWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   m_look.hint);
    }
}

// ---- the strip and the column ----------------------------------------------------------------

ReportButtonStrip::ReportButtonStrip(bool column, QWidget* parent)
    : QScrollArea(parent), m_column(column)
{
    setObjectName(column ? QStringLiteral("report-buttons-left")
                         : QStringLiteral("report-buttons-top"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    m_inner = new QWidget(this);
    m_inner->setObjectName(QStringLiteral("report-buttons-inner"));
    if (column) {
        m_box = new QVBoxLayout(m_inner);
        m_box->setSpacing(6);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The bar is shown at all times so that the faces keep their width when the number of
        // buttons changes.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    } else {
        m_box = new QHBoxLayout(m_inner);
        m_box->setSpacing(4);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setFixedHeight(32 + 14); // room for the scroll bar under the row
    }
    // The 4 px on the right keep the column's faces off its scroll bar.
    m_box->setContentsMargins(0, 0, column ? 4 : 0, 0);
    setWidget(m_inner);
}

// Replaces every face with a new one. onTap gets the button's index in this list, so the caller
// must look it up in the same list, not in a later one.
void ReportButtonStrip::setButtons(const QList<ReportStripButton>& buttons,
                                   const std::function<void(int, QWidget*)>& onTap)
{
    QScrollBar* bar = m_column ? verticalScrollBar() : horizontalScrollBar();
    // The faces are replaced whenever the buttons are set, which would otherwise lose the place
    // the user had scrolled to.
    const int kept = bar->value();
    // A face may be the one whose tap led here: taken out now, deleted once its signal is done.
    for (ReportStripFace* old : std::as_const(m_faces)) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    m_faces.clear();
    // takeAt hands the item over to the caller. Without this loop the stretch added at the end of
    // the last call would stay in the layout ahead of the new faces.
    while (QLayoutItem* item = m_box->takeAt(0)) {
        delete item;
    }
    for (int i = 0; i < buttons.size(); ++i) {
        auto* face = new ReportStripFace(buttons.at(i).look, m_inner);
        if (!buttons.at(i).tip.isEmpty()) {
            face->setToolTip(buttons.at(i).tip);
        }
        // onTap is copied into the connection because the reference is good only during this call.
        // The raw face pointer is fine here: the face is the sender, so the connection ends with
        // it.
        connect(face, &QAbstractButton::clicked, this, [onTap, i, face] { onTap(i, face); });
        m_box->addWidget(face);
        m_faces.append(face);
    }
    m_box->addStretch(1);
    m_inner->adjustSize();
    // setValue clamps to the range the bar has at this moment, so a position beyond a now shorter
    // range lands at its end.
    bar->setValue(kept);
}

ReportStripFace* ReportButtonStrip::face(const QString& key) const
{
    for (ReportStripFace* f : m_faces) {
        if (f->objectName() == key) {
            return f;
        }
    }
    return nullptr;
}

// ---- the viewer's buttons --------------------------------------------------------------------

bool ReportViewer::_offersAcctNumbers() const
{
    // Matches on part of the lower-cased category, so "Budgets" passes through "budget". A new
    // category with none of these words gets no account number button.
    const QString c = m_info.category.toLower();
    return c.contains(QLatin1String("financial")) || c.contains(QLatin1String("accountant")) ||
           c.contains(QLatin1String("banking")) || c.contains(QLatin1String("budget"));
}

bool ReportViewer::_canFold() const
{
    // What is on screen counts: the lens result when there is one, else the report itself. With
    // neither loaded the pointer is null and nothing can fold.
    const QList<ReportRow>* source = m_state._lensResult ? &m_state._lensResult->rows
                                     : m_state._report   ? &m_state._report->rows
                                                         : nullptr;
    return source && hasFoldableSections(*source);
}

ReportStripLook ReportViewer::_stripFace(const QString& label, const QString& icon,
                                         const QString& hint, bool column, bool enabled, bool busy,
                                         const QString& id, bool menu, bool on) const
{
    ReportStripLook look;
    look.label = label;
    look.icon = icon;
    look.hint = hint;
    look.column = column;
    look.enabled = enabled;
    look.busy = busy;
    look.id = id;
    look.menu = menu;
    look.on = on;
    return look;
}

// Builds a button whose face is enabled exactly when it has an action, so callers switch a button
// off by passing an empty Action. A busy button is also shown as on.
ReportStripButton ReportViewer::_stripButton(const QString& label, const QString& icon,
                                             const QString& hint, ReportStripButton::Action action,
                                             bool column, const QString& id, bool on,
                                             const QString& tip, bool work) const
{
    ReportStripButton button;
    // Looked up by label, the same text _tapStrip inserts. A work button's label must therefore
    // not change while its action runs.
    const bool busy = work && m_state._busyButtons.contains(label);
    // bool(action) has to be read here, before the move on the next line empties it.
    button.look = _stripFace(label, icon, hint, column, bool(action), busy, id, false, on || busy);
    button.action = std::move(action);
    button.tip = tip;
    button.work = work;
    return button;
}

// Runs a button's action. The button is taken by value, so the action and what it captured live in
// this coroutine until it ends, even if the strip is filled with a new list meanwhile. The face is
// a QPointer since it may be deleted by then.
QCoro::Task<void> ReportViewer::_tapStrip(ReportStripButton button, QPointer<QWidget> face)
{
    if (!button.action) {
        co_return;
    }
    if (!button.work) {
        co_await button.action(face);
        co_return;
    }
    const QString label = button.look.label;
    // A second tap while the first run is still going is dropped, so two prints or two reloads
    // cannot overlap from the same button.
    if (m_state._busyButtons.contains(label)) {
        co_return;
    }
    // A copy of the shared flag outlives the viewer. After the await it must be checked before any
    // member is touched, because the viewer may have been closed while the action ran.
    std::shared_ptr<bool> alive = m_alive;
    m_state._busyButtons.insert(label);
    _rebuild();
    try {
        co_await button.action(face);
    } catch (...) {
        // A failed action must also free its button, or it would spin and refuse taps from then
        // on. The exception then goes on to whoever awaits the task.
        if (*alive) {
            m_state._busyButtons.remove(label);
            _rebuild();
        }
        throw;
    }
    if (*alive) {
        m_state._busyButtons.remove(label);
        _rebuild();
    }
}

QList<ReportStripButton> ReportViewer::_qbButtons(bool column)
{
    using Action = ReportStripButton::Action;
    const auto& report = m_state._report;
    const bool hasReport = report.has_value();
    // Comment, Print, E-mail and Excel need rows to work on; Memorize, Search, Filter and Columns
    // need just a loaded report, even an empty one.
    const bool hasRows = hasReport && !report->rows.isEmpty();
    // Turns a viewer call into an Action. The QPointer is checked when the action runs, so a
    // viewer that is gone by then is skipped.
    const auto now = [this](std::function<void(ReportViewer*)> f) -> Action {
        QPointer<ReportViewer> self(this);
        return [self, f](QWidget*) {
            return reportStripNow([self, f] {
                if (self) {
                    f(self);
                }
            });
        };
    };
    const QString none;
    QList<ReportStripButton> list;

    list << _stripButton(
        QStringLiteral("Customize Report"), QStringLiteral("tune"), none,
        [this](QWidget*) { return showCustomizeReport(this); }, column, QStringLiteral("Customize"),
        !ReportFormat::current().value().isDefault(),
        QStringLiteral("Negative numbers, thousands, cents, and what a printed "
                       "report carries"));
    list << _stripButton(QStringLiteral("Comment on Report"), QStringLiteral("note"), none,
                         hasRows ? now([](ReportViewer* v) { v->_comment(); }) : Action(), column,
                         none, false,
                         QStringLiteral("Add comments to figures and keep the report with them"));
    list << _stripButton(QStringLiteral("Memorize"), QStringLiteral("save"), none,
                         hasReport ? now([](ReportViewer* v) { v->_memorize(); }) : Action(),
                         column, none, false, QStringLiteral("Save it as it is set up now"));
    list << _stripButton(QStringLiteral("Print"), QStringLiteral("print"), QStringLiteral("Ctrl+P"),
                         hasRows ? Action([this](QWidget*) { return _printRun(); }) : Action(),
                         column, none, false, none, true);
    // Without the export right these two are left out altogether, not shown disabled.
    if (BooksAccess::instance().canView(kReportExportRight)) {
        ReportStripButton email;
        email.look = _stripFace(QStringLiteral("E-mail"), QStringLiteral("mail"), none, column,
                                hasRows, false, QStringLiteral("E-mail"));
        if (hasRows) {
            email.action = [this](QWidget*) { return m_emailKit->_open(); };
        }
        list << email;
        ReportStripButton excel;
        // Built from _stripFace because _stripButton passes false for the menu arrow. Enabled is
        // given by hand here, so it must agree with whether an action is set below.
        excel.look = _stripFace(QStringLiteral("Excel"), QStringLiteral("grid"), none, column,
                                hasRows, false, QStringLiteral("Excel"), true);
        if (hasRows) {
            excel.tip = QStringLiteral("Export what is on screen");
            QPointer<ReportViewer> self(this);
            excel.action = [self](QWidget* face) {
                return reportStripNow([self, face = QPointer<QWidget>(face)] {
                    if (self) {
                        self->_openExportMenu(face);
                    }
                });
            };
        }
        list << excel;
    }
    if (_offersAcctNumbers()) {
        list << _stripButton(QStringLiteral("Account #"), QStringLiteral("tag"), none,
                             now([](ReportViewer* v) { v->_toggleAcctNumbers(); }), column,
                             QStringLiteral("Account numbers"),
                             m_state._acctNumbers.value_or(false),
                             QStringLiteral("Show account numbers, and list accounts in number "
                                            "order"));
    }
    const bool hidden = m_state._headerHidden;
    // The id stays "Hide Header" under both labels, so the face is found by the same key in either
    // state.
    list << _stripButton(hidden ? QStringLiteral("Show Header") : QStringLiteral("Hide Header"),
                         QStringLiteral("height"), none, now([](ReportViewer* v) {
                             v->m_state._headerHidden = !v->m_state._headerHidden;
                             v->_rebuild();
                         }),
                         column, QStringLiteral("Hide Header"), hidden,
                         QStringLiteral("Hide the report title to give the figures more room"));
    const bool canSummarise = _canSummarise();
    const bool canFold = _canFold();
    list << _stripButton(
        QStringLiteral("Refresh"), QStringLiteral("refresh"),
        !canSummarise && !canFold ? QStringLiteral("F5") : none,
        [this](QWidget*) { return _reload(); }, column, none, false, none, true);
    list << _stripButton(QStringLiteral("Search"), QStringLiteral("search"), QStringLiteral("F3"),
                         hasReport ? now([](ReportViewer* v) { v->_focusSearch(); }) : Action(),
                         column);
    const bool monthly = m_state._baseReport && canSummariseByMonth(*m_state._baseReport);
    // For a report that can go by month only the monthly view lights the button. Folding every
    // group lights it just for reports that cannot, so a monthly report with all groups folded
    // still shows it off.
    const bool summaryOn = m_state._byMonth || (!monthly && m_state._fold.all);
    list << _stripButton(
        QStringLiteral("Summary"), QStringLiteral("calendar"), QStringLiteral("F5"),
        canSummarise || canFold ? now([](ReportViewer* v) { v->_onSummaryKey(); }) : Action(),
        column, none, summaryOn,
        canSummarise ? QStringLiteral("One line per month, and back")
                     : QStringLiteral("Show only the group totals, and back"));
    list << _stripButton(QStringLiteral("Filter"), QStringLiteral("filter"), QStringLiteral("F7"),
                         hasReport ? now([](ReportViewer* v) { v->_openFilters(); }) : Action(),
                         column);
    {
        QPointer<ReportViewer> self(this);
        list << _stripButton(QStringLiteral("Columns"), QStringLiteral("table"), none,
                             hasReport ? Action([self](QWidget* face) {
                                 return reportStripNow([self, face = QPointer<QWidget>(face)] {
                                     if (self) {
                                         self->_chooseColumns(face);
                                     }
                                 });
                             })
                                       : Action(),
                             column, none, !m_state._hiddenCols.isEmpty(),
                             QStringLiteral("Choose which columns this report shows"));
    }
    if (_canPrior()) {
        list << _stripButton(QStringLiteral("Previous year"), QStringLiteral("split"), none,
                             now([](ReportViewer* v) { v->_togglePrior(); }), column, none,
                             m_state._showPrior,
                             QStringLiteral("Show last year beside every figure"));
    }
    // Offered only while some column has a width of its own. Clearing the overrides makes the
    // button drop out the next time the list is built.
    if (!m_state._widthOverrides.empty()) {
        list << _stripButton(QStringLiteral("Reset widths"), QStringLiteral("drag_handle"), none,
                             now([](ReportViewer* v) {
                                 v->m_state._widthOverrides.clear();
                                 // The table may not exist, while the cleared widths must still be
                                 // saved.
                                 if (v->m_table) {
                                     v->m_table->applyWidths();
                                 }
                                 v->_rebuild();
                                 v->_saveWidths();
                             }),
                             column, none, false,
                             QStringLiteral("Put every column back to the width the report "
                                            "worked out"));
    }
    const bool pinned = ReportFavourites::instance().isPinned(m_info.id);
    {
        const QString id = m_info.id;
        list << _stripButton(
            pinned ? QStringLiteral("Pinned") : QStringLiteral("Pin"),
            pinned ? QStringLiteral("push_pin") : QStringLiteral("star"), none,
            [id](QWidget*) { return ReportFavourites::instance().toggle(id); }, column,
            QStringLiteral("Pin"), pinned,
            QStringLiteral("Keep this report at the top of Reports"));
    }
    return list;
}

void ReportViewer::_openExportMenu(QWidget* face)
{
    QMenu* menu = m_exportKit->buildMenu();
    if (!menu) {
        return;
    }
    // setParent with a parent alone would reset the window flags and turn the popup into an
    // embedded child, so its own flags are passed back in.
    menu->setParent(this, menu->windowFlags());
    // popup returns at once, so the menu has to delete itself. deleteLater waits for the event
    // loop, which lets the chosen entry still be carried out after the menu hides.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    QWidget* at = face ? face : this;
    // Opens just under the face, or at the viewer's top left corner when the face is gone.
    menu->popup(at->mapToGlobal(QPoint(0, face ? face->height() : 0)));
}

void ReportViewer::_placeButtons()
{
    const bool left = ReportButtonsPref::place().value() == ReportButtonPlace::left;
    // Only the strip in use is filled; the other is hidden and keeps its old faces until it is
    // chosen again.
    ReportButtonStrip* strip = left ? _buttonColumn() : _qbToolbar();
    m_columnHost->setVisible(left);
    m_topStrip->setVisible(!left);
    // The 8 px gap belongs to the top row and closes up when the buttons stand on the left. A
    // spacer's new size takes effect only once its layout is invalidated, hence the next line.
    m_topGap->changeSize(0, left ? 0 : 8, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_layout->invalidate();
    const QList<ReportStripButton> buttons = _qbButtons(left);
    QPointer<ReportViewer> self(this);
    // The lambda holds its own copy of the list the faces were made from, so an index still means
    // the same button. The task _tapStrip returns is not awaited; it runs on by itself.
    strip->setButtons(buttons, [self, buttons](int index, QWidget* face) {
        if (self && index < buttons.size()) {
            self->_tapStrip(buttons.at(index), QPointer<QWidget>(face));
        }
    });
}

ReportButtonStrip* ReportViewer::_qbToolbar()
{
    return m_topStrip;
}

ReportButtonStrip* ReportViewer::_buttonColumn()
{
    return m_leftStrip;
}
