// The report viewer's title row and the controls that decide what the books are asked for or
// how the rows are arranged: period, basis, contact, location, layout, folding and the ranking
// order.
#include "retail/reports/report_control_row.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/nav/retail_nav.h"
#include "retail/payments/payment_form_parts.h"
#include "retail/reports/ranking_sort.h"
#include "retail/reports/report_centre.h"
#include "retail/reports/report_party_picker.h"
#include "retail/reports/report_viewer.h"
#include "retail/reports/statement_layouts.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_locations.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/r_date_range_grid.h"
#include "retail/widgets/r_period_picker.h"
#include "retail/widgets/r_widgets.h"
#include "ui_widgets/asset_icon.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Dates are formatted with this through an English locale, so 5 March 2024 reads "5 Mar 2024"
// whatever language the device is set to.
const QString kDay = QStringLiteral("d MMM yyyy");
// These two spellings are shared by the switch, the report's own basis field and the "basis" query
// parameter, so a change here has to match all three.
const QString kCash = QStringLiteral("cash");
const QString kAccrual = QStringLiteral("accrual");

constexpr int kChipIcon = 16;

// The report's title on one line, cut with an ellipsis when the row is too narrow for it.
class ReportTitleLabel : public QLabel {
public:
    // The full text is kept in m_full because the label's own text is replaced by the shortened
    // one; without it a title cut once could not grow back when the row widens.
    ReportTitleLabel(QString text, QWidget* parent) : QLabel(parent), m_full(std::move(text))
    {
        // With an ignored horizontal policy the layout takes no notice of the text's width, so a
        // long title cannot push the row wider, and swapping the text on resize does not change
        // the width in turn. The minimum of 40 keeps the title from vanishing altogether.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(40);
        // Plain text keeps a title that contains markup characters from being read as HTML.
        setTextFormat(Qt::PlainText);
        setToolTip(m_full);
        setText(m_full);
    }
    QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // The cut is always made from m_full and never from the shown text, and with the font of
        // that moment, so a font set after construction counts from the next resize on.
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
    }

private:
    QString m_full;
};

} // namespace

// ---- chip -----------------------------------------------------------------------------------

ReportFilterChip::ReportFilterChip(bool active, const QString& icon, const QString& label,
                                   Options options, QWidget* parent)
    : QWidget(parent), m_active(active), m_icon(icon), m_label(label), m_options(std::move(options))
{
    setObjectName(QStringLiteral("report-filter-chip"));
    setFixedHeight(32);
    setMaximumWidth(300);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (!m_options.hint.isEmpty()) {
        setToolTip(m_options.hint);
    }
    // The hand cursor appears only on chips that do something when tapped; a chip without onTap,
    // such as the location one, keeps the normal cursor.
    if (m_options.onTap) {
        setCursor(Qt::PointingHandCursor);
    }
    // The clear button exists only when there is something to clear, and m_clear being null is
    // what the size, label and paint code test to decide whether to keep 22 pixels free for it. As
    // a child button it takes its own clicks, so clearing does not also count as a tap on the
    // chip.
    if (m_options.onClear) {
        m_clear = new QToolButton(this);
        m_clear->setObjectName(QStringLiteral("report-chip-clear"));
        m_clear->setToolTip(QStringLiteral("Clear"));
        m_clear->setAutoRaise(true);
        m_clear->setIcon(
            asset_icons::icon(QStringLiteral("close"),
                              active ? RetailTheme::primary() : RetailTheme::mutedText(), 14));
        m_clear->setFixedSize(20, 20);
        // The connection holds its own copy of the callback and so does not reach back into
        // m_options when the click arrives.
        const std::function<void()> clear = m_options.onClear;
        connect(m_clear, &QToolButton::clicked, this, [clear] { clear(); });
    }
}

