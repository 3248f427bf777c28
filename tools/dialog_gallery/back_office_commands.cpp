/*
 * Puts a menu bar on an empty back-office page, feeds it callbacks that allow nearly everything,
 * and saves pictures of it. The page is grabbed first, with its menus closed, then two menus are
 * grabbed on their own without being popped up. The result is the number of pictures that failed,
 * from 0 to 3.
 */
#include "back_office_commands.h"

#include "back_office_forms.h"
#include "retail/nav/qb_menu.h"
#include "retail/nav/qb_menu_bar.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QVBoxLayout>

int renderBackOfficeCommands(const QString& folder)
{
    const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage();
    auto* layout = new QVBoxLayout(page.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // Owned by the page, as is the layout, so both go when the page does.
    auto* bar = new QbMenuBar(page.get());
    QbMenuBarInputs in;
    in.menus = qbMenus({});
    in.canOpen = [](RetailModule, const QString&) { return true; };
    in.moduleVisible = [](RetailModule) { return true; };
    // One window only: the arranging commands stay out, every other command is offered.
    in.commandVisible = [](const QString& id) {
        return id != QLatin1String("close_all") && id != QLatin1String("tile_vertical")
               && id != QLatin1String("tile_horizontal") && id != QLatin1String("cascade");
    };
    in.onPick = [](const QbItem&) {};
    in.quickKeyFor = [](RetailModule, const QString&) { return std::optional<QString>(); };
    // Gives one entry a check mark, so the pictures show that state too.
    in.isChecked = [](const QString& id) { return id == QLatin1String("view_one"); };
    bar->setInputs(in);
    layout->addWidget(bar);
    layout->addStretch(1);
    // Lets pending layout and other posted events run before the page is grabbed.
    QApplication::processEvents();
    int failures = !page->grab().save(QDir(folder).filePath(QStringLiteral("commands_menu_bar.png")));
    for (const char* label : {"Company", "Banking"}) {
        // A label with no menu counts as one failure and the loop goes on to the next.
        QMenu* menu = bar->menuFor(QLatin1String(label));
        if (!menu) {
            ++failures;
            continue;
        }
        // The menu is never shown, so it has to be given its size before the grab.
        menu->adjustSize();
        const QString name = QStringLiteral("commands_menu_%1.png").arg(QString::fromLatin1(label).toLower());
        failures += !menu->grab().save(QDir(folder).filePath(name));
    }
    return failures;
}
