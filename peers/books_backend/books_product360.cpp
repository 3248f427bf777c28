// GET product-360/<variation id>: the prices the item grids fill a new line from, computed from
// the catalogue's variation and the purchases of it.

#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"

#include <QJsonObject>

namespace books {

namespace {

// Answers product-360/<id> by joining one catalogue row with the purchase lines held in
// m_purchaseLines. The mode in m_product360Mode chooses between a 500, zeroed prices, a body
// without its two price objects, and the normal answer. addPurchaseLine appends to the same list,
// so the next answer built takes the new price into account. releaseProduct360 stands apart from
// that path: it runs the sends waiting in m_heldProduct360.
QString money(double v)
{
    return QString::number(v, 'f', 2);
}

} // namespace

QList<BooksBackend::PurchaseLine> BooksBackend::demoPurchaseLines()
{
    // The received purchases from Coastal Foods (PO-501, PO-503): coffee beans for the drip
    // coffee, bought dearer the second time.
    return {PurchaseLine{1, 1, 0.85}, PurchaseLine{3, 1, 0.92}, PurchaseLine{3, 2, 1.05}};
}

// The new line gets a purchase id one above the highest held, whichever variation that belongs to,
// so it becomes the latest purchase of its own. With ids 1, 3 and 3 held it gets 4; with an empty
// list it gets 1.
void BooksBackend::addPurchaseLine(int variationId, double price)
{
    int latest = 0;
    for (const PurchaseLine& line : m_purchaseLines) {
        latest = std::max(latest, line.purchaseId);
    }
    m_purchaseLines.append(PurchaseLine{latest + 1, variationId, price});
}

void BooksBackend::releaseProduct360()
{
    // The queue is emptied before the first send runs, so a send that queues another callback adds
    // to the fresh list and does not disturb the one being walked.
    const QList<std::function<void()>> held = std::exchange(m_heldProduct360, {});
    for (const auto& send : held) {
        send();
    }
}

std::optional<Answer> BooksBackend::product360Answer(const QByteArray& method,
                                                     const QString& path) const
{
    static const QString prefix = QStringLiteral("product-360/");
    if (method != "GET" || !path.startsWith(prefix)) {
        return std::nullopt;
    }
    if (m_product360Mode == Product360Mode::serverError) {
        return Answer::json(500,
                            QJsonObject{{QStringLiteral("success"), 0},
                                        {QStringLiteral("msg"), QStringLiteral("Server Error")}});
    }
    // toInt fails on an empty or partly numeric tail, so those take the same 404 as an id out of
    // range. Ids start at 1 while the catalogue index starts at 0.
    bool ok = false;
    const int id = path.mid(prefix.size()).toInt(&ok);
    if (!ok || id < 1 || id > m_catalogue->variationCount()) {
        return Answer::json(
            404, QJsonObject{{QStringLiteral("success"), 0},
                             {QStringLiteral("msg"), QStringLiteral("Variation not found.")}});
    }
    const QJsonObject row = m_catalogue->variation(id - 1);
    const bool zero = m_product360Mode == Product360Mode::zeroPrices;
    QJsonObject data{{QStringLiteral("variation_id"), id},
                     {QStringLiteral("product_id"), row.value(QStringLiteral("product_id"))}};
    if (m_product360Mode != Product360Mode::mapsMissing) {
        data.insert(
            QStringLiteral("variation"),
            QJsonObject{{QStringLiteral("id"), id},
                        {QStringLiteral("name"), row.value(QStringLiteral("variation_name"))},
                        {QStringLiteral("sub_sku"), row.value(QStringLiteral("sub_sku"))},
                        {QStringLiteral("default_sell_price"),
                         zero ? money(0) : row.value(QStringLiteral("default_sell_price"))},
                        {QStringLiteral("default_purchase_price"),
                         zero ? money(0) : row.value(QStringLiteral("default_purchase_price"))}});
        // The latest purchase of this variation, when there is one.
        const PurchaseLine* last = nullptr;
        for (const PurchaseLine& line : m_purchaseLines) {
            // With equal purchase ids the later entry wins. For variation 1 the demo lines give
            // purchase 3 at 0.92, not purchase 1 at 0.85.
            if (line.variationId == id && (!last || line.purchaseId >= last->purchaseId)) {
                last = &line;
            }
        }
        if (last) {
            data.insert(
                QStringLiteral("last_purchase"),
                QJsonObject{{QStringLiteral("purchase_id"), last->purchaseId},
                            {QStringLiteral("purchase_price"), money(zero ? 0 : last->price)}});
        } else {
            // An explicit null says there was no purchase, which differs from the key being absent
            // in the mapsMissing mode.
            data.insert(QStringLiteral("last_purchase"), QJsonValue::Null);
        }
    }
    return Answer::json(
        200, QJsonObject{{QStringLiteral("success"), 1}, {QStringLiteral("data"), data}});
}

} // namespace books
