/*
 * Offers preset periods as chips and menu lines and passes the user's choice to the owner. A tap
 * does not change the shown value: it calls m_onChanged, and the picker redraws when the owner
 * calls setValue. An empty optional means that two dates are wanted, which pickCustomPeriod asks
 * for separately. Each redraw throws away the old widgets and works out the presets again, so the
 * periods date from the latest redraw.
 */
#include "retail/reports/report_period_picker.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/r_date_range_grid.h"
#include "retail/widgets/r_widgets.h"
#include "ui_widgets/asset_icon.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

ReportPeriodPicker::ReportPeriodPicker(ReportPeriods periods, ReportPeriod value,
                                       OnChanged onChanged, QWidget* parent)
    : QWidget(parent), m_periods(periods), m_value(std::move(value)),
      m_onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("report_period_picker"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Needs the layout installed above, since rebuild() fetches it through layout().
    rebuild();
}

void ReportPeriodPicker::setValue(const ReportPeriod& value)
{
    // Does not call m_onChanged, so the owner can call this from inside that callback without
    // starting a loop.
    m_value = value;
    rebuild();
}

QString ReportPeriodPicker::chipText(const QString& label)
{
    QString text = label;
    // "Last 30 days" becomes "30 days" and then "30d"; "Last 12 months" becomes "1y". A label with
    // none of these parts comes back unchanged.
    if (text.startsWith(QLatin1String("Last "))) {
        text = text.mid(5);
    }
    text.replace(QLatin1String(" days"), QLatin1String("d"));
    text.replace(QLatin1String("12 months"), QLatin1String("1y"));
    return text;
}

void ReportPeriodPicker::rebuild()
{
    auto* row = static_cast<QHBoxLayout*>(layout());
    while (QLayoutItem* item = row->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out at once, deleted later: a chip may be inside its own tap.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt hands over the layout item, and deleting that does not delete its widget, so the
        // two are disposed of separately. The spacings between chips have no widget.
        delete item;
    }
    // The old chips are on their way out, so pointers got from chips() must not be kept across a
    // redraw.
    m_chips.clear();
    const QList<ReportPeriod> presets = m_periods.presets();
    QList<ReportPeriod> others;
    for (const ReportPeriod& p : presets) {
        // The kind decides the place: rolling windows become chips, and the rest wait in others
        // for the menu.
        if (p.kind != ReportPeriodKind::rolling) {
            others.append(p);
            continue;
        }
        RFilterChip::Fields fields;
        // Equality goes by the days alone, so a different label does not stop the chip from being
        // marked.
        fields.selected = p == m_value;
        // The period is captured by copy, because the preset list is gone by the time of the tap.
        fields.onTap = [this, p] {
            if (m_onChanged) {
                m_onChanged(p);
            }
        };
        auto* chip = new RFilterChip(chipText(p.label), fields);
        m_chips.append(chip);
        row->addWidget(chip);
        row->addSpacing(6);
    }

    // With a rolling value a chip can show the choice, so the button carries a general prompt in
    // muted colours. For other kinds the button itself shows the value's label in the primary
    // colours.
    const bool rolling = m_value.kind == ReportPeriodKind::rolling;
    m_menuButton = new QToolButton;
    m_menuButton->setObjectName(QStringLiteral("report_period_menu"));
    m_menuButton->setToolTip(QStringLiteral("Months, quarters and years"));
    m_menuButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setText(rolling ? QStringLiteral("Quarter, month, year") : m_value.label);
    const QColor ink = rolling ? RetailTheme::mutedText() : RetailTheme::primary();
    m_menuButton->setIcon(asset_icons::icon(QStringLiteral("calendar"), ink, 16));
    m_menuButton->setFixedHeight(RFilterChip::kHeight);
    m_menuButton->setStyleSheet(
        rolling ? QStringLiteral("QToolButton{color:%1;border:1px solid #E5E7EB;border-radius:15px;"
                                 "padding:0 10px;background:white;}")
                      .arg(RetailTheme::mutedText().name())
                : QStringLiteral("QToolButton{color:%1;border:1px solid %1;border-radius:15px;"
                                 "padding:0 10px;background:%2;font-weight:600;}")
                      .arg(RetailTheme::primary().name(), RetailTheme::primary50().name()));

    // The button is the menu's parent, so a redraw that deletes the old button takes its menu
    // along; setMenu alone would not pass ownership.
    m_menu = new QMenu(m_menuButton);
    QAction* head = m_menu->addAction(QStringLiteral("PERIODS YOU CAN FILE FROM"));
    // Disabled because it is a heading, not a choice.
    head->setEnabled(false);
    for (const ReportPeriod& p : others) {
        QAction* line = m_menu->addAction(p.label);
        // A checkable line keeps the tick's room on every line, ticked or not.
        line->setCheckable(true);
        line->setChecked(p == m_value);
        // Listens to triggered, which setChecked does not emit, so setting the tick above never
        // reports a choice.
        connect(line, &QAction::triggered, this, [this, p] {
            if (m_onChanged) {
                m_onChanged(p);
            }
        });
    }
    m_menu->addSeparator();
    QAction* pick = m_menu->addAction(QStringLiteral("Pick two dates\u2026"));
    connect(pick, &QAction::triggered, this, [this] {
        if (m_onChanged) {
            m_onChanged(std::nullopt);
        }
    });
    m_menuButton->setMenu(m_menu);
    row->addWidget(m_menuButton);
    row->addStretch(1);
}

// Both arguments are held by value because the coroutine outlives the call, and the QPointer turns
// null if the widget is deleted.
QCoro::Task<std::optional<ReportPeriod>> pickCustomPeriod(QPointer<QWidget> context,
                                                          ReportPeriod current)
{
    const QDate first(2015, 1, 1);
    // The limit moves with the clock: at any time in 2026 the last day on offer is 31 December
    // 2027.
    const QDate last(platform::clock().now().date().year() + 1, 12, 31);
    const std::optional<RDateRange> initial = RDateRange{current.start, current.end};
    const QString help = QStringLiteral("The period this report covers");
    const std::optional<RDateRange> chosen =
        co_await showDateRangeGrid(context, first, initial, last, help);
    if (!chosen) {
        co_return std::nullopt;
    }
    // The two dates are kept in the order the grid returns them, as custom() does not swap them.
    const std::optional<ReportPeriod> period = ReportPeriod::custom(chosen->start, chosen->end);
    co_return period;
}
