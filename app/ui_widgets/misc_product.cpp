/*
 * Asks for a price and writes it into the first of a product's rows. The rules sit in
 * MiscProductForm, which touches no widget; the dialog uses priceError() as the field's validator
 * and withPrice() on confirming, which checks the same text again. open() waits for the rows that
 * onSetPrice() pops from the modal route, and turns a close without rows into nullopt.
 */
#include "ui_widgets/misc_product.h"

#include "dialog/line_dialog_parts.h"
#include "utils/ordered_json.h"
#include "widgets/dialog_components.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

std::optional<QString> MiscProductForm::priceError(const QString& text)
{
    if (text.isEmpty()) {
        return QStringLiteral("Please enter a price");
    }
    const std::optional<double> price = parseDoubleText(text);
    // NaN compares false with both limits below, so without this test it would pass as a price. An
    // infinity needs no test here because one of the limits refuses it.
    if (!price || std::isnan(*price)) {
        return QStringLiteral("Please enter a valid number");
    }
    if (*price < 0) {
        return QStringLiteral("Price cannot be negative");
    }
    // Both limits are themselves accepted: 0 and 99999.99 pass, 100000 is refused.
    if (*price > kMaxPrice) {
        return QStringLiteral("Price is too high");
    }
    return std::nullopt;
}

QString MiscProductForm::title(const DbRows& rows)
{
    // The empty check has to come first, since constFirst() needs at least one row.
    const QVariant name = rows.isEmpty() ? QVariant() : rows.constFirst().value(QStringLiteral("product_name"));
    if (name.isNull() || name.toString().isEmpty()) {
        return QStringLiteral("Miscellaneous Product");
    }
    return name.toString();
}

// Works on its own copy of the rows, so a refusal leaves the caller's rows as they were. `error`
// is written only on refusal and must not be null then.
std::optional<DbRows> MiscProductForm::withPrice(DbRows rows, const QString& text, QString* error)
{
    if (const std::optional<QString> refused = priceError(text)) {
        *error = *refused;
        return std::nullopt;
    }
    if (rows.isEmpty()) {
        *error = QStringLiteral("the product has no row to price");
        return std::nullopt;
    }
    // priceError() has already refused text that does not parse, so the 0.0 fallback is not used
    // for a bad entry. Rows after the first keep their prices.
    rows.first().insert(QStringLiteral("default_sell_price"), parseDoubleText(text).value_or(0.0));
    return rows;
}

MiscProduct::MiscProduct(DbRows rows, QWidget* parent)
    : ResponsiveDialog(new QWidget, QStringLiteral("Custom Product Price"), std::nullopt, true, parent),
      m_rows(std::move(rows))
{
    using namespace linedlg;
    setObjectName(QStringLiteral("kb_misc_product"));
    auto* v = new QVBoxLayout(content());
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(14);

    ThemedLabel* title = nullptr;
    v->addWidget(headerCard(QStringLiteral("edit"), MiscProductForm::title(m_rows),
                            QStringLiteral("Set custom price for this product"), &title));
    title->setObjectName(QStringLiteral("kb_misc_product_title"));

    auto* priceCard = new DecoratedCard;
    priceCard->column()->addWidget(label(QStringLiteral("Product Price"), Tone::Title, 15, 600));
    InputFieldOptions options;
    options.keyboardType = KeyboardType::Decimal;
    options.validator = [](const QString& text) { return MiscProductForm::priceError(text); };
    m_field = DialogComponents::inputField(QStringLiteral("Enter price (e.g., 15.99)"), QStringLiteral("Custom Price"),
                                           icon(QStringLiteral("money")), options);
    m_field->setObjectName(QStringLiteral("kb_misc_product_price"));
    priceCard->column()->addWidget(m_field);
    priceCard->column()->addWidget(
        iconTextRow(QStringLiteral("info"), QStringLiteral("This will override the default product price")));
    v->addWidget(priceCard);

    m_buttons = DialogComponents::buttonRow(
        QStringLiteral("Cancel"), QStringLiteral("Set Price"), [this] { closeDialog(this); },
        [this] { onSetPrice(); });
    // Return in the field takes the same path as the confirm button, including its checks.
    connect(m_field->lineEdit(), &QLineEdit::returnPressed, this, &MiscProduct::onSetPrice);
    v->addWidget(m_buttons);
}

QCoro::Task<std::optional<DbRows>> MiscProduct::open(QWidget* context, DbRows rows)
{
    // The builder holds its own copy of the rows, so it does not depend on the parameter.
    std::function<QWidget*()> builder = [rows] { return new MiscProduct(rows); };
    const QVariant v = co_await showResponsiveModalValue(context, builder, false);
    if (!v.isValid() || !v.canConvert<DbRows>()) {
        co_return std::nullopt;
    }
    const std::optional<DbRows> priced = v.value<DbRows>();
    co_return priced;
}

void MiscProduct::showEvent(QShowEvent* e)
{
    ResponsiveDialog::showEvent(e);
    // The price field takes the focus as soon as the dialog shows.
    QPointer<QLineEdit> line = m_field->lineEdit();
    // Runs on the next turn of the event loop, after the show event is handled. Passing the line
    // edit as context cancels the call if the field is destroyed first.
    QTimer::singleShot(0, line, [line] {
        if (line) {
            line->setFocus(Qt::OtherFocusReason);
        }
    });
}

void MiscProduct::onSetPrice()
{
    KitButton* confirm = m_buttons->confirmButton();
    // A click or Return while the button is loading is dropped, so one confirmation cannot pop the
    // route twice.
    if (confirm->isLoading() || !m_field->validate()) {
        return;
    }
    linedlg::setBusy(confirm, true);
    QString error;
    const std::optional<DbRows> priced = MiscProductForm::withPrice(m_rows, m_field->text(), &error);
    ModalRoute* route = ModalRoute::of(this);
    if (!priced || !route) {
        showSnackBar(this, MiscProductForm::kErrorPrefix + (priced ? QStringLiteral("the dialog is not shown") : error));
        // A failure frees the button for another try. On success it is left busy while the dialog
        // closes.
        linedlg::setBusy(confirm, false);
        return;
    }
    m_rows = *priced;
    route->pop(QVariant::fromValue(m_rows));
}
