// Register rights by key and the manager approval that stands in for a missing right.

#include "Local_db/local_db.h"
#include "admin/admin_auth_gate.h"
#include "admin/services/pos_permissions.h"
#include "helpers/secure_auth_helper.h"
#include "two_step_fixture.h"
#include "widgets/kit_widgets.h"

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

// Saved as the session token in the approval tests; the password check must send it as its
// Authorization header.
const QString kCredential = QStringLiteral("Bearer register-rights");

// Runs one statement on the local database. ASSERT_FALSE leaves only this function, so after an
// error the calling test continues, marked as failed.
void run(const QString& sql)
{
    LocalDB db;
    const DbResult<DbNothing> r = kbtest::wait(db.updateTable(sql));
    ASSERT_FALSE(r.failed) << r.error.toStdString();
}

// Users 1 cashier (role 1 "Till#12" with pos.pay_cash), 2 manager (role 2 "Manager#12"),
// 3 owner (role 3 " ADMIN#12 "), 4 lookalike (role 4 "Administrator#12").
void staffTables()
{
    run("INSERT INTO users (id, business_id, username, email) VALUES (1, 12, 'cashier', "
        "'cashier@x.test'), (2, 12, 'manager', 'manager@x.test'), (3, 12, 'owner', "
        "'owner@x.test'), (4, 12, 'lookalike', 'look@x.test')");
    // The names probe the matching: " ADMIN#12 " differs from "Admin" in case and outer spaces
    // only, while "Administrator" merely begins like it.
    run("INSERT INTO roles (id, name) VALUES (1, 'Till#12'), (2, 'Manager#12'), "
        "(3, ' ADMIN#12 '), (4, 'Administrator#12')");
    run("INSERT INTO model_has_roles (role_id, model_id) VALUES (1, 1), (2, 2), (3, 3), (4, 4)");
    run("INSERT INTO permissions (id, name) VALUES (1, 'pos.pay_cash'), (2, 'sell.create'), "
        "(3, 'pos.checkout_delivery')");
    // The pairs are (permission, role). The cashier's role gets pos.pay_cash and sell.create, the
    // manager's pos.checkout_delivery, the lookalike's pos.pay_cash. The owner's role gets
    // nothing, so an owner's rights can come only from the role name.
    run("INSERT INTO role_has_permissions (permission_id, role_id) VALUES (1, 1), (2, 1), "
        "(3, 2), (1, 4)");
}

// Rights are cached after the first check. Without invalidate() the next check would still answer
// for the previous user.
void signInAs(const QString& login)
{
    kbtest::wait(kbtest::prefs().setString("user_id", login));
    PosPermissions::instance().invalidate();
}

// Needs only the staff tables: these checks are answered from the preferences and the local
// database, with no backend.
class Rights : public ::testing::Test {
protected:
    void SetUp() override { staffTables(); }
};

TEST_F(Rights, AdminFlagGrantsEverything)
{
    // No user is signed in here, so the flag alone has to grant the made-up key, unlock the whole
    // catalogue and open the admin tiles.
    kbtest::wait(kbtest::prefs().setBool("is_admin", true));
    EXPECT_TRUE(kbtest::wait(PosPermissions::can("pos.anything_at_all")));
    EXPECT_TRUE(kbtest::wait(PosPermissions::lockedKeys()).isEmpty());
    EXPECT_TRUE(kbtest::wait(PosPermissions::hasAnyAdminTilePerm()));
}

TEST_F(Rights, PermissionListDecidesWithoutTheTablesWhenItIsAList)
{
    signInAs("cashier"); // the tables would grant pos.pay_cash
    struct Case {
        const char* stored;
        QStringList granted;
    };
    // A stored JSON array decides alone, even when empty, and sell.create and books.x are left out
    // of the result. Text that is not JSON, or a JSON object, counts as no list, so the cashier's
    // role answers with pos.pay_cash.
    const Case cases[] = {
        {"[]", {}},
        {R"(["pos.refund","sell.create","books.x"])", {"pos.refund"}},
        {"not json", {"pos.pay_cash"}},
        {R"({"pos.refund":1})", {"pos.pay_cash"}},
    };
    for (const Case& k : cases) {
        kbtest::wait(kbtest::prefs().setString("all_permissions", k.stored));
        // The stored list is cached too, so each new value needs its own reset.
        PosPermissions::instance().invalidate();
        // Called only to make the rights load; granted() then shows what was loaded.
        kbtest::wait(PosPermissions::can("pos.refund"));
        QStringList granted = PosPermissions::instance().granted().values();
        granted.sort();
        EXPECT_EQ(granted, k.granted) << k.stored;
    }
}

