/*
 * Adds a product picked in the search to the cart. addToCart fixes the cart generation, waits for
 * its turn in the write queue and lets addInTurn run from the preferences and database reads
 * through the figures to commitLine. The lookups go straight to getDataTable, one after another.
 * Two names travel side by side: lineName goes into the cart line, while suggestion.name goes to
 * the dialog flow and the toast. Once the flow exists, failures are reported to it before the
 * caller gets them.
 */
#include "functions/add_product_to_cart_from_search_bar.h"

#include "Local_db/local_db.h"
#include "cart/repository/cart_keys.h"
#include "cart/services/cart_runtime.h"
#include "functions/cart_write_queue.h"
#include "functions/common_functions.h"
#include "functions/weighed_products.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "utils/app_mode.h"

namespace {

const QString kSearchSource = QStringLiteral("add_to_cart_from_search");

} // namespace

AddProductToCartFromSearchBar::AddProductToCartFromSearchBar() : m_db(std::make_unique<LocalDB>())
{
}

AddProductToCartFromSearchBar::~AddProductToCartFromSearchBar() = default;

QCoro::Task<AddToCartResult> AddProductToCartFromSearchBar::addToCart(
    CartProductRef suggestion, QVariant categoryId, QString variationId, QWidget* context,
    std::function<void()> repaint, ModifierSheetFlow::After onAfterModifiers, QString displayName)
{
    // Taken at the call, before any wait: a clear from here on drops this add.
    const qint64 generation = CartRuntime::generation();
    // Kept in the frame until addInTurn has finished, so this add's reads and writes are not mixed
    // with those of another queued add.
    auto turn = co_await CartWriteQueue::instance().nextTurn();
    AddToCartResult result = co_await addInTurn(
        generation, std::move(suggestion), std::move(categoryId), std::move(variationId), context,
        std::move(repaint), std::move(onAfterModifiers), std::move(displayName));
    co_return result;
}

QCoro::Task<AddToCartResult> AddProductToCartFromSearchBar::addInTurn(
    qint64 generation, CartProductRef suggestion, QVariant categoryId, QString variationId,
    QWidget* context, std::function<void()> repaint, ModifierSheetFlow::After onAfterModifiers,
    QString displayName)
{
    PreferenceStore& prefs = platform::preferences();
    const QString trimmedName = displayName.trimmed();
    // A display name of spaces alone trims to nothing, and the line then takes the suggestion's
    // name; " Tea L " becomes "Tea L".
    const QString lineName = trimmedName.isEmpty() ? suggestion.name : trimmedName;
    // Read after the turn is granted, since an earlier add may have changed the stored list while
    // this one waited.
    QStringList variations = addcart::variationList();
    const bool quickService = app_mode::qsrActive(prefs, context);
    QString customer =
        prefs.getString(QStringLiteral("customer_id")).value_or(QString());
    // Covers both an unset preference and one stored as empty text.
    if (customer.isEmpty()) {
        customer = QStringLiteral("1");
    }
    const qint64 businessId = prefs.getInt(QStringLiteral("bid")).value_or(1);

    const DbResult<std::optional<LocalDbHandle>> opened = co_await m_db->getDB();
    if (opened.failed) {
        co_return AddToCartResult::failure(QStringLiteral("The database could not be opened: ") +
                                           opened.error);
    }

    const QString modifierSql = addcart::sql::modifierSets();
    const QVariantList modifierArgs{businessId, suggestion.id};
    const DbResult<DbRows> modifierRows = co_await m_db->getDataTable(modifierSql, modifierArgs);
    // Quick service switches the dialog off whatever the lookup finds.
    const bool hasModifiers = !quickService && !modifierRows.value.isEmpty();
    const std::shared_ptr<ModifierSheetFlow> flow =
        ModifierSheetFlow::open(context, suggestion.id, suggestion.name, hasModifiers);
    // The lambda borrows flow by reference, so it must not outlive this coroutine.
    const auto failWith = [&flow](QString error) {
        flow->fail(error);
        return AddToCartResult::failure(std::move(error));
    };

    const QString category = categoryId.isNull() ? QString() : categoryId.toString();
    const QString discountSql = addcart::sql::categoryDiscount();
    const QVariantList discountArgs{businessId, category};
    const DbResult<DbRows> discountRows = co_await m_db->getDataTable(discountSql, discountArgs);

    const QString productSql = addcart::sql::productRow();
    const QVariantList productArgs{businessId, variationId, suggestion.id};
    const DbResult<DbRows> productRows = co_await m_db->getDataTable(productSql, productArgs);
    // An empty text means that at least one row came back; first() below relies on it.
    if (const QString error = addcart::productRowError(productRows); !error.isEmpty()) {
        co_return failWith(error);
    }
    const DbRow& row = productRows.value.first();

    const QString taxSql = addcart::sql::businessTax();
    const QVariantList taxArgs{businessId};
    const DbResult<DbRows> taxRows = co_await m_db->getDataTable(taxSql, taxArgs);

    const QString groupSql = addcart::sql::customerGroup();
    const QVariantList groupArgs{businessId, customer};
    const DbResult<DbRows> groupRows = co_await m_db->getDataTable(groupSql, groupArgs);

    QString figureError;
    // The false keeps the tax id at 0 for a product that has none, instead of taking the
    // business's default id.
    const std::optional<addcart::Figures> figures =
        addcart::workOutFigures(suggestion.id, row, taxRows.value, groupRows.value,
                                discountRows.value, false, &figureError);
    if (!figures) {
        co_return failWith(figureError);
    }

    // catalogueLine reads the weighed set, so it has to be loaded by then.
    co_await WeighedProducts::load();
    const addcart::LineFields fields = addcart::catalogueLine(*figures, row, lineName);

    addcart::CommitRequest request;
    request.opensModifierSheet = hasModifiers;
    request.quickServiceMode = quickService;
    request.line = addcart::lineMap(fields);
    request.productName = lineName;
    request.source = kSearchSource;
    request.unitPrice = figures->prices.base;
    request.generation = generation;
    variations << variationId;
    request.variationList = variations;
    // A pick that only raises the quantity of an existing line also writes the list, so picking
    // the same variation twice adds its id twice.
    request.variationOnEveryAdd = true;
    const addcart::CommitOutcome committed = co_await addcart::commitLine(std::move(request));
    if (std::optional<AddToCartResult> failed = addcart::unsaved(committed, flow.get())) {
        co_return *failed;
    }

    if (repaint) {
        repaint();
    }
    // handOver answers whether the dialog was open, and the toast is shown only when it was not.
    const bool dialogOpen = addcart::handOver(*flow, committed.serial, repaint, onAfterModifiers);
    if (!dialogOpen) {
        CommonFunctions::toastMsg(suggestion.name + QStringLiteral(" is selected"), context);
    }
    AddToCartResult done;
    done.serial = committed.serial;
    co_return done;
}
