// The least product editor the sales editor needs: a name, a SKU and two prices, saved as a
// single-variation product into the till's own catalogue so the search finds it at once.
#include "retail/inventory/product_editor_dialog.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "widgets/app_modal.h"
#include "widgets/overlay_layer.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace product_editor_dialog {

namespace {

std::optional<double> priceOf(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        return 0.0;
    }
    bool ok = false;
    const double v = QString(t).remove(QLatin1Char(',')).toDouble(&ok);
    if (!ok || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

QCoro::Task<void> saveFrom(QPointer<QWidget> form);

} // namespace

QString validate(const NewProduct& product)
{
    if (product.name.trimmed().isEmpty()) {
        return QStringLiteral("Give the product a name.");
    }
    if (!std::isfinite(product.sellPrice) || product.sellPrice < 0) {
        return QStringLiteral("The selling price must be a number of 0 or more.");
    }
    if (!std::isfinite(product.purchasePrice) || product.purchasePrice < 0) {
        return QStringLiteral("The purchase price must be a number of 0 or more.");
    }
    return {};
}

QCoro::Task<SaveResult> saveNewProduct(NewProduct product)
{
    SaveResult result;
    result.error = validate(product);
    if (!result.error.isEmpty()) {
        co_return result;
    }
    const qint64 bid = platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
    const QString name = product.name.trimmed();
    const QString sku = product.sku.trimmed();
    LocalDB db;
    if (!sku.isEmpty()) {
        const QVariantList args{sku, bid};
        const DbResult<DbRows> taken = co_await db.getDataTable(
            QStringLiteral("SELECT v.id FROM variations v JOIN products p ON p.id = v.product_id"
                           " WHERE lower(v.sub_sku) = lower(?) AND p.business_id = ?"
                           " AND (v.deleted_at IS NULL OR v.deleted_at = 'null') LIMIT 1"),
            args);
        if (!taken.error.isEmpty()) {
            result.error = taken.error;
            co_return result;
        }
        if (!taken.value.isEmpty()) {
            result.error = QStringLiteral("Another item already has the SKU ") + sku + QLatin1Char('.');
            co_return result;
        }
    }
    const QVariantList none;
    const DbResult<DbRows> ids = co_await db.getDataTable(
        QStringLiteral("SELECT ifnull((SELECT max(id) FROM products), 0) AS p,"
                       " ifnull((SELECT max(id) FROM variations), 0) AS v,"
                       " ifnull((SELECT max(id) FROM product_variations), 0) AS pv"),
        none);
    if (!ids.error.isEmpty() || ids.value.isEmpty()) {
        result.error = ids.error.isEmpty() ? QStringLiteral("the catalogue could not be read") : ids.error;
        co_return result;
    }
    const qint64 productId = ids.value.first().value(QStringLiteral("p")).toLongLong() + 1;
    const qint64 variationId = ids.value.first().value(QStringLiteral("v")).toLongLong() + 1;
    const qint64 groupId = ids.value.first().value(QStringLiteral("pv")).toLongLong() + 1;
    const QString ownSku = sku.isEmpty() ? QStringLiteral("P%1").arg(productId, 5, 10, QLatin1Char('0')) : sku;
    const QList<DbStatement> statements{
        {QStringLiteral("INSERT INTO products (id, business_id, sku, name, type, tax, tax_type,"
                        " not_for_selling, is_inactive, enable_stock) VALUES (?, ?, ?, ?, 'single',"
                        " 0, 'exclusive', 0, 0, 1)"),
         {productId, bid, ownSku, name}},
        {QStringLiteral("INSERT INTO product_variations (id, name, product_id, is_dummy)"
                        " VALUES (?, 'DUMMY', ?, 1)"),
         {groupId, productId}},
        {QStringLiteral("INSERT INTO variations (id, name, product_id, sub_sku, product_variation_id,"
                        " default_sell_price, sell_price_inc_tax, default_purchase_price, dpp_inc_tax)"
                        " VALUES (?, 'DUMMY', ?, ?, ?, ?, ?, ?, ?)"),
         {variationId, productId, ownSku, groupId, product.sellPrice, product.sellPrice,
          product.purchasePrice, product.purchasePrice}},
    };
    const DbResult<DbNothing> written = co_await db.runInTransaction(statements);
    if (written.failed) {
        result.error = written.error;
        co_return result;
    }
    result.variationId = variationId;
    co_return result;
}

// The form inside the dialog: its fields, the error line and the buttons.
QWidget* buildNewProductForm(const QString& seedName, const std::optional<QVariantMap>& copyFrom)
{
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("newProductForm"));
    auto* column = new QVBoxLayout(form);
    auto* fields = new QFormLayout;
    const auto field = [form, fields](const char* objectName, const QString& label,
                                      const QString& text) {
        auto* edit = new QLineEdit(text, form);
        edit->setObjectName(QString::fromLatin1(objectName));
        fields->addRow(label, edit);
        return edit;
    };
    const QVariantMap from = copyFrom.value_or(QVariantMap{});
    const QString name = seedName.isEmpty() ? from.value(QStringLiteral("name")).toString() : seedName;
    field("productName", QStringLiteral("Name"), name)->setFocus();
    field("productSku", QStringLiteral("SKU"), QString())
        ->setPlaceholderText(QStringLiteral("Made from the product number when left empty"));
    field("productSellPrice", QStringLiteral("Selling price"),
          from.value(QStringLiteral("default_sell_price")).toString());
    field("productPurchasePrice", QStringLiteral("Purchase price"),
          from.value(QStringLiteral("default_purchase_price")).toString());
    column->addLayout(fields);
    auto* error = new QLabel(form);
    error->setObjectName(QStringLiteral("productError"));
    error->setWordWrap(true);
    error->setStyleSheet(QStringLiteral("color: #b91c1c;"));
    error->hide();
    column->addWidget(error);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), form);
    auto* save = new QPushButton(QStringLiteral("Save product"), form);
    save->setObjectName(QStringLiteral("productSave"));
    save->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    QPointer<QWidget> guard(form);
    QObject::connect(cancel, &QPushButton::clicked, form, [guard] {
        if (auto* route = guard ? ModalRoute::of(guard) : nullptr) {
            route->pop(false);
        }
    });
    QObject::connect(save, &QPushButton::clicked, form, [guard] { saveFrom(guard).then([] {}); });
    return form;
}

