/*
 * Opens the variant matrix sheet on a new back office page for each listed frame, fills it in and
 * saves a picture of the page. The sheet is reached through the page's object tree and edited with
 * key presses, so its own edit handling does the work. Two frames get the shirt with quantities,
 * one of them with costs too, while matrix_search stays as it opened. The returned number counts
 * the frames that failed, so zero means all were saved.
 */
#include "doc_controls_matrix.h"
#include "back_office_forms.h"

#include "retail/inventory/size_order.h"
#include "retail/widgets/variant_matrix_sheet.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QThread>

#include <memory>

namespace {

// The Oxford shirt: Red, Blue and White × S, M, L, XL, Blue without XL, stock at the till.
VariantMatrix oxfordShirt()
{
    QList<QVariantMap> rows;
    int id = 7000;
    const QStringList colours{QStringLiteral("Red"), QStringLiteral("Blue"),
                              QStringLiteral("White")};
    const QStringList sizes{QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("L"),
                            QStringLiteral("XL")};
    for (const QString& colour : colours) {
        for (const QString& size : sizes) {
            // The gap is left before the id is raised, so the eleven variants run from 7001 to
            // 7011 without a hole.
            if (colour == QStringLiteral("Blue") && size == QStringLiteral("XL")) {
                continue;
            }
            ++id;
            // The stock cycles through -1 to 3 with the id: 7001 (Red / S) gives 0, 7004 (Red /
            // XL) gives 3 and 7005 (Blue / S) gives -1, so negative and zero stock both occur.
            rows << QVariantMap{{QStringLiteral("var_id"), id},
                                {QStringLiteral("var_name"), colour + QStringLiteral(" / ") + size},
                                {QStringLiteral("sub_sku"), colour.left(3).toUpper() + "-" + size},
                                {QStringLiteral("dpp_inc_tax"), 12.5},
                                {QStringLiteral("qty_local"), (id % 5) - 1}};
        }
    }
    return size_order::buildMatrix({}, 501, QStringLiteral("Oxford shirt"), rows);
}

// Types as a user does, so the sheet hears each edit.
void type(QLineEdit* field, const QString& text)
{
    if (!field) {
        return;
    }
    // One event per character, delivered at once. The text goes in at the cursor and replaces a
    // selection, and unlike setText() it makes the field emit textEdited.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
    }
}

void settle()
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 300) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

struct MatrixFrame {
    QString name;
    bool withCost;
    QString title;
};

} // namespace

int renderDocControlsMatrix(const QString& folder)
{
    int failures = 0;
    const QList<MatrixFrame> frames{
        {QStringLiteral("matrix_sales"), false, QStringLiteral("Grid entry \u2014 size / colour run")},
        {QStringLiteral("matrix_purchase"), true, QStringLiteral("Grid entry \u2014 purchase order")},
        {QStringLiteral("matrix_search"), true, QStringLiteral("Grid entry \u2014 purchase")},
    };
    for (const MatrixFrame& frame : frames) {
        const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage();
        auto task = pickFromMatrix(page.get(), 1, frame.withCost, frame.title);
        settle();
        auto* sheet = page->findChild<VariantMatrixSheetState*>();
        if (!sheet) {
            ++failures;
            continue;
        }
        if (frame.name != QStringLiteral("matrix_search")) {
            sheet->showStyle(oxfordShirt());
            // Red gets 40 units in all and Blue 8. White is left blank, so filled and empty rows
            // stand side by side.
            type(sheet->cellField(QStringLiteral("Red"), QStringLiteral("S")), QStringLiteral("5"));
            type(sheet->cellField(QStringLiteral("Red"), QStringLiteral("M")), QStringLiteral("15"));
            type(sheet->cellField(QStringLiteral("Red"), QStringLiteral("L")), QStringLiteral("15"));
            type(sheet->cellField(QStringLiteral("Red"), QStringLiteral("XL")), QStringLiteral("5"));
            type(sheet->cellField(QStringLiteral("Blue"), QStringLiteral("M")), QStringLiteral("8"));
            if (frame.withCost) {
                type(sheet->costForAllField(), QStringLiteral("11"));
                if (QLineEdit* blue = sheet->costField(QStringLiteral("Blue"))) {
                    // Without the selection the digits would join what the field already holds: 11
                    // would become 1113.25.
                    blue->selectAll();
                    type(blue, QStringLiteral("13.25"));
                }
            }
            settle();
        }
        // save() returns false on failure, which adds one here.
        failures += !page->grab().save(
            QDir(folder).filePath(QStringLiteral("docs_%1.png").arg(frame.name)));
        OverlayLayer::of(page.get())->closeAll();
        QApplication::processEvents();
    }
    return failures;
}
