#pragma once

#include "retail/sales/credit_position.h"

#include <QString>

#include <functional>
#include <optional>

class QColor;
class QWidget;

// The customer's standing on account beside the customer in the sales editor: their limit, what
// is used, what is left and what this document would do to it; or, without a limit, what they
// owe. The panel keeps no state: it is built afresh with the header.
class RetailCreditPanel {
public:
    // What the panel shows, worked out without widgets.
    enum class Status { ok, low, over };
    struct Figures {
        enum class Kind { hidden, unlimited, withLimit };
        Kind kind = Kind::hidden;
        // With a limit.
        Status status = Status::ok;
        bool overIcon = false;         // the red error icon beside "CREDIT"
        QString availableLabel;        // "Available" or "Over by"
        double availableShown = 0;     // |available|
        QString afterLine;             // empty when no after-line shows
        bool afterOver = false;        // the after-line is the bold red "puts them … over"
        int usedWeight = 0;            // the bar's segments, in thousandths
        int saleWeight = 0;
        int restWeight = 0;
        // Without a limit.
        bool owing = false;            // used is above 0.005
        QString owingText;             // money(used) + " owing" or "Nothing owing"
    };
    // `grandTotal` counts only when the document is settled on account.
    static Figures figures(const std::optional<CreditPosition>& position, double grandTotal,
                           bool onAccount);

    // The panel; an empty, zero-size box when there is nothing to show. A click runs `onClick`
    // when one is given.
    static QWidget* build(const std::optional<CreditPosition>& position, double grandTotal,
                          bool onAccount, std::function<void()> onClick = {});

    // The colour of a status (red, amber or green).
    static QColor statusColor(Status status);

private:
    static QWidget* _withLimit(const CreditPosition& position, const Figures& figures);
    static QWidget* _unlimited(const CreditPosition& position, const Figures& figures);
    static QWidget* _bar(const Figures& figures, const QColor& color);
    static QWidget* _statRow(const QString& label, const QString& value, const QColor& color,
                             bool bold = false);
};

// The credit check before a new document is recorded on account.
namespace credit_check {

struct Question {
    QString title;
    QString text;
    bool operator==(const Question&) const = default;
};

// Whether the check asks anything at all: only a limit above 0 is checked.
bool checks(std::optional<double> limit);
// The question when the balance could not be fetched.
Question unavailable(const QString& customerName, const QString& failure);
// The question when the sale takes the customer past their limit; none when it passes (equal
// to the limit passes).
std::optional<Question> overLimit(const QString& customerName, double limit, double openBalance,
                                  double grandTotal);

} // namespace credit_check
