/*
 * Holds a modifier choice from the option query to the stored cart. Loading reads the product's
 * modifier sets, then their options, and hands them to setOptions, which ends the loading state;
 * toggling then keeps two parallel lists of names and prices. Confirming copies those lists, waits
 * for the line's serial and for a turn in the write queue, and writes the legacy products entry,
 * the canonical cart line and three preference keys in that order. Options are identified by name
 * throughout, and changes are announced through one signal.
 */
#include "dialog/modifier_selection.h"

#include "Local_db/local_db.h"
#include "cart/repository/cart_keys.h"
#include "cart/repository/legacy_products_store.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "cart/services/legacy_cart_serializer.h"
#include "functions/cart_mutation_helpers.h"
#include "functions/cart_write_queue.h"
#include "functions/modifier_sheet_flow.h"
#include "functions/safe_json.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "utils/ordered_json.h"

#include <QDebug>


namespace {

const QString kSaveFailedText = QStringLiteral("The cart could not be saved");
const QString kClearedText = QStringLiteral("The cart was cleared while the modifiers were being added");

// A stored value as text: null reads as no text, so it fails every number parse.
QString cellText(const DbRow& row, const QString& column)
{
    const QVariant v = row.value(column);
    return v.isNull() ? QString() : v.toString();
}

// The serials of the legacy lines as "[1, 2]" for the log.
QString serialListText(const OrderedJson& products)
{
    QStringList serials;
    for (const OrderedJson& entry : products.items()) {
        serials << entry.value(u"product_sr_no").text();
    }
    return u'[' + serials.join(QStringLiteral(", ")) + u']';
}

// The order matters: writeSelection pairs these keys by position with its list of seven values, so
// a key added or moved here needs the same change there.
const QStringList& modifierRecordKeys()
{
    static const QStringList keys{
        QStringLiteral("item_id"),         QStringLiteral("item_sr_no"),
        QStringLiteral("modifier_name"),   QStringLiteral("modifier"),
        QStringLiteral("modifier_set_id"), QStringLiteral("modifier_price"),
        QStringLiteral("modifier_quantity"),
    };
    return keys;
}

} // namespace

// All four numbers must parse or the row is refused; an empty name or group name is accepted.
// `error` is written without a check, so it must point to a string.
std::optional<Modifiers> Modifiers::fromRow(const DbRow& row, QString* error)
{
    Modifiers m;
    m.name = cellText(row, QStringLiteral("name"));
    m.groupName = cellText(row, QStringLiteral("group_name"));
    const std::optional<double> price = parseDoubleText(cellText(row, QStringLiteral("default_sell_price")));
    const std::optional<qint64> variation = parseIntText(cellText(row, QStringLiteral("product_variation_id")));
    const std::optional<qint64> pid = parseIntText(cellText(row, QStringLiteral("product_id")));
    const std::optional<qint64> id = parseIntText(cellText(row, QStringLiteral("id")));
    if (!price || !variation || !pid || !id) {
        *error = QStringLiteral("a modifier option row could not be read: ") + m.name;
        return std::nullopt;
    }
    // The two ids are easy to swap: modID comes from the row's `id`, variationId from its
    // `product_variation_id`.
    m.sellPrice = *price;
    m.variationId = *variation;
    m.pid = *pid;
    m.modID = *id;
    return m;
}

// The symbol is read once, here, and stays empty when none is stored; there is no "$" fallback as
// in the line editor's prefill.
ModifierSelection::ModifierSelection(QString productId, QString productName)
    : m_productId(std::move(productId)), m_productName(std::move(productName)),
      m_currencySymbol(platform::preferences().getString(kCurrencySymbolKey).value_or(QString()))
{
}

QString ModifierSelection::modifierSetsSql()
{
    return QStringLiteral(
        "SELECT modifier_set_id FROM res_product_modifier_sets WHERE product_id = ?");
}

// A count of 3 gives "IN (?, ?, ?)" followed by the business id's own mark, so the arguments must
// be bound as the set ids first and the business id last. Live rows are matched by the text 'null'
// in deleted_at; a real SQL NULL would not satisfy that comparison.
QString ModifierSelection::optionsSql(int count)
{
    QStringList marks;
    for (int i = 0; i < count; ++i) {
        marks << QStringLiteral("?");
    }
    // Only the signed-in business's live options: a deleted option must not be sold. Inside a
    // set the options keep the order they were made in.
    return QStringLiteral(
               "SELECT variations.id AS id, variations.name AS name, variations.product_id AS "
               "product_id, variations.product_variation_id AS product_variation_id, "
               "variations.default_sell_price AS default_sell_price, products.name AS group_name "
               "FROM variations JOIN products ON variations.product_id = products.id "
               "WHERE variations.product_id IN (%1) AND products.business_id = ? AND "
               "variations.deleted_at = 'null' ORDER BY products.id ASC, variations.id ASC")
        .arg(marks.join(QStringLiteral(", ")));
}

