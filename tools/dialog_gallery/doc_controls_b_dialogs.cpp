// "Document controls B": the shipping, payment terms, sale note and line discount dialogs, and
// the tax breakdown in its two forms, with the taxes and terms of the books stand-in.

#include "doc_controls_b_dialogs.h"
#include "back_office_forms.h"

#include "books_backend/books_backend.h"
#include "diagnostics/safe_run.h"
#include "retail/sales/tax_breakdown.h"
#include "retail/services/tax_catalog.h"
#include "retail/widgets/doc_extras_dialogs.h"
#include "retail/widgets/line_discount_dialog.h"
#include "retail/widgets/shipping_dialog.h"
#include "retail/widgets/tax_breakdown_view.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QThread>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

// One picture: `name` goes into the docb_ file name, and `open` puts the dialog or widgets on the
// page.
struct DocBDialogFrame {
    QString name;
    std::function<void(QWidget* page)> open;
};

// Runs the event loop for about 400 ms in 10 ms steps. The dialogs are started as coroutines that
// need events to make progress, so a plain sleep would leave them unfinished.
void settleDocB()
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 400) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

// Starts the dialog and returns without waiting for an answer, so it is still open when the page
// is grabbed. The result of the dialog is not used.
void openShipping(QWidget* page, ShippingInfo info)
{
    // `info` is captured by value, because a reference to this function's parameter would dangle
    // once it has returned.
    diagnostics::safeRun([page, info]() -> QCoro::Task<void> {
        // Tax id 4 at 13 percent, the same pair the shipping_shipped frame stores in its
        // ShippingInfo.
        const std::optional<qint64> hst = 4;
        co_await showShippingDialog(page, info, hst, 13);
    });
}

// Opens the discount dialog for a line worth qty × price. With 3 at 20 the line is 60, and 10
// percent of it is 6. With 1 at 20 the line is 20, so a fixed discount of 25 is 5 more than the
// line is worth, which is the capped case.
void openDiscount(QWidget* page, LineDiscount present, double qty, double price)
{
    diagnostics::safeRun([page, present, qty, price]() -> QCoro::Task<void> {
        const QString name = QStringLiteral("Walnut side table, oiled finish");
        co_await showLineDiscountDialog(page, present, name, qty, price);
    });
}

// Puts a caption and a breakdown in a white card of fixed width, so two cards can be compared side
// by side. `tax` is passed separately from `rows`, which lets a caller give a total that differs
// from their sum.
QWidget* breakdownCard(QWidget* page, const QString& caption, const QList<TaxBreakdownRow>& rows,
                       double tax)
{
    auto* card = new QWidget(page);
    card->setStyleSheet(QStringLiteral("background:white;"));
    card->setFixedWidth(260);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(14, 12, 14, 12);
    col->addWidget(new QLabel(caption));
    col->addWidget(new TaxBreakdownView(rows, tax));
    return card;
}

// Frames that show a dialog leave it open for the render loop to close; the tax breakdown frame
// places plain widgets on the page instead.
QList<DocBDialogFrame> docBDialogFrames()
{
    return {
        {QStringLiteral("shipping_new"), [](QWidget* page) { openShipping(page, ShippingInfo{}); }},
        {QStringLiteral("shipping_shipped"),
         [](QWidget* page) {
             ShippingInfo info;
             info.amount = 25;
             info.taxId = 4;
             info.taxPct = 13;
             info.status = QStringLiteral("shipped");
             info.carrier = QStringLiteral("UPS Ground");
             info.carrierCode = QStringLiteral("UPSN");
             info.tracking = QStringLiteral("1Z999AA10123456784");
             info.expected = QDate(2027, 3, 5);
             openShipping(page, info);
         }},
        {QStringLiteral("pay_terms_list"),
         [](QWidget* page) {
             diagnostics::safeRun([page]() -> QCoro::Task<void> {
                 // This term has a name and a third value, 2. The quick frame below passes nullopt
                 // and an empty name, so the two pictures cover a term from the list and one typed
                 // in by hand.
                 const PayTerm net30{30, QStringLiteral("days"), 2, QStringLiteral("Net 30")};
                 co_await showPayTermDialog(page, net30);
             });
         }},
        {QStringLiteral("pay_terms_quick"),
         [](QWidget* page) {
             diagnostics::safeRun([page]() -> QCoro::Task<void> {
                 const PayTerm twoMonths{2, QStringLiteral("months"), std::nullopt, QString()};
                 co_await showPayTermDialog(page, twoMonths);
             });
         }},
        {QStringLiteral("sale_note"),
         [](QWidget* page) {
             diagnostics::safeRun([page]() -> QCoro::Task<void> {
                 const QString note =
                     QStringLiteral("Deliver to the loading bay at the back. PO 44-1081.");
                 co_await showSaleNoteDialog(page, note);
             });
         }},
        {QStringLiteral("line_discount_percent"),
         [](QWidget* page) { openDiscount(page, LineDiscount{QStringLiteral("percentage"), 10}, 3, 20); }},
        {QStringLiteral("line_discount_capped"),
         [](QWidget* page) { openDiscount(page, LineDiscount{QStringLiteral("fixed"), 25}, 1, 20); }},
        {QStringLiteral("tax_breakdown"),
         [](QWidget* page) {
             auto* row = new QHBoxLayout(page);
             row->setContentsMargins(40, 40, 40, 40);
             row->setSpacing(30);
             // The row taxes add up to 5 + 7 = 12. The first card is given exactly 12.00, the
             // second 12.01, so the pictures show both the matching form and the one for a cent of
             // difference.
             const QList<TaxBreakdownRow> rows{{QStringLiteral("GST"), 5, 100, 5},
                                               {QStringLiteral("PST BC"), 7, 100, 7}};
             row->addWidget(breakdownCard(page, QStringLiteral("Rows and total"), rows, 12.00),
                            0, Qt::AlignTop);
             row->addWidget(breakdownCard(page, QStringLiteral("Rows off by a cent"), rows, 12.01),
                            0, Qt::AlignTop);
             row->addStretch(1);
         }},
    };
}

} // namespace

// Returns the number of pictures that were not saved, or 1 if the backend does not start, since no
// frame is tried then.
int renderDocControlsBDialogs(const QString& folder)
{
    books::BooksBackend backend;
    if (backend.start() == 0) {
        std::fprintf(stderr, "the books stand-in did not start: no taxes or terms\n");
        return 1;
    }
    gallery_forms::signInTo(backend);
    // The catalogue is a shared instance and may still hold rates loaded earlier in the process.
    // It is reset after signing in, before any dialog can ask for rates.
    TaxCatalog::instance().reset();
    int failures = 0;
    for (const DocBDialogFrame& frame : docBDialogFrames()) {
        const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
        frame.open(page.get());
        settleDocB();
        failures += !page->grab().save(
            QDir(folder).filePath(QStringLiteral("docb_%1.png").arg(frame.name)));
        // The waiting coroutines hold the raw page pointer, so the dialogs are closed and events
        // run once more before the page goes away at the end of the pass.
        OverlayLayer::of(page.get())->closeAll();
        QApplication::processEvents();
    }
    return failures;
}