// The width is the left margin 12, the icon 16, a gap of 6, the label and the right margin 12,
// plus 22 with a clear button. A label 100 wide gives 146, or 168 with the button; anything above
// 300 is cut to 300. The label is measured in the weight it is painted in, since demi-bold text
// runs wider than normal text.
QSize ReportFilterChip::sizeHint() const
{
    QFont f = font();
    f.setWeight(m_active ? QFont::DemiBold : QFont::Normal);
    int width = 12 + kChipIcon + 6 + QFontMetrics(f).horizontalAdvance(m_label) + 12;
    if (m_clear) {
        width += 22;
    }
    return {std::min(width, 300), 32};
}

// Takes the same margins off the present width that sizeHint adds, so the two and paintEvent must
// change together. At the full 300 with a clear button, 300 - 46 - 22 leaves 232 for the label. A
// chip squeezed below its margins gets room 0 rather than a negative width.
QString ReportFilterChip::shownLabel() const
{
    QFont f = font();
    f.setWeight(m_active ? QFont::DemiBold : QFont::Normal);
    const int room = width() - 12 - kChipIcon - 6 - 12 - (m_clear ? 22 : 0);
    return QFontMetrics(f).elidedText(m_label, Qt::ElideRight, std::max(0, room));
}

void ReportFilterChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor text = m_active ? RetailTheme::primary() : RetailTheme::mainText();
    p.setPen(QPen(m_active ? RetailTheme::primary() : RetailTheme::line(), 1));
    p.setBrush(m_active ? RetailTheme::primary50() : QColor(Qt::white));
    // The half-pixel inset puts the one-pixel outline on whole pixels so that it stays sharp. A
    // radius of 16 is half the fixed height of 32, which makes the ends full half circles.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    const QIcon icon = asset_icons::icon(
        m_icon, m_active ? RetailTheme::primary() : RetailTheme::mutedText(), kChipIcon);
    icon.paint(&p, QRect(12, (height() - kChipIcon) / 2, kChipIcon, kChipIcon));
    QFont f = font();
    f.setWeight(m_active ? QFont::DemiBold : QFont::Normal);
    p.setFont(f);
    p.setPen(text);
    const int x = 12 + kChipIcon + 6;
    p.drawText(QRect(x, 0, width() - x - 12 - (m_clear ? 22 : 0), height()),
               Qt::AlignVCenter | Qt::AlignLeft, shownLabel());
    if (m_clear) {
        // The button's place depends on the chip's width, so it is set from here. In a chip 300
        // wide it runs from 272 to 292, while the label's area ends at 266, which leaves a gap of
        // 6 between them.
        m_clear->move(width() - 12 - 20 + 4, (height() - 20) / 2);
    }
}

