// Writes the purchase and stock documents from demo maps, for reviewing them by eye: a purchase
// order split over two locations, a purchase invoice with a return, a goods received note with
// rejections, a debit note, a write-off sheet and a transfer slip of two pages.
//
//   build/tools/kb_doc_samples [output folder]   (default: doc_samples/)
#include "Local_db/local_db.h"
#include "build_info.h"
#include "platform/clock.h"
#include "platform/folder_services.h"
#include "platform/memory_platform.h"
#include "platform/platform_services.h"
#include "retail/print/debit_note_pdf.h"
#include "retail/print/grn_pdf.h"
#include "retail/print/purchase_order_pdf.h"
#include "retail/print/stock_adjustment_pdf.h"
#include "retail/print/transfer_slip_pdf.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>

namespace {

// Text that does not parse gives an empty object and no error, so a slip in one of the samples
// below shows as missing data in its document.
QJsonObject obj(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// The sums agree: 216 + 195 + 368 = 779, then 779 - 15 + 42.5 + 90.9 = 897.4. The mug line is 48 x
// 5 - 24 = 216, the same as 48 x 4.5. The location ids 2 and 3 belong to rows that writeSamples()
// inserts, so a change to one needs the other.
const char* const kOrder = R"({
    "is_po": true, "ref_no": "PO-1042", "date": "2026-03-05", "expected_delivery": "2026-03-19",
    "pay_term": "Net 30 days", "status": "partial",
    "notes": "Deliveries to the warehouse before 4 pm, dock 2. Please call the store on arrival.",
    "supplier": {"company": "Acme Supplies Ltd", "name": "Jo Baker",
                 "address": "7 Mill Lane, Truro, NS B2N 3K4", "mobile": "902-555-0199",
                 "email": "orders@acme.example", "tax_no": "TX-88120"},
    "lines": [
        {"product_name": "Stoneware mug", "variation_name": "Large / Blue", "sku": "MUG-L-BL",
         "qty": 48, "unit_cost": 4.5, "list_cost": 5, "line_discount": 24, "tax_name": "HST 15%",
         "line_total": 216, "location_id": "2"},
        {"product_name": "Linen tea towel", "variation_name": "Default Title", "sku": "TT-LIN",
         "qty": 60, "unit_cost": 3.25, "tax_name": "HST 15%", "line_total": 195, "location_id": "3"},
        {"product_name": "Espresso beans 1 kg", "sku": "COF-ESP-1", "qty": 20, "unit_cost": 18.4,
         "tax_name": "", "line_total": 368, "location_id": "2"}
    ],
    "totals": {"subtotal": 779, "discount": 15, "shipping": 42.5, "tax": 90.9, "total": 897.4}
})";

// Bills the mug line of the order: 216 plus 15 % tax of 32.4 is 248.4. Its return is the debit
// note DN-0007 below, 4 x 4.5 = 18 plus 2.7 tax = 20.7, so the two samples must change together.
const char* const kInvoice = R"({
    "is_po": false, "ref_no": "BILL-2291", "date": "2026-03-12", "status": "received",
    "supplier": {"company": "Acme Supplies Ltd", "name": "Jo Baker", "mobile": "902-555-0199"},
    "lines": [
        {"product_name": "Stoneware mug - Large / Blue", "sku": "MUG-L-BL", "qty": 48,
         "unit_cost": 4.5, "tax_name": "HST 15%", "line_total": 216, "location_id": "2"}
    ],
    "totals": {"subtotal": 216, "tax": 32.4, "total": 248.4},
    "returns": [
        {"ref_no": "DN-0007", "date": "2026-03-14", "by": "Priya Shah", "total": 20.7,
         "lines": [{"qty": 4, "name": "Stoneware mug - Large / Blue",
                    "reason": "Damaged in transit", "note": "chipped rims"}]}
    ]
})";

