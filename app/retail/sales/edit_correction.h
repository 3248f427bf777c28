#pragma once

#include <QString>

#include <optional>

struct RetailEditingInvoice;

// The money figures of a saved invoice being corrected, computed on demand from what was saved
// (paid, the saved final total), the opening total the editor first showed for it and the
// document's current total. Every difference is rounded to cents before it is compared.
class EditCorrection {
public:
    // No invoice: the figures of a document that is not a correction ("paid", 0, 0, 0).
    EditCorrection() = default;
    EditCorrection(double paid, double savedFinalTotal, std::optional<double> openingTotal,
                   double total);
    // From the slot's invoice under correction (none: not a correction).
    static EditCorrection of(const RetailEditingInvoice* invoice,
                             std::optional<double> openingTotal, double total);

    bool editing() const { return m_editing; }

    // "due", "partial" or "paid".
    QString payState() const;
    // The total minus the opening total (minus what was paid while there is no opening total).
    double diff() const;
    // Money to collect (positive) or to refund (negative).
    double moneyDelta() const;
    // What stays due after the update.
    double balanceAfter() const;
    // The opening total minus what was paid; 0 without an opening total.
    double unreconciled() const;
    // An opening total is known and no money moves.
    bool untouched() const;

    // Cents through 2-decimal text, as every figure here is rounded.
    static double cents(double value);

private:
    bool m_editing = false;
    double m_paid = 0;
    double m_savedFinalTotal = 0;
    std::optional<double> m_openingTotal;
    double m_total = 0;
};
