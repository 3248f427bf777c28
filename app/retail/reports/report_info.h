#pragma once

// One entry of the report catalogue (GET reports/catalogue): what the report centre lists and
// what the viewer needs to know of a report before it runs it.

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

// The dates a report takes: none, one date (as of), or a period.
enum class ReportDateMode { none, asOf, range };

// "as_of" gives asOf, "none" gives none, anything else range.
ReportDateMode reportDateModeOf(const std::optional<QString>& text);

struct ReportInfo {
    QString id;
    QString name; // through reportWords
    QString category = QStringLiteral("Other");
    QString group;
    QString description;
    ReportDateMode dateMode = ReportDateMode::range;
    QStringList filters;          // "location", "basis", "contact", …
    std::optional<QString> party; // "supplier" or "customer"
    bool looksAhead = false;

    bool hasContact() const { return filters.contains(QStringLiteral("contact")); }
    bool hasBasis() const { return filters.contains(QStringLiteral("basis")); }
    bool hasLocation() const { return filters.contains(QStringLiteral("location")); }
    // The party is "supplier"; without a party, the id names payables, purchases or vendors.
    bool partyIsSupplier() const;

    // The entry of a catalogue element (a non-object gives an entry with every default). The date
    // mode is read from "date", else from "date_mode"; `looks_ahead` when absent is true for
    // "cash_flow_forecast", "receivables_by_due_date" and "payables_by_due_date".
    static ReportInfo fromJson(const QJsonValue& value);
};
