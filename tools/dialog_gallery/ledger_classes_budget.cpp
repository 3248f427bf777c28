#include "ledger_classes_budget.h"

#include "back_office_forms.h"

#include "books_backend/books_backend.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/accounting/budget_vs_actual_screen.h"
#include "retail/accounting/classes_screen.h"
#include "retail/nav/retail_nav.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QDir>
#include <QVBoxLayout>

namespace {

constexpr int kPhoneWidth = 390;

// Runs the event loop before the grab, so that loading and layout begun by the caller have time to
// show in the picture.
bool grabPage(QWidget* page, const QString& folder, const QString& name)
{
    gallery_forms::settle(400);
    return page->grab().save(QDir(folder).filePath(name));
}

void closeOverlays(QWidget* page)
{
    if (OverlayLayer* layer = OverlayLayer::of(page)) {
        layer->closeAll();
    }
    QApplication::processEvents();
}

// One screen on a page `width` wide, saved as `name`; `thenOpen` may open a dialog over it,
// saved as `dialogName`.
int grabScreen(const QString& folder, int width, int height, const QString& name,
               const std::function<QWidget*()>& make,
               const std::function<void(QWidget*)>& thenOpen = {}, const QString& dialogName = {})
{
    const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
    page->resize(width, height);
    QVBoxLayout* col = gallery_forms::column(page.get());
    QWidget* screen = make();
    col->addWidget(screen, 1);
    int failures = grabPage(page.get(), folder, name) ? 0 : 1;
    if (thenOpen) {
        thenOpen(screen);
        failures += grabPage(page.get(), folder, dialogName) ? 0 : 1;
        // The dialog is closed while `page` and the screen under it still exist; both are
        // destroyed when this function returns.
        closeOverlays(page.get());
    }
    return failures;
}

} // namespace

int renderLedgerClassesBudget(const QString& folder)
{
    books::BooksBackend backend;
    if (backend.start() == 0) {
        // Six pictures are drawn below, so a backend that does not start counts as all six failed.
        return 6;
    }
    // The books' year ends on the program's today, so the budget's year holds its actuals.
    backend.addDemoBooks(platform::clock().now().date());
    backend.setUnclassified(1840.5, -212.75);
    gallery_forms::signInTo(backend);
    // The budget screens are given a pointer to this, so it must live longer than their pages.
    RetailNavState nav;

    int failures = 0;
    const auto classes = [] { return new ClassesScreen; };
    // The form of a sub-class, with its parent offered.
    const auto classForm = [](QWidget* screen) {
        // The cast holds only because this is passed together with `classes`, which makes a
        // ClassesScreen.
        auto* s = static_cast<ClassesScreen*>(screen);
        QJsonObject east;
        // The form gets an empty object if no class is called East; if several are, the last one
        // is used.
        for (const QJsonValue& v : s->_data.value(QStringLiteral("classes")).toArray()) {
            if (v.toObject().value(QStringLiteral("name")) == QStringLiteral("East")) {
                east = v.toObject();
            }
        }
        showClassForm(s, east, s->_data.value(QStringLiteral("classes")).toArray())
            .then([](std::optional<ClassFormResult>) {});
    };
    failures += grabScreen(folder, 1280, 720, QStringLiteral("ledger_classes.png"), classes,
                           classForm, QStringLiteral("ledger_class_form.png"));
    failures +=
        grabScreen(folder, kPhoneWidth, 820, QStringLiteral("ledger_classes_phone.png"), classes);

    const auto budget = [&nav] { return new BudgetVsActualScreen(&nav); };
    const auto budgetYear = [](QWidget* screen) {
        static_cast<BudgetVsActualScreen*>(screen)->askYear().then([] {});
    };
    failures += grabScreen(folder, 1280, 760, QStringLiteral("ledger_budget.png"), budget,
                           budgetYear, QStringLiteral("ledger_budget_year.png"));
    failures +=
        grabScreen(folder, kPhoneWidth, 900, QStringLiteral("ledger_budget_phone.png"), budget);
    return failures;
}
