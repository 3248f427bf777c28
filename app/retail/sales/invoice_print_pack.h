#pragma once

// The print pack of a saved sale: copies of the invoice, optionally labelled Customer Copy and
// Store Copy, and optionally the packing list, as one PDF on this computer's document printer.
// What it holds is kept per device.

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

struct InvoicePackSettings {
    static constexpr int kMaxCopies = 5;
    static inline const QString kInvoiceCopiesKey = QStringLiteral("retail.print_pack.invoice_copies");
    static inline const QString kPackingListKey = QStringLiteral("retail.print_pack.packing_list");
    static inline const QString kLabelCopiesKey = QStringLiteral("retail.print_pack.label_copies");

    int invoiceCopies = 2; // 0…5
    bool packingList = true;
    bool labelCopies = true;

    // The stored settings; a missing key gives its default, copies are clamped to 0…5, and a
    // failing store gives the defaults.
    static QCoro::Task<InvoicePackSettings> load();
    QCoro::Task<bool> save() const;
    InvoicePackSettings copyWith(std::optional<int> invoiceCopies = std::nullopt,
                                 std::optional<bool> packingList = std::nullopt,
                                 std::optional<bool> labelCopies = std::nullopt) const;
    // "2 invoices + packing list", "1 invoice", "packing list", "nothing selected".
    QString summary() const;
    // Whether the pack prints anything at all.
    bool printsNothing() const { return invoiceCopies < 1 && !packingList; }

    // The label of copy `n` (from 1): "" unless labels are on and there is more than one copy;
    // then "Customer Copy", "Store Copy", "Copy n of N".
    QString copyLabel(int n) const;
};

// Prints the pack of a saved sale (`tx`, its map; `transactionId` its backend id, "" when the
// sale was saved offline) and answers the message for the user.
QCoro::Task<QString> printInvoicePack(QJsonObject tx, QString transactionId);

// The pack's PDF; none when the settings print nothing.
QCoro::Task<std::optional<QByteArray>> buildInvoicePack(QJsonObject tx, QString transactionId,
                                                        InvoicePackSettings settings);

// The "Print Pack" button and, beside it, the settings button that opens the "Print pack"
// dialog. `onSettingsSaved` runs after the dialog was saved.
QWidget* printPackButton(QWidget* parent, std::function<void()> onPrint,
                         std::function<void()> onSettingsSaved = {});

// The "Print pack" dialog over `context`: true when the user saved it.
QCoro::Task<bool> showPrintPackSettings(QPointer<QWidget> context);
