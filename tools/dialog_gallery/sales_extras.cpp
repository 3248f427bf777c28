/*
 * Saves the contents of the bill discount, job and class dialogs as five pictures, without a page
 * around them. Each widget is built, adjusted if needed and passed to a helper that shows, grabs
 * and deletes it.
 */
#include "sales_extras.h"

#include "retail/sales/invoice_extras_dialogs.h"
#include "retail/services/retail_fmt.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPalette>

#include <functional>
#include <memory>

namespace {

// Takes ownership of the widget and deletes it on return, so callers mustn't use it afterwards. It
// has no page behind it, hence the white background, and its height follows from its size hint.
bool grab(QWidget* made, int width, const QString& file)
{
    const std::unique_ptr<QWidget> content(made);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, Qt::white);
    content->setPalette(palette);
    content->setAutoFillBackground(true);
    content->resize(width, content->sizeHint().height());
    content->show();
    QApplication::processEvents();
    return content->grab().save(file);
}

// The optional step runs before the dialog is shown, so the picture has its result.
QWidget* discounts(const BillDiscounts& present, double subtotal,
                   const std::function<void(BillDiscountsDialog*)>& then = {})
{
    auto* dialog = new BillDiscountsDialog(present, subtotal);
    if (then) {
        then(dialog);
    }
    return dialog;
}

} // namespace

int renderSalesExtras(const QString& folder)
{
    // The symbol is shared state, so it is set before the first dialog formats an amount, and it
    // stays set afterwards.
    RetailFmt::symbol = QStringLiteral("$");
    const QDir dir(folder);
    int failures = 0;
    const auto save = [&](QWidget* w, int width, const char* name) {
        failures += grab(w, width, dir.filePath(QString::fromLatin1(name))) ? 0 : 1;
    };
    save(discounts(BillDiscounts{10, 0, 5}, 240), 360, "sales_bill_discounts.png");
    // The 300 is more than the subtotal of 240, to show a discount larger than the bill.
    save(discounts(BillDiscounts{0, 300, 0}, 240), 360, "sales_bill_discounts_whole.png");
    save(discounts(BillDiscounts{}, 240,
                   [](BillDiscountsDialog* d) {
                       d->field2()->setText(QStringLiteral("five"));
                       d->submit(); // refused: the error line shows
                   }),
         360, "sales_bill_discounts_error.png");

    RetailProject fitOut;
    fitOut.id = 1;
    fitOut.name = QStringLiteral("Shop fit-out");
    fitOut.code = QStringLiteral("J-104");
    save(makeJobDialogContent({fitOut}, std::nullopt, std::nullopt), 420, "sales_job_question.png");
    RetailClass east;
    east.id = 3;
    east.name = QStringLiteral("East");
    east.path = QStringLiteral("Stores:East");
    // The 3 is the id of the East class, so the question opens with that class as the current one,
    // whereas the job question above starts with none.
    save(makeClassDialogContent({east}, 3), 420, "sales_class_question.png");
    return failures;
}
