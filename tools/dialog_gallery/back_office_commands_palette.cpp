/*
 * Saves one picture for each popup state. A table pairs a file name with a function that makes the
 * widget; the loop gives each a new page, embeds the widget in it as a plain child and grabs the
 * page. The callbacks do nothing, since no entry is picked. The result is the number of pictures
 * not saved.
 */
#include "back_office_commands_palette.h"

#include "back_office_forms.h"
#include "retail/nav/qb_menu.h"
#include "retail/quick_keys.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QVBoxLayout>

#include <functional>

namespace {

CommandPaletteInputs sampleInputs()
{
    CommandPaletteInputs in;
    in.menuItems = qbAllItems();
    in.onMenuItem = [](const QbItem&) {};
    // Takes the first eleven modules, or fewer if the list is shorter.
    in.modules = retailModules().mid(0, 11);
    in.onModule = [](RetailModule) {};
    in.onQuick = [](const QuickAction&) {};
    in.quickAvailable = [](const QuickAction&) { return true; };
    return in;
}

} // namespace

int renderBackOfficeCommandPalette(const QString& folder)
{
    const QList<std::pair<QString, std::function<QWidget*(QWidget*)>>> frames{
        {QStringLiteral("palette_blank"),
         [](QWidget* page) -> QWidget* { return new CommandPalette(sampleInputs(), page); }},
        {QStringLiteral("palette_chart"),
         [](QWidget* page) -> QWidget* {
             auto* p = new CommandPalette(sampleInputs(), page);
             // Typed into the real search field, so the picture shows what the palette itself
             // makes of the text.
             p->searchField()->setText(QStringLiteral("chart"));
             return p;
         }},
        {QStringLiteral("item_lookup"),
         [](QWidget* page) -> QWidget* { return new _ItemLookup(page); }},
    };
    int failures = 0;
    for (const auto& [name, make] : frames) {
        // Destroyed at the end of each round together with the popup, so no frame shows the one
        // before.
        const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage();
        QWidget* shown = make(page.get());
        // As a plain child the popup is drawn inside the page and appears in its grab; a separate
        // window would be left out.
        shown->setWindowFlags(Qt::Widget);
        shown->setParent(page.get());
        // The page must be at least 920 by 720 for the whole popup to be in the picture.
        shown->setGeometry(360, 80, 560, 640);
        // Needed even though the page is what gets grabbed, as hidden children are not painted.
        shown->show();
        QApplication::processEvents();
        failures += !page->grab().save(QDir(folder).filePath(QStringLiteral("commands_%1.png").arg(name)));
    }
    return failures;
}
