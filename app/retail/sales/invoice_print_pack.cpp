/*
 * Turns a device's stored print-pack choices into one PDF and sends it to the printer.
 * `printInvoicePack` turns away a sale without a backend id and converts exceptions into a
 * message. Between those guards `printPack` loads the settings, has `buildInvoicePack` draw the
 * pages and words the printer's outcome for the user. The settings are plain values with no shared
 * state, read from the preference store on each print, so a saved change applies to the next pack.
 */
#include "retail/sales/invoice_print_pack.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/print/invoice_pdf.h"
#include "retail/print/pdf_chrome.h"
#include "retail/print/pdf_flow.h"
#include "retail/print/retail_pdf_open.h"
#include "retail/sales/package_slip_action.h"
#include "retail/services/tax_values.h"

#include <algorithm>
#include <exception>

namespace {

// Clamps while the number is still 64 bits wide, because narrowing first could wrap: a stored
// 4294967298 gives 5 here, whereas its low 32 bits alone would read as 2. A negative count gives
// 0.
int clampCopies(qint64 copies)
{
    return int(std::clamp<qint64>(copies, 0, InvoicePackSettings::kMaxCopies));
}

} // namespace

QCoro::Task<InvoicePackSettings> InvoicePackSettings::load()
{
    InvoicePackSettings s;
    try {
        PreferenceStore& store = platform::preferences();
        s.invoiceCopies = clampCopies(store.getInt(kInvoiceCopiesKey).value_or(s.invoiceCopies));
        s.packingList = store.getBool(kPackingListKey).value_or(s.packingList);
        s.labelCopies = store.getBool(kLabelCopiesKey).value_or(s.labelCopies);
    } catch (const std::exception&) {
        // A throw on the second or third read would leave stored copies mixed with default flags,
        // so everything goes back to the defaults together.
        s = InvoicePackSettings{};
    }
    co_return s;
}

QCoro::Task<bool> InvoicePackSettings::save() const
{
    PreferenceStore& store = platform::preferences();
    // The fields are read into locals before the first suspension, so the later writes do not
    // depend on this object still existing or being unchanged.
    const int copies = clampCopies(invoiceCopies);
    const bool packing = packingList;
    const bool labels = labelCopies;
    const bool a = co_await store.setInt(kInvoiceCopiesKey, copies);
    const bool b = co_await store.setBool(kPackingListKey, packing);
    const bool c = co_await store.setBool(kLabelCopiesKey, labels);
    // The three writes have all been awaited by now, so one refused write does not stop the
    // others. The answer is true only when each succeeded, and nothing is rolled back otherwise.
    co_return a&& b&& c;
}

// An absent argument keeps the current value, which is why the flags are optional: false has to
// differ from "not given". Copies are clamped, so 9 becomes 5.
InvoicePackSettings InvoicePackSettings::copyWith(std::optional<int> copies,
                                                  std::optional<bool> packing,
                                                  std::optional<bool> labels) const
{
    InvoicePackSettings s = *this;
    if (copies) {
        s.invoiceCopies = clampCopies(*copies);
    }
    if (packing) {
        s.packingList = *packing;
    }
    if (labels) {
        s.labelCopies = *labels;
    }
    return s;
}

QString InvoicePackSettings::summary() const
{
    QStringList parts;
    if (invoiceCopies == 1) {
        parts << QStringLiteral("1 invoice");
    } else if (invoiceCopies > 1) {
        parts << QString::number(invoiceCopies) + QStringLiteral(" invoices");
    }
    if (packingList) {
        parts << QStringLiteral("packing list");
    }
    return parts.isEmpty() ? QStringLiteral("nothing selected") : parts.join(QStringLiteral(" + "));
}

