/*
 * Turns loosely typed JSON row values into text, numbers and dates, and builds the themed labels
 * and filter chips shown with them. The number and date readers both fall back on the text reader,
 * so a null, a blank and the word "null" end the same way: 0 as a number, no value as a date.
 */
#include "retail/payments/payment_list_parts.h"

#include "retail/widgets/r_widgets.h"
#include "themes/theme_style.h"
#include "widgets/kit_widgets.h"

#include <QBoxLayout>

namespace paylist {

QString textOf(const QJsonValue& value)
{
    if (value.isNull() || value.isUndefined()) {
        return {};
    }
    QString text;
    if (value.isDouble()) {
        // Fifteen significant digits keep a whole id such as 1234567 intact; the default of six
        // would write it as 1.23457e+06.
        text = QString::number(value.toDouble(), 'g', 15);
    } else {
        text = value.toVariant().toString().trimmed();
    }
    return text == QStringLiteral("null") ? QString() : text;
}

double numberOf(const QJsonValue& value)
{
    if (value.isDouble()) {
        return value.toDouble();
    }
    bool ok = false;
    const double d = textOf(value).toDouble(&ok);
    return ok ? d : 0;
}

std::optional<QDateTime> paidOnOf(const QJsonValue& value)
{
    const QString text = textOf(value);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    for (const QString& format :
         {QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("yyyy-MM-dd HH:mm")}) {
        const QDateTime dt = QDateTime::fromString(text, format);
        if (dt.isValid()) {
            return dt;
        }
    }
    const QDateTime iso = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (iso.isValid()) {
        return iso;
    }
    // Only a text of exactly ten characters counts as a bare date, so a valid date followed by
    // unreadable characters still gives no value.
    const QDate day = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    if (text.size() == 10 && day.isValid()) {
        return QDateTime(day, QTime(0, 0));
    }
    return std::nullopt;
}

ThemedLabel* roleLabel(const QString& text, std::function<QColor(const ThemeTextRoles&)> role,
                       double px, int weight, QWidget* parent)
{
    return new ThemedLabel(
        text,
        [role = std::move(role), px, weight](const AppTheme& t) {
            return TextStyle{kitFont(QString(), px, weight), role(textRoles(t)), 0, 0};
        },
        parent);
}

void addChoiceChips(QBoxLayout* line, const QList<std::pair<QString, QString>>& choices,
                    const QString& selected, const QString& prefix,
                    const std::function<void(const QString&)>& pick, QWidget* parent)
{
    for (const auto& [label, value] : choices) {
        RFilterChip::Fields f;
        f.selected = selected == value;
        // The handler keeps its own copies of pick and value, because the references end long
        // before a tap.
        f.onTap = [pick, value] { pick(value); };
        auto* chip = new RFilterChip(label, f, parent);
        chip->setObjectName(prefix + label);
        line->addWidget(chip);
    }
}

} // namespace paylist
