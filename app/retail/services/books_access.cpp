#include "retail/services/books_access.h"

#include "platform/platform_services.h"

BooksAccess& BooksAccess::instance()
{
    static BooksAccess access;
    static const bool hooked = [] {
        platform::onReset([] { access.invalidate(); });
        return true;
    }();
    (void)hooked;
    return access;
}