void ReportFilterChip::mouseReleaseEvent(QMouseEvent* event)
{
    // The tap counts on release and only inside the chip, so a user who presses and then drags off
    // can still change their mind. Other buttons, and chips without onTap, go on to the base
    // class.
    if (m_options.onTap && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint())) {
        // The callback may end in the controls being rebuilt, so a local copy is called: the
        // function stays alive until it returns, whatever happens to the chip.
        const std::function<void()> tap = m_options.onTap;
        tap();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// ---- basis switch ---------------------------------------------------------------------------

ReportBasisSwitch::ReportBasisSwitch(const QString& basis,
                                     std::function<void(const QString&)> onChoose, QWidget* parent)
    : QWidget(parent), m_basis(basis)
{
    setObjectName(QStringLiteral("report-basis"));
    setToolTip(QStringLiteral(
        "Accrual counts a sale when it is invoiced.\nCash counts it when the money arrives."));
    // The look of both segments is settled here and the basis never changes afterwards. A new
    // choice is shown by building a new switch, which is what the viewer does through
    // _basisToggle.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const struct {
        const char* label;
        QString value;
    } parts[] = {{"Accrual", kAccrual}, {"Cash", kCash}};
    bool first = true;
    for (const auto& part : parts) {
        if (!first) {
            auto* divider = new QWidget(this);
            divider->setFixedWidth(1);
            divider->setAutoFillBackground(true);
            QPalette dp = divider->palette();
            dp.setColor(QPalette::Window, RetailTheme::line());
            divider->setPalette(dp);
            row->addWidget(divider);
        }
        // If the basis is neither of the two values, no segment is filled and both take taps.
        const bool chosen = part.value == basis;
        auto* segment = new QPushButton(QString::fromLatin1(part.label), this);
        // segment() finds the buttons by this name, so the prefix and the value must stay the same
        // in both places.
        segment->setObjectName(QStringLiteral("report-basis-") + part.value);
        segment->setFixedHeight(32);
        segment->setCheckable(true);
        segment->setChecked(chosen);
        // Only the outer corners are rounded, left for the first segment and right for the second,
        // so that the pair reads as one control.
        const QString radius = first ? QStringLiteral("border-top-left-radius:7px;"
                                                      "border-bottom-left-radius:7px;")
                                     : QStringLiteral("border-top-right-radius:7px;"
                                                      "border-bottom-right-radius:7px;");
        segment->setStyleSheet(
            chosen ? QStringLiteral("QPushButton{background:%1;color:white;font-weight:700;"
                                    "border:1px solid %1;padding:0 12px;%2}")
                         .arg(RetailTheme::primary().name(), radius)
                   : QStringLiteral("QPushButton{background:white;color:%1;border:1px solid %2;"
                                    "padding:0 12px;%3}")
                         .arg(RetailTheme::mainText().name(), RetailTheme::line().name(), radius));
        if (!chosen) {
            // The value is copied into the connection because the parts array ends with the
            // constructor, long before a tap comes.
            const QString value = part.value;
            connect(segment, &QPushButton::clicked, this, [onChoose, value] { onChoose(value); });
        } else {
            // The present basis ignores taps.
            connect(segment, &QPushButton::clicked, segment,
                    [segment] { segment->setChecked(true); });
        }
        row->addWidget(segment);
        first = false;
    }
}

QPushButton* ReportBasisSwitch::segment(const QString& value) const
{
    // Gives null for a value that has no segment.
    return findChild<QPushButton*>(QStringLiteral("report-basis-") + value);
}

// ---- the viewer's title row and controls ------------------------------------------------------

QString ReportViewer::_dateLabel() const
{
    // An as-of report is described by the end of the range alone, for example "As of 31 Mar 2024";
    // other reports show both ends, as in "1 Jan 2024 – 31 Mar 2024". The time of day in the range
    // is never shown.
    const QLocale english(QLocale::English);
    if (m_info.dateMode == ReportDateMode::asOf) {
        return QStringLiteral("As of ") + english.toString(m_state._range.end.date(), kDay);
    }
    return english.toString(m_state._range.start.date(), kDay) + QStringLiteral(" \u2013 ") +
           english.toString(m_state._range.end.date(), kDay);
}

QString ReportViewer::_dateTitle() const
{
    return m_info.dateMode == ReportDateMode::asOf ? QStringLiteral("As of which date?")
                                                   : QStringLiteral("Choose a period");
}

