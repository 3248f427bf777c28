/*
 * Holds the cart's customer and table names for the whole process, clearing both on reset.
 */
#include "screens/cart_screen.h"

#include "platform/platform_services.h"

QString CartScreen::cartCustomerName;
QString CartScreen::cartTableName;

namespace {
// Its initialiser registers the hook during static initialisation, before any screen is built.
const bool cartScreenResetHook = [] {
    platform::onReset([] {
        CartScreen::cartCustomerName.clear();
        CartScreen::cartTableName.clear();
    });
    return true;
}();
} // namespace

CartScreen::CartScreen(QWidget* parent)
    : PlainPage(QStringLiteral("CartScreen"), QStringLiteral("phone ordering"), parent)
{
}