// In each line, ordered = accepted + qty_rejected + short_by, as in 48 = 44 + 4 + 0 and 20 = 18 +
// 0 + 2. The value covers accepted units: 44 x 4.5 + 18 x 18.4 + 0 = 529.2. The third line also
// has its own location and a serial for each of its two units.
const char* const kGrn = R"({
    "grn": {"grn_no": "GRN-0031", "transaction_date": "2026-03-12T14:07:00",
            "location_name": "Main Warehouse", "address": "12 Dock Rd, Dartmouth, NS B2Y 4K1",
            "supplier": "Acme Supplies Ltd", "supplier_mobile": "902-555-0199",
            "supplier_email": "orders@acme.example", "ref_no": "INV-5531",
            "first_name": "Priya", "last_name": "Shah",
            "additional_notes": "Carrier: Maritime Freight"},
    "lines": [
        {"product_name": "Stoneware mug", "variation_name": "Large / Blue", "sku": "MUG-L-BL",
         "lot_number": "L-204", "exp_date": "", "reject_reason": "Damaged in transit",
         "ordered": 48, "accepted": 44, "qty_rejected": 4, "short_by": 0, "line_total": 198},
        {"product_name": "Espresso beans 1 kg", "sku": "COF-ESP-1", "lot_number": "R-2611",
         "exp_date": "Sep 30, 2026", "ordered": 20, "accepted": 18, "qty_rejected": 0,
         "short_by": 2, "line_total": 331.2},
        {"product_name": "Gift card stand", "sku": "GC-STAND", "serials": ["GS-1001", "GS-1002"],
         "ordered": 2, "accepted": 2, "qty_rejected": 0, "short_by": 0, "line_total": 0,
         "line_location_name": "Spring Garden Store"}
    ],
    "totals": {"accepted": 64, "rejected": 4, "value": 529.2},
    "po_refs": ["PO-1042"]
})";

// The return from the invoice sample as a document of its own, with the same number, reason, note
// and total of 20.7.
const char* const kDebitNote = R"({
    "ref_no": "DN-0007", "date": "2026-03-14", "by": "Priya Shah", "against_bill": "BILL-2291",
    "supplier": {"company": "Acme Supplies Ltd", "name": "Jo Baker", "tax_no": "TX-88120",
                 "mobile": "902-555-0199", "email": "orders@acme.example"},
    "lines": [
        {"name": "Stoneware mug - Large / Blue", "sku": "MUG-L-BL", "reason": "Damaged in transit",
         "note": "chipped rims", "qty": 4, "unit_price": 4.5, "line_total": 18}
    ],
    "totals": {"subtotal": 18, "tax": 2.7, "total": 20.7}
})";

// Two lines, 6 x 4.5 = 27 and 1 x 18.4, give the totals of 7 units and 45.4.
const char* const kAdjustment = R"({
    "ref_no": "ADJ-0012", "date": "2026-03-15T09:30:00", "direction": "decrease",
    "type": "abnormal", "note": "Pallet dropped by the forklift in aisle 3.",
    "location": "Main Warehouse", "recorded_by": "Priya Shah",
    "lines": [
        {"name": "Stoneware mug - Large / Blue", "sku": "MUG-L-BL", "qty": 6, "unit_cost": 4.5,
         "line_total": 27},
        {"name": "Espresso beans 1 kg", "sku": "COF-ESP-1", "qty": 1, "unit_cost": 18.4,
         "line_total": 18.4}
    ],
    "totals": {"qty": 7, "value": 45.4}
})";

// Makes 40 lines by formula. Quantities cycle through seven steps of 1.5: item 1 has 3, item 6 has
// 10.5 and item 7 falls back to 1.5. Every fifth item has a lot; the others pass an empty
// optional, which is not the same as an empty text.
QCoro::Task<QByteArray> transferSlip()
{
    QList<TransferSlipLine> lines;
    for (int i = 1; i <= 40; ++i) {
        lines.append(
            {QStringLiteral("SKU-%1").arg(1000 + i), QStringLiteral("Demo item %1").arg(i),
             double(i % 7 + 1) * 1.5,
             i % 5 == 0 ? std::optional<QString>(QStringLiteral("LOT-%1").arg(i)) : std::nullopt});
    }
    co_return co_await transfer_slip_pdf::buildTransferSlipPdf(
        QDateTime(QDate(2026, 3, 16), QTime(14, 7)), QStringLiteral("12 Dock Rd, Dartmouth, NS"),
        QStringLiteral("Main Warehouse"), lines, QStringLiteral("Fragile: mugs on the top shelf."),
        QStringLiteral("TR-0005"), QStringLiteral("In transit"),
        QStringLiteral("5640 Spring Garden Rd, Halifax, NS"),
        QStringLiteral("Spring Garden Store"));
}

// Picks the builder for a document name. The order and the invoice share one builder and differ in
// their data, such as is_po. Any name not tested here ends in the transfer slip, so a new name in
// the list of writeSamples() needs its own branch.
QCoro::Task<QByteArray> build(QString name)
{
    if (name == QLatin1String("purchase_order")) {
        co_return co_await purchase_order_pdf::buildPurchaseOrderPdf(obj(kOrder));
    }
    if (name == QLatin1String("purchase_invoice")) {
        co_return co_await purchase_order_pdf::buildPurchaseOrderPdf(obj(kInvoice));
    }
    if (name == QLatin1String("grn")) {
        co_return co_await grn_pdf::buildGrnPdf(obj(kGrn));
    }
    if (name == QLatin1String("debit_note")) {
        co_return co_await debit_note_pdf::buildDebitNotePdf(obj(kDebitNote));
    }
    if (name == QLatin1String("stock_adjustment")) {
        co_return co_await stock_adjustment_pdf::buildStockAdjustmentPdf(obj(kAdjustment));
    }
    co_return co_await transferSlip();
}