// Builds a fresh row each time, without a parent; _placeControls puts it into its host, which then
// owns it. Nothing in the row updates itself, so a change of report, period or header state needs
// a new row.
QWidget* ReportViewer::_toolbar()
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("report-toolbar"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    if (!m_state._headerHidden) {
        const auto& report = m_state._report;
        auto* block = new QWidget(row);
        block->setObjectName(QStringLiteral("report-title-block"));
        auto* v = new QVBoxLayout(block);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(2);
        // Until a report has arrived the name from the report's entry stands in for the title.
        auto* title = new ReportTitleLabel(report ? report->title : m_info.name, block);
        title->setObjectName(QStringLiteral("report-title"));
        QFont tf = title->font();
        tf.setPixelSize(18);
        tf.setWeight(QFont::Bold);
        title->setFont(tf);
        v->addWidget(title);
        // Adds one muted line under the title. Plain text keeps wording that came with the report
        // from being treated as markup.
        const auto line = [&](const QString& text, const char* name) {
            auto* l = new QLabel(text, block);
            l->setObjectName(QString::fromLatin1(name));
            l->setTextFormat(Qt::PlainText);
            QPalette p = l->palette();
            p.setColor(QPalette::WindowText, RetailTheme::mutedText());
            l->setPalette(p);
            v->addWidget(l);
            return l;
        };
        if (report && report->subtitle && !report->subtitle->isEmpty()) {
            line(*report->subtitle, "report-subtitle");
        }
        // The line states the basis carried by the report itself, not the one now chosen in the
        // switch, so it describes the figures on screen. Any other value gives no line.
        if (report && report->basis == kCash) {
            line(QStringLiteral("Cash basis"), "report-basis-line");
        } else if (report && report->basis == kAccrual) {
            line(QStringLiteral("Accrual basis"), "report-basis-line");
        }
        if (report && report->subject) {
            // This label needs rich text for the coloured name, so both the label and the name are
            // escaped: a contact called "A & B <new>" shows just like that instead of breaking the
            // markup.
            auto* subject = new QLabel(block);
            subject->setObjectName(QStringLiteral("report-subject"));
            subject->setTextFormat(Qt::RichText);
            subject->setText(report->subject->label.toHtmlEscaped() +
                             QStringLiteral(": <b style=\"color:") + RetailTheme::primary().name() +
                             QStringLiteral("\">") + report->subject->name.toHtmlEscaped() +
                             QStringLiteral("</b>"));
            v->addWidget(subject);
        }
        h->addWidget(block, 1);
    } else {
        // With the header hidden the stretch takes the place of the title block, so the layout and
        // period buttons stay at the right edge.
        h->addStretch(1);
    }
    if (StatementLayouts::switchable(m_info.id)) {
        h->addWidget(_viewAsControl(), 0, Qt::AlignTop);
        h->addSpacing(8);
    }
    // A report that takes no dates gets no period button.
    if (m_info.dateMode != ReportDateMode::none) {
        h->addWidget(_dateControl(), 0, Qt::AlignTop);
    }
    return row;
}

QWidget* ReportViewer::_dateControl()
{
    // The guarded pointer turns null when the viewer is destroyed, so a late click does nothing
    // instead of calling into a dead object.
    QPointer<ReportViewer> self(this);
    auto* button = new RButton(
        _dateLabel(),
        [self] {
            if (self) {
                self->_pickPeriod();
            }
        },
        QStringLiteral("calendar"), RButton::Style{false, false, false});
    button->setObjectName(QStringLiteral("report-period"));
    return button;
}

// Asks for new dates in one of two pickers and passes the answer to _setRange. Reports that look
// ahead get the date grid, which is given a last day in the future; the others get the period
// picker. A dismissed picker leaves chosen empty, and the present range then stays as it is.
QCoro::Task<void> ReportViewer::_pickPeriod()
{
    // The coroutine keeps its own share of the flag because the viewer may be closed while the
    // picker is open; after the wait the flag can be read without touching the viewer.
    std::shared_ptr<bool> alive = m_alive;
    const QPointer<QWidget> context(this);
    const QString title = _dateTitle();
    std::optional<ReportRange> chosen;
    if (m_info.looksAhead) {
        const QDate today = platform::clock().now().date();
        const QDate first(2015, 1, 1);
        // The last day is today's date two years on, with the day held to the length of that
        // month: from 29 February 2024 it is 28 February 2026. Without the limit the date would be
        // invalid.
        const QDate last =
            QDate(today.year() + 2, today.month(),
                  std::min(today.day(), QDate(today.year() + 2, today.month(), 1).daysInMonth()));
        const std::optional<RDateRange> initial =
            RDateRange{m_state._range.start.date(), m_state._range.end.date()};
        const std::optional<RDateRange> range =
            co_await showDateRangeGrid(context, first, initial, last, title);
        if (range) {
            // The grid deals in whole days, so the range is stretched from 00:00:00 on the first
            // day to 23:59:59 on the last. The period picker below already returns times, which
            // are used as they come.
            chosen = ReportRange{QDateTime(range->start, QTime(0, 0)),
                                 QDateTime(range->end, QTime(23, 59, 59))};
        }
    } else {
        const std::optional<RPeriodRange> initial =
            RPeriodRange{m_state._range.start, m_state._range.end};
        const std::optional<RPeriodRange> range =
            co_await showPeriodPicker(context, initial, title);
        if (range) {
            chosen = ReportRange{range->start, range->end};
        }
    }
    // The flag is tested first, since nothing of the viewer may be used once it is gone.
    if (!*alive || !chosen) {
        co_return;
    }
    _setRange(*chosen);
}

