/*
 * Saves two pictures of the window strip at the bottom of a back-office page, one with three
 * windows open and one with none. The frames share the single RWindowManager, so the loop resets
 * it before and after each of them. A frame opens its windows first, and the strip is added to the
 * page afterwards.
 */
#include "back_office_windows_strip.h"

#include "back_office_forms.h"
#include "retail/windows/r_window_manager.h"
#include "retail/windows/r_window_strip.h"
#include "retail/windows/r_windows.h"
#include "ui_widgets/asset_icon.h"

#include <QApplication>
#include <QDir>
#include <QVBoxLayout>

#include <functional>

namespace {

// Registers a page window with the manager. The content is an empty widget, since these pictures
// are about the strip and not about what the windows hold.
void openWindow(QWidget* page, const QString& id, const QString& title, const QString& subtitle,
                const QString& icon)
{
    auto* content = new QWidget(page);
    // Hidden explicitly, because a child widget would otherwise appear together with its page and
    // be drawn in the picture.
    content->hide();
    auto entry = std::make_shared<RWindowEntry>(id, content, true);
    entry->title = title;
    entry->subtitle = subtitle;
    entry->icon = asset_icons::icon(icon, QColor(0x3A, 0x42, 0x58), 16);
    RWindowManager::instance().open(entry);
}

} // namespace

int renderBackOfficeWindowStrip(const QString& folder)
{
    const QList<std::pair<QString, std::function<void(QWidget*)>>> frames{
        {QStringLiteral("strip"),
         [](QWidget* page) {
             openWindow(page, QStringLiteral("page:sales:invoices"), QStringLiteral("Invoices"),
                        QStringLiteral("Sales"), QStringLiteral("money"));
             openWindow(page, QStringLiteral("page:dashboard:home#menu:Terms List"),
                        QStringLiteral("Terms List"), QStringLiteral("Dashboard"), QStringLiteral("grid"));
             openWindow(page, QStringLiteral("page:accounting:coa"), QStringLiteral("Chart of Accounts"),
                        QStringLiteral("Accounting"), QStringLiteral("table"));
             // The menu page is minimised; the chart of accounts is in front.
             if (const auto menu = RWindowManager::instance().find(
                     QStringLiteral("page:dashboard:home#menu:Terms List"))) {
                 // Minimising comes before the focus call below, so the last step decides which
                 // window is in front.
                 RWindowManager::instance().minimize(menu->id);
             }
             RWindowManager::instance().focus(QStringLiteral("page:accounting:coa"));
         }},
        {QStringLiteral("strip_mode_only"), [](QWidget*) {}},
    };
    int failures = 0;
    for (const auto& [name, open] : frames) {
        RWindowManager::instance().reset();
        const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage();
        auto* layout = new QVBoxLayout(page.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The stretch takes up the free height and pushes the strip, added after it, to the bottom
        // edge.
        layout->addStretch(1);
        open(page.get());
        layout->addWidget(new RWindowStrip(page.get()));
        QApplication::processEvents();
        failures += !page->grab().save(QDir(folder).filePath(QStringLiteral("windows_%1.png").arg(name)));
        // The windows' content belongs to this page, so they are closed before the page is
        // destroyed at the end of the pass.
        RWindowManager::closeAll();
        RWindowManager::instance().reset();
    }
    return failures;
}
