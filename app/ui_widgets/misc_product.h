#pragma once

#include "database_helper/db_result.h"
#include "widgets/app_modal.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class ButtonRow;
class InputField;

// What the open-price dialog decides: the typed price of a miscellaneous product.
class MiscProductForm {
public:
    static inline const QString kErrorPrefix = QStringLiteral("Error setting price: ");
    static constexpr double kMaxPrice = 99999.99;

    // The message under the price field, checked in order; none for an accepted price.
    static std::optional<QString> priceError(const QString& text);
    // The first row's `product_name`, "Miscellaneous Product" when it has none.
    static QString title(const DbRows& rows);
    // The rows with the first row's `default_sell_price` replaced by the typed price (a number);
    // none, with the reason in `error`, when there is no row or the price is refused.
    static std::optional<DbRows> withPrice(DbRows rows, const QString& text, QString* error);
};

// The open-price dialog of a miscellaneous product. Closes with the rows (the first one priced)
// after "Set Price"; "Cancel" and the close button close it with no result, so nothing is added
// at a price nobody confirmed.
class MiscProduct : public ResponsiveDialog {
    Q_OBJECT
public:
    explicit MiscProduct(DbRows rows, QWidget* parent = nullptr);

    // Opens the dialog; a tap outside does not close it.
    static QCoro::Task<std::optional<DbRows>> open(QWidget* context, DbRows rows);

    InputField* priceField() const { return m_field; }
    ButtonRow* buttonRow() const { return m_buttons; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void onSetPrice();

    DbRows m_rows;
    InputField* m_field = nullptr;
    ButtonRow* m_buttons = nullptr;
};
