#pragma once

// What the purchase editor's tests share: the books stand-in signed in as the café (business 1)
// with its demo suppliers, bills and orders (ids in books_purchases.h), the local catalogue rows
// of the items those documents buy, and editors made over a document.
//
// Local catalogue (business 1), ids as on the stand-in:
//   products  19 Sparkling Water (no stock, tax 1), 21 Butter Croissant (tax 3, unit "pc"),
//             23 Blueberry Muffin (tax 3), 24 Banana Bread (tax 3), 25 Espresso Machine
//             (serial numbers, tax 0)
//   variations 51, 53, 55, 56 ("DUMMY") and 57 "Default Title" of product 25
//   contacts  2 "Gold member" (the register fixture's), used as a line's customer

#include "../retail/books_fixture.h"
#include "books_backend/books_purchases.h"
#include "register_fixture.h"
#include "retail/purchases/purchase_editor_state.h"
#include "retail/services/tax_catalog.h"

#include <QJsonDocument>
#include <QVariantMap>

#include <memory>

namespace purchasetest {

namespace demo = books::purchasedemo;

inline constexpr qint64 kSerialVariation = 57;

inline void exec(const QString& sql, const QVariantList& args = {})
{
    LocalDB db;
    const auto r = kbtest::wait(db.updateTable(sql, args));
    ASSERT_FALSE(r.failed) << r.error.toStdString() << " in " << sql.toStdString();
}

// The register fixture's schema and rows, with the demo purchases' items beside them.
inline void applyPurchaseCatalogue()
{
    const QString error = kbtest::wait(regfix::applyRegisterFixture());
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    exec(QStringLiteral("INSERT INTO units (id, business_id, short_name) VALUES (7, 1, 'pc')"));
    exec(QStringLiteral(
        "INSERT INTO products (id, business_id, name, type, unit_id, tax, enable_stock, "
        "enable_sr_no, is_inactive) VALUES "
        "(19, 1, 'Sparkling Water', 'single', 1, 1, 0, 0, 0), "
        "(21, 1, 'Butter Croissant', 'single', 7, 3, 1, 0, 0), "
        "(23, 1, 'Blueberry Muffin', 'single', 7, 3, 1, 0, 0), "
        "(24, 1, 'Banana Bread', 'single', 7, 3, NULL, NULL, 0), "
        "(25, 1, 'Espresso Machine', 'single', 1, 0, 1, 1, 0)"));
    exec(QStringLiteral(
        "INSERT INTO variations (id, name, product_id, sub_sku, default_purchase_price, "
        "deleted_at) VALUES "
        "(51, 'DUMMY', 19, 'SW-1', 0.8, 'null'), (53, 'DUMMY', 21, 'BC-1', 1.1, 'null'), "
        "(55, 'DUMMY', 23, 'BM-1', 1.1, 'null'), (56, 'DUMMY', 24, 'BB-1', 9.5, 'null'), "
        "(57, 'Default Title', 25, 'EM-1', 420, 'null')"));
}

// The stand-in signed in as the café, with the local rows above and a fresh tax catalogue.
class PurchaseBooksTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        applyPurchaseCatalogue();
        TaxCatalog::instance().reset();
    }

    // A stand-in document as the program holds it.
    QVariantMap standInDocument(qint64 id)
    {
        return backend->purchaseDocuments().value(id).toVariantMap();
    }

    // An editor over a document (edit), a copy of one, or a new one.
    static std::unique_ptr<_PurchaseEditorScreenState>
    editor(bool isPo, std::optional<QVariantMap> document = std::nullopt,
           std::optional<QVariantMap> copyOf = std::nullopt)
    {
        PurchaseEditorArgs args;
        args.isPo = isPo;
        args.document = std::move(document);
        args.copyOf = std::move(copyOf);
        return std::make_unique<_PurchaseEditorScreenState>(args);
    }
};

// A line map of a saved document, with the keys loading reads.
inline QVariantMap savedLine(qint64 variationId, qint64 productId, double qty, double price,
                             double list = 0, double percent = 0)
{
    return QVariantMap{
        {QStringLiteral("id"), variationId * 100},
        {QStringLiteral("variation_id"), variationId},
        {QStringLiteral("product_id"), productId},
        {QStringLiteral("quantity"), QString::number(qty, 'f', 4)},
        {QStringLiteral("purchase_price"), QString::number(price, 'f', 4)},
        {QStringLiteral("pp_without_discount"), QString::number(list > 0 ? list : price, 'f', 4)},
        {QStringLiteral("discount_percent"), QString::number(percent, 'f', 4)}};
}

} // namespace purchasetest
