/*
 * Saves one picture of the item grid with two lines filled in and a product search open below the
 * search box. The search is answered from fixed rows, so no product table is needed. The order
 * matters: the search function is installed before text is typed, and the page settles before it
 * is grabbed.
 */
#include "qb_forms_items.h"

#include "back_office_forms.h"

#include "retail/accounting/qb_forms/item_lines_editor.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

QVariantMap result(int pid, int varId, const QString& product, const QString& variation,
                   const QString& sku, double cost, double here, double all)
{
    return QVariantMap{{"pid", pid},
                       {"var_id", varId},
                       {"pname", product},
                       {"var_name", variation},
                       {"sub_sku", sku},
                       {"enable_stock", 1},
                       {"default_purchase_price", cost},
                       {"default_sell_price", cost * 2.2},
                       {"qty_here", here},
                       {"qty_all", all}};
}

} // namespace

int renderQbItemLines(const QString& folder)
{
    // The lines outlive the page that shows them.
    ItemLines lines;
    const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
    page->resize(1000, 620);
    QVBoxLayout* col = gallery_forms::column(page.get());
    auto* title = new QLabel(QStringLiteral("Items"));
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600;"));
    col->addWidget(title);

    ItemLine::Params beans;
    beans.sku = QStringLiteral("CB-1KG");
    beans.qty = 4;
    beans.cost = 18.4;
    lines << std::make_shared<ItemLine>(QStringLiteral("Coffee beans - 1 kg"), 31, 311, beans);
    ItemLine::Params cups;
    cups.sku = QStringLiteral("CUP-12");
    cups.qty = 500;
    cups.cost = 0.12;
    // Product 32 with variation 321 also comes back as the second search result, so the picture
    // has an item that is already on the grid.
    lines << std::make_shared<ItemLine>(QStringLiteral("Paper cups - 12 oz"), 32, 321, cups);

    auto* editor = new ItemLinesEditor(
        &lines, [] {}, false);
    // Gives the same three rows whatever is searched for. The lambda captures nothing, so the
    // coroutine doesn't depend on the lambda object staying alive.
    editor->model()->setSearch([](item_lines::ItemSearch) -> QCoro::Task<QList<QVariantMap>> {
        QList<QVariantMap> rows{
            result(33, 331, "Paper cups", "8 oz", "CUP-08", 0.09, 1200, 1800),
            result(32, 321, "Paper cups", "12 oz", "CUP-12", 0.12, 640, 900),
            result(34, 341, "Paper cup lids", "DUMMY", "LID-1", 0.04, 2000, 2000)};
        co_return rows;
    });
    col->addWidget(editor, 1);
    gallery_forms::settle(200);
    // All three product names contain this text when case is ignored, so the fixed results look
    // like real matches.
    editor->searchBox()->setText(QStringLiteral("paper cu"));
    gallery_forms::settle(300);
    const bool saved =
        page->grab().save(QDir(folder).filePath(QStringLiteral("qb_item_lines.png")));
    return saved ? 0 : 1;
}
