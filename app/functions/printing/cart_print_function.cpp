/*
 * Turns the open cart into a pre-bill, then reshapes that pre-bill into the record a receipt
 * layout reads. The asynchronous half joins the cart singleton, the order's products list, the
 * stored preferences and the local database. Problems travel inside it as Failure values, and its
 * public wrapper turns them into the same one-map error list that an empty cart gives. The second
 * half is a pure conversion with no database or cart access; it takes the map under `data` of a
 * success, not the surrounding list. Amounts stay plain texts until that conversion, where the
 * currency prefix is added.
 */
#include "functions/printing/cart_print_function.h"

#include "Local_db/local_db.h"
#include "cart/qty.h"
#include "functions/local_invoice_no.h"
#include "helpers/legacy_cart.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "tab/shell_prefs.h"
#include "utils/money.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <variant>

namespace {

const QString kTag = QStringLiteral("[CART_PRINT] ");

// Carries a reason out of build() without throwing. It stays inside this translation unit:
// buildCartPrinterData turns it into a failureResult, so callers see just the list form.
struct Failure {
    QString text;
};

// Both error routes use this shape, so a caller can tell an error by the `error` key and the
// absence of `data`. The list holds one map, as a success does.
OrderedJson failureResult(const QString& msg)
{
    OrderedJson entry = OrderedJson::object();
    entry.insert(QStringLiteral("order_data"), OrderedJson::array());
    entry.insert(QStringLiteral("error"), 1);
    entry.insert(QStringLiteral("msg"), msg);
    return OrderedJson::array({entry});
}

// A column's text, or the default when it is null or absent.
QString columnText(const DbRow& row, const QString& column, const QString& fallback = QString())
{
    // A column missing from the row gives an invalid QVariant, so an empty DbRow yields the
    // fallback for each column asked of it. build() relies on this when a query finds no row.
    const QVariant v = row.value(column);
    if (!v.isValid() || v.isNull()) {
        return fallback;
    }
    // Floating-point columns go through doubleText so that they are written the same way as the
    // unit prices and charges elsewhere in the pre-bill.
    if (v.typeId() == QMetaType::Double) {
        return doubleText(v.toDouble());
    }
    return v.toString();
}

// Keeps the column's own type in the JSON, unlike columnText. It is used for the product id and
// is_tax_group.
OrderedJson columnValue(const QVariant& v)
{
    return OrderedJson::fromVariant(v);
}

// The sum of a comma-joined list of prices; unreadable entries count as 0.
double joinedSum(const QString& joined)
{
    double sum = 0;
    // Empty parts are dropped before parsing, so "1.50,,2" adds up to 3.5 and an empty text to 0.
    for (const QString& part : joined.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        sum += money::parseOrZero(part);
    }
    return sum;
}

// An integer field of a product entry: 0 when missing, none when it is not an integer.
std::optional<qint64> entryInt(const OrderedJson& entry, QStringView key)
{
    const OrderedJson& v = entry.value(key);
    // A missing field is accepted as 0, which build() reads as "no tax" or "no variation". Only a
    // present value of another type gives none, and that fails the whole pre-bill.
    if (v.isNull()) {
        return 0;
    }
    if (v.isInt()) {
        return v.parseInt();
    }
    return std::nullopt;
}

// Pairs an invoice_layouts column with the text used when the column is null or no layout row
// exists. Both members are read as Latin-1, so a fallback with other characters would come out
// garbled.
struct LayoutDefault {
    const char* column;
    const char* fallback;
};

// The names have to match the columns of the layout SELECT in build(). A name listed here but not
// selected there would yield its fallback every time, and a column selected but not listed would
// never reach the layout map.
const LayoutDefault kLayoutDefaults[] = {
    {"customer_label", "Customer"},       {"invoice_heading", "TAX INVOICE"},
    {"client_tax_label", "Tax Number"},   {"total_label", "Total"},
    {"tax_label", "Tax"},                 {"discount_label", "Discount"},
    {"sub_total_label", "Subtotal"},      {"round_off_label", "Round Off"},
    {"paid_label", "Paid"},               {"table_product_label", "Product"},
    {"table_qty_label", "Qty"},           {"table_unit_price_label", "Price"},
    {"table_subtotal_label", "Subtotal"}, {"logo", ""},
    {"sub_heading_line1", ""},            {"sub_heading_line2", ""},
    {"sub_heading_line3", ""},            {"sub_heading_line4", ""},
    {"sub_heading_line5", ""},            {"footer_text", ""},
};

struct TaxGroup {
    // Key into tax_rates. It is never 0 in the list, because lines without a tax form no group.
    qint64 id = 0;
    double base = 0; // the share's numerator: its lines' (price + modifiers) × quantity
};

// Gathers location, customer, lines, taxes and layout in that order, and the first failing step
// ends the work. `products` is taken by value because the coroutine suspends at each query and
// keeps pointers into the list meanwhile; the list must not be modified inside.
QCoro::Task<std::variant<OrderedJson, Failure>> build(OrderedJson products, double total)
{
    LegacyCart& cart = LegacyCart::instance();
    // The count is fixed before the first suspension. Items added to the cart while the queries
    // run are left out, and removed ones are caught by the index check in the loop.
    const int itemCount = static_cast<int>(cart.cartItem().size());
    // Returned as a finished result rather than a Failure, so the message reaches the caller
    // without the "Error building print data: " prefix. It also comes before an invoice number is
    // generated.
    if (itemCount == 0 || !products.isArray() || products.items().empty()) {
        qInfo().noquote() << kTag + QStringLiteral("Cart or products list is empty");
        co_return failureResult(CartPrintFunction::kCartEmpty);
    }
    LocalInvoiceNo numbers;
    const QString invoiceNo = co_await numbers.generateInvoiceNo();
    qInfo().noquote() << kTag + QStringLiteral("Generated temp invoice: ") + invoiceNo;

    const PreferenceStore& prefs = platform::preferences();
    // Preferences that are not set fall back to business 1 and location 0. A location that matches
    // no row is not a failure: the receipt then carries placeholders.
    const qint64 bid = shell_prefs::readInt(QStringLiteral("bid")).value_or(1);
    const qint64 locationId = shell_prefs::readInt(QStringLiteral("location_id")).value_or(0);
    LocalDB db;

    // Location.
    const QVariantList locationArgs{locationId, bid};
    const DbResult<DbRows> location = co_await db.getDataTable(
        QStringLiteral("SELECT bl.name, bl.mobile, bl.email, bl.city, bl.state, bl.zip_code, "
                       "bl.country FROM business_locations bl INNER JOIN business b ON b.id = "
                       "bl.business_id WHERE bl.id = ? AND bl.business_id = ?"), locationArgs);
    // Only a query error stops the build. An empty result passes and is handled through
    // haveLocation.
    if (location.failed || !location.error.isEmpty()) {
        co_return Failure{location.error};
    }
    const bool haveLocation = !location.value.isEmpty();
    const DbRow loc = haveLocation ? location.value.first() : DbRow();
    // Tells two cases apart: with no location row each part is the text "null", so the address
    // reads "null, null, null, null"; with a row, a null column gives an empty part, as in "Town,
    // , 1234, Land".
    const auto locText = [&](const char* column) {
        return haveLocation ? columnText(loc, QLatin1String(column)) : QStringLiteral("null");
    };

    // Customer.
    if (!prefs.contains(QStringLiteral("customer_id"))) {
        co_return Failure{QStringLiteral("the preference customer_id is missing")};
    }
    QString customerId = shell_prefs::readText(QStringLiteral("customer_id"));
    if (customerId.isEmpty()) {
        customerId = QStringLiteral("1");
    }
    // The stored name is just a fallback. A name in the contacts row wins, then this preference,
    // then the walk-in text.
    QString customerName = shell_prefs::readText(QStringLiteral("customer_name"));
    if (customerName.isEmpty()) {
        customerName = QStringLiteral("Walk-In Customer");
    }
    const QVariantList contactArgs{customerId};
    const DbResult<DbRows> contact = co_await db.getDataTable(
        QStringLiteral("SELECT name, tax_number, mobile, address_line_1, total_rp FROM contacts "
                       "WHERE id = ?"), contactArgs);
    if (contact.failed || !contact.error.isEmpty()) {
        co_return Failure{contact.error};
    }
    // An unknown customer gives an empty row, so the columns below take their defaults and the
    // pre-bill is still built.
    const DbRow c = contact.value.isEmpty() ? DbRow() : contact.value.first();
    const QString cName = columnText(c, QStringLiteral("name"), customerName);
    const QString cTax = columnText(c, QStringLiteral("tax_number"), QStringLiteral("null"));
    const QString cMobile = columnText(c, QStringLiteral("mobile"), QStringLiteral("0"));
    const QString cAddress = columnText(c, QStringLiteral("address_line_1"));
    const QString cPoints = columnText(c, QStringLiteral("total_rp"), QStringLiteral("0"));

    // Lines.
    OrderedJson lines = OrderedJson::array();
    QList<TaxGroup> groups;
    // Sums the base of the taxed and the untaxed lines alike. As the denominator of each tax
    // share, it keeps the untaxed part of the order from being taxed.
    double allLinesBase = 0;
    // Used when every base is zero and shares can only be taken by counting lines.
    QList<qint64> lineTaxIds; // one per line, 0 for none
    for (int index = 0; index < itemCount; ++index) {
        // Fetched again on each pass, because a query in the previous pass may have let other code
        // change the cart.
        const QList<CartItem>& items = cart.cartItem();
        if (index >= items.size()) {
            co_return Failure{QStringLiteral("cart item %1 no longer exists").arg(index)};
        }
        // A copy, not a reference: the item is used again after the variation query, when the
        // cart's own list may have changed.
        const CartItem item = items.at(index);
        const OrderedJson* entry = nullptr;
        // The first entry whose serial number equals the item's productId is used. The comparison
        // is made on texts.
        for (const OrderedJson& e : products.items()) {
            if (e.value(u"product_sr_no").text() == QString::number(item.productId)) {
                entry = &e;
                break;
            }
        }
        // A cart item without a products entry is left out and does not stop the build, so the
        // finished list may hold fewer lines than the cart.
        if (!entry) {
            continue;
        }
        const OrderedJson& noteValue = entry->value(u"note");
        if (!noteValue.isNull() && !noteValue.isString()) {
            co_return Failure{QStringLiteral("note of line %1 is not text").arg(item.productId)};
        }
        const std::optional<qint64> taxId = entryInt(*entry, u"tax_id");
        const std::optional<qint64> varId = entryInt(*entry, u"var_id");
        // These checks come before the skip for a zero var_id, so a malformed entry fails the
        // whole pre-bill even where its line would have been left out.
        if (!taxId || !varId) {
            co_return Failure{
                QStringLiteral("tax_id or var_id of line %1 is not an integer").arg(item.productId)};
        }
        const std::optional<double> priceIncTax = entry->value(u"price_inc_tax").parseDouble();
        if (!priceIncTax) {
            co_return Failure{
                QStringLiteral("price_inc_tax of line %1 is not a number").arg(item.productId)};
        }
        double discountAmount = 0;
        const OrderedJson& discount = entry->value(u"discount_amount");
        // Null, missing and "" all mean no discount. Other values have to be texts: "2.50" reads
        // as 2.5, whereas a value of another JSON type takes the failure branch.
        if (!discount.isNull() && !(discount.isString() && discount.toString().isEmpty())) {
            const std::optional<double> d =
                discount.isString() ? discount.parseDouble() : std::optional<double>();
            if (!d) {
                co_return Failure{
                    QStringLiteral("discount_amount of line %1 is not a number").arg(item.productId)};
            }
            discountAmount = *d;
        }
        // 0 stands for a missing var_id too, as entryInt maps both to the same value. Such a line
        // is neither printed nor counted in the tax bases.
        if (*varId == 0) {
            continue;
        }
        // The order follows the placeholders: business first, then variation. The query compares
        // deleted_at with the text 'null', not with SQL NULL.
        const QVariantList variationArgs{bid, *varId};
        const DbResult<DbRows> variation = co_await db.getDataTable(
            QStringLiteral("SELECT p.id, p.name, p.unit_id, p.type FROM variations v INNER JOIN "
                           "products p ON p.id = v.product_id INNER JOIN product_variations pv ON "
                           "pv.id = v.product_variation_id WHERE p.business_id = ? AND v.id = ? "
                           "AND v.deleted_at = 'null'"), variationArgs);
        if (variation.failed || !variation.error.isEmpty()) {
            co_return Failure{variation.error};
        }
        // A deleted variation, or one of another business, drops its line before anything is added
        // to the tax sums, so printed lines and tax shares stay in step.
        if (variation.value.isEmpty()) {
            continue;
        }
        const DbRow& p = variation.value.first();
        const auto textOrEmpty = [entry](QStringView key) {
            const OrderedJson& v = entry->value(key);
            return v.isNull() ? QString() : v.text();
        };
        const QString productName = columnText(p, QStringLiteral("name"), QStringLiteral("null"));
        OrderedJson line = OrderedJson::object();
        line.insert(QStringLiteral("product_id"), columnValue(p.value(QStringLiteral("id"))));
        line.insert(QStringLiteral("name"), productName);
        line.insert(QStringLiteral("product_name"), productName);
        line.insert(QStringLiteral("variation_id"), *varId);
        line.insert(QStringLiteral("variation_name"), entry->value(u"variation_name").text());
        // Quantity and unit price come from the cart item, while the price with tax, the discount
        // and the modifiers come from the matching products entry.
        line.insert(QStringLiteral("quantity"), qtyToString(item.quantity));
        line.insert(QStringLiteral("unit_price"), doubleText(item.unitPrice));
        line.insert(QStringLiteral("price_inc_tax"), doubleText(*priceIncTax));
        line.insert(QStringLiteral("discount_type"), textOrEmpty(u"discount_type"));
        line.insert(QStringLiteral("line_discount_type"), textOrEmpty(u"discount_type"));
        line.insert(QStringLiteral("discount_amount"), money::wire(discountAmount));
        line.insert(QStringLiteral("line_discount_amount"), money::wire(discountAmount));
        line.insert(QStringLiteral("note"), noteValue.isNull() ? QString() : noteValue.toString());
        line.insert(QStringLiteral("modifier_name"), textOrEmpty(u"modifier_name"));
        line.insert(QStringLiteral("modifier_price"), textOrEmpty(u"modifier_price"));
        line.insert(QStringLiteral("modifier_quantity"), textOrEmpty(u"modifier_quantity"));
        // A line without a tax carries JSON null here instead of the internal 0.
        line.insert(QStringLiteral("tax_rate_id"), *taxId != 0 ? OrderedJson(*taxId) : OrderedJson());
        line.insert(QStringLiteral("unit_id"),
                    columnText(p, QStringLiteral("unit_id"), QStringLiteral("1")));
        line.insert(QStringLiteral("product_type"),
                    columnText(p, QStringLiteral("type"), QStringLiteral("single")));
        lines.append(line);

        // The tax share of this line.
        const double base =
            (*priceIncTax + joinedSum(textOrEmpty(u"modifier_price"))) * item.quantity;
        // With a price of 10, modifiers "1,0.50" and quantity 2, the base is (10 + 1.5) × 2 = 23.
        // It only sets proportions between lines and is never printed.
        allLinesBase += base;
        lineTaxIds.append(*taxId);
        // Lines sharing a rate are merged into one group. Groups keep the order in which their
        // rates first appear, and so do the printed tax entries.
        if (*taxId != 0) {
            auto it = std::find_if(groups.begin(), groups.end(),
                                   [&](const TaxGroup& g) { return g.id == *taxId; });
            if (it == groups.end()) {
                groups.append({*taxId, base});
            } else {
                it->base += base;
            }
        }
    }

    const double shipping = prefs.getNumber(QStringLiteral("Shipping")).value_or(0);
    const double packing = prefs.getNumber(QStringLiteral("packing_charge")).value_or(0);
    // The charges are taken out because `total` includes them: 115 with 10 shipping and 5 packing
    // leaves 100.
    const QString subtotal = money::wire(total - shipping - packing);
    // Read back from the formatted text, so the taxes are worked out from the very figure shown as
    // the subtotal.
    const double subtotalValue = subtotal.toDouble();

    // Taxes: one entry per rate, on its lines' share of the subtotal.
    OrderedJson taxes = OrderedJson::array();
    for (const TaxGroup& g : groups) {
        const QVariantList rateArgs{g.id};
        const DbResult<DbRows> rate = co_await db.getDataTable(
            QStringLiteral("SELECT name, is_tax_group, amount FROM tax_rates WHERE id = ?"), rateArgs);
        if (rate.failed || !rate.error.isEmpty()) {
            co_return Failure{rate.error};
        }
        // A rate that no longer exists gives no tax entry, and its share is not spread over the
        // other rates.
        if (rate.value.isEmpty()) {
            continue;
        }
        const DbRow& r = rate.value.first();
        bool ok = false;
        // Going through text accepts an amount stored either as text or as a number. A null amount
        // becomes an empty text, fails to parse and ends the build.
        const double percent = r.value(QStringLiteral("amount")).toString().toDouble(&ok);
        if (!ok) {
            co_return Failure{QStringLiteral("tax rate %1 has no numeric amount").arg(g.id)};
        }
        // Only a starting value. A group exists because a line created it, so one of the two
        // branches below sets the share.
        double share = 1;
        if (allLinesBase != 0) {
            share = g.base / allLinesBase;
        } else if (!lineTaxIds.isEmpty()) {
            // For zero-value lines the share goes by number: a rate on two of three lines gets
            // 2/3.
            share = double(lineTaxIds.count(g.id)) / lineTaxIds.size();
        }
        // The subtotal already contains the tax, so it is extracted and not added. With a subtotal
        // of 100, a share of 0.6 and a rate of 20, the amount is 100 × 0.6 × 20 / 120 = 10.
        const double amount = subtotalValue * share * percent / (percent + 100);
        OrderedJson tax = OrderedJson::object();
        tax.insert(QStringLiteral("name"), columnText(r, QStringLiteral("name"), QStringLiteral("null")));
        tax.insert(QStringLiteral("is_tax_group"), columnValue(r.value(QStringLiteral("is_tax_group"))));
        tax.insert(QStringLiteral("taxRate"), columnText(r, QStringLiteral("amount")));
        tax.insert(QStringLiteral("TaxAmount"), money::wire(amount));
        taxes.append(tax);
    }

    // Receipt layout.
    const QVariantList layoutRowsArgs{bid};
    const DbResult<DbRows> layoutRows = co_await db.getDataTable(
        QStringLiteral("SELECT customer_label, invoice_heading, client_tax_label, total_label, "
                       "tax_label, discount_label, sub_total_label, round_off_label, paid_label, "
                       "table_product_label, table_qty_label, table_unit_price_label, "
                       "table_subtotal_label, logo, sub_heading_line1, sub_heading_line2, "
                       "sub_heading_line3, sub_heading_line4, sub_heading_line5, footer_text FROM "
                       "invoice_layouts WHERE business_id = ?"), layoutRowsArgs);
    if (layoutRows.failed || !layoutRows.error.isEmpty()) {
        co_return Failure{layoutRows.error};
    }
    // The first row returned for the business is used. Without one, the labels come from
    // kLayoutDefaults.
    const DbRow layoutRow = layoutRows.value.isEmpty() ? DbRow() : layoutRows.value.first();
    QHash<QString, QString> layout;
    for (const LayoutDefault& d : kLayoutDefaults) {
        const QString column = QLatin1String(d.column);
        layout.insert(column, columnText(layoutRow, column, QLatin1String(d.fallback)));
    }
    // The text "null" is not a database null, so columnText lets it through. This swaps it out for
    // the fields that go through it; the others are put as they were read.
    const auto nullAs = [](const QString& v, const QString& replacement) {
        return v == QLatin1String("null") ? replacement : v;
    };
    const QString logo = layout.value(QStringLiteral("logo"));

    const QDateTime now = platform::clock().now();
    const QString waiter = shell_prefs::readText(QStringLiteral("selected_waiter"));
    const QString finalTotal = money::wire(total);
    OrderedJson m = OrderedJson::object();
    const auto put = [&m](const char* key, OrderedJson v) {
        m.insert(QLatin1String(key), std::move(v));
    };
    // Only an address starting with "http", which includes "https", is passed on. Otherwise the
    // value is the text "false", not a JSON boolean.
    put("logo", !logo.isEmpty() && logo.startsWith(QLatin1String("http")) ? logo
                                                                           : QStringLiteral("false"));
    put("invoice_heading", layout.value(QStringLiteral("invoice_heading")));
    // Without a location row the name is JSON null, unlike the address and contact parts, which
    // become the text "null".
    put("location_name", haveLocation ? OrderedJson(columnText(loc, QStringLiteral("name")))
                                      : OrderedJson());
    put("address", QStringList{locText("city"), locText("state"), locText("zip_code"),
                               locText("country")}
                       .join(QStringLiteral(", ")));
    put("contact", QStringLiteral("Phone: ") + locText("mobile") + QStringLiteral("\nEmail: ") +
                       locText("email"));
    put("tax_name", QStringLiteral("0"));
    put("tax_number", QStringLiteral("null"));
    put("customer_label", layout.value(QStringLiteral("customer_label")));
    put("customer_name", cName);
    put("customer_tax_label",
        nullAs(layout.value(QStringLiteral("client_tax_label")), QStringLiteral("Tax Number")));
    put("customer_tax_number", nullAs(cTax, QString()));
    put("customer_mobile", cMobile);
    put("customer_address", nullAs(cAddress, QString()));
    put("customer_rp", nullAs(cPoints, QStringLiteral("0")));
    put("rp_label", QString());
    put("invoice_no", invoiceNo);
    put("date", now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    put("table_product_label", layout.value(QStringLiteral("table_product_label")));
    put("table_qty_label", layout.value(QStringLiteral("table_qty_label")));
    put("table_unit_price_label", layout.value(QStringLiteral("table_unit_price_label")));
    put("table_subtotal_label", layout.value(QStringLiteral("table_subtotal_label")));
    // The same lines are stored under both keys, so a change to the line fields shows up in both.
    put("lines", lines);
    put("products", lines);
    put("subtotal", subtotal);
    put("final_total", finalTotal);
    put("discount_label", layout.value(QStringLiteral("discount_label")));
    // Reported for printing only. The total passed in is already net of the order discount, so
    // nothing is subtracted here.
    put("discount_amount",
        money::wire(prefs.getNumber(QStringLiteral("Discountt_for_db")).value_or(0)));
    put("tax_label", layout.value(QStringLiteral("tax_label")));
    put("total_label", layout.value(QStringLiteral("total_label")));
    put("sub_total_label", layout.value(QStringLiteral("sub_total_label")));
    put("paid_label", layout.value(QStringLiteral("paid_label")));
    put("round_off_label",
        nullAs(layout.value(QStringLiteral("round_off_label")), QStringLiteral("Round Off")));
    put("taxes", taxes);
    put("footer_text", layout.value(QStringLiteral("footer_text")));
    put("sub_heading_line1", nullAs(layout.value(QStringLiteral("sub_heading_line1")), QString()));
    put("sub_heading_line2", layout.value(QStringLiteral("sub_heading_line2")));
    put("sub_heading_line3", layout.value(QStringLiteral("sub_heading_line3")));
    put("sub_heading_line4", layout.value(QStringLiteral("sub_heading_line4")));
    put("sub_heading_line5", layout.value(QStringLiteral("sub_heading_line5")));
    put("is_catalogue_order", 0);
    put("payment_method", QString());
    put("table_name", shell_prefs::readText(QStringLiteral("table_name")));
    put("waiter_name", waiter);
    put("waiter", waiter);
    // The order is not yet paid: the payment list is empty, the paid, change, tip and rounding
    // amounts are fixed at zero, and the amount due equals the final total.
    put("payments", OrderedJson::array());
    put("shipping_charges", doubleText(shipping));
    put("packing_charge", doubleText(packing));
    put("tip_amount", QStringLiteral("0.00"));
    put("change_return", QStringLiteral("0.00"));
    put("total_paid", QStringLiteral("0.00"));
    put("round_off", QStringLiteral("0.00"));
    put("total_due", finalTotal);
    put("order_note", QString());
    put("staff_note", QString());

    qInfo().noquote() << kTag + QStringLiteral("Successfully built printer data with %1 products")
                                    .arg(lines.items().size());
    qInfo().noquote() << kTag + QStringLiteral("Returning flattened format for online print "
                                               "compatibility");
    OrderedJson success = OrderedJson::object();
    success.insert(QStringLiteral("data"), m);
    co_return OrderedJson::array({success});
}

} // namespace

QCoro::Task<OrderedJson> CartPrintFunction::buildCartPrinterData(OrderedJson products, double total)
{
    const std::variant<OrderedJson, Failure> built = co_await build(std::move(products), total);
    if (const Failure* f = std::get_if<Failure>(&built)) {
        qWarning().noquote() << kTag + QStringLiteral("ERROR: ") + f->text;
        qWarning().noquote() << kTag + QStringLiteral("StackTrace: (none: the failure came back "
                                                      "as a value)");
        // A missing customer preference, for example, gives "Error building print data: the
        // preference customer_id is missing".
        co_return failureResult(kBuildFailedPrefix + f->text);
    }
    co_return std::get<OrderedJson>(built);
}

// Starts from a copy of the pre-bill and overwrites or adds the fields that the receipt needs in
// another form. Numbers replace texts where calculation follows, and printed amounts get the
// prefix.
QJsonObject CartPrintFunction::toReceiptRecord(const OrderedJson& preBill)
{
    // The receipt layout takes money texts behind a two-character currency prefix of the
    // backend's; the pre-bill's amounts carry none, so a neutral one stands in.
    const QString prefix = QStringLiteral("  ");
    // The round trip through JSON text converts OrderedJson to Qt's own type. Text that does not
    // parse gives an empty object, and the result is then a record with empty lists and zero sums.
    const QJsonObject bill =
        QJsonDocument::fromJson(preBill.toJson().toUtf8()).object();
    QJsonObject d = bill;
    // Reads from the untouched `bill`, never from `d`. Fields such as round_off and total_paid are
    // written back under their own names, so reading them from `d` could add the prefix twice. A
    // value that is not text reads as empty.
    const auto text = [&bill](const char* key) { return bill.value(QLatin1String(key)).toString(); };

    QJsonArray lines;
    double quantityTotal = 0;
    for (const QJsonValue& v : bill.value(QStringLiteral("lines")).toArray()) {
        QJsonObject line = v.toObject();
        const double qty = qtyParse(line.value(QStringLiteral("quantity")).toVariant());
        quantityTotal += qty;
        line.insert(QStringLiteral("quantity"), qty);
        line.insert(QStringLiteral("unit_price"),
                    money::parseOrZero(line.value(QStringLiteral("unit_price")).toString()));
        line.insert(QStringLiteral("variation"), line.value(QStringLiteral("variation_name")));
        line.insert(QStringLiteral("line_discount_uf"),
                    money::parseOrZero(line.value(QStringLiteral("discount_amount")).toString()));
        // The three comma-joined texts are matched by position, and the names decide how many
        // modifiers there are; surplus prices or quantities are ignored.
        const QStringList names =
            line.value(QStringLiteral("modifier_name")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
        const QStringList prices = line.value(QStringLiteral("modifier_price")).toString().split(QLatin1Char(','));
        const QStringList qtys = line.value(QStringLiteral("modifier_quantity")).toString().split(QLatin1Char(','));
        QJsonArray modifiers;
        for (int k = 0; k < names.size(); ++k) {
            // QStringList::value gives an empty text past the end, so short lists do no harm.
            // Names "Cheese,Egg" with prices "1.50" and quantities "2" give Cheese a total of 3
            // and Egg a price of 0.
            const double price = money::parseOrZero(prices.value(k));
            const double mq = qtyParse(qtys.value(k), 1);
            modifiers.append(QJsonObject{{QStringLiteral("variation"), names.at(k)},
                                         {QStringLiteral("quantity"), mq},
                                         {QStringLiteral("unit_price_inc_tax"), money::wire(price)},
                                         {QStringLiteral("line_total"), money::wire(price * mq)}});
        }
        line.insert(QStringLiteral("modifiers"), modifiers);
        lines.append(line);
    }
    QJsonObject taxes;
    double taxTotal = 0;
    for (const QJsonValue& v : bill.value(QStringLiteral("taxes")).toArray()) {
        const QJsonObject t = v.toObject();
        const QString amount = t.value(QStringLiteral("TaxAmount")).toString();
        // Adds up the formatted amounts, not the unrounded ones, so the tax total agrees with the
        // entries printed above it.
        taxTotal += money::parseOrZero(amount);
        const QString name = t.value(QStringLiteral("name")).toString();
        taxes.insert(name, prefix + amount);
    }
    d.insert(QStringLiteral("lines"), lines);
    d.insert(QStringLiteral("invoice_date"), text("date"));
    d.insert(QStringLiteral("invoice_no_prefix"), QStringLiteral("Invoice No."));
    d.insert(QStringLiteral("customer_total_rp"), text("customer_rp"));
    d.insert(QStringLiteral("customer_rp_label"), text("rp_label"));
    d.insert(QStringLiteral("subtotal_label"), text("sub_total_label"));
    d.insert(QStringLiteral("subtotal_unformatted"), money::parseOrZero(text("subtotal")));
    d.insert(QStringLiteral("discount"), prefix + text("discount_amount"));
    // The sum of the quantities, not the number of lines: quantities 2 and 1.5 give 3.5.
    d.insert(QStringLiteral("total_cart_items"), qtyToString(quantityTotal));
    d.insert(QStringLiteral("taxes"), taxes);
    // Without tax entries the text is a bare "0" with no prefix, the same form charge() uses for
    // an absent amount.
    d.insert(QStringLiteral("tax"), taxes.isEmpty() ? QStringLiteral("0") : prefix + money::wire(taxTotal));
    d.insert(QStringLiteral("round_off"), prefix + text("round_off"));
    d.insert(QStringLiteral("total"), prefix + text("final_total"));
    d.insert(QStringLiteral("total_due_label"), QStringLiteral("Total Due:"));
    d.insert(QStringLiteral("tip"), prefix + text("tip_amount"));
    d.insert(QStringLiteral("total_paid"), prefix + text("total_paid"));
    d.insert(QStringLiteral("total_due"), prefix + text("total_due"));
    d.insert(QStringLiteral("shipping_charges_label"), QStringLiteral("Shipping Charges"));
    // The layout leaves out a charge whose text is "0".
    const auto charge = [&](const char* key) {
        // Compares the parsed number, not the text, so "0" and "0.00" both become the bare "0" the
        // layout looks for. A non-zero charge keeps its text behind the prefix.
        return money::parseOrZero(text(key)) == 0 ? QStringLiteral("0") : prefix + text(key);
    };
    d.insert(QStringLiteral("shipping_charges"), charge("shipping_charges"));
    d.insert(QStringLiteral("packing_charge_label"), QStringLiteral("Packing Charge"));
    d.insert(QStringLiteral("packing_charge"), charge("packing_charge"));
    return QJsonObject{{QStringLiteral("data"), d}};
}