// The button opens a menu of the layouts offered for the same kind of statement, with the present
// one ticked. If the report has no kind the menu stays empty.
QWidget* ReportViewer::_viewAsControl()
{
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("report-view-as"));
    button->setToolTip(
        QStringLiteral("View this statement in another layout, with the same dates"));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A report without a layout entry of its own is shown under its report name.
    const std::optional<StatementLayout> current = StatementLayouts::find(m_info.id);
    button->setText(QStringLiteral("View as: ") + (current ? current->label : m_info.name));
    button->setIcon(asset_icons::icon(QStringLiteral("window"), RetailTheme::mainText(), 16));
    button->setFixedHeight(32);
    button->setStyleSheet(QStringLiteral("QToolButton{background:white;border:1px solid %1;"
                                         "border-radius:7px;padding:0 10px;}"
                                         "QToolButton::menu-indicator{image:none;}")
                              .arg(RetailTheme::line().name()));
    auto* menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("report-view-as-menu"));
    if (const std::optional<StatementKind> kind = StatementLayouts::kindOf(m_info.id)) {
        // The ids of the reports in the cache go in along with the present id, and offered()
        // decides from them which layouts the menu lists.
        QStringList ids;
        for (const ReportInfo& entry : ReportCentreCache::instance().all()) {
            ids << entry.id;
        }
        QPointer<ReportViewer> self(this);
        for (const StatementLayout& layout : StatementLayouts::offered(*kind, ids, m_info.id)) {
            QAction* a = menu->addAction(layout.label);
            a->setData(layout.id);
            a->setCheckable(true);
            a->setChecked(layout.id == m_info.id);
            // Each action keeps its own copy of the id, as the layout in the loop is gone when the
            // menu is used.
            const QString id = layout.id;
            connect(a, &QAction::triggered, this, [self, id] {
                if (self) {
                    self->_viewAs(id);
                }
            });
        }
    }
    button->setMenu(menu);
    return button;
}

// Opens the same statement in another layout with the period and parameters carried over. The id
// is taken by value because the coroutine still needs it after the wait, when the caller's string
// may no longer exist.
QCoro::Task<void> ReportViewer::_viewAs(QString id)
{
    // Picking the present layout changes nothing and is not remembered again.
    if (id == m_info.id) {
        co_return;
    }
    const std::optional<StatementKind> kind = StatementLayouts::kindOf(m_info.id);
    const std::optional<StatementLayout> layout = StatementLayouts::find(id);
    if (!kind || !layout) {
        co_return;
    }
    std::shared_ptr<bool> alive = m_alive;
    const StatementKind k = *kind;
    // The choice is stored before the new page opens. The viewer may close during this wait, hence
    // the check right after it and before any member is read.
    co_await StatementLayouts::remember(k, id);
    if (!*alive) {
        co_return;
    }
    ReportInfo entry;
    if (const std::optional<ReportInfo> cached = ReportCentreCache::instance().find(id)) {
        entry = *cached;
    } else {
        // With no entry in the cache, one is put together: the name and date mode come from the
        // layout, while category, group and filters are borrowed from the present report.
        entry.id = id;
        entry.name = layout->label;
        entry.category = m_info.category;
        entry.group = m_info.group;
        entry.filters = m_info.filters;
        entry.description = QString();
        entry.dateMode = layout->dateMode;
        entry.looksAhead = false;
    }
    // The two layouts may take dates differently, so the range is converted from the present date
    // mode to the target's, with the first month of the fiscal year as a further input.
    const ReportRange period =
        StatementLayouts::carryRange(m_state._range, m_info.dateMode,
                                     RetailApi::instance().fiscalYearStartMonth(), entry.dateMode);
    QJsonObject params = m_state._params;
    // The old basis is always dropped and only cash is written back, and only if the target layout
    // has a basis at all. Accrual is passed by leaving the parameter out.
    params.remove(QStringLiteral("basis"));
    if (entry.hasBasis() && m_state._basis == kCash) {
        params.insert(QStringLiteral("basis"), kCash);
    }
    // A switch handler set on the viewer takes over completely, and the navigation below is then
    // not used.
    if (m_layoutSwitch) {
        m_layoutSwitch(entry, period, params);
        co_return;
    }
    RetailNavState* nav = RetailNavScope::maybeOf(this);
    if (!nav) {
        qWarning().noquote() << "[report] another layout needs the workspace the viewer sits in";
        co_return;
    }
    // The page is built from copies of the entry, parameters and period, since the function that
    // creates the viewer can run after this coroutine has ended.
    const RetailDrillPage page(
        entry.name, [entry, params, period] { return new ReportViewer(entry, params, period); });
    // On a page that was itself drilled into, the new layout takes its place, so going through
    // several layouts does not pile up pages; otherwise it is pushed as a first drill.
    if (nav->isDrilledIn()) {
        nav->replaceDrill(page);
    } else {
        nav->pushDrill(page);
    }
}

