#pragma once

// Filling a bill or purchase order from the vendor's own invoice: the plain rules the editor's
// reading flow uses (what a matched line brings, which lines a second read replaces, the texts
// of the read banners) and the file dialog it asks for the document.

#include "retail/accounting/qb_forms/qb_form_parts.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace purchase_editor_screen {

// A printed value as the read gives it, as text: none (or anything but a text or number) is
// an empty text.
QString valueTextOf(const QJsonValue& value);

// The quantity (kept when above 0) and unit price (kept when 0 or more) of one matched line.
struct LinePlan {
    std::optional<double> quantity;
    std::optional<double> unitPrice;
};
LinePlan documentLinePlan(const QJsonObject& line);

// What a new read does to the lines the last read added: those still as they were read are
// replaced; those changed since are kept (counted). Lines the last read did not add are left.
template <typename Line> struct Reread {
    int kept = 0;
    QList<std::shared_ptr<Line>> replace;
};
template <typename Line>
Reread<Line> linesReplacedByReread(const QList<std::shared_ptr<Line>>& lines,
                                   const QHash<const Line*, QString>& readPrints,
                                   const std::function<QString(const Line&)>& print)
{
    Reread<Line> out;
    for (const std::shared_ptr<Line>& line : lines) {
        const auto it = readPrints.constFind(line.get());
        if (it == readPrints.constEnd()) {
            continue;
        }
        if (print(*line) == it.value()) {
            out.replace << line;
        } else {
            ++out.kept;
        }
    }
    return out;
}

// The expense line as the backend takes it, as text.
QString expenseLineFingerprint(const ExpenseLine& line);

// A name as suppliers are matched by: lower case, only a-z, 0-9 and single spaces, trimmed.
QString normalisedName(const QString& name);

// The amber banner over the lines of the last read that matched nothing.
QString unmatchedBanner(const QStringList& unmatched, bool toExpenses);
// The blue banner after a read onto the Expenses tab.
QString expenseReadSummary(int added, const QString& evidence, double unrecoverableTax,
                           bool replaced, int kept);

// The texts of the other read outcomes.
inline const QString kNoItemisedLines = QStringLiteral(
    "That document has no itemised lines, so there is nothing to receive. If it is rent, a "
    "subscription or a service, record it under New Expense instead — a bill is what ARRIVED.");
inline const QString kNothingMatched = QStringLiteral(
    "None of that invoice's lines matched anything in your catalogue, so nothing was added.");

// Asks for one file to read (pdf, jpg, jpeg, png, webp, heic); none when cancelled.
using DocumentChooser = std::function<QCoro::Task<std::optional<QString>>(QWidget*)>;
QCoro::Task<std::optional<QString>> chooseDocumentFile(QWidget* context);
// Replaces the system file dialog (tests); an empty chooser restores it.
void setDocumentChooser(DocumentChooser chooser);

} // namespace purchase_editor_screen
