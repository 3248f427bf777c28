/*
 * Switches one product between active and inactive, and supplies the SQL condition and the row
 * test that read the same flag. A switch passes through the edit right, a question when the item
 * is being retired, the server, the local products table and finally a snack bar. The server goes
 * before the local write, so a refusal leaves the local row as it was. The widget can vanish at
 * any wait, which is why it is tested again afterwards.
 */
#include "retail/inventory/item_active.h"

#include "Local_db/local_db.h"
#include "retail/nav/retail_nav.h"
#include "retail/services/books_access.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_confirm.h"
#include "widgets/overlay_layer.h"

#include <QColor>
#include <QWidget>

#include <chrono>

namespace item_active {

QString activeItemsOnly()
{
    // The text starts with " and", so it has to follow an existing condition. A NULL flag counts
    // as 0, that is, active.
    return QStringLiteral(" and ifnull(p.is_inactive, 0) = 0");
}

bool itemRowInactive(const QVariantMap& row)
{
    const QVariant value = row.value(QStringLiteral("is_inactive"));
    if (value.isNull() || !value.isValid()) {
        return false;
    }
    // Comparing as text lets a number 1, a boolean true and the strings "1" or "TRUE" all pass the
    // same test.
    const QString text = value.toString().trimmed();
    return text == QStringLiteral("1") || text == QStringLiteral("1.0") ||
           text.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
}

QString makeInactiveMessage(double onHand)
{
    QString message = QStringLiteral(
        "It stays on every entry that already uses it and in your reports, but it is no longer "
        "offered on invoices, bills and other forms, and the Item List hides it.");
    if (onHand > 0) {
        message += QStringLiteral(" It still has ") + RetailFmt::qty(onHand) +
                   QStringLiteral(" on hand, which stays in your inventory value.");
    }
    return message + QStringLiteral(" Tick Include inactive on the Item List to see it again, and "
                                    "use Make Active to bring it back.");
}

// The arguments are taken by value because the coroutine still uses them after its caller has
// moved on.
QCoro::Task<bool> setItemActive(QPointer<QWidget> context, bool inactiveNow, QString name,
                                qint64 productId, double onHand)
{
    const QString subTab = QStringLiteral("products");
    const QString action = QStringLiteral("edit");
    const bool allowed = co_await BooksAccess::instance().ensureAction(
        context, RetailModule::inventory, subTab, action);
    if (!allowed || !context) {
        co_return false;
    }
    if (!inactiveNow) {
        const QString title = QStringLiteral("Make ") + name + QStringLiteral(" inactive?");
        const QString message = makeInactiveMessage(onHand);
        const QString confirmLabel = QStringLiteral("Make Inactive");
        QWidget* const over = context.data();
        const bool confirmed = co_await rConfirm(over, title, message, confirmLabel, false);
        if (!confirmed || !context) {
            co_return false;
        }
    }
    // The flag passed in is the state before the change: inactiveNow true sends false to the
    // server and writes 0 locally.
    const bool makeInactive = !inactiveNow;
    const RetailResult<bool> result =
        co_await RetailApi::instance().setProductInactive(productId, makeInactive);
    if (!context) {
        co_return false;
    }
    if (!result.ok()) {
        // A reason made only of spaces trims to nothing and gets the general sentence instead.
        const QString why = result.msg().value_or(QString()).trimmed();
        const QString notice = why.isEmpty() ? QStringLiteral("Nothing was changed.") : why;
        const QString noticeTitle =
            inactiveNow ? QStringLiteral("Not made active") : QStringLiteral("Not made inactive");
        QWidget* const over = context.data();
        co_await rNotice(over, notice, noticeTitle);
        co_return false;
    }
    LocalDB db;
    const QString sql = QStringLiteral("UPDATE products SET is_inactive = ? WHERE id = ?");
    const QVariantList args{makeInactive ? 1 : 0, productId};
    // The server has the change; the next sync repairs a local copy that missed it.
    (void)co_await db.updateTable(sql, args);
    if (context) {
        showSnackBar(context.data(),
                     name + (makeInactive ? QStringLiteral(" is inactive.")
                                          : QStringLiteral(" is active again.")),
                     std::chrono::seconds(4), QColor(0x0B, 0x8A, 0x5C));
    }
    co_return true;
}

} // namespace item_active
