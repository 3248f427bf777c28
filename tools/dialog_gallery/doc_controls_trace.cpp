// "Document controls A": serial capture, the batch and warranty pickers and the trace chips, with
// the batches and warranty plans of the books stand-in.

#include "doc_controls_trace.h"
#include "back_office_forms.h"

#include "books_backend/books_backend.h"
#include "diagnostics/safe_run.h"
#include "helpers/secure_auth_helper.h"
#include "platform/memory_platform.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/sales/line_trace.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_trace.h"
#include "retail/widgets/line_trace_controls.h"
#include "retail/widgets/serial_capture_sheet.h"
#include "services/books_server.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLineEdit>
#include <QPointer>
#include <QThread>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

struct TraceFrame {
    QString name;
    std::function<void(QWidget* page)> open;
};

void settle()
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 400) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

// Starts the capture and returns while the sheet is still open. The coroutine holds copies of its
// arguments and a guarded pointer, which reads as null should the page be gone by the time it is
// used.
void openSerials(QWidget* page, const QStringList& serials, double quantity)
{
    QPointer<QWidget> guard(page);
    diagnostics::safeRun([guard, serials, quantity]() -> QCoro::Task<void> {
        const QString name = QStringLiteral("Pixel 8 128 GB Obsidian");
        const std::optional<QStringList> result =
            co_await captureSerials(guard.data(), serials, name, quantity);
        (void)result;
    });
}

QList<RetailLot> yogurtLots()
{
    const RetailResult<QJsonArray> answer =
        QCoro::waitFor(RetailApi::instance().lots(books::BooksBackend::kDemoYogurtVariation));
    QList<RetailLot> lots;
    // A failed answer carries no data and is read as an empty array, so the picker then opens with
    // no batches instead of the run stopping.
    for (const QJsonValue& v : answer.data().value_or(QJsonArray())) {
        lots << RetailLot(v.toObject());
    }
    return lots;
}

QList<TraceFrame> traceFrames()
{
    // The lambdas below copy this list, because they run after this function has returned.
    const QStringList three{QStringLiteral("356000000000102"), QStringLiteral("356000000000110"),
                            QStringLiteral("356000000000128")};
    return {
        {QStringLiteral("serials_short"),
         [three](QWidget* page) {
             // Two serials stand against a quantity of 2.5. The sheet needs time to appear before
             // it can be found, and the serial then added is already the first of the two, so the
             // picture shows how a duplicate is met.
             openSerials(page, three.mid(0, 2), 2.5);
             settle();
             if (auto* s = page->findChild<SerialCaptureSheet*>()) {
                 s->entry()->setText(QStringLiteral("356000000000102"));
                 s->add();
             }
         }},
        {QStringLiteral("serials_complete"), [three](QWidget* page) { openSerials(page, three, 3); }},
        {QStringLiteral("serials_over"),
         [three](QWidget* page) {
             // Four serials for three units, one too many.
             openSerials(page, three + QStringList{QStringLiteral("356000000000136")}, 3);
         }},
        {QStringLiteral("lot_picker"),
         [](QWidget* page) {
             const QList<RetailLot> lots = yogurtLots();
             diagnostics::safeRun([page, lots]() -> QCoro::Task<void> {
                 const QString name = QStringLiteral("Greek yogurt 500 g");
                 const std::optional<qint64> current = 9102;
                 co_await showLotPicker(page, name, lots, current, 12);
             });
         }},
        {QStringLiteral("warranty_picker"),
         [](QWidget* page) {
             diagnostics::safeRun([page]() -> QCoro::Task<void> {
                 const QString name = QStringLiteral("Pixel 8 128 GB Obsidian");
                 const QList<qint64> ids{2};
                 co_await showWarrantyPicker(page, name, ids);
             });
         }},
        {QStringLiteral("trace_chips"),
         [](QWidget* page) {
             // The strips are laid out on the page itself, with no dialog opened. Qt refuses a
             // second layout on a widget, so this frame needs a page that has none yet.
             auto* col = new QVBoxLayout(page);
             col->setContentsMargins(40, 40, 40, 40);
             LineTrace none;
             LineTrace fresh;
             fresh.lotLineId = 9103;
             fresh.lotNumber = QStringLiteral("Y-0503");
             // Counted from today, so this batch stays in date whenever the gallery is run, and
             // the other one stays two days past.
             fresh.expiry = QDate::currentDate().addDays(60);
             fresh.warrantyIds = {1, 2};
             LineTrace expired = fresh;
             expired.lotLineId = 9101;
             expired.lotNumber = QStringLiteral("Y-0412");
             expired.expiry = QDate::currentDate().addDays(-2);
             // The flag is set by hand beside the date, and the copied warranty ids are replaced,
             // leaving one plan in place of two.
             expired.expired = true;
             expired.warrantyIds = {2};
             for (const LineTrace* t : {&none, &fresh, &expired}) {
                 col->addWidget(new LineTraceStrip(*t, [] {}, [] {}, page));
             }
             col->addStretch(1);
         }},
    };
}

} // namespace

int renderDocControlsTrace(const QString& folder)
{
    // The backend lives until the function returns, so it outlasts the pages that ask it for data.
    // If it does not start, the whole part counts as a single failure.
    books::BooksBackend backend;
    if (backend.start() == 0) {
        std::fprintf(stderr, "the books stand-in did not start: no batches or warranty plans\n");
        return 1;
    }
    gallery_forms::signInTo(backend);
    // The sign-in comes before this, so that the load is made as the signed-in user. RetailTrace
    // is shared by the whole process, hence the reset before it is filled again, and waiting here
    // has the load finished before the first frame opens.
    RetailTrace::instance().reset();
    QCoro::waitFor(RetailTrace::instance().load());
    int failures = 0;
    for (const TraceFrame& frame : traceFrames()) {
        const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
        frame.open(page.get());
        settle();
        failures += !page->grab().save(
            QDir(folder).filePath(QStringLiteral("doc_%1.png").arg(frame.name)));
        // The overlay is emptied while the page still exists; the page itself is deleted at the
        // end of each turn.
        OverlayLayer::of(page.get())->closeAll();
        QApplication::processEvents();
    }
    return failures;
}