// Must name the same conditions as _serverControls, otherwise the bar would show up empty or its
// controls would be left out. Location counts only when there is more than one choice to make.
bool ReportViewer::_hasFilterBar() const
{
    return m_info.hasBasis() || m_info.hasContact() ||
           (m_info.hasLocation() && RetailLocationScope::instance().hasChoice());
}

ReportFilterChip* ReportViewer::_filterChip(bool active, const QString& icon, const QString& label,
                                            ReportFilterChip::Options options)
{
    return new ReportFilterChip(active, icon, label, std::move(options));
}

QWidget* ReportViewer::_basisToggle()
{
    QPointer<ReportViewer> self(this);
    return new ReportBasisSwitch(m_state._basis, [self](const QString& value) {
        if (self) {
            self->_setBasis(value);
        }
    });
}

// Makes new controls on every call and hands them over without a parent, so the caller must place
// them: _filterBar before a report is there, the search bar once it is.
QList<QWidget*> ReportViewer::_serverControls()
{
    QList<QWidget*> controls;
    if (m_info.hasBasis()) {
        controls << _basisToggle();
    }
    QPointer<ReportViewer> self(this);
    if (m_info.hasContact()) {
        const bool supplier = m_info.partyIsSupplier();
        QString label;
        // No id means everyone. An id whose name is not known, as can happen when it came in
        // without one, gets the general wording instead of an empty chip.
        if (!m_state._contactId) {
            label = reportWords(supplier ? QStringLiteral("All suppliers")
                                         : QStringLiteral("All customers"));
        } else if (!m_state._contactName.isEmpty()) {
            label = m_state._contactName;
        } else {
            label = reportWords(supplier ? QStringLiteral("One supplier")
                                         : QStringLiteral("One customer"));
        }
        ReportFilterChip::Options options;
        options.onTap = [self] {
            if (self) {
                self->_pickContact();
            }
        };
        // The clear button is offered only while a contact is set, and clearing is the same as
        // choosing everyone.
        if (m_state._contactId) {
            options.onClear = [self] {
                if (self) {
                    self->_setContact(std::nullopt, QString());
                }
            };
        }
        ReportFilterChip* chip =
            _filterChip(m_state._contactId.has_value(),
                        supplier ? QStringLiteral("truck") : QStringLiteral("person"), label,
                        std::move(options));
        chip->setObjectName(QStringLiteral("report-contact-chip"));
        controls << chip;
    }
    const RetailLocationScope& scope = RetailLocationScope::instance();
    if (m_info.hasLocation() && scope.hasChoice()) {
        // This chip only reports the location: it has no onTap and no onClear, and its hint says
        // where the choice is made.
        ReportFilterChip::Options options;
        options.hint = QStringLiteral("Set in the location picker at the top of the window.");
        ReportFilterChip* chip =
            _filterChip(scope.selectedId() != RetailLocationScope::kAll, QStringLiteral("business"),
                        scope.label(), std::move(options));
        chip->setObjectName(QStringLiteral("report-location-chip"));
        controls << chip;
    }
    return controls;
}

