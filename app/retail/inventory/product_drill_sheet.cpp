#include "retail/inventory/product_drill_sheet.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/nav/retail_nav.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_kit_style.h"
#include "ui_widgets/asset_icon.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

QString drillText(const QVariant& v)
{
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

std::optional<double> drillNumber(const QVariant& v)
{
    bool ok = false;
    const double d = drillText(v).trimmed().toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

} // namespace

std::pair<double, double> productCostTile(const std::optional<QJsonObject>& lastPurchase,
                                          double defaultPurchasePrice)
{
    Q_UNUSED(lastPurchase);
    return {defaultPurchasePrice, 0};
}

QString product360DisplayName(const QString& productName, const QString& variationName)
{
    const QString v = variationName.trimmed();
    if (v.isEmpty() || v.toLower().contains(QStringLiteral("default")) ||
        v.toLower() == QLatin1String("dummy")) {
        return productName;
    }
    return productName + QStringLiteral(" — ") + v;
}

QString product360TaxLabel(const QString& taxName, double amount)
{
    if (!(amount > 0)) {
        return QStringLiteral("—");
    }
    if (!taxName.trimmed().isEmpty()) {
        return taxName;
    }
    // A decimal number always shows its point: 13 reads "13.0".
    QString number = QString::number(amount, 'g', 15);
    if (!number.contains(QLatin1Char('.')) && !number.contains(QLatin1Char('e'))) {
        number += QStringLiteral(".0");
    }
    return number + QLatin1Char('%');
}

QCoro::Task<std::optional<ProductDrillSheet>> productDrillSheetFor(qint64 variationId,
                                                                   QPointer<RetailNavState> nav)
{
    LocalDB db;
    const QString sql = QStringLiteral(
        "SELECT v.id AS id, v.name AS var_name, v.sub_sku AS sku, "
        "v.default_sell_price AS price, v.sell_price_inc_tax AS price_inc, "
        "v.product_id AS product_id, p.name AS name, ifnull(c.name, '') AS cat_name, "
        "ifnull(t.name, '') AS tax_name, ifnull(t.amount, 0) AS tax_amount "
        "FROM variations v JOIN products p ON p.id = v.product_id "
        "LEFT JOIN categories c ON c.id = p.category_id "
        "LEFT JOIN tax_rates t ON t.id = p.tax WHERE v.id = ? LIMIT 1");
    const QVariantList args{variationId};
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    if (rows.failed || rows.value.isEmpty()) {
        co_return std::nullopt;
    }
    const DbRow row = rows.value.first();
    ProductDrillSheet sheet;
    sheet.variationId = variationId;
    sheet.displayName = product360DisplayName(drillText(row.value(QStringLiteral("name"))),
                                              drillText(row.value(QStringLiteral("var_name"))));
    sheet.sku = drillText(row.value(QStringLiteral("sku")));
    const QString category = drillText(row.value(QStringLiteral("cat_name")));
    sheet.category = category.isEmpty() ? QStringLiteral("Uncategorised") : category;
    sheet.priceBeforeTax = drillNumber(row.value(QStringLiteral("price"))).value_or(0);
    sheet.priceIncTax = drillNumber(row.value(QStringLiteral("price_inc")));
    sheet.taxLabel =
        product360TaxLabel(drillText(row.value(QStringLiteral("tax_name"))),
                           drillNumber(row.value(QStringLiteral("tax_amount"))).value_or(0));
    bool ok = false;
    const qint64 productId = drillText(row.value(QStringLiteral("product_id"))).toLongLong(&ok);
    if (ok) {
        sheet.productId = productId;
    }
    sheet.locationId = platform::preferences().getInt(QStringLiteral("location_id")).value_or(0);
    const QString locationSql =
        QStringLiteral("SELECT name FROM business_locations WHERE id = ? LIMIT 1");
    const QVariantList locationArgs{sheet.locationId};
    const DbResult<DbRows> location = co_await db.getDataTable(locationSql, locationArgs);
    if (!location.failed && !location.value.isEmpty()) {
        sheet.locationName = drillText(location.value.first().value(QStringLiteral("name")));
    }
    sheet.nav = nav;
    co_return sheet;
}

RWindows::ToolWindow product360Window(const ProductDrillSheet& sheet, QWidget* content)
{
    RWindows::ToolWindow w;
    w.child = content;
    w.icon = asset_icons::icon(QStringLiteral("box"), r_kit::mainText(), 18);
    w.id = QStringLiteral("product:") + QString::number(sheet.variationId);
    w.minSize = QSizeF(480, 360);
    w.size = QSizeF(960, 700);
    w.geometryKey = QStringLiteral("product360_window");
    w.title = QStringLiteral("Product 360");
    w.subtitle = sheet.sku.isEmpty() ? sheet.displayName
                                     : sheet.displayName + QStringLiteral(" · SKU ") + sheet.sku;
    w.selfFramed = true;
    return w;
}

ProductDrillSheetView::ProductDrillSheetView(ProductDrillSheet sheet, QWidget* parent)
    : QWidget(parent), m_sheet(std::move(sheet))
{
    setObjectName(QStringLiteral("ProductDrillSheet"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 16, 20, 16);
    auto* title = new QLabel(m_sheet.displayName);
    title->setObjectName(QStringLiteral("kb_product360_title"));
    title->setStyleSheet(
        QStringLiteral("font-size:18px;font-weight:700;color:%1;").arg(r_kit::mainText().name()));
    col->addWidget(title);
    QStringList facts;
    if (!m_sheet.sku.isEmpty()) {
        facts << QStringLiteral("SKU ") + m_sheet.sku;
    }
    facts << m_sheet.category << RetailFmt::money(m_sheet.priceBeforeTax)
          << QStringLiteral("Tax ") + m_sheet.taxLabel;
    if (!m_sheet.locationName.isEmpty()) {
        facts << m_sheet.locationName;
    }
    auto* line = new QLabel(facts.join(QStringLiteral("  ·  ")));
    line->setObjectName(QStringLiteral("kb_product360_facts"));
    line->setStyleSheet(QStringLiteral("color:%1;").arg(r_kit::mutedText().name()));
    col->addWidget(line);
    col->addStretch(1);
}

QCoro::Task<void> showProduct360ForVariation(QWidget* screen, qint64 variationId,
                                             RetailNavState* nav)
{
    QPointer<QWidget> guard(screen);
    QPointer<RetailNavState> chosen(nav);
    if (!chosen && screen) {
        chosen = RetailNavScope::maybeOf(screen);
    }
    const std::optional<ProductDrillSheet> sheet =
        co_await productDrillSheetFor(variationId, chosen);
    if (!sheet || !guard) {
        co_return;
    }
    auto* view = new ProductDrillSheetView(*sheet);
    const RWindowCompletion done = RWindows::open(guard.data(), product360Window(*sheet, view));
    co_await done.wait();
}
