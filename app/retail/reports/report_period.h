#pragma once

#include <QDate>

// A period a report or period bar shows: its first and last day.
struct ReportPeriod {
    QDate start;
    QDate end;

    friend bool operator==(const ReportPeriod&, const ReportPeriod&) = default;
};