// The shared pointer is held by the coroutine itself, so the selection outlives both database
// waits even if the dialog lets go of it.
QCoro::Task<bool> ModifierSelection::load(std::shared_ptr<ModifierSelection> self)
{
    LocalDB db;
    const QString setsSql = modifierSetsSql();
    const QVariantList setsArgs{self->m_productId};
    const DbResult<DbRows> sets = co_await db.getDataTable(setsSql, setsArgs);
    // A failure without a message gets one here, so that from now on an empty `error` alone means
    // success.
    QString error = sets.failed && sets.error.isEmpty() ? QStringLiteral("database unavailable")
                                                        : sets.error;
    QList<Modifiers> options;
    // A product without modifier sets skips the second query and still succeeds, with an empty
    // option list.
    if (error.isEmpty() && !sets.value.isEmpty()) {
        QVariantList args;
        for (const DbRow& row : sets.value) {
            args << row.value(QStringLiteral("modifier_set_id"));
        }
        const qint64 businessId = platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
        args << businessId;
        const QString sql = optionsSql(static_cast<int>(sets.value.size()));
        const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
        error = rows.failed && rows.error.isEmpty() ? QStringLiteral("database unavailable")
                                                    : rows.error;
        // One unreadable row fails the whole load: the loop stops at the first error and the
        // options gathered so far are not shown.
        for (const DbRow& row : rows.value) {
            if (!error.isEmpty()) {
                break;
            }
            const std::optional<Modifiers> m = Modifiers::fromRow(row, &error);
            if (m) {
                options << *m;
            }
        }
    }
    if (!error.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[MODIFIER_ERROR] Could not load modifiers: ") + error;
        co_return false;
    }
    self->setOptions(std::move(options));
    co_return true;
}

// Clearing the loading flag happens only here, which is why a failed load stays in the loading
// state. The selection itself is left as it is. The last opened section is preferred over the
// first group when one is remembered.
void ModifierSelection::setOptions(QList<Modifiers> options)
{
    m_options = std::move(options);
    m_loading = false;
    m_openSections.clear();
    const QList<ModifierGroup> all = groups();
    if (m_lastOpened) {
        m_openSections.insert(*m_lastOpened);
    } else if (!all.isEmpty()) {
        m_openSections.insert(all.first().name);
    }
    emit changed();
}

// Rebuilt on each call by looking up the group name. Options of groups A, B, A give A with two
// options and then B with one; two sets sharing a name therefore appear as one group.
QList<ModifierGroup> ModifierSelection::groups() const
{
    QList<ModifierGroup> out;
    for (const Modifiers& m : m_options) {
        auto it = std::find_if(out.begin(), out.end(),
                               [&m](const ModifierGroup& g) { return g.name == m.groupName; });
        if (it == out.end()) {
            out << ModifierGroup{m.groupName, {m}};
        } else {
            it->options << m;
        }
    }
    return out;
}

const Modifiers* ModifierSelection::firstNamed(const QString& name) const
{
    for (const Modifiers& m : m_options) {
        if (m.name == name) {
            return &m;
        }
    }
    return nullptr;
}

// Names and prices are added and removed at the same index, which keeps the two lists aligned.
// With "Large" at 1.0 and a later "Large" at 1.5, tapping either one selects the name once at the
// price 1.0, and tapping the other then deselects it.
void ModifierSelection::toggle(const Modifiers& option)
{
    if (m_busy) {
        return;
    }
    const qsizetype at = m_selectedNames.indexOf(option.name);
    if (at >= 0) {
        m_selectedNames.removeAt(at);
        if (at < m_selectedPrices.size()) {
            m_selectedPrices.removeAt(at);
        }
    } else {
        // Alike names stand for one option, the first read: its price is the one written.
        const Modifiers* first = firstNamed(option.name);
        m_selectedNames << option.name;
        m_selectedPrices << doubleText(first ? first->sellPrice : option.sellPrice);
    }
    emit changed();
}

QString ModifierSelection::confirmLabel() const
{
    if (m_selectedNames.isEmpty()) {
        return QStringLiteral("Skip");
    }
    return QStringLiteral("Add Modifiers (") + QString::number(m_selectedNames.size()) + u')';
}

