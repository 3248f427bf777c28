/*
 * Pins the rules for staff logins of the form name@handle, for handles, names and passwords, and
 * for which role counts as admin. The rules are plain functions, so the tests run tables of inputs
 * without a backend or a window. The functions that check input return the text to show, or
 * nullopt when the input is accepted. Texts are compared word for word, so rewording one in the
 * program means changing it here too.
 */
#include "admin/services/staff_login_rules.h"

#include <gtest/gtest.h>

namespace {

using Msg = std::optional<QString>;

// handleOfLogin() trims and lower-cases, so "  Clerk@MyShop " gives "myshop". It gives nothing
// when the name has one character, the handle has two, there is a second @, or the name starts
// with a dot, underscore or dash.
TEST(StaffLoginRules, LoginsAndTheirHandles)
{
    const struct {
        const char* login;
        Msg handle;
    } cases[] = {
        {"  Clerk@MyShop ", QStringLiteral("myshop")}, {"a@shop", std::nullopt},
        {"clerk@ab", std::nullopt},                   {"clerk@shop@x", std::nullopt},
        {"ann_lee-2@shop4", QStringLiteral("shop4")},  {".ann@shop", std::nullopt},
        {"_ann@shop", std::nullopt},                  {"-ann@shop", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StaffLoginRules::handleOfLogin(QString::fromUtf8(c.login)), c.handle) << c.login;
    }
    // Only the whole handle is cut off, whatever its case, and the name keeps its own capitals.
    // "clerk@shopx" stays whole because shopx merely starts with shop.
    EXPECT_EQ(StaffLoginRules::namePart("Clerk@Shop", "shop"), QStringLiteral("Clerk"));
    EXPECT_EQ(StaffLoginRules::namePart("clerk@shopx", "shop"), QStringLiteral("clerk@shopx"));
    EXPECT_EQ(StaffLoginRules::namePart("p", "shop"), QStringLiteral("p"));
    // An empty handle must not match, although "clerk@" does end in an @ followed by nothing.
    EXPECT_FALSE(StaffLoginRules::usesHandle("clerk@", ""));
    EXPECT_FALSE(StaffLoginRules::usesHandle("", "shop"));
    EXPECT_TRUE(StaffLoginRules::usesHandle("Clerk@SHOP", "shop"));
}

// Both checks trim first, and both treat a missing value like a blank one.
TEST(StaffLoginRules, HandlesAndNames)
{
    const QString pattern = QStringLiteral("3 to 20 letters and numbers, starting with a letter");
    const struct {
        Msg handle;
        // Reserved words are compared in lower case, and the text quotes that form: " Admin " is
        // reported as "admin". Capitals alone are no error, so MyShop2 passes.
        Msg error;
    } handles[] = {
        {QStringLiteral(" Admin "), QStringLiteral("\"admin\" is reserved — choose another")},
        {QStringLiteral("cashier"), QStringLiteral("\"cashier\" is reserved — choose another")},
        {QStringLiteral("1shop"), pattern},
        {QStringLiteral("ab"), pattern},
        {QStringLiteral("  "), pattern},
        {std::nullopt, pattern},
        {QStringLiteral("my shop"), pattern},
        {QStringLiteral("MyShop2"), std::nullopt},
    };
    for (const auto& c : handles) {
        EXPECT_EQ(StaffLoginRules::handleError(c.handle), c.error)
            << c.handle.value_or("<none>").toStdString();
    }
    // Adding or removing a reserved handle means changing this count as well.
    EXPECT_EQ(StaffLoginRules::reservedHandles().size(), 24);
    for (const QString& h : StaffLoginRules::reservedHandles()) {
        // Checks only that there is some error; the two reserved rows above pin the wording.
        EXPECT_TRUE(StaffLoginRules::handleError(h.toUpper())) << h.toStdString();
    }

    // A space or an @ gets its own hint ahead of the general rule on length and characters, so the
    // user learns what exactly to change.
    const struct {
        Msg name;
        Msg error;
    } names[] = {
        {QStringLiteral("ann lee"), QStringLiteral("Usernames cannot contain spaces")},
        {QStringLiteral("ann@shop"), QStringLiteral("Leave out the @ — it is added for you")},
        {QStringLiteral("a"), QStringLiteral("Use 2 to 30 letters, numbers, dots, dashes or underscores")},
        {QStringLiteral("   "), QStringLiteral("Enter a username")},
        {std::nullopt, QStringLiteral("Enter a username")},
        {QStringLiteral(" Ann.Lee "), std::nullopt},
    };
    for (const auto& c : names) {
        EXPECT_EQ(StaffLoginRules::nameError(c.name), c.error)
            << c.name.value_or("<none>").toStdString();
    }
}

// The first rule broken decides the text: length, then a letter, then a number. With strong set,
// mixed case and then a symbol follow, so "abcd1234", which lacks both, is told about the case.
// Accented letters and digits of other scripts count, and a space or a euro sign is symbol enough.
TEST(StaffLoginRules, Passwords)
{
    const struct {
        Msg password;
        bool strong;
        Msg error;
    } cases[] = {
        {std::nullopt, false, QStringLiteral("Use at least 8 characters")},
        {QStringLiteral("abcdefgh"), false, QStringLiteral("Include at least one number")},
        {QStringLiteral("12345678"), false, QStringLiteral("Include at least one letter")},
        {QStringLiteral("éèàü1234"), false, std::nullopt},
        {QStringLiteral("abcd١٢٣٤"), false, std::nullopt}, // digits of another script
        // Eight UTF-16 units, four characters, no letter.
        {QStringLiteral("😀😀😀😀"), false, QStringLiteral("Include at least one letter")},
        {QStringLiteral("abcd1234"), true, QStringLiteral("Include both upper and lower case letters")},
        {QStringLiteral("ABCD1234"), true, QStringLiteral("Include both upper and lower case letters")},
        {QStringLiteral("Abcd1234"), true, QStringLiteral("Include at least one symbol")},
        {QStringLiteral("Abcd 1234"), true, std::nullopt},
        {QStringLiteral("Abcd1234€"), true, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StaffLoginRules::passwordError(c.password, c.strong), c.error)
            << c.password.value_or("<none>").toStdString() << (c.strong ? " strong" : "");
    }
}

// An admin role is the exact name Admin or Manager, a # and the same number as the second
// argument. Case matters, and Manager#7 does not count for 8.
TEST(StaffLoginRules, AdminRoles)
{
    EXPECT_TRUE(StaffLoginRules::isAdminRole(QStringLiteral("Manager#7"), 7));
    EXPECT_TRUE(StaffLoginRules::isAdminRole(QStringLiteral("Admin#12"), 12));
    EXPECT_FALSE(StaffLoginRules::isAdminRole(QStringLiteral("manager#7"), 7));
    EXPECT_FALSE(StaffLoginRules::isAdminRole(QStringLiteral("Manager"), 7));
    EXPECT_FALSE(StaffLoginRules::isAdminRole(QStringLiteral("Manager#7"), 8));
    EXPECT_FALSE(StaffLoginRules::isAdminRole(std::nullopt, 7));
}

} // namespace
