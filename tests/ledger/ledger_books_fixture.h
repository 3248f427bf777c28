#pragma once

// What the ledger screens' tests against the books share: the stand-in with its demo people signed
// in (the admin by default), a shown window to hold the screens, their dialogs and snack bars, and
// lookups of what is on screen now (a rebuilt screen keeps its old frame until the next event
// turn).
#include "../retail/books_fixture.h"
#include "retail/services/books_access.h"
#include "retail/services/list_cache.h"
#include "widgets/overlay_layer.h"

#include <QLabel>
#include <QTest>
#include <QWidget>

namespace ledgertest {

class SignedInBooksTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        backend->addDemoRoleUsers();
        retailtest::storeStandInRoles();
        signInAs(QStringLiteral("admin@demo.test"));
        window.resize(1000, 700);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        OverlayLayer::attach(&window);
    }

    void signInAs(const QString& login)
    {
        retailtest::storeSignedInUser(login);
        BooksAccess::instance().reset();
        kbtest::wait(BooksAccess::instance().load());
    }

    QString snackText()
    {
        QWidget* snack = OverlayLayer::of(&window)->snackBar();
        auto* label = snack ? snack->findChild<QLabel*>(QStringLiteral("kb_snack_text")) : nullptr;
        return label ? label->text() : QString();
    }

    // The shown child of that type and name, if any.
    template <typename T> T* shown(const QWidget* root, const QString& name = QString()) const
    {
        for (T* w : root->findChildren<T*>(name)) {
            if (w->isVisibleTo(root)) {
                return w;
            }
        }
        return nullptr;
    }

    QWidget window;
};

} // namespace ledgertest

namespace journaltest {

// The journal screens start without a cached journal report.
class JournalBooksTest : public ledgertest::SignedInBooksTest {
protected:
    void SetUp() override
    {
        SignedInBooksTest::SetUp();
        kbtest::wait(ListCache::restore());
        ListCache::invalidate(QStringLiteral("acct_journal"));
    }
};

} // namespace journaltest