// With the symbol "$", 1.5 becomes "+$1.50"; without a symbol it is "+1.50".
QString ModifierSelection::priceText(double price) const
{
    return u'+' + m_currencySymbol + QString::number(price, 'f', 2);
}

void ModifierSelection::setSectionOpen(const QString& group, bool open)
{
    if (open) {
        m_openSections.insert(group);
        m_lastOpened = group;
    } else {
        // Closing a section forgets the remembered one, whichever it was, so the next setOptions
        // opens the first group unless another is opened before.
        m_openSections.remove(group);
        m_lastOpened.reset();
    }
    emit changed();
}

void ModifierSelection::setBusy(bool busy)
{
    m_busy = busy;
    emit changed();
}

// Waits in two stages, for the serial and then for the queue, so the queue is not held while the
// serial is still pending. A cancelled confirmation returns an empty text just as a successful one
// does; the result alone does not tell them apart.
QCoro::Task<QString> ModifierSelection::confirm(std::shared_ptr<ModifierSelection> self,
                                                std::shared_ptr<ModifierSheetFlow> flow)
{
    // Set before the first wait, so toggle ignores taps from here until the end; both exits below
    // must clear it again.
    self->setBusy(true);
    if (self->m_selectedNames.isEmpty()) {
        self->setBusy(false);
        co_return QString();
    }
    // The selection as confirmed; the cashier cannot change it while busy anyway.
    const QStringList names = self->m_selectedNames;
    const QStringList prices = self->m_selectedPrices;
    QString error;
    if (!flow) {
        error = QStringLiteral("The cart line is not known");
    } else {
        const ModifierSheetFlow::SerialOutcome outcome = co_await flow->serial();
        if (!outcome.serial) {
            error = outcome.error;
        } else if (!self->m_cancelled) {
            // One turn: an add still running (a second quick tap) finishes first, and nothing
            // changes the cart between this read and its write.
            auto turn = co_await CartWriteQueue::instance().nextTurn();
            // Cancelling is tested again because the dialog may have closed while waiting for the
            // turn. Once writeSelection has started, cancelling no longer stops it.
            if (!self->m_cancelled) {
                const QString written = co_await writeSelection(self, *outcome.serial, names, prices);
                error = written;
            }
        }
    }
    self->setBusy(false);
    co_return error;
}

