/*
 * Draws two pictures about tracing a sales line. The class dialog is opened over a page, grabbed
 * while it waits, then closed through the page's overlay layer. The serial fields go straight into
 * a layout on a second page, one for each sample, and are grabbed together. The two failure counts
 * are added up for the caller.
 */
#include "sales_line_trace.h"
#include "back_office_forms.h"

#include "retail/sales/invoice_serial_field.h"
#include "retail/sales/line_trace_rules.h"
#include "retail/widgets/line_class_dialog.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QDir>
#include <QVBoxLayout>

namespace {

int saveLineClass(const QString& folder)
{
    const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
    const QList<RetailClass> classes{
        {3, QStringLiteral("Retail"), QStringLiteral("R1"), QStringLiteral("Stores:Retail")},
        {4, QStringLiteral("Online"), QString(), QString()}};
    // Left waiting: the dialog is closed with nothing below.
    auto shown = showLineClassDialog(page.get(), classes, 3);
    QApplication::processEvents();
    const bool saved =
        page->grab().save(QDir(folder).filePath(QStringLiteral("sales_line_class.png")));
    // Closes the dialog while the page still exists; the events run after it give the waiting task
    // its chance to finish.
    OverlayLayer::of(page.get())->closeAll();
    QApplication::processEvents();
    return saved ? 0 : 1;
}

int saveSerialFields(const QString& folder)
{
    const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
    auto* col = new QVBoxLayout(page.get());
    col->setContentsMargins(40, 40, 40, 40);
    struct Sample {
        const char* text;
        const char* status;
        const char* msg;
    };
    const Sample samples[] = {
        {"", "", ""},
        {"356000000000011, 356000000000029", "", ""},
        {"356000000000011", "checking", ""},
        {"356000000000011", "available", "Matched a unit held at Main."},
        {"356000000000029", "sold", "Sold on INV-1043."},
        {"356000000000011", "offline", ""},
    };
    // Numbers the fields 1 to 6, so no two on the page share a number.
    qint64 serial = 1;
    for (const Sample& s : samples) {
        LineTrace trace;
        trace.serialText = QString::fromUtf8(s.text);
        trace.serialStatus = QString::fromUtf8(s.status);
        trace.serialMsg = QString::fromUtf8(s.msg);
        auto* field = new InvoiceSerialField(serial++, page.get());
        field->setFixedWidth(300);
        // The look is worked out from the trace, so its text, status and message must be set
        // before this call.
        field->show(trace.serialText, line_trace::serialLook(trace, 1));
        col->addWidget(field);
    }
    col->addStretch(1);
    QApplication::processEvents();
    return page->grab().save(QDir(folder).filePath(QStringLiteral("sales_serial_fields.png"))) ? 0
                                                                                               : 1;
}

} // namespace

int renderSalesLineTrace(const QString& folder)
{
    // Both pictures are tried even if one fails, so the result is 0, 1 or 2.
    return saveLineClass(folder) + saveSerialFields(folder);
}
