#pragma once

// One item line of the purchase editor. A line is a plain mutable object held by shared
// pointer in the editor's line list (its identity matters: the document reader keeps the lines
// it filled by pointer). The line owns its four edit texts and its two focus marks; whoever
// takes a line out of the list calls `dispose` on it once (deleting a row, reloading the
// document, replacing read lines, closing the editor).

#include "retail/widgets/line_discount_dialog.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>

// An edit text of the state (what a widget shows and edits), with the selection a widget
// restores when it shows the text. Widget-free: the line table binds its editors to it.
struct PText {
    QString text;
    int selectionStart = 0;
    int selectionEnd = 0;

    void set(const QString& value)
    {
        text = value;
        selectionStart = selectionEnd = int(value.size());
    }
    void selectAll()
    {
        selectionStart = 0;
        selectionEnd = int(text.size());
    }
    void clear() { set(QString()); }
};

// Where the keyboard focus should be; a widget takes the focus when `requested` turns true
// and reports gaining and losing it through `setFocused`.
struct PFocus {
    bool focused = false;
    bool requested = false;

    void request() { requested = true; }
};

class _PLine {
public:
    _PLine(qint64 productId, qint64 variationId, const QString& name, const QString& sku,
           bool serialised);
    _PLine(const _PLine&) = delete;
    _PLine& operator=(const _PLine&) = delete;

    qint64 productId = 0;
    qint64 variationId = 0; // two lines are the same item when these are equal
    QString name;
    QString sku;
    PText qtyCtrl;  // "1" when made
    PText costCtrl; // unit cost before the line discount
    PText descCtrl;
    QString unit; // filled by the line table
    std::optional<qint64> classId;
    std::optional<qint64> contactId;
    QString contactName;
    bool billable = false; // only meaningful while a customer is set
    PFocus qtyFocus;
    PFocus costFocus;
    std::optional<qint64> purchaseLineId; // none for new lines and copies
    bool serialised = false;
    QStringList serials;
    std::optional<qint64> lineLocationId;   // none: the till's own location
    std::optional<qint64> expenseAccountId; // a non-stock line's account
    QString expenseAccountLabel;
    bool tracksStock = true;
    PText lotCtrl;
    std::optional<QDate> mfgDate;
    std::optional<QDate> expDate;
    std::optional<double> lastPaid;
    std::optional<QString> lastPaidOn;   // yyyy-MM-dd
    std::optional<double> catalogueCost; // only when there is no last price
    std::optional<qint64> taxRateId;
    double taxPct = 0;
    QString taxName; // "?" when the till's catalogue lacks the rate
    bool taxUnresolved = false;
    LineDiscount discount;

    // Typed numbers: every "," removed, trimmed, 0 when not a number ("1,500" is 1500).
    double qty() const;
    double cost() const;

    // Focus changes of the two cells: gaining the focus selects the whole text.
    void setQtyFocused(bool focused);
    void setCostFocused(bool focused);

    // Releases the edit texts and focus marks; the line is dead afterwards.
    void dispose();
    bool disposed() const { return m_disposed; }

private:
    static void _selectAll(PText& text, const PFocus& focus);
    bool m_disposed = false;
};

// A typed number as every purchase field reads it.
double purchaseTypedNumber(const QString& text);
