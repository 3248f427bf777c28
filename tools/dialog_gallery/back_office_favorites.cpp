/*
 * Opens the real dialog as a coroutine, then drives it from outside: events are pumped until its
 * body is visible, the page is grabbed, and Cancel is clicked. The result is 0 only if the picture
 * was saved.
 */
#include "back_office_favorites.h"

#include "back_office_forms.h"
#include "retail/nav/qb_favorites.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>

int renderBackOfficeFavorites(const QString& folder)
{
    const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage();
    page->resize(1000, 640);
    // A widget counts as visible only if its parents are, so without this the wait below would run
    // out.
    page->show();
    // The dialog closes with Cancel: nothing is written.
    QCoro::Task<void> dialog = showCustomizeFavorites(page.get());
    QElapsedTimer waited;
    waited.start();
    QWidget* body = nullptr;
    while (!body && waited.elapsed() < 3000) {
        QApplication::processEvents();
        body = page->findChild<QWidget*>(QStringLiteral("customize-favorites"));
        // A body that exists but is not yet visible is treated as not found, and the wait goes on
        // for up to three seconds.
        body = body && body->isVisible() ? body : nullptr;
    }
    // Starts as a failure, so a dialog that does not appear in time is counted.
    int failures = 1;
    if (body) {
        QApplication::processEvents();
        failures = !page->grab().save(QDir(folder).filePath(QStringLiteral("commands_favorites.png")));
    }
    // Done even when no picture was taken, so that a dialog that is open gets closed.
    for (auto* button : page->findChildren<QAbstractButton*>()) {
        if (button->isVisible() && button->text() == QLatin1String("Cancel")) {
            button->click();
            break;
        }
    }
    // Lets the dialog act on the click while the page still exists.
    QApplication::processEvents();
    return failures;
}