QCoro::Task<void> ReportViewer::_pickContact()
{
    std::shared_ptr<bool> alive = m_alive;
    // The walk-in customer is no one to preselect.
    const std::optional<qint64> current =
        m_state._contactId && *m_state._contactId != 0 ? m_state._contactId : std::nullopt;
    const bool supplier = m_info.partyIsSupplier();
    QWidget* context = this;
    const std::optional<ReportParty> party =
        co_await showReportPartyPicker(context, current, supplier);
    // A dismissed picker leaves the contact alone, which is different from picking the entry for
    // everyone below.
    if (!*alive || !party) {
        co_return;
    }
    // Id 0 coming back from the picker means no single contact, so the filter is removed rather
    // than set to 0.
    if (party->id == 0) {
        _setContact(std::nullopt, QString());
    } else {
        _setContact(party->id, party->name);
    }
}

QWidget* ReportViewer::_filterBar()
{
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("report-filter-bar"));
    auto* flow = new payform::FlowLayout(bar, 8, 8);
    // The controls arrive without an owner and the bar becomes their parent, so they are destroyed
    // along with it.
    for (QWidget* control : _serverControls()) {
        control->setParent(bar);
        flow->addWidget(control);
    }
    return bar;
}

QWidget* ReportViewer::_foldButtons()
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("report-fold-buttons"));
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    QPointer<ReportViewer> self(this);
    const struct {
        bool value;
        const char* label;
        const char* key;
        const char* icon;
        const char* tip;
    } buttons[] = {{true, "Collapse all", "report-collapse-all", "clear_all",
                    "Show only the group headings and their totals"},
                   {false, "Expand all", "report-expand-all", "expand_more", "Show every line"}};
    for (const auto& b : buttons) {
        // A button counts as current only when its state holds for every section. After "Collapse
        // all", opening a single group puts an entry in flipped, so neither button is filled and
        // both can be pressed again.
        const bool current = m_state._fold.all == b.value && m_state._fold.flipped.isEmpty();
        const bool value = b.value;
        auto* button = new QPushButton(QString::fromLatin1(b.label), box);
        button->setObjectName(QString::fromLatin1(b.key));
        button->setToolTip(QString::fromLatin1(b.tip));
        button->setIcon(
            asset_icons::icon(QString::fromLatin1(b.icon),
                              current ? RetailTheme::primary() : RetailTheme::mainText(), 16));
        button->setFixedHeight(32);
        button->setCheckable(true);
        button->setChecked(current);
        button->setStyleSheet(
            current ? QStringLiteral("QPushButton{background:%1;color:%2;font-weight:700;"
                                     "border:1px solid %2;border-radius:7px;padding:0 10px;}")
                          .arg(RetailTheme::primary50().name(), RetailTheme::primary().name())
                    : QStringLiteral("QPushButton{background:white;border:1px solid %1;"
                                     "border-radius:7px;padding:0 10px;}")
                          .arg(RetailTheme::line().name()));
        if (current) {
            // The click has just unchecked the button, so it is checked again to stay in step with
            // the unchanged state.
            connect(button, &QPushButton::clicked, button, [button] { button->setChecked(true); });
        } else {
            connect(button, &QPushButton::clicked, this, [self, value] {
                if (self) {
                    // Starts from a fresh fold state for all sections, which also drops the groups
                    // that were opened or closed one by one.
                    self->_setFold(ReportFold::allSections(value));
                }
            });
        }
        h->addWidget(button);
    }
    return box;
}