namespace {

QCoro::Task<void> saveFrom(QPointer<QWidget> form)
{
    if (!form) {
        co_return;
    }
    const auto text = [&form](const char* name) {
        auto* edit = form->findChild<QLineEdit*>(QString::fromLatin1(name));
        return edit ? edit->text() : QString();
    };
    auto* error = form->findChild<QLabel*>(QStringLiteral("productError"));
    auto* save = form->findChild<QPushButton*>(QStringLiteral("productSave"));
    const std::optional<double> sell = priceOf(text("productSellPrice"));
    const std::optional<double> cost = priceOf(text("productPurchasePrice"));
    if (!sell || !cost) {
        error->setText(QStringLiteral("Prices must be numbers."));
        error->show();
        co_return;
    }
    const NewProduct product{text("productName"), text("productSku"), *sell, *cost};
    save->setEnabled(false);
    const SaveResult saved = co_await saveNewProduct(product);
    if (!form) {
        co_return;
    }
    save->setEnabled(true);
    if (!saved.error.isEmpty()) {
        error->setText(saved.error);
        error->show();
        co_return;
    }
    if (auto* route = ModalRoute::of(form)) {
        route->pop(true);
    }
}

} // namespace

QCoro::Task<bool> showNewProductDialog(QWidget* context, QString seedName,
                                       std::optional<QVariantMap> copyFrom)
{
    std::function<QWidget*()> builder = [seedName, copyFrom] {
        ModalScaffold::Fields f;
        f.title = QStringLiteral("New product");
        f.body = buildNewProductForm(seedName, copyFrom);
        return static_cast<QWidget*>(new ModalScaffold(f));
    };
    const std::optional<bool> saved = co_await showResponsiveModal<bool>(context, builder);
    co_return saved.value_or(false);
}

} // namespace product_editor_dialog
