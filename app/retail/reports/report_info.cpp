/*
 * Builds a ReportInfo from one JSON entry, with a fallback for each field that is missing or null.
 * It also tells whether a report's party is a supplier, from the entry's own party or, without
 * one, from words in its id.
 */
#include "retail/reports/report_info.h"

#include "retail/reports/report_model.h"

#include <QJsonArray>
#include <QJsonObject>

// Missing or unknown text means a date range.
ReportDateMode reportDateModeOf(const std::optional<QString>& text)
{
    if (text == QStringLiteral("as_of")) {
        return ReportDateMode::asOf;
    }
    if (text == QStringLiteral("none")) {
        return ReportDateMode::none;
    }
    return ReportDateMode::range;
}

// A party that is set decides alone, whatever the id says. Otherwise "payables_by_due_date"
// matches "payable" and gives true, while "receivables_by_due_date" matches no word.
bool ReportInfo::partyIsSupplier() const
{
    if (party) {
        return *party == QLatin1String("supplier");
    }
    for (const char* word : {"payable", "supplier", "vendor", "purchase"}) {
        if (id.contains(QLatin1String(word))) {
            return true;
        }
    }
    return false;
}

ReportInfo ReportInfo::fromJson(const QJsonValue& value)
{
    // Anything but an object reads as an empty one.
    const QJsonObject o = value.toObject();
    const auto text = [&o](const char* key) {
        return reportValueText(o.value(QLatin1String(key)));
    };
    ReportInfo info;
    info.id = text("id").value_or(QString());
    info.name = reportWords(text("name").value_or(QString()));
    // Null leaves the category's declared default in place.
    if (const auto category = text("category");
        category && !o.value(QLatin1String("category")).isNull()) {
        info.category = *category;
    }
    info.group =
        o.value(QLatin1String("group")).isNull() ? QString() : text("group").value_or(QString());
    info.description = o.value(QLatin1String("description")).isNull()
                           ? QString()
                           : text("description").value_or(QString());
    // The presence of "date" decides, so even a null there hides "date_mode".
    info.dateMode =
        reportDateModeOf(o.contains(QLatin1String("date")) ? text("date") : text("date_mode"));
    for (const QJsonValue& f : o.value(QLatin1String("filters")).toArray()) {
        if (const auto name = reportValueText(f)) {
            info.filters.append(*name);
        }
    }
    // An empty string must leave party unset, or partyIsSupplier() would return false without
    // looking at the id.
    if (const QJsonValue p = o.value(QLatin1String("party"));
        p.isString() && !p.toString().isEmpty()) {
        info.party = p.toString();
    }
    const QJsonValue ahead = o.value(QLatin1String("looks_ahead"));
    if (ahead.isUndefined() || ahead.isNull()) {
        // Needs the id read above. An explicit false overrides this list.
        info.looksAhead = info.id == QLatin1String("cash_flow_forecast") ||
                          info.id == QLatin1String("receivables_by_due_date") ||
                          info.id == QLatin1String("payables_by_due_date");
    } else {
        info.looksAhead = ahead.toBool() || text("looks_ahead") == QStringLiteral("1");
    }
    return info;
}
