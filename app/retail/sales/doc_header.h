#pragma once

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

// The header facts of a sales document besides its lines, and the rules that clean each value
// before the live document keeps it under its "doc_" key.
namespace docheader {

struct PayTerm {
    int number = 0;
    QString type = QStringLiteral("days");
    std::optional<qint64> termsId;
    QString termsName;
    bool operator==(const PayTerm&) const = default;
};
PayTerm payTerm(int number, const QString& type, std::optional<qint64> termsId,
                const QString& termsName);
// The terms name; else "" below 1; else "Net <n> <type>".
QString payTermLabel(const PayTerm& term);

struct Currency {
    QString code; // empty for the home currency
    double rate = 0;
    bool operator==(const Currency&) const = default;
};
Currency currency(const std::optional<QString>& code, std::optional<double> rate);
// The rate as shortest decimal text, empty when not above 0.
QString rateText(double rate);

// None when the id is none or below 1.
std::optional<qint64> documentId(std::optional<qint64> id);
QString idText(std::optional<qint64> id);
// A stored id text read back; none when empty or unreadable.
std::optional<qint64> idFromText(const QString& text);

// The whole numbers of a comma-separated text, in order.
QList<qint64> parseBillableIds(const QString& text);
QString joinBillableIds(const QList<qint64>& ids);

// The shipping charge and its tax as `setShipping` settles them; `needsDefaultTax` asks the
// caller to put the business's default sales tax in.
struct ShippingTax {
    double amount = 0;
    std::optional<qint64> taxId;
    double taxPct = 0;
    bool needsDefaultTax = false;
};
ShippingTax shippingTax(double amount, std::optional<qint64> taxId, std::optional<double> taxPct);

} // namespace docheader