TEST_F(Rights, RoleNamesDecideOwnersAndApprovers)
{
    // An owner's role is "admin" before the "#", in any case and with outer spaces ignored.
    // Approvers are managers as well as admins, whatever number follows the "#".
    EXPECT_TRUE(isOwnerRoleName(" ADMIN#12 "));
    EXPECT_FALSE(isOwnerRoleName("Administrator#12"));
    EXPECT_FALSE(isOwnerRoleName("Manager#12"));
    EXPECT_TRUE(isApproverRoleName(" manager#7"));
    EXPECT_TRUE(isApproverRoleName("Admin#1"));
    EXPECT_FALSE(isApproverRoleName("Cashier#1"));

    // The login is matched without case or outer spaces, so "OWNER " finds the user "owner".
    signInAs("OWNER ");
    EXPECT_TRUE(kbtest::wait(PosPermissions::can("pos.settings")));
    signInAs("lookalike");
    // The lookalike gets no owner's rights, just the one permission its role lists.
    EXPECT_FALSE(kbtest::wait(PosPermissions::can("pos.settings")));
    EXPECT_TRUE(kbtest::wait(PosPermissions::can("pos.pay_cash")));
    // A manager is an approver but holds only what its role lists.
    signInAs("manager");
    EXPECT_TRUE(kbtest::wait(PosPermissions::can("pos.checkout_delivery")));
    EXPECT_FALSE(kbtest::wait(PosPermissions::can("pos.pay_cash")));
    EXPECT_FALSE(kbtest::wait(PosPermissions::hasAnyAdminTilePerm()));
}

TEST_F(Rights, ChecksArrivingDuringALoadWaitForIt)
{
    signInAs("cashier");
    // All three checks start before any is awaited. The later ones must wait for the load begun by
    // the first; answered from a set that is still empty, they would report pos.pay_cash as
    // locked.
    auto first = PosPermissions::can("pos.pay_cash");
    auto second = PosPermissions::can("pos.pay_cash");
    auto third = PosPermissions::lockedKeys();
    EXPECT_TRUE(kbtest::wait(std::move(first)));
    EXPECT_TRUE(kbtest::wait(std::move(second)));
    const QStringList locked = kbtest::wait(std::move(third));
    EXPECT_FALSE(locked.contains("pos.pay_cash"));
    EXPECT_TRUE(locked.contains("pos.checkout_clear"));
    // One catalogue key is granted, so 47 of the 48 stay locked. The role's sell.create is not in
    // the catalogue and does not change the count.
    EXPECT_EQ(locked.size(), PosPermCatalog::all().size() - 1);
}

TEST(PosCatalogue, KeysLabelsAndAdminTiles)
{
    // These totals are fixed here, so adding or removing a right, a group or an admin tile means
    // changing them as well.
    EXPECT_EQ(PosPermCatalog::all().size(), 48);
    EXPECT_EQ(PosPermCatalog::groups().size(), 6);
    int tiles = 0;
    for (const PosPermEntry& e : PosPermCatalog::all()) {
        tiles += PosPermCatalog::isAdminTilePerm(e.key) ? 1 : 0;
    }
    EXPECT_EQ(tiles, 19);
    EXPECT_EQ(PosPermCatalog::labelFor("pos.checkout_split"), "Split Payment");
    // A key without an entry is shown as itself, so the dialog still has something to name.
    EXPECT_EQ(PosPermCatalog::labelFor("pos.unknown"), "pos.unknown");
}

// The approval dialog against the books stand-in.
class Approval : public twosteptest::BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        staffTables();
        backend.addCredential(kCredential, {12});
        books::DemoUser manager;
        manager.username = "manager";
        // The outer spaces belong to the password, so trimming it anywhere on the way would make
        // the check fail.
        manager.password = " pass word ";
        manager.approver = true;
        backend.addUser(manager);
        books::DemoUser cashier;
        cashier.username = "cashier";
        cashier.password = "secret";
        backend.addUser(cashier);
        kbtest::wait(SecureAuthHelper::saveToken(kCredential));
        // The signed-in user must not be an approver, since a manager would pass without seeing
        // the dialog.
        signInAs("cashier");
        window.resize(900, 700);
        twosteptest::showWindow(window);
    }

    // Null while no dialog is open; the tests use this both to wait for the dialog and to show
    // that none came up.
    QWidget* panel() const { return window.findChild<QWidget*>("kb_admin_auth"); }

    // Types into the open dialog and presses its action.
    void submit(const QString& login, const QString& password)
    {
        // The dialog may appear only after the rights have been looked up, so its fields cannot be
        // used straight after the call.
        ASSERT_TRUE(kbtest::waitUntil([&] { return panel() != nullptr; }));
        panel()->findChild<QLineEdit*>("kb_admin_auth_login")->setText(login);
        panel()->findChild<QLineEdit*>("kb_admin_auth_password")->setText(password);
        window.findChild<KitButton*>("kb_admin_auth_action")->click();
    }

    // Waits for a visible label with exactly this text, since a refusal may follow only after the
    // backend has answered.
    bool snackShows(const QString& text) const
    {
        return kbtest::waitUntil([&] {
            for (QLabel* l : window.findChildren<QLabel*>()) {
                if (l->isVisible() && l->text() == text) {
                    return true;
                }
            }
            return false;
        });
    }

    QWidget window;
};

