#pragma once

// The parts the three add roads share: the result a caller gets, number reading, the price rules,
// the legacy line map, and the write of the line through the cart manager and the cart service.

#include "database_helper/db_result.h"
#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QVariant>

class ModifierSheetFlow;

#include <functional>
#include <optional>

// What an add gives back. A failed add carries a text a caller can show; an add that straddled a
// cart clear wrote nothing and says so.
struct AddToCartResult {
    std::optional<qint64> serial; // the line that now holds the product
    QString error;
    bool cartCleared = false;

    bool ok() const { return serial.has_value() && error.isEmpty() && !cartCleared; }
    // The text to show for a failed add; empty for a good one.
    QString message() const;
    static AddToCartResult failure(QString error);
    static AddToCartResult cleared();
};

// The product handed to an add road: its id (as text) and name.
struct CartProductRef {
    QString id;
    QString name;
};

namespace addcart {

inline const QString kCartClearedText =
    QStringLiteral("The cart was cleared while the item was being added");

// A stored value as a number: integers, reals and texts holding one; none for null or other text.
std::optional<double> number(const QVariant& v);
std::optional<qint64> integer(const QVariant& v);
// The error of a lookup that failed (empty when it answered, with or without rows).
QString lookupError(const DbResult<DbRows>& r);

// Base and tax-inclusive unit prices after the customer group and the category discount.
struct Prices {
    double base = 0;
    double inclusive = 0;
    QString taxType;
};
// From the product row (`default_sell_price`, `sell_price_inc_tax`, `tax_type`), the group
// percentage and the first discount row; none with `error` set when a figure does not parse.
// Neither price goes below 0.
std::optional<Prices> workOutPrices(const DbRow& productRow, double groupPercent,
                                    const DbRows& discountRows, QString* error);

// The catalogue reads of the add roads; every value is bound.
namespace sql {
// Modifier sets of (business id, product id).
QString modifierSets();
// Discounts of (business id, category id).
QString categoryDiscount();
// The live variation row of (business id, variation id, product id) with its product's tax.
QString productRow();
// The business default tax (`amount`, `tax_id`) of (business id).
QString businessTax();
// The customer-group percentage (`amount`) of (business id, contact id).
QString customerGroup();
} // namespace sql

// Everything an add works out from its reads.
struct Figures {
    qint64 productId = 0;
    qint64 variationId = 0;
    qint64 taxId = 0;
    double taxRate = 0;
    Prices prices;
};
// Ids, tax id and tax rate only (the open-price item types its own price).
std::optional<Figures> workOutIdsAndTax(const QString& productId, const DbRow& productRow,
                                        const DbRows& taxRows, bool defaultTaxId, QString* error);
// With `defaultTaxId` a product without tax takes the business default tax id. None with
// `error` set when a figure does not parse.
std::optional<Figures> workOutFigures(const QString& productId, const DbRow& productRow,
                                      const DbRows& taxRows, const DbRows& groupRows,
                                      const DbRows& discountRows, bool defaultTaxId,
                                      QString* error);

// The legacy cart line the cart manager takes (the `products` entry form, serial 0).
struct LineFields {
    qint64 productId = 0;
    QString productName;
    qint64 taxId = 0;
    qint64 variationId = 0;
    double unitPrice = 0;
    double priceIncTax = 0;
    double taxRate = 0;
    QString taxType;
    QString variationName;
    QVariant warrantyId;
    std::optional<bool> weighed; // none: no `enable_weight` key
};
OrderedJson lineMap(const LineFields& f);

// The line of a catalogue product (grid and search roads); WeighedProducts must be loaded.
LineFields catalogueLine(const Figures& figures, const DbRow& productRow, const QString& name);

// Why the product row read gave no row to sell (empty when the first row is there).
QString productRowError(const DbResult<DbRows>& rows);

// The legacy variation list (`variation`); an absent list is empty.
QStringList variationList();
// Writes it back (a failure is logged: the canonical cart stays the record).
QCoro::Task<void> writeVariationList(QStringList list);
// Sets `variation` now; the caller awaits the write with the save it shares a flush with.
QCoro::Task<bool> startVariationWrite(const QStringList& list);
// Removes the line's legacy modifier names (the preference named by its serial) when stored.
QCoro::Task<void> removeModifierNames(QString serialKey);

// Steps from the cart manager to the saved canonical line, inside the caller's turn of the
// cart's write queue.
struct CommitRequest {
    bool opensModifierSheet = false;
    bool quickServiceMode = false;
    OrderedJson line;
    QString productName;
    QString source;
    double unitPrice = 0;
    bool alwaysNew = false;
    qint64 generation = 0;
    // The legacy variation list as the road read it, with its variation id appended, goes to
    // `variation` together with the canonical save: on a new line, or on every add when
    // `variationOnEveryAdd`. None leaves `variation` to the caller.
    std::optional<QStringList> variationList;
    bool variationOnEveryAdd = false;
};
struct CommitOutcome {
    qint64 serial = 0;
    bool isNewRow = false;
    double quantity = 0;
    int lineCount = 0;
    QString error;
    bool cartCleared = false;
};
// A cart cleared since `generation` stops the commit; whatever the manager had written is put
// back in step with the cleared cart.
QCoro::Task<CommitOutcome> commitLine(CommitRequest request);

// Rewrites `products`, `total` and `variation` from the cart in memory and rebuilds the legacy
// cart: what a dropped add leaves after a clear.
QCoro::Task<void> putLegacyInStep();

// Runs the repaint callback as the after-action of a modifier dialog.
std::function<QCoro::Task<void>()> asAfter(std::function<void()> repaint);

// The result of a commit that did not save the line (the dialog, if any, is told); none when the
// line was saved.
std::optional<AddToCartResult> unsaved(const CommitOutcome& committed, ModifierSheetFlow* flow);
// Hands the serial to the dialog; true when a dialog is still open (it then owns the after-step
// and the line's modifier names).
bool handOver(ModifierSheetFlow& flow, qint64 serial, const std::function<void()>& repaint,
              const std::function<QCoro::Task<void>()>& onAfterModifiers);

} // namespace addcart
