#pragma once

// What the refund tests share: the stand-in with its demo people signed in (the admin by
// default), a shown window for the dialogs, and the wait for a named widget to show in it.
#include "../ledger/ledger_books_fixture.h"

namespace refundtest {

class RefundBooksTest : public ledgertest::SignedInBooksTest {
protected:
    // The shown widget of that type and name in the window, once it shows (null after 5 s).
    template <typename T> T* field(const char* name)
    {
        T* found = nullptr;
        kbtest::waitUntil([&] {
            found = shown<T>(&window, QString::fromLatin1(name));
            return found != nullptr;
        });
        return found;
    }
};

} // namespace refundtest
