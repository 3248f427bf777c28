#pragma once

// Shared pieces of the add-to-cart tests: the catalogue fixture in place, readers of the stored
// cart, and a modifier dialog that answers like a cashier.

#include "cart/models/cart_state.h"
#include "functions/add_to_cart_line.h"
#include "functions/modifier_sheet_flow.h"
#include "utils/ordered_json.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace atc {

// Sets `bid` 1 and loads the register catalogue.
class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override;
    // Runs one statement on the catalogue (changing the fixture for a case).
    static void exec(const QString& sql);
};

CartState storedCart();
OrderedJson storedProducts();
QStringList storedVariation();
QString storedTotal();
// The stored legacy entry of `serial`, or null.
OrderedJson productsEntry(qint64 serial);
// The checks every settled cart must pass: `cart_state_v2`, `products`, `total` agree.
void expectCartForms(const char* where);

// Opens a dialog record per flow and lets the test answer: the serial the dialog got, and a
// close like the cashier's.
class FakeModifierDialog final : public ModifierSheetPresenter {
public:
    struct Shown {
        std::shared_ptr<ModifierSheetFlow> flow;
        QString productId;
        QString productName;
        std::optional<ModifierSheetFlow::SerialOutcome> outcome; // once the serial arrived
    };
    void present(std::shared_ptr<ModifierSheetFlow> flow, QWidget* context,
                 const QString& productId, const QString& productName) override;
    std::vector<std::shared_ptr<Shown>> shown;
};
std::shared_ptr<FakeModifierDialog> useFakeModifierDialog();

} // namespace atc
