/*
 * Draws a page window and a tool window over a back-office page, once in each platform look, and
 * saves both pictures. Every pass builds its own page and layer, opens the two windows through the
 * shared window manager, lets Qt handle its events and grabs the page. The layer is then deleted
 * while its page still exists, so the next pass starts without these windows. The result counts
 * the pictures that could not be saved, from 0 to 2.
 */
#include "back_office_windows.h"
#include "back_office_forms.h"

#include "retail/windows/r_window_layer.h"
#include "retail/windows/r_window_manager.h"

#include <QApplication>
#include <QDir>
#include <QLabel>

#include <memory>

namespace {

std::shared_ptr<RWindowEntry> galleryWindow(const QString& id, bool page, const QString& title,
                                            const QString& subtitle, QSizeF size)
{
    auto* content = new QLabel(title);
    content->setAlignment(Qt::AlignCenter);
    auto entry = std::make_shared<RWindowEntry>(id, content, page);
    entry->title = title;
    entry->subtitle = subtitle;
    entry->size = size;
    return entry;
}

} // namespace

int renderBackOfficeWindows(const QString& folder)
{
    int failures = 0;
    for (const bool mac : {false, true}) {
        // The look is set before the page and windows are built, so they are created under it.
        setMacWindowStyle(mac);
        const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage();
        auto* layer = new RWindowLayer(page.get());
        layer->setGeometry(page->rect());
        layer->show();
        auto& manager = RWindowManager::instance();
        manager.open(galleryWindow(QStringLiteral("page:sales:invoices"), true,
                                   QStringLiteral("Invoices"), QStringLiteral("Sales"),
                                   QSizeF(820, 560)));
        manager.open(galleryWindow(QStringLiteral("ledger_summary"), false,
                                   QStringLiteral("Acme Supplies"),
                                   QStringLiteral("Customer ledger by month"), QSizeF(560, 380)));
        QApplication::processEvents();
        // save() returns true on success, so the negation adds 1 for a failure and 0 otherwise.
        failures += !page->grab().save(QDir(folder).filePath(
            QStringLiteral("windows_frames_%1.png").arg(mac ? QStringLiteral("mac") : QStringLiteral("other"))));
        delete layer; // the last layer going closes the windows
        QApplication::processEvents();
    }
    // The loop ends with the macOS look set; nullopt withdraws that choice so it does not carry
    // over to whatever is drawn next.
    setMacWindowStyle(std::nullopt);
    return failures;
}
