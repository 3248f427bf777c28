/*
 * Builds a read-only page for one sale or credit note out of its JSON object. The constructor does
 * all the work in one pass from heading to total, passing values through two helpers that even out
 * strings, numbers and missing fields. The JSON is not kept, so a changed sale needs a new view.
 * The only way to act from the page is the Edit button, which reports to the caller's callback.
 */
#include "retail/sales/invoice_read_view.h"

#include "retail/theme/retail_theme.h"

#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Accepts a field sent either as a string or as a number. The literal text "null" and values of
// other types become empty, which callers use as the sign to try a fallback. Numbers keep 12
// significant digits, so 1234.5 stays "1234.5" but 1000000000000 turns into "1e+12".
QString textOf(const QJsonValue& v)
{
    if (v.isString()) {
        const QString t = v.toString().trimmed();
        return t == QStringLiteral("null") ? QString() : t;
    }
    if (v.isDouble()) {
        return QString::number(v.toDouble(), 'g', 12);
    }
    return {};
}

QString money(const QJsonValue& v)
{
    bool ok = false;
    const double d = textOf(v).toDouble(&ok);
    return ok ? QString::number(d, 'f', 2) : textOf(v);
}

} // namespace

InvoiceReadView::InvoiceReadView(const QJsonObject& sale, Action onAction, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("invoice-read-view"));
    const bool credit = sale.value(QStringLiteral("type")).toString() == QStringLiteral("sell_return");
    QString number = textOf(sale.value(QStringLiteral("invoice_no")));
    if (number.isEmpty()) {
        number = textOf(sale.value(QStringLiteral("ref_no")));
    }
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 20);
    col->setSpacing(8);
    auto* heading = new QLabel((credit ? QStringLiteral("Credit note ") : QStringLiteral("Invoice ")) + number);
    heading->setObjectName(QStringLiteral("invoice-read-title"));
    heading->setStyleSheet(QStringLiteral("font-size:18px;font-weight:700;color:%1;")
                               .arg(RetailTheme::mainText().name()));
    col->addWidget(heading);
    QString customer = textOf(sale.value(QStringLiteral("customer_name")));
    if (customer.isEmpty()) {
        // toObject() gives an empty object when "contact" is missing, so the chain ends in an
        // empty name.
        customer = textOf(sale.value(QStringLiteral("contact")).toObject().value(QStringLiteral("name")));
    }
    const QStringList facts{customer, textOf(sale.value(QStringLiteral("transaction_date"))),
                            textOf(sale.value(QStringLiteral("status")))};
    QStringList shown;
    // Empty facts are dropped before joining, so a missing customer leaves no stray separator.
    for (const QString& f : facts) {
        if (!f.isEmpty()) {
            shown << f;
        }
    }
    auto* meta = new QLabel(shown.join(QStringLiteral(" · ")));
    meta->setStyleSheet(QStringLiteral("color:%1;").arg(RetailTheme::mutedText().name()));
    col->addWidget(meta);

    const QJsonArray lines = sale.value(QStringLiteral("sell_lines")).toArray();
    // The row count is set up front because setItem() needs existing rows. Missing lines give a
    // table with headers only.
    auto* table = new QTableWidget(int(lines.size()), 4);
    table->setObjectName(QStringLiteral("invoice-read-lines"));
    table->setHorizontalHeaderLabels({QStringLiteral("Item"), QStringLiteral("Qty"),
                                      QStringLiteral("Unit price"), QStringLiteral("Amount")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int i = 0; i < lines.size(); ++i) {
        const QJsonObject l = lines.at(i).toObject();
        QString name = textOf(l.value(QStringLiteral("product_name")));
        if (name.isEmpty()) {
            name = textOf(l.value(QStringLiteral("product")).toObject().value(QStringLiteral("name")));
        }
        if (name.isEmpty()) {
            name = QStringLiteral("Item ") + textOf(l.value(QStringLiteral("product_id")));
        }
        const double qty = textOf(l.value(QStringLiteral("quantity"))).toDouble();
        // The price with tax wins whenever it is present, even as "0"; only an empty one falls
        // back to `unit_price`. Text that is not a number counts as 0.
        const double unit = textOf(l.value(QStringLiteral("unit_price_inc_tax"))).isEmpty()
                                ? textOf(l.value(QStringLiteral("unit_price"))).toDouble()
                                : textOf(l.value(QStringLiteral("unit_price_inc_tax"))).toDouble();
        table->setItem(i, 0, new QTableWidgetItem(name));
        table->setItem(i, 1, new QTableWidgetItem(QString::number(qty, 'g', 10)));
        table->setItem(i, 2, new QTableWidgetItem(QString::number(unit, 'f', 2)));
        // Multiplied before rounding: 3 at 0.333 shows a unit price of 0.33 and an amount of 1.00.
        table->setItem(i, 3, new QTableWidgetItem(QString::number(qty * unit, 'f', 2)));
    }
    col->addWidget(table, 1);
    // Taken from the sale itself and not summed from the rows, so the two can differ.
    auto* total = new QLabel(QStringLiteral("Total ") + money(sale.value(QStringLiteral("final_total"))));
    total->setObjectName(QStringLiteral("invoice-read-total"));
    total->setStyleSheet(QStringLiteral("font-weight:700;"));
    col->addWidget(total, 0, Qt::AlignRight);
    // Credit notes get no Edit button, nor does a view built without a callback.
    if (onAction && !credit) {
        auto* edit = new QPushButton(QStringLiteral("Edit"));
        edit->setObjectName(QStringLiteral("invoice-read-edit"));
        connect(edit, &QPushButton::clicked, this, [onAction] { onAction(QStringLiteral("edit")); });
        col->addWidget(edit, 0, Qt::AlignRight);
    }
}
