#pragma once

// What the catalogue tests share: the books stand-in with the demo people signed in (the admin
// by default), a shown window for the pages and their dialogs, and statements on this till's
// database.
#include "../ledger/ledger_books_fixture.h"
#include "Local_db/local_db.h"
#include "widgets/kit_widgets.h"

#include <QJsonDocument>

namespace itemstest {

inline void exec(const QString& sql, const QVariantList& args = {})
{
    LocalDB db;
    const auto r = kbtest::wait(db.updateTable(sql, args));
    ASSERT_FALSE(r.failed) << sql.toStdString() << ": " << r.error.toStdString();
}

inline DbRows rows(const QString& sql, const QVariantList& args = {})
{
    LocalDB db;
    const auto r = kbtest::wait(db.getDataTable(sql, args));
    EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    return r.value;
}

inline QJsonObject bodyOf(const books::Exchange& e)
{
    return QJsonDocument::fromJson(e.body).object();
}

class ItemsBooksTest : public ledgertest::SignedInBooksTest {
protected:
    // The dialog's button of that name once it is on screen.
    KitButton* button(const QString& name)
    {
        KitButton* found = nullptr;
        kbtest::waitUntil([&] {
            found = shown<KitButton>(&window, name);
            return found != nullptr;
        });
        return found;
    }

    // Cancels the manager approval a refused right asks for.
    void refuseApproval()
    {
        KitButton* cancel = nullptr;
        ASSERT_TRUE(kbtest::waitUntil([&] {
            cancel = window.findChild<KitButton*>(QStringLiteral("kb_permission_auth_cancel"));
            return cancel != nullptr && cancel->isVisible();
        }));
        cancel->click();
    }
};

} // namespace itemstest
