/*
 * Reads and writes the products list with two in-memory shortcuts over the preference store.
 * Outside a hold, a write remembers its text and list, and a read that finds the same text returns
 * that list unparsed. During a hold, writes replace a held list that is valid while the stored
 * text still equals its base. The order is hold(), any reads and writes, then release(), whose
 * result the caller must write itself. Both memories are process-wide and emptied on a platform
 * reset.
 */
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
    // A static initialiser runs once, so the reset hook is registered on the first call and not on
    // each one.
    static const bool hooked = [] {
        platform::onReset([] { lastWrittenProducts().reset(); });
        return true;
    }();
    (void)hooked;
    return last;
}

struct HeldProducts {
    bool holding = false;
    std::optional<OrderedJson> list;
    std::optional<QString> base; // the stored text the held list stands on
};

std::optional<QString> storedText()
{
    return platform::preferences().getString(CartKeys::products);
}

HeldProducts& held()
{
    static HeldProducts state;
    static const bool hooked = [] {
        platform::onReset([] { held() = HeldProducts{}; });
        return true;
    }();
    (void)hooked;
    return state;
}

} // namespace

bool sameStoredText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    // A missing key and an empty text count as different values.
    if (a.has_value() != b.has_value()) {
        return false;
    }
    // The store hands out shared copies of its text: the same data is the same value, at once.
    return !a || (a->constData() == b->constData() && a->size() == b->size()) || *a == *b;
}

void LegacyProductsStore::hold()
{
    // Holds do not nest: a second hold() drops the list kept under the first.
    HeldProducts& h = held();
    h.holding = true;
    h.list.reset();
    h.base = storedText();
}

void LegacyProductsStore::rebase()
{
    held().base = storedText();
}

std::optional<OrderedJson> LegacyProductsStore::release()
{
    HeldProducts& h = held();
    std::optional<OrderedJson> list;
    // If the stored text has moved away from the base, the held list is dropped and the caller
    // gets none, so it cannot overwrite the newer cart.
    if (h.list && sameStoredText(h.base, storedText())) {
        list = std::move(h.list);
    }
    // Ends the hold before returning, so the caller's write() of the result reaches the store.
    h = HeldProducts{};
    return list;
}

bool LegacyProductsStore::holding()
{
    return held().holding;
}

OrderedJson LegacyProductsStore::read(QString* error)
{
    HeldProducts& h = held();
    if (h.list) {
        if (sameStoredText(h.base, storedText())) {
            return *h.list;
        }
        // Only the outdated list goes; the hold itself continues, and a later write() starts a new
        // held list.
        h.list.reset();
        h.base = storedText();
    }
    const std::optional<QString> text = platform::preferences().getString(CartKeys::products);
    if (!text || text->isEmpty()) {
        return OrderedJson::array();
    }
    const auto& last = lastWrittenProducts();
    // The remembered list is trusted by its text alone, so a change made elsewhere misses here and
    // is parsed.
    if (last && last->text == *text) {
        return last->list;
    }
    QString why;
    std::optional<OrderedJson> parsed = OrderedJson::parse(*text, &why);
    if (!parsed) {
        // `error` is set on failure only; a successful read leaves its old content.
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
    HeldProducts& h = held();
    if (h.holding) {
        h.list = std::move(list);
        // The base is taken afresh on each held write, so this list stands on the text stored now,
        // not on that at hold().
        h.base = storedText();
        co_return true;
    }
    QString text = list.toJson();
    // The text is made first because the list is moved away here. Remembering it before the store
    // answers does no harm if the write fails, since read() uses it only when the stored text
    // matches.
    lastWrittenProducts() = WrittenProducts{text, std::move(list)};
    const bool ok = co_await platform::preferences().setString(CartKeys::products, text);
    co_return ok;
}

int LegacyProductsStore::indexOfSerial(const OrderedJson& list, qint64 serial)
{
    if (!list.isArray()) {
        return -1;
    }
    // Compared as text, so a serial stored as 5 or as "5" is found alike.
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