// Fills the business_locations table first, then builds and writes the documents one at a time,
// stopping with 1 at the first failure. Files written before that stay in the folder. The folder
// is taken by value so that the coroutine keeps its own copy while it is suspended.
QCoro::Task<int> writeSamples(QString outDir)
{
    LocalDB db;
    const QString insert = QStringLiteral(
        "INSERT INTO business_locations (id, business_id, name, landmark, city, state, zip_code, "
        "country, mobile, email) VALUES (?, 1, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Nine values a row, in the order of the placeholders; business_id is fixed at 1 to match the
    // "bid" preference set in main().
    const QList<QVariantList> rows{
        {1, "Northwind Market", "Unit 4", "Halifax", "NS", "B3H 2Y9", "Canada", "902-555-0100",
         "books@northwind.example"},
        {2, "Main Warehouse", "12 Dock Rd", "Dartmouth", "NS", "B2Y 4K1", "Canada", "", ""},
        {3, "Spring Garden Store", "5640 Spring Garden Rd", "Halifax", "NS", "B3J 1H5", "Canada",
         "", ""},
    };
    for (const QVariantList& row : rows) {
        const auto done = co_await db.updateTable(insert, row);
        if (done.failed) {
            fprintf(stderr, "business row: %s\n", qPrintable(done.error));
            co_return 1;
        }
    }
    const QStringList names{QStringLiteral("purchase_order"),
                            QStringLiteral("purchase_invoice"),
                            QStringLiteral("grn"),
                            QStringLiteral("debit_note"),
                            QStringLiteral("stock_adjustment"),
                            QStringLiteral("transfer_slip")};
    for (const QString& name : names) {
        QByteArray bytes;
        // An exception thrown inside build() comes out of the co_await, so the document's name can
        // be printed with it.
        try {
            bytes = co_await build(name);
        } catch (const std::exception& e) {
            fprintf(stderr, "%s: %s\n", qPrintable(name), e.what());
            co_return 1;
        }
        const QString path = QDir(outDir).filePath(name + QStringLiteral(".pdf"));
        QFile file(path);
        // A short write counts as a failure, as the PDF would be cut off.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            fprintf(stderr, "could not write %s\n", qPrintable(path));
            co_return 1;
        }
        printf("%s\n", qPrintable(path));
    }
    co_return 0;
}

} // namespace

// Sets up the platform services with memory stores and a temporary home folder, then runs the
// samples and returns their result as the exit code. The registry is filled before writeSamples()
// creates its LocalDB and calls the builders.
int main(int argc, char** argv)
{
    // Must be set before QGuiApplication is constructed, which picks the platform plugin;
    // "offscreen" lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // A relative folder is resolved against the current directory.
    const QString outDir = QDir().absoluteFilePath(argc > 1 ? QString::fromLocal8Bit(argv[1])
                                                            : QStringLiteral("doc_samples"));
    QDir().mkpath(outDir);

    // Deleted with its contents when main() returns, so it is declared here to outlast the work
    // done in it.
    QTemporaryDir home;
    PlatformServices& r = platform::registry();
    r.clock = std::make_shared<SystemClock>();
    auto prefs = std::make_shared<MemoryPreferenceStore>();
    r.preferences = prefs;
    r.secureStore = std::make_shared<MemorySecureStore>();
    r.appFolders = std::make_shared<RootedAppFolders>(home.path());
    r.assets = std::make_shared<DirectoryAssets>(QStringLiteral(KB_ASSETS_BUILD_DIR));
    QCoro::waitFor(prefs->setInt(QStringLiteral("bid"), 1));
    QCoro::waitFor(prefs->setInt(QStringLiteral("location_id"), 1));
    QCoro::waitFor(
        prefs->setString(QStringLiteral("business_name"), QStringLiteral("Northwind Market")));

    // The coroutine's LocalDB is destroyed when it returns, before the reset hooks run. They run
    // after a failure too, as the result is kept in rc first.
    const int rc = QCoro::waitFor(writeSamples(outDir));
    platform::runResetHooks();
    return rc;
}