QString InvoicePackSettings::copyLabel(int n) const
{
    // With three copies and labels on, the sequence is "Customer Copy", "Store Copy", "Copy 3 of
    // 3".
    if (!labelCopies || invoiceCopies <= 1) {
        return {};
    }
    if (n == 1) {
        return QStringLiteral("Customer Copy");
    }
    if (n == 2) {
        return QStringLiteral("Store Copy");
    }
    return QStringLiteral("Copy %1 of %2").arg(n).arg(invoiceCopies);
}

QCoro::Task<std::optional<QByteArray>> buildInvoicePack(QJsonObject tx, QString transactionId,
                                                        InvoicePackSettings settings)
{
    if (settings.printsNothing()) {
        co_return std::nullopt;
    }
    co_await pdfTheme();
    PdfDocument doc(QStringLiteral("Invoice pack"));
    // Each call draws into the same `doc`, one awaited after the other, so the copies come first
    // and the packing list last. `doc` lives in the coroutine frame, which keeps its address valid
    // across the suspensions. Counting starts at 1 because `copyLabel` does.
    for (int n = 1; n <= settings.invoiceCopies; ++n) {
        const QString label = settings.copyLabel(n);
        const std::optional<QString> noLink;
        co_await invoice_pdf::buildInvoicePdfForTemplate(tx, label, noLink, &doc);
    }
    if (settings.packingList) {
        const std::optional<QJsonObject> given = tx;
        co_await printPackageSlipForTx(transactionId, given, &doc);
    }
    const QByteArray bytes = doc.finish();
    co_return bytes;
}

namespace {

QCoro::Task<QString> printPack(QJsonObject tx, QString transactionId)
{
    const InvoicePackSettings settings = co_await InvoicePackSettings::load();
    // Tested before building so the user is pointed to the settings; the later check covers a PDF
    // that came out empty.
    if (settings.printsNothing()) {
        co_return QStringLiteral(
            "The print pack is set to print nothing \u2014 open its settings.");
    }
    const std::optional<QByteArray> pdf = co_await buildInvoicePack(tx, transactionId, settings);
    if (!pdf || pdf->isEmpty()) {
        co_return QStringLiteral("Nothing to print for this invoice.");
    }
    QString label = taxvalues::textOf(tx.value(QStringLiteral("invoice_no"))).value_or(QString());
    // The backend id stands in when the sale has no invoice number, so the job name and the
    // message still identify the sale.
    if (label.isEmpty()) {
        label = transactionId;
    }
    const retail_pdf_open::RetailPrintResult printed =
        co_await retail_pdf_open::printPdfDocument(*pdf, QStringLiteral("Invoice pack ") + label);
    const QString head = QStringLiteral("Print pack ") + label;
    switch (printed.outcome) {
    case retail_pdf_open::RetailPrintOutcome::printed:
        co_return head + QStringLiteral(" sent to ") + printed.detail + QStringLiteral(" (") +
            settings.summary() + QStringLiteral(").");
    case retail_pdf_open::RetailPrintOutcome::opened:
        co_return head + QStringLiteral(" opened.");
    case retail_pdf_open::RetailPrintOutcome::skipped:
        co_return head + QStringLiteral(" was not printed.");
    // Leaves the switch for the last return, where `detail` is the reason; in the printed case it
    // is where the pack was sent.
    case retail_pdf_open::RetailPrintOutcome::failed:
        break;
    }
    co_return head + QStringLiteral(" did not print \u2014 ") + printed.detail;
}

} // namespace

// Both parameters are taken by value so the coroutine frame owns them after the caller's copies
// are gone.
QCoro::Task<QString> printInvoicePack(QJsonObject tx, QString transactionId)
{
    if (transactionId.isEmpty()) {
        co_return QStringLiteral("Sale saved offline \u2014 the print pack works once it syncs.");
    }
    // A standard exception from loading, building or printing ends up as text here, so the caller
    // has one kind of result to show.
    try {
        const QString message = co_await printPack(tx, transactionId);
        co_return message;
    } catch (const std::exception& e) {
        const QString message = QStringLiteral("Print pack failed: ") + QString::fromUtf8(e.what());
        co_return message;
    }
}
