#include "helpers/secure_auth_helper.h"

#include "platform/platform_services.h"
#include "platform/secure_store.h"

namespace {

std::optional<QString>& heldToken()
{
    static std::optional<QString> token;
    static const bool hooked = [] {
        platform::onReset([] { heldToken().reset(); });
        return true;
    }();
    (void)hooked;
    return token;
}

QCoro::Task<std::optional<QString>> readNonEmpty(QString key)
{
    const SecureStoreResult r = co_await platform::secureStore().read(key);
    if (!r.ok || !r.value || r.value->isEmpty()) {
        co_return std::nullopt;
    }
    co_return r.value;
}

} // namespace

QCoro::Task<std::optional<QString>> SecureAuthHelper::getSavedUsername()
{
    return readNonEmpty(kUsernameKey);
}

QCoro::Task<std::optional<QString>> SecureAuthHelper::getSavedPassword()
{
    return readNonEmpty(kPasswordKey);
}

QCoro::Task<std::optional<QString>> SecureAuthHelper::getToken()
{
    const SecureStoreResult r = co_await platform::secureStore().read(kTokenKey);
    if (!r.ok || !r.value || r.value->trimmed().isEmpty()) {
        heldToken().reset();
        co_return std::nullopt;
    }
    heldToken() = *r.value;
    co_return r.value;
}

QCoro::Task<bool> SecureAuthHelper::saveToken(QString token)
{
    const SecureStoreResult r = co_await platform::secureStore().write(kTokenKey, token);
    if (r.ok) {
        heldToken() = token;
    }
    co_return r.ok;
}

QCoro::Task<bool> SecureAuthHelper::clearToken()
{
    heldToken().reset();
    const SecureStoreResult r = co_await platform::secureStore().remove(kTokenKey);
    co_return r.ok;
}

std::optional<QString> SecureAuthHelper::memoryToken()
{
    return heldToken();
}
