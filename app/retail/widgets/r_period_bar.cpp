/*
 * Shows the period a list covers as a button and changes it through a menu built afresh for each
 * click. Menu choices and custom ranges both end in _choose, which writes the screen's memory,
 * updates the button and then calls the host. openingPeriod reads that memory back, so it needs
 * the key the bar was given.
 */
#include "retail/widgets/r_period_bar.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/services/retail_api.h"
#include "retail/services/screen_memory.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/r_date_range_grid.h"
#include "ui_widgets/asset_icon.h"

#include <QMenu>
#include <QPointer>

QList<ReportPeriod> rQuickPresetsNow()
{
    return ReportPeriods::quickPresets(RetailApi::instance().fiscalYearStartMonth(),
                                       platform::clock().now().date());
}

std::optional<ReportPeriod> _refresh(const ReportPeriod& period)
{
    // A preset is matched by label because its dates move with the clock: one kept yesterday comes
    // back with today's dates.
    for (const ReportPeriod& preset : rQuickPresetsNow()) {
        if (preset.label == period.label) {
            return preset;
        }
    }
    return std::nullopt;
}

std::optional<ReportPeriod> openingPeriod(const QString& memoryKey)
{
    const auto it = ScreenMemory::periods().constFind(memoryKey);
    // A key that was never written and a stored "All dates" both open the screen without a period.
    if (it == ScreenMemory::periods().constEnd() || !it->has_value()) {
        return std::nullopt;
    }
    if (auto today = _refresh(**it)) {
        return today;
    }
    return *it;
}

RPeriodBar::RPeriodBar(std::optional<ReportPeriod> period,
                       std::function<void(const std::optional<ReportPeriod>&)> onChanged,
                       QString memoryKey, bool compact, QWidget* parent)
    : QPushButton(parent), m_onChanged(std::move(onChanged)), m_memoryKey(std::move(memoryKey)),
      m_compact(compact)
{
    setObjectName(QStringLiteral("rperiod-bar"));
    setFixedHeight(compact ? 32 : 36);
    setIcon(asset_icons::icon(QStringLiteral("calendar"), QColor(0x37, 0x41, 0x51), 18));
    setStyleSheet(QStringLiteral("QPushButton{background:white;border:1px solid #D1D5DB;"
                                 "border-radius:6px;padding:0 10px;text-align:left;}"));
    connect(this, &QPushButton::clicked, this, [this] {
        QMenu* menu = buildMenu();
        // popup returns at once, so the menu deletes itself. Hiding comes before the chosen action
        // fires, hence deleteLater: the action must outlive its own handler.
        connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
        menu->popup(mapToGlobal(QPoint(0, height())));
    });
    setPeriod(period);
}

// Changes the display alone, without writing the memory or calling the host, so a host may call it
// from its own callback.
void RPeriodBar::setPeriod(const std::optional<ReportPeriod>& period)
{
    m_period = period;
    const QString label = period ? period->label : QStringLiteral("All dates");
    const QString spelled = period ? period->spelledOut() : QStringLiteral("everything on file");
    setText(m_compact ? QLatin1Char(' ') + label + QStringLiteral("  \u25BE")
                      : QLatin1Char(' ') + label + QStringLiteral("  \u00b7  ") + spelled
                            + QStringLiteral("  \u25BE"));
    setToolTip(QStringLiteral("What this page covers \u2014 ") + spelled);
}

QMenu* RPeriodBar::buildMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rperiod-menu"));
    QPointer<RPeriodBar> self(this);
    menu->addAction(QStringLiteral("All dates\teverything on file"), this, [self] {
        if (self) {
            self->_choose(std::nullopt);
        }
    });
    menu->addSeparator();
    for (const ReportPeriod& preset : rQuickPresetsNow()) {
        // The preset is copied into the handler because the list is gone after the loop.
        menu->addAction(preset.label + QLatin1Char('\t') + preset.spelledOut(), this, [self, preset] {
            if (self) {
                self->_choose(preset);
            }
        });
    }
    menu->addSeparator();
    menu->addAction(asset_icons::icon(QStringLiteral("date_range"), RetailTheme::primary(), 18),
                    QStringLiteral("Custom range\u2026"), this, [self] {
        if (self) {
            self->_custom();
        }
    });
    return menu;
}

void RPeriodBar::_choose(const std::optional<ReportPeriod>& period)
{
    // Memory and button change first, so a callback that reads period() finds the new choice.
    ScreenMemory::periods().insert(m_memoryKey, period);
    setPeriod(period);
    if (m_onChanged) {
        m_onChanged(period);
    }
}

void RPeriodBar::_custom()
{
    const QDate today = platform::clock().now().date();
    std::optional<RDateRange> initial;
    if (m_period) {
        initial = RDateRange{m_period->start, m_period->end};
    }
    // The lambda takes everything as parameters, which are copied into the coroutine's frame;
    // captures would die with the lambda object at the end of this statement. In 2025 the grid
    // runs from 1 January 2017 to 31 December 2026.
    [](QPointer<RPeriodBar> bar, QDate first, std::optional<RDateRange> init, QDate last) -> QCoro::Task<void> {
        const QPointer<QWidget> context(bar.data());
        const QString title = QStringLiteral("Custom range");
        const std::optional<RDateRange> range = co_await showDateRangeGrid(context, first, init, last, title);
        // The bar may have been destroyed while the grid was open.
        if (range && bar) {
            bar->_choose(ReportPeriod::custom(range->start, range->end));
        }
    }(QPointer<RPeriodBar>(this), QDate(today.year() - 8, 1, 1), initial, QDate(today.year() + 1, 12, 31));
}
