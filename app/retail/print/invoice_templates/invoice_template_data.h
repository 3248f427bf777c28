#pragma once

// The values that the built-in invoice designs print, made once per PDF and then only read, and
// the formatters the designs share for money, quantities, dates and the amount in words.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The text of a value with outer white space removed; an absent value or the word "null" gives
// the empty text.
QString cleanedText(const QVariant& value);

// A contact as documents print it.
struct RetailContact {
    QString name;
    QString businessName;
    std::optional<bool> isCompany; // none when the contact does not say
    QString mobile;
    QString email;
    QString addressLine1;
    QString addressLine2;
    QString city;
    QString state;
    QString zipCode;
    QString country;
    QString shippingAddress; // free text, may hold several lines
    QString taxNumber;

    bool isEmpty() const { return name.isEmpty() && businessName.isEmpty(); }

    // From a map with the columns of the local `contacts` table (a row, or a sale's embedded
    // contact). `is_company` true, 1 or "1" is a company, any other value is not, and no value
    // leaves it unknown.
    static RetailContact fromRow(const QVariantMap& row);
};

// The seller. Designs print the tax number as `taxLabel`, a blank and `taxNumber`.
struct InvoiceCompany {
    QString name;
    QStringList addressLines;
    QString phone;
    QString email;
    QString website;
    QString taxLabel; // always empty so far
    QString taxNumber;
    std::optional<QByteArray> logo; // image bytes
};

// A customer or delivery party: address lines and extra lines such as "Tax No: 123".
struct InvoiceParty {
    QString name;
    QStringList lines;
    QString phone; // empty for a ship-to party
    QString email; // empty for a ship-to party
};

struct InvoiceLine {
    QString sku; // may be empty
    QString name;
    QString description; // batch and expiry, the note or serials, warranties; newline-joined
    double qty = 0;
    QString unit;        // may be empty
    double rate = 0;     // unit price before tax
    double discount = 0; // always 0 so far
    QString taxLabel;    // the rate's name with its percentage, "Exempt", or empty
    double taxRate = 0;  // percent; 0 when the line has none

    // qty × rate to cents.
    double amount() const;
};

struct InvoiceTax {
    QString label; // "GST 5%", "Tax"
    double base = 0;
    double amount = 0;
};

struct InvoiceMoney {
    double subtotal = 0;
    double discount = 0;
    double shipping = 0;
    QList<InvoiceTax> taxes;
    QList<QPair<QString, double>> extras; // "Surcharge", "Tip", "Adjustment" when present
    double total = 0;
    double paid = 0; // payments less refunds
    double balanceDue = 0;
};

struct InvoiceSignatures {
    QString receivedBy = QStringLiteral("Customer Signature (goods received)");
    QString receiverName = QStringLiteral("Receiver's Name");
    QString authorised = QStringLiteral("Authorized Signatory");
    QString preparedBy = QStringLiteral("Prepared by");
    QString checkedBy = QStringLiteral("Checked by");
};

// Packing facts of a delivery. Only the empty default is ever made.
struct InvoicePacking {
    int packages = 0;
    QString packageUnit = QStringLiteral("cartons");
    double grossWeight = 0;
    QString netWeight;
    QString dimensions;
    QString transporter;
    QString vehicleNo;
    QString trackingNo;

    bool isEmpty() const;
};

struct InvoiceTemplateData {
    QString title = QStringLiteral("Invoice"); // or "Credit Note"
    QString number = QStringLiteral("-");
    QDateTime date;
    std::optional<QDateTime> dueDate;
    QString terms;
    QString poNumber;
    QString rep; // always empty
    QString shipVia;
    InvoiceCompany company;
    InvoiceParty billTo;
    std::optional<InvoiceParty> shipTo;
    QList<InvoiceLine> lines;
    QString notes;
    QString footerText;
    InvoicePacking packing;
    InvoiceSignatures signatures;
    QString currency; // the home currency code; empty when unknown
    InvoiceMoney money;
    QString copyLabel; // empty for none
    bool isA4 = false; // false: US Letter

    // The tax rows' amounts summed, to cents.
    double taxTotal() const;
    // subtotal − discount + shipping, to cents.
    double untaxed() const;
};

// "-" before a negative amount, "$" unless `sign` is false, then #,##0.00 (en_CA). The amount is
// taken to cents first, so -0.001 reads "$0.00".
QString tplMoney(double value, bool sign = true);
// #,##0.## (en_CA): "2.5", "1,500".
QString tplQty(double value);
// "Mar 5, 2025"; empty for an invalid date.
QString tplDate(const QDateTime& date);
QString tplDate(const std::optional<QDateTime>& date);
// "Twenty-one dollars only", "One thousand two hundred fifty dollars and 05/100"; read from the
// whole cents, so 1.999 is "Two dollars only"; a negative amount reads "Minus " and its words.
QString tplAmountInWords(double amount);
