#include "ledger_consolidated_day.h"

#include "back_office_forms.h"

#include "books_backend/books_backend.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/accounting/consolidated_day_screen.h"
#include "retail/services/list_cache.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The screen alone on a page of `width` × `height`, loaded from `backend`.
bool grabConsolidatedDay(const QString& folder, const QString& name, int width, int height,
                         bool pickDay = false)
{
    // The cache is shared between pictures; without this, rows loaded for an earlier one could be
    // shown instead of what the current backend answers.
    ListCache::clear();
    const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
    page->resize(width, height);
    QVBoxLayout* col = gallery_forms::column(page.get());
    // Narrow pages get slim margins: a width of 390 takes the 8 px ones, while 1100 keeps the
    // column's own.
    if (width < 600) {
        col->setContentsMargins(8, 8, 8, 8);
    }
    auto* screen = new ConsolidatedDayScreen;
    col->addWidget(screen, 1);
    gallery_forms::settle(500);
    if (pickDay) {
        screen->dayButton()->click();
        gallery_forms::settle(400);
    }
    const bool saved = page->grab().save(QDir(folder).filePath(name));
    OverlayLayer::of(page.get())->closeAll();
    QApplication::processEvents();
    return saved;
}

} // namespace

int renderLedgerConsolidatedDay(const QString& folder)
{
    int failures = 0;
    {
        books::BooksBackend backend;
        if (backend.start() == 0) {
            // All four pictures count as failed, the one of the second block included.
            return 4;
        }
        gallery_forms::signInTo(backend);
        // The day the screen opens on by the program's clock.
        backend.addDemoConsolidatedDay(consolidatedOpeningDay(platform::clock().now()));
        failures += !grabConsolidatedDay(
            folder, QStringLiteral("ledger_consolidated_day_phone.png"), 390, 1100);
        failures += !grabConsolidatedDay(folder, QStringLiteral("ledger_consolidated_day_pick.png"),
                                         1100, 760, true);
        // Set only after the phone and day-picker pictures are saved, so the notice belongs to the
        // last picture of this backend alone.
        backend.setConsolidatedDayGap(
            QStringLiteral("Queen Street West has not sent its last hour yet; its figure may "
                           "still grow."));
        failures +=
            !grabConsolidatedDay(folder, QStringLiteral("ledger_consolidated_day.png"), 1100, 900);
    }
    {
        books::BooksBackend backend;
        if (backend.start() == 0) {
            // Only one picture is left to draw, so one is added to the failures so far.
            return failures + 1;
        }
        gallery_forms::signInTo(backend);
        const QDateTime noon(consolidatedOpeningDay(platform::clock().now()), QTime(12, 0));
        backend.addStoreDocument(QStringLiteral("Granville Street"),
                                 QStringLiteral("America/Vancouver"), noon, 2500);
        failures += !grabConsolidatedDay(
            folder, QStringLiteral("ledger_consolidated_day_one_clock.png"), 390, 700);
    }
    return failures;
}
