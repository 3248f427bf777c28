#include "retail/inventory/product_drill_sheet.h"

#include "Local_db/local_db.h"
#include "retail/widgets/r_alert_dialog.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/app_modal.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"

#include <QPointer>

QCoro::Task<void> showProduct360ForVariation(QWidget* screen, qint64 variationId)
{
    QPointer<QWidget> guard(screen);
    LocalDB db;
    const QString sql =
        QStringLiteral("SELECT p.name AS name, v.name AS var_name, v.sub_sku AS sku "
                       "FROM variations v JOIN products p ON p.id = v.product_id WHERE v.id = ?");
    QVariantList args;
    args.append(variationId);
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    if (!guard || !rows.ok() || rows.value.isEmpty()) {
        co_return;
    }
    const QVariantMap row = rows.value.first();
    QString name = row.value(QStringLiteral("name")).toString();
    const QString varName = row.value(QStringLiteral("var_name")).toString().trimmed();
    if (!varName.isEmpty() && !varName.contains(QStringLiteral("default"), Qt::CaseInsensitive)
        && varName.compare(QStringLiteral("dummy"), Qt::CaseInsensitive) != 0) {
        name += QStringLiteral(" - ") + varName;
    }
    const QString sku = row.value(QStringLiteral("sku")).toString();
    auto* title = new ThemedLabel(name, [](const AppTheme& t) {
        TextStyle s = DialogTextStyles::getTitle(t);
        s.font.setWeight(QFont::Bold);
        return s;
    });
    title->setObjectName(QStringLiteral("kb_product360_title"));
    auto* body = new ThemedLabel(sku.isEmpty() ? QStringLiteral("Product 360")
                                               : QStringLiteral("Product 360 · SKU ") + sku,
                                 [](const AppTheme& t) {
                                     return TextStyle{kitFont(QString(), 14, 400),
                                                      textRoles(t).onSurface, 0, 0};
                                 });
    auto* close = new KitButton(QStringLiteral("Close"), KitButton::Variant::Text,
                                KitButton::Tone::Primary);
    close->setAction([close] {
        if (auto* route = ModalRoute::of(close)) {
            route->pop(QVariant());
        }
    });
    RAlertDialog::Fields f;
    f.title = title;
    f.content = body;
    f.actions = {close};
    auto* dialog = new RAlertDialog(f);
    const ModalOptions options;
    QWidget* context = guard.data();
    const QVariant closed = co_await showOverlayDialog(context, dialog, options);
    Q_UNUSED(closed);
}
