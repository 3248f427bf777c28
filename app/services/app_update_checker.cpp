/*
 * Asks the backend whether the running version must or may be updated and puts the matching dialog
 * over the current screen. enforce() drives it all: it reads the package version, sends one GET,
 * parses the answer and picks the forced or the optional path. It gives true only for a forced
 * update; a failed read, request or parse ends in false with no dialog. Both dialogs go through
 * presenters kept in one process-wide struct, which can be replaced. An optional offer is
 * remembered in the preferences under its version and runs on after enforce() has returned.
 */
#include "services/app_update_checker.h"

#include "navigator.h"
#include "platform/package_info.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/url_opener.h"
#include "retail/services/pooled_http.h"
#include "services/app_product_service.h"
#include "services/url_controller.h"
#include "ui_widgets/service_dialogs.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QUrlQuery>

namespace {

// An unset presenter means the kit's own dialog; the choice is made each time a dialog is shown.
struct UpdatePresenters {
    AppUpdateChecker::OptionalPresenter optional;
    AppUpdateChecker::ForcedPresenter forced;
};

UpdatePresenters& updatePresenters()
{
    static UpdatePresenters presenters;
    // The static's initializer registers the reset handler once, however often this function is
    // called. The handler empties both presenters, which brings the kit's dialogs back.
    static const bool hooked = [] {
        platform::onReset([] { updatePresenters() = UpdatePresenters{}; });
        return true;
    }();
    (void)hooked;
    return presenters;
}

void checkSkipped(const QString& error)
{
    qInfo().noquote() << QStringLiteral("AppUpdateChecker: check skipped (") + error +
                             QLatin1Char(')');
}

// A text field of the answer; numbers as their text, anything else empty.
QString answerText(const QJsonObject& answer, const QString& key)
{
    const QJsonValue v = answer.value(key);
    if (v.isString()) {
        return v.toString();
    }
    if (v.isDouble()) {
        return QString::number(v.toDouble());
    }
    return {};
}

// The kit's dialogs over the window of the root navigator's current screen, so an offer stays
// when the first screen routes on under it.
QCoro::Task<int> presentOptionalOverRootScreen(OptionalUpdateDialogSpec spec)
{
    // Not a coroutine itself: it passes on the dialog's task, whose result is the button pressed.
    return showOptionalUpdateDialog(rootScreenWindow(), std::move(spec));
}

void presentForcedOverRootScreen(ForcedUpdateDialogSpec spec)
{
    showForcedUpdateDialog(rootScreenWindow(), std::move(spec));
}

void openStorePage(const std::optional<QUrl>& page)
{
    // Without a page the press opens nothing, which is why the forced dialog's button then carries
    // a different text.
    if (page) {
        platform::urlOpener().openUrl(*page);
    }
}

void showForced(const QString& latest, const QString& message, const std::optional<QUrl>& page)
{
    ForcedUpdateDialogSpec spec;
    spec.icon = QStringLiteral("system_update");
    spec.title = QStringLiteral("Update Required");
    // The backend's own message wins. Without one, a latest version of "2.4.0" reads "A new
    // version of KavroBooks (2.4.0) is required to continue. ...".
    spec.message = !message.isEmpty()
                       ? message
                       : QStringLiteral("A new version of ") +
                             displayName(AppProductService::kBuildProduct) + QStringLiteral(" (") +
                             latest +
                             QStringLiteral(") is required to continue. Please update the app "
                                            "to keep using it.");
    spec.button = page ? QStringLiteral("Update Now") : QStringLiteral("Open your app store to update");
    spec.buttonIcon = QStringLiteral("download");
    // Captures the page by value, since `page` refers to a local of enforce() that may be gone
    // when the button is pressed.
    spec.onPress = [page] { openStorePage(page); };
    const AppUpdateChecker::ForcedPresenter presenter = updatePresenters().forced
                                                            ? updatePresenters().forced
                                                            : &presentForcedOverRootScreen;
    presenter(std::move(spec));
}

// Takes its arguments by value because enforce() does not await it: the coroutine frame needs its
// own copies once the caller's locals are gone.
QCoro::Task<void> offerOptional(OptionalUpdateDialogSpec spec, std::optional<QUrl> page)
{
    // No caller awaits this task, so an exception leaving it would reach nobody; it is caught and
    // logged here.
    try {
        const AppUpdateChecker::OptionalPresenter presenter =
            updatePresenters().optional ? updatePresenters().optional : &presentOptionalOverRootScreen;
        QCoro::Task<int> shown = presenter(spec);
        const int pressed = co_await std::move(shown);
        // Any other result, such as "Later", ends the offer without opening a page.
        if (pressed == OptionalUpdateDialogSpec::kUpdate) {
            openStorePage(page);
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("AppUpdateChecker: update dialog failed: ") +
                                    QString::fromUtf8(e.what());
    }
}

OptionalUpdateDialogSpec optionalSpec(const QString& latest, const QString& message)
{
    OptionalUpdateDialogSpec spec;
    spec.title = QStringLiteral("Update Available");
    spec.message = !message.isEmpty()
                       ? message
                       : displayName(AppProductService::kBuildProduct) + QLatin1Char(' ') + latest +
                             QStringLiteral(" is available with improvements and fixes.");
    spec.buttons = QStringList{QStringLiteral("Later"), QStringLiteral("Update")};
    spec.dismissOnTapOutside = true;
    return spec;
}

} // namespace

void AppUpdateChecker::setOptionalPresenter(OptionalPresenter presenter)
{
    updatePresenters().optional = std::move(presenter);
}

void AppUpdateChecker::setForcedPresenter(ForcedPresenter presenter)
{
    updatePresenters().forced = std::move(presenter);
}

// Gives a page only for an absolute https address with a host, after trimming. Empty text, a bare
// path and an http address all give none. QUrl lowers the scheme, so "HTTPS" passes too.
std::optional<QUrl> AppUpdateChecker::storePage(const QString& storeUrl)
{
    const QUrl url(storeUrl.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.scheme() != QStringLiteral("https") ||
        url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

QCoro::Task<bool> AppUpdateChecker::enforce(QWidget* context)
{
    // The screen can be destroyed while the request is awaited; the QPointer then turns null, and
    // the checks further down skip the dialog.
    const QPointer<QWidget> screen(context);
    const PackageInfoResult info = platform::packageInfo().read();
    if (!info.ok) {
        checkSkipped(info.error);
        co_return false;
    }
    // The backend relies on the platform name and the bare version; no credential goes with it.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("platform"), QStringLiteral("macos"));
    query.addQueryItem(QStringLiteral("version"), info.version);
    QUrl url(UrlController().baseUrl + kPath);
    url.setQuery(query);
    const HttpHeaders noHeaders;
    const HttpAnswer answer = co_await PooledHttp::instance().get(url, noHeaders, kTimeout);

    if (answer.outcome == HttpAnswer::Outcome::TimedOut) {
        checkSkipped(QStringLiteral("no answer within %1 s").arg(kTimeout.count()));
        co_return false;
    }
    if (answer.outcome == HttpAnswer::Outcome::Failed) {
        checkSkipped(answer.error);
        co_return false;
    }
    // Any other status ends the check without a log line, unlike a timeout or a failed request.
    if (answer.status != 200) {
        co_return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(answer.body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        checkSkipped(QStringLiteral("bad JSON: ") + parseError.errorString());
        co_return false;
    }
    if (!doc.isObject()) {
        co_return false;
    }
    const QJsonObject fields = doc.object();
    // Only a JSON true counts: a missing field, the text "true" or the number 1 reads as false.
    // Either flag is enough to go on, and `force_update` is looked at first, so it wins when both
    // are set.
    const bool force = fields.value(QStringLiteral("force_update")).toBool(false);
    const bool needs = fields.value(QStringLiteral("needs_update")).toBool(false);
    if (!force && !needs) {
        co_return false;
    }
    const QString latest = answerText(fields, QStringLiteral("latest_version"));
    const QString message = answerText(fields, QStringLiteral("message"));
    const QString storeUrl = answerText(fields, QStringLiteral("store_url"));
    const std::optional<QUrl> page = storePage(storeUrl);
    // An absent or blank address is normal and passes silently; only a text that storePage()
    // turned down is logged. The update is still shown, just without a page to open.
    if (!page && !storeUrl.trimmed().isEmpty()) {
        qWarning().noquote()
            << QStringLiteral("AppUpdateChecker: store page ignored (not an https:// address): ") +
                   storeUrl;
    }

    if (force) {
        if (screen) {
            showForced(latest, message, page);
        }
        // True even when the screen has gone and no dialog was shown: the answer tells that an
        // update is required, not that the user saw it.
        co_return true;
    }
    PreferenceStore& prefs = platform::preferences();
    // The key contains the version, so having offered "2.4.0" does not hold back an offer for
    // "2.5.0".
    const QString promptedKey = kPromptedKeyPrefix + latest;
    // With the screen gone the key stays unwritten, so a later check can still make the offer.
    if (!prefs.getBool(promptedKey).value_or(false) && screen) {
        // Written before the dialog shows, so a version is offered once on this machine.
        prefs.setBool(promptedKey, true); // not awaited
        // The dialog stays open while enforce() returns false, so the caller is not held up until
        // the user answers.
        offerOptional(optionalSpec(latest, message), page); // not awaited
    }
    co_return false;
}

// Created on the first call and shared by all later ones; callers get a reference and must not
// delete it.
AppUpdater& AppUpdater::available()
{
    // Lives for the process; it holds nothing that a test could leave behind.
    static AppUpdater* updater = new AppUpdater;
    return *updater;
}
