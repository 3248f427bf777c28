#pragma once

// The date range grid: a range of days picked by clicking its first and last day on a
// scrolling wall of month calendars.

#include "widgets/overlay_layer.h"

#include <QCoroTask>
#include <QDate>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <optional>

struct RDateRange {
    QDate start;
    QDate end;
    friend bool operator==(const RDateRange&, const RDateRange&) = default;
};

// The choice of the dialog: nothing, a start, or a start and an end.
class RDateRangeChoice {
public:
    RDateRangeChoice() = default;
    explicit RDateRangeChoice(const std::optional<RDateRange>& initial);

    void _tapDay(const QDate& day);
    bool _isEdge(const QDate& day) const;
    bool _inRange(const QDate& day) const;
    void clear();
    // The range Save gives: to the start itself without an end.
    std::optional<RDateRange> result() const;
    // The line under the title.
    QString _summary() const;

    std::optional<QDate> start;
    std::optional<QDate> end;
};

// Month cards per row for the width the grid has: width / 232, from 1 to 6.
int rRangeGridColumns(double width);
// Months from the first date's month to the last date's month, both included.
int rMonthCount(const QDate& first, const QDate& last);
QDate rMonthAt(const QDate& first, int index);

class RDateRangeGridDialog : public QWidget, public OverlayPlaced {
    Q_OBJECT
public:
    RDateRangeGridDialog(QDate first, QDate last, std::optional<RDateRange> initial, QString title,
                         QWidget* parent = nullptr);
    RDateRangeChoice& choice() { return m_choice; }
    // Clicks a day as the user would (no effect on a disabled day).
    void clickDay(const QDate& day);
    // The month index whose row the grid first scrolls to.
    int firstMonthIndex() const;
    QString summaryText() const;
    // Month cards per row as laid out now, and where card `index` stands in the grid.
    int gridColumns() const;
    QRect monthCardGeometry(int index) const;
    // 24 points from the window's edges, at most 1,100 wide.
    QRect placeIn(const QSize& area) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    QDate m_first;
    QDate m_last;
    QString m_title;
    RDateRangeChoice m_choice;
    class QLabel* m_summary = nullptr;
    class QPushButton* m_clear = nullptr;
    class QPushButton* m_save = nullptr;
    class RMonthGridWidget* m_grid = nullptr;
    class QScrollArea* m_scroll = nullptr;
    bool m_scrolledToStart = false;
    friend class RMonthCardWidget;
};

// Shows the grid over the window of `context`; the range chosen, or none when cancelled.
QCoro::Task<std::optional<RDateRange>> showDateRangeGrid(QPointer<QWidget> context, QDate first,
                                                         std::optional<RDateRange> initial,
                                                         QDate last, QString title);
