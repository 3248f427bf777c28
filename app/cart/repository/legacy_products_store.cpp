#include "cart/repository/legacy_products_store.h"

#include "cart/repository/cart_keys.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

namespace {

struct WrittenProducts {
    QString text;
    OrderedJson list;
};

std::optional<WrittenProducts>& lastWrittenProducts()
{
    static std::optional<WrittenProducts> last;
    static const bool hooked = [] {
        platform::onReset([] { lastWrittenProducts().reset(); });
        return true;
    }();
    (void)hooked;
    return last;
}

} // namespace

OrderedJson LegacyProductsStore::read(QString* error)
{
    const std::optional<QString> text = platform::preferences().getString(CartKeys::products);
    if (!text || text->isEmpty()) {
        return OrderedJson::array();
    }
    const auto& last = lastWrittenProducts();
    if (last && last->text == *text) {
        return last->list;
    }
    QString why;
    std::optional<OrderedJson> parsed = OrderedJson::parse(*text, &why);
    if (!parsed) {
        if (error) {
            *error = why;
        }
        return OrderedJson::array();
    }
    if (!parsed->isArray()) {
        if (error) {
            *error = QStringLiteral("not a list");
        }
        return OrderedJson::array();
    }
    return std::move(*parsed);
}

QCoro::Task<bool> LegacyProductsStore::write(OrderedJson list)
{
    QString text = list.toJson();
    lastWrittenProducts() = WrittenProducts{text, std::move(list)};
    const bool ok = co_await platform::preferences().setString(CartKeys::products, text);
    co_return ok;
}

int LegacyProductsStore::indexOfSerial(const OrderedJson& list, qint64 serial)
{
    if (!list.isArray()) {
        return -1;
    }
    const QString wanted = QString::number(serial);
    const OrderedJson::Array& items = list.items();
    for (int i = 0; i < int(items.size()); ++i) {
        const OrderedJson* sr = items[i].find(u"product_sr_no");
        if (sr && !sr->isNull() && sr->text() == wanted) {
            return i;
        }
    }
    return -1;
}