TEST_F(Approval, LockedActionNamesTheRightAndAManagerApprovesIt)
{
    // An empty list grants nothing, so ensure() has to ask for approval.
    kbtest::wait(kbtest::prefs().setString("all_permissions", "[]"));
    auto asked = PosPermissions::ensure(&window, "pos.checkout_split");
    ASSERT_TRUE(kbtest::waitUntil([&] { return panel() != nullptr; }));
    EXPECT_EQ(panel()->findChild<QLabel*>("kb_admin_auth_subtitle")->text(),
              "'Split Payment' is locked for your role.\nAn Admin or Manager can approve this "
              "action.");
    submit("  manager ", " pass word ");
    EXPECT_TRUE(kbtest::wait(std::move(asked)));
    const auto sent = backend.exchanges("verify-password");
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(sent.first().body).object();
    // Of the two inputs only the login is trimmed before sending.
    EXPECT_EQ(body.value("username").toString(), "manager");
    EXPECT_EQ(body.value("password").toString(), " pass word "); // as typed
    EXPECT_EQ(sent.first().header("Authorization").value_or(""), kCredential.toUtf8());
}

TEST_F(Approval, CashierLoginIsRefusedBeforeAnyRequest)
{
    auto asked = showAdminAuthDialog(&window, "Manager Approval", {});
    submit("cashier", "secret");
    // The password is correct, so the refusal rests on the cashier's role in the local tables
    // alone.
    EXPECT_TRUE(snackShows("Please Enter Admin or Manager User id and password"));
    EXPECT_TRUE(backend.exchanges("verify-password").isEmpty());
    // A refusal leaves the dialog open for another try, and the task ends only when it is
    // cancelled.
    window.findChild<KitButton*>("kb_admin_auth_cancel")->click();
    EXPECT_FALSE(kbtest::wait(std::move(asked)));
}

TEST_F(Approval, BackendMustSayAdminOrManager)
{
    // Known locally as a manager, but the backend does not confirm the role.
    backend.setAnswer("verify-password",
                      books::Answer::json(200, QJsonObject{{"valid", true}}));
    auto asked = showAdminAuthDialog(&window, "Manager Approval", {});
    submit("manager", " pass word ");
    // "valid" confirms the password only. Without a role in the answer, the attempt is treated
    // like a wrong login.
    EXPECT_TRUE(snackShows("Invalid credentials"));
    window.findChild<KitButton*>("kb_admin_auth_cancel")->click();
    EXPECT_FALSE(kbtest::wait(std::move(asked)));
}

TEST_F(Approval, SignedInManagerPassesWithoutTheDialog)
{
    signInAs("manager");
    AdminAuthOptions once;
    // Even the stricter one-shot request lets a signed-in approver through.
    once.oneShot = true;
    EXPECT_TRUE(kbtest::wait(showAdminAuthDialog(&window, "Manager Approval", once)));
    EXPECT_EQ(panel(), nullptr);
}

TEST_F(Approval, SessionApprovalHoldsUntilSignOutWhileOneShotAsksEveryTime)
{
    auto admin = showAdminAuthDialog(&window, "Admin Access", {});
    submit("manager", " pass word ");
    EXPECT_TRUE(kbtest::wait(std::move(admin)));
    // Answered from the approval given above: no dialog is needed, and the number of password
    // checks stays at 1.
    EXPECT_TRUE(kbtest::wait(showAdminAuthDialog(&window, "Admin Access", {})));
    EXPECT_EQ(backend.exchanges("verify-password").size(), 1);

    AdminAuthOptions once;
    once.oneShot = true;
    // The session approval is still in force here but does not cover a one-shot request, so the
    // dialog must open again.
    auto manager = showAdminAuthDialog(&window, "Manager Approval", once);
    ASSERT_TRUE(kbtest::waitUntil([&] { return panel() != nullptr; }));
    window.findChild<KitButton*>("kb_admin_auth_cancel")->click();
    EXPECT_FALSE(kbtest::wait(std::move(manager)));

    // Signing out (or in again) ends it: the next "Admin Access" asks again.
    AdminAuthGate::clearSessionApproval();
    auto again = showAdminAuthDialog(&window, "Admin Access", {});
    ASSERT_TRUE(kbtest::waitUntil([&] { return panel() != nullptr; }));
    window.findChild<KitButton*>("kb_admin_auth_cancel")->click();
    EXPECT_FALSE(kbtest::wait(std::move(again)));
}

TEST_F(Approval, NoSessionCredentialSendsNothing)
{
    kbtest::wait(SecureAuthHelper::clearToken());
    // Called directly, past the dialog and its local role check, so the missing token is the only
    // reason left for the false result.
    EXPECT_FALSE(kbtest::wait(AdminAuthGate::verifyAdminPassword("manager", " pass word ")));
    EXPECT_TRUE(backend.exchanges("verify-password").isEmpty());
}

} // namespace