// Expects the caller to hold the write queue's turn. The checks that can refuse the write, meaning
// the product id, the read of the legacy list and the search for the serial, all come before the
// first store is touched.
QCoro::Task<QString> ModifierSelection::writeSelection(std::shared_ptr<ModifierSelection> self,
                                                       qint64 serial, QStringList names,
                                                       QStringList prices)
{
    // Taken before any read, so that a cart cleared during one of the later waits shows up as a
    // different number.
    const qint64 generation = CartRuntime::generation();
    const std::optional<qint64> itemId = parseIntText(self->m_productId);
    if (!itemId) {
        co_return QStringLiteral("The product id is not a whole number: ") + self->m_productId;
    }
    PreferenceStore& prefs = platform::preferences();
    // New entries are appended to the list already stored, and the result is written only at the
    // very end, after both cart stores have accepted the change.
    OrderedJson::Array global =
        safe_json::safeDecodedList(prefs.getString(CartKeys::modifiers).value_or(QString()));

    // A scratch line that never enters the cart; only its modifiers are filled, as input for the
    // joined legacy fields.
    CartLine picked;
    for (const QString& name : std::as_const(names)) {
        const Modifiers* m = self->firstNamed(name);
        if (!m) {
            continue;
        }
        CartModifierSelection s;
        s.modifierVariationId = m->modID;
        s.modifierProductId = m->pid;
        // The option's `pid` is the product standing for its set, so it serves as both the
        // modifier's product and the set. In the global entry below, "pid" is instead the product
        // being sold, and the option's `pid` goes under "product_id".
        s.modifierSetProductId = m->pid;
        s.name = m->name;
        s.unitPrice = m->sellPrice;
        s.quantity = 1;
        picked.modifiers << s;
        global.push_back(OrderedJson::object({
            {QStringLiteral("pid"), *itemId},
            {QStringLiteral("name"), m->name},
            {QStringLiteral("product_id"), m->pid},
            {QStringLiteral("variation_id"), m->variationId},
            {QStringLiteral("quantity"), 1},
            {QStringLiteral("unit_price"), m->sellPrice},
            {QStringLiteral("children_type"), QStringLiteral("modifier")},
        }));
    }
    // The cart's own field helpers: a comma inside a name is written ";", numbers as 1.5 or 2.0.
    const LegacyCartSerializer::ModifierFields fields = LegacyCartSerializer::joinModifierFields(picked);
    // Same order as modifierRecordKeys: item_id gets the product id, item_sr_no the serial, and
    // the joined fields follow from modifier_name to modifier_quantity.
    const QList<OrderedJson> values{*itemId,      serial,        fields.names, fields.variationIds,
                                    fields.setIds, fields.prices, fields.quantities};

    QString readError;
    OrderedJson products = LegacyProductsStore::read(&readError);
    // Stopping here keeps a list that could not be read from being written back over the stored
    // one.
    if (!readError.isEmpty()) {
        co_return QStringLiteral("The cart could not be read: ") + readError;
    }
    const QString serialText = QString::number(serial);
    qDebug().noquote() << QStringLiteral("[MODIFIER_DEBUG] Looking for product with serial number: ") +
                              serialText;
    qDebug().noquote() << QStringLiteral("[MODIFIER_DEBUG] Available products: ") +
                              serialListText(products);
    // A reference into `products`, so the edits made through `found` are part of what is written
    // below.
    OrderedJson::Array& entries = products.items();
    auto found = std::find_if(entries.begin(), entries.end(), [serial](const OrderedJson& e) {
        return e.value(u"product_sr_no").parseInt() == serial;
    });
    if (found == entries.end()) {
        qDebug().noquote() << QStringLiteral("[MODIFIER_ERROR] Could not find product with serial number ") +
                                  serialText;
        qDebug().noquote() << QStringLiteral("[MODIFIER_ERROR] Available products: ") +
                                  products.toJson();
        // Writing on would clear the canonical line's modifiers from an empty legacy line.
        co_return QStringLiteral("Could not find product with serial number ") + serialText;
    }
    // All seven old values go before any new one is inserted, so nothing of an earlier selection
    // stays on the line.
    for (const QString& key : modifierRecordKeys()) {
        found->remove(key);
    }
    for (int i = 0; i < modifierRecordKeys().size(); ++i) {
        found->insert(modifierRecordKeys().at(i), values.at(i));
    }
    // Copied now because `products` is moved into the write below, after which `found` must not be
    // used.
    const OrderedJson legacyLine = *found;
    qDebug().noquote() << QStringLiteral("[MODIFIER_DEBUG] Modifiers attached to product at index ") +
                              QString::number(found - entries.begin()) +
                              QStringLiteral(" with serial ") + serialText;
    const bool productsOk = co_await LegacyProductsStore::write(std::move(products));
    if (!productsOk) {
        co_return kSaveFailedText;
    }

    const CartState stored = co_await CartRuntime::service().loadState();
    QList<CartLine> lines = stored.lines;
    // The canonical line is the one whose cartLineId equals the serial. Its modifiers are parsed
    // back from the legacy entry just written, so both stores derive from the same joined fields;
    // the other lines are passed on unchanged.
    for (CartLine& line : lines) {
        if (line.cartLineId == serial) {
            LegacyItemOverrides overrides;
            overrides.modifiers = CartMutationHelpers::parseModifiers(legacyLine);
            line = CartMutationHelpers::updateLineFromLegacyItem(line, legacyLine, overrides);
        }
    }
    const std::optional<qint64> guard = generation;
    const CartChange change =
        co_await CartRuntime::service().replaceLines(lines, stored.lastCartSerialNumber, guard);
    // Tested before the general failure so the cashier is told about the clearing. The generation
    // is compared as well because it may have moved while the replacement was awaited, and the
    // keys below must not be written for a cart that is gone.
    if (change.outcome == CartSaveOutcome::Dropped || generation != CartRuntime::generation()) {
        co_return kClearedText;
    }
    if (change.failed()) {
        co_return kSaveFailedText;
    }

    // Set together, so the three keys reach the disk in one flush.
    QCoro::Task<bool> namesWrite = prefs.setStringList(CartKeys::serialKey(serial), names);
    QCoro::Task<bool> pricesWrite =
        prefs.setStringList(CartKeys::serialPriceKey(serial), prices);
    QCoro::Task<bool> modifiersWrite =
        prefs.setString(CartKeys::modifiers, OrderedJson::array(std::move(global)).toJson());
    // QCoro tasks start running when they are created, so all three writes are already under way.
    // Each is awaited before the results are judged, so one failure does not cut short the wait
    // for the others.
    const bool namesOk = co_await namesWrite;
    const bool pricesOk = co_await pricesWrite;
    const bool modifiersOk = co_await modifiersWrite;
    if (!namesOk || !pricesOk || !modifiersOk) {
        co_return kSaveFailedText;
    }
    co_return QString();
}
