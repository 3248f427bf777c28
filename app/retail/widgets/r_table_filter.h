#pragma once

// Filter conditions of the back-office tables and the report viewer: one test a row must pass,
// its chip caption, its stored JSON form, and the test of a row against a list of conditions.

#include "utils/ordered_json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

// How a column's values compare. The order is the stored index order.
enum class RFieldType { text, number, date, boolean };

enum class RFilterOp { contains, equals, notEquals, greaterThan, lessThan, isEmpty, isNotEmpty };

QString rFieldTypeName(RFieldType type);
std::optional<RFieldType> rFieldTypeFromName(const QString& name);
QString rFilterOpName(RFilterOp op);
std::optional<RFilterOp> rFilterOpFromName(const QString& name);
// The words a chip's caption uses for the operator ("is not", "more than").
QString rFilterOpWords(RFilterOp op);

class RFilter {
public:
    RFilter() = default;
    RFilter(std::optional<QString> field, QString label, RFilterOp op, QString value,
            RFieldType type);
    // A free-text condition: every word must occur somewhere in the row.
    static RFilter freeText(const QString& words);

    const std::optional<QString>& field() const { return m_field; }
    // The column's human name as given (not the chip caption).
    const QString& columnLabel() const { return m_label; }
    RFilterOp op() const { return m_op; }
    const QString& value() const { return m_value; }
    RFieldType type() const { return m_type; }
    bool isFreeText() const { return !m_field.has_value(); }

    // The chip caption ("Customer contains acme", "Email is empty", "acme").
    QString label() const;
    QString debugText() const { return QStringLiteral("RFilter(") + label() + QLatin1Char(')'); }

    QJsonObject toJson() const;
    // The same members in their stored order ("field", "label", "op", "value", "type"), for
    // texts that are kept: a QJsonObject sorts its keys.
    OrderedJson toOrderedJson() const;
    // None when the stored value cannot make a condition.
    static std::optional<RFilter> fromJson(const QJsonValue& json);
    // Reads a stored list, skipping the entries that make no condition.
    static QList<RFilter> listFromJson(const QJsonValue& json);

    // Whether the row's value for the field passes. `rowValue` may be null, text, a number,
    // a date-time or a boolean.
    bool matches(const QVariant& rowValue) const;

    static std::optional<double> asNumber(const QVariant& value);
    static std::optional<QDateTime> asDate(const QVariant& value);
    static bool asBool(const QVariant& value);
    static bool isBlank(const QVariant& value);

    // Label plays no part in equality.
    friend bool operator==(const RFilter& a, const RFilter& b)
    {
        return a.m_field == b.m_field && a.m_op == b.m_op && a.m_value == b.m_value
               && a.m_type == b.m_type;
    }

private:
    std::optional<QString> m_field;
    QString m_label;
    RFilterOp m_op = RFilterOp::contains;
    QString m_value;
    RFieldType m_type = RFieldType::text;
    // The value as text conditions compare it (trimmed, lower case), made once: a condition is
    // tested against every row of a list.
    QString m_textValue;
};

size_t qHash(const RFilter& filter, size_t seed = 0);

// The row test: free-text conditions each need every word in the row text (asked at most once);
// conditions on one field are alternatives; different fields must all hold.
bool rowPasses(const QList<RFilter>& filters, const std::function<QString()>& rowText,
               const std::function<QVariant(const QString&)>& valueOf);

// The same test with the conditions sorted out once, for many rows in a row.
class RRowTest {
public:
    explicit RRowTest(const QList<RFilter>& filters);
    bool passes(const std::function<QString()>& rowText,
                const std::function<QVariant(const QString&)>& valueOf) const;

private:
    // Each free-text condition's words, lower-cased.
    QList<QStringList> m_words;
    // Field keys in order of first appearance, each with its conditions in list order.
    QList<QPair<QString, QList<RFilter>>> m_groups;
};

// `text` lower-cased; plain ASCII skips Qt's full Unicode tables (the common case, run per row).
QString rLower(QString text);

// Whether a value holds a number (an integer or a decimal of any width).
bool rIsNumberValue(const QVariant& value);

// A value's text form as tables and filters read it: numbers in the C locale, dates as ISO.
QString rValueText(const QVariant& value);
