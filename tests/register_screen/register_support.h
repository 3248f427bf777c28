#pragma once

// The register screen's tests: the catalogue in place, a controller shown as the screen shows
// it, and carts and menus made to order.

#include "cart/models/cart_line.h"
#include "tab/register_controller.h"

#include <QString>
#include <QVariantList>

#include <gtest/gtest.h>

#include <memory>

namespace regtest {

class RegisterTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A shown controller (not started).
    std::shared_ptr<RegisterController> shownController();
    // The menus then the catalogue, as the start-up loads them, awaited.
    void loadCatalogue(const std::shared_ptr<RegisterController>& c);

    std::shared_ptr<RegisterController> controller;
};

// Runs statements on the catalogue, failing the test on an error.
void exec(const QString& sql);
// A menu row and its category links.
void addMenu(qint64 id, const QString& name, int isDefault, int sortOrder,
             const QList<qint64>& categories, const QString& deletedAt = QStringLiteral("'null'"));
// Quick-service categories: Coffee (10) with P Small 4 (P's blue, double height), Medium 5
// (its own light colour), Large 6 and Q Regular 3; Tea (11) with R's two "Default" variations
// at 2 and 1; a product not for selling and a deleted variation stay off.
void addQsrCategories();
// A canonical line of `serial`.
CartLine cartLine(qint64 serial, const QString& name, double price, double quantity);
// Saves a canonical cart of these lines (and its legacy form).
void saveCart(const QList<CartLine>& lines);
QString toJson(const QVariantList& list);
QStringList names(const QList<product>& products);
QStringList categoryNames(const RegisterState& s);

} // namespace regtest