QWidget* ReportViewer::_rankSortBox(const Report& report)
{
    auto* box = new QComboBox;
    box->setObjectName(QStringLiteral("report-rank-sort"));
    box->setFixedHeight(32);
    box->setToolTip(QStringLiteral(
        "Name order lists the names from A to Z; amount order puts the biggest first. Clicking a "
        "column heading also sorts the report."));
    // The present order is worked out from the lens and the report rather than from the remembered
    // choice, so a sort made by clicking a column heading shows up here too.
    const std::optional<RankingSort> current = RankingSorts::of(m_state._lens, report);
    for (RankingSort sort : {RankingSort::nameAZ, RankingSort::amountHighLow}) {
        // The enum's number is stored as the item's data and is also used as the row index below,
        // so the values must follow the order of this list: name first, amount second.
        box->addItem(QStringLiteral("Sort: ") + rankingSortLabel(sort), int(sort));
    }
    if (current) {
        box->setCurrentIndex(int(*current));
    } else {
        // No order of the two: the box names the column sort instead.
        box->addItem(QStringLiteral("Sort: by column"), -1);
        // The extra entry is the third, at index 2. It only describes a state, and its data of -1
        // makes the handler ignore it when picked.
        box->setCurrentIndex(2);
    }
    QPointer<ReportViewer> self(this);
    // The activated signal comes only from the user's choice, not from setCurrentIndex, so filling
    // the box does not set off a sort.
    connect(box, &QComboBox::activated, this, [self, box](int index) {
        const int value = box->itemData(index).toInt();
        if (!self || value < 0) {
            return;
        }
        self->_chooseRankSort(static_cast<RankingSort>(value));
    });
    return box;
}

// Keeps the choice in the viewer's state, stores it under this report's id and then turns it into
// a lens that fits the report. Without a report there are no columns to sort by, so nothing is
// stored either.
void ReportViewer::_chooseRankSort(RankingSort choice)
{
    if (!m_state._report) {
        return;
    }
    m_state._rankSort = choice;
    RankingSorts::remember(m_info.id, choice);
    _setLens(RankingSorts::apply(m_state._lens, *m_state._report, choice));
}

void ReportViewer::_openFilters()
{
    _openFilterMenu();
}

// Replaces all the controls with new ones built from the present state, so it has to run after a
// change that they should show. The controls exist in one place at a time, either in the filter
// bar or behind the search field.
void ReportViewer::_placeControls()
{
    // The title row, then (before a report) the run controls on their own row, or (once a
    // report shows) the same controls at the end of the search bar.
    QWidget* toolbar = _toolbar();
    if (m_toolbarRow) {
        // The old row is hidden and detached at once so that it leaves the layout, but destroyed
        // only when control is back in the event loop. One of its own buttons may still be in the
        // middle of the click that led here.
        m_toolbarRow->hide();
        m_toolbarRow->setParent(nullptr);
        m_toolbarRow->deleteLater();
    }
    m_toolbarRow = toolbar;
    m_toolbarHost->layout()->addWidget(toolbar);
    if (m_filterBar) {
        m_filterBar->hide();
        m_filterBar->setParent(nullptr);
        m_filterBar->deleteLater();
        // The pointer is cleared because a new bar is not always made, and the visibility of the
        // host below depends on it.
        m_filterBar = nullptr;
    }
    if (!m_state._report) {
        if (_hasFilterBar()) {
            m_filterBar = _filterBar();
            m_filterBarHost->layout()->addWidget(m_filterBar);
        }
        m_filterBarHost->setVisible(m_filterBar != nullptr);
    } else {
        m_filterBarHost->hide();
    }
    // These are guarded pointers because the search bar may have destroyed the widgets already;
    // those entries are null and are skipped.
    for (const QPointer<QWidget>& old : std::as_const(m_trailing)) {
        if (old) {
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
    }
    m_trailing.clear();
    // The sort box and fold buttons need a report to work on, so they appear only here and never
    // in the filter bar shown before a run.
    if (m_searchBar && m_state._report) {
        QList<QWidget*> trailing = _serverControls();
        if (RankingSorts::offeredOn(m_info.id)) {
            trailing << _rankSortBox(*m_state._report);
        }
        if (_canFold()) {
            trailing << _foldButtons();
        }
        for (QWidget* w : trailing) {
            // The list is kept so that the next call can take these same widgets away again.
            m_trailing << w;
        }
        m_searchBar->setTrailing(trailing);
    }
}
