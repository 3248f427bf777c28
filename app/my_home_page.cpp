/*
 * Shows the splash and decides which screen follows it. The widget queues fetchSec(), which goes
 * straight to checkLoginStatus() on a quick resume and otherwise arms a timer that calls it after
 * the stored delay. checkLoginStatus() ends by putting the dashboard or the sign-in screen in
 * place of this one, unless the update gate blocks or the screen has gone. Both steps run as
 * static coroutines holding a QPointer, because the screen can be destroyed during any wait. The
 * controller's changed() signal and the theme's both lead to render().
 */
#include "my_home_page.h"

#include "Local_db/local_db.h"
#include "helpers/legacy_cart.h"
#include "helpers/secure_auth_helper.h"
#include "last_active_recorder.h"
#include "models/app_state.h"
#include "navigator.h"
#include "platform/assets.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/reset_value.h"
#include "provider/theme_provider.h"
#include "screens/dashboard_module.h"
#include "screens/login.h"
#include "services/app_update_checker.h"
#include "themes/app_themes.h"

#include <QBuffer>
#include <QDebug>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

// The LocalDB sits in the coroutine frame, so it stays alive until checkDB() has finished. A false
// hasBusiness without an error means the check ran and found no business.
QCoro::Task<DbCheckOutcome> facadeDatabaseCheck()
{
    LocalDB db;
    const DbResult<bool> r = co_await db.checkDB();
    if (r.failed) {
        co_return DbCheckOutcome{false, r.error};
    }
    co_return DbCheckOutcome{r.value, std::nullopt};
}

// Hands out a reference so that setDatabaseCheck() can assign through it.
DatabaseCheck& databaseCheck()
{
    static ResetValue<DatabaseCheck> check(&facadeDatabaseCheck);
    return *check;
}

void homeLog(const QString& line)
{
    qInfo().noquote() << line;
}

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// ---- HomePageController ----

HomePageController::HomePageController(QWidget* screen) : QObject(screen), m_screen(screen) {}

void HomePageController::setDatabaseCheck(DatabaseCheck check)
{
    databaseCheck() = std::move(check);
}

void HomePageController::setLoading(bool on)
{
    m_loading = on;
    emit changed();
}

QCoro::Task<void> HomePageController::fetchSec()
{
    return fetchSecOf(QPointer<HomePageController>(this));
}

QCoro::Task<void> HomePageController::checkLoginStatus(bool quickResume)
{
    return checkLoginStatusOf(QPointer<HomePageController>(this), quickResume);
}

// Static with the guard passed by value: the copy lives in the coroutine frame, where a member
// coroutine would be left with a dangling `this`. The guard is used unchecked up to the first
// co_await, so callers must pass a live controller.
QCoro::Task<void> HomePageController::fetchSecOf(QPointer<HomePageController> self)
{
    homeLog(QStringLiteral("🔵 fetchSec: start"));
    self->setLoading(true);
    homeLog(QStringLiteral("🔵 fetchSec: loading SharedPreferences"));
    const std::optional<QString> token = co_await SecureAuthHelper::getToken();
    // The screen may have been destroyed while the token was being read.
    if (!self) {
        co_return;
    }
    PreferenceStore& prefs = platform::preferences();

    if (LastActiveRecorder::isQuickResume(prefs, token)) {
        homeLog(QStringLiteral("🔵 fetchSec: quick resume (<1h since last use) — skipping "
                               "splash delay and startup gates"));
        self->setLoading(false);
        checkLoginStatusOf(self, true); // runs on by itself
        co_return;
    }

    const qint64 stored = prefs.getInt(kSecondsKey).value_or(kDefaultDelaySeconds);
    // Clamping comes before the cast, so the value surely fits an int: a stored -5 gives 0 and
    // 7200 gives 3600.
    self->m_delaySeconds = static_cast<int>(std::clamp<qint64>(stored, 0, 3600));
    const QString sec = QString::number(self->m_delaySeconds);
    homeLog(QStringLiteral("🔵 fetchSec: sec=") + sec + QStringLiteral(", starting ") + sec +
            QStringLiteral("s delay then checkLoginStatus"));
    // A raw pointer is enough here, since it is also the timer's context and the clock drops the
    // call once the context is gone.
    HomePageController* raw = self.data();
    platform::clock().singleShot(std::chrono::seconds(self->m_delaySeconds), raw, [raw] {
        homeLog(QStringLiteral("🔵 fetchSec: delay done, calling checkLoginStatus"));
        raw->checkLoginStatus(false); // runs on by itself
    });
    // Loading ends when the timer is armed, not when it fires, so the splash is what shows during
    // the delay.
    self->setLoading(false);
    homeLog(QStringLiteral("🔵 fetchSec: done (timer armed)"));
}

QCoro::Task<void> HomePageController::checkLoginStatusOf(QPointer<HomePageController> self,
                                                         bool quickResume)
{
    homeLog(QStringLiteral("🔵 checkLoginStatus: start (quickResume=") + boolText(quickResume) +
            QLatin1Char(')'));
    if (!quickResume) {
        // The gate may take a while, so both its answer and the guard are tested afterwards. When
        // blocked, the route stays as it is.
        const bool blocked = co_await AppUpdateChecker::enforce(self ? self->m_screen : nullptr);
        if (blocked || !self) {
            co_return;
        }
    }

    PreferenceStore& prefs = platform::preferences();
    homeLog(QStringLiteral("🔵 checkLoginStatus: got SharedPreferences"));

    // Reset parts of the order blackboard; the writes are not awaited.
    const bool retailOrQsr =
        prefs.getBool(kIsRetailKey).value_or(false) || prefs.getBool(kIsQsrModeKey).value_or(false);
    prefs.setStringList(kVariationKey, {});
    prefs.setString(kTotalKey, QString::number(LegacyCart::instance().itemCount()));
    // Retail and QSR modes start at index 1, all others at 0.
    prefs.setInt(kIndexKey, retailOrQsr ? 1 : 0);
    // Writing the default back makes a custom delay last for one pass: a stored 10 has been used
    // by now, and the next start reads 3 unless someone stores another value.
    prefs.setInt(kSecondsKey, kDefaultDelaySeconds);

    // Front-end mode; the kitchen display wins over the kiosk.
    if (prefs.getBool(kIsKdsKey).value_or(false)) {
        AppState::instance().setKds(true);
    } else if (prefs.getBool(kIsKioskKey).value_or(false)) {
        AppState::instance().setKiosk(true);
    }

    homeLog(QStringLiteral("🔵 checkLoginStatus: calling _localDB.checkDB()"));
    // Works on a copy, so that a setDatabaseCheck() call during the wait cannot destroy the
    // callable whose coroutine is still running.
    const DatabaseCheck check = databaseCheck();
    const DbCheckOutcome outcome = co_await check();
    // A first screen that is gone has been replaced already: leave the route alone.
    if (!self) {
        co_return;
    }
    if (outcome.error) {
        qWarning().noquote() << QStringLiteral("WARNING: DB check error, going to login: ") +
                                    *outcome.error;
        Login::openAsOnlyRoute();
        co_return;
    }
    homeLog(QStringLiteral("🔵 checkLoginStatus: checkDB returned ") +
            boolText(outcome.hasBusiness));
    // Read after the wait, so a sign-out during the check still counts. A missing key means not
    // signed out.
    const bool signedOut =
        platform::preferences().getBool(LastActiveRecorder::kIsLogoutKey).value_or(false);
    if (outcome.hasBusiness && !signedOut) {
        // The navigator removes the old screen with deleteLater(), so this controller is not
        // destroyed inside the call.
        navigatorKey().replace([] { return new DashboardModule; });
    } else {
        Login::openAsOnlyRoute();
    }
}

// ---- MyHomePage ----

MyHomePage::MyHomePage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MyHomePage"));
    // Without this the Window colour set in render() would not be painted.
    setAutoFillBackground(true);
    m_controller = new HomePageController(this);

    auto* layout = new QVBoxLayout(this);
    m_spinner = new QProgressBar(this);
    m_spinner->setObjectName(QStringLiteral("spinner"));
    // An equal minimum and maximum turn the bar into a busy indicator without a percentage.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setMaximumWidth(48);
    m_splash = new QLabel(this);
    m_splash->setObjectName(QStringLiteral("splash"));
    m_splash->setAlignment(Qt::AlignCenter);
    layout->addStretch();
    layout->addWidget(m_spinner, 0, Qt::AlignCenter);
    layout->addWidget(m_splash, 0, Qt::AlignCenter);
    layout->addStretch();

    if (const auto bytes = platform::assets().read(kSplashAsset)) {
        // The movie reads from this buffer while it plays, so the buffer has to live as long as
        // the movie; both are children of the screen. A missing or unreadable asset is only
        // logged, and the routing goes on without an animation.
        m_splashBytes = new QBuffer(this);
        m_splashBytes->setData(*bytes);
        m_movie = new QMovie(m_splashBytes, QByteArray("gif"), this);
        if (m_movie->isValid()) {
            connect(m_movie, &QMovie::frameChanged, this, &MyHomePage::renderSplashFrame);
        } else {
            qWarning().noquote() << QStringLiteral("[SPLASH] unreadable: ") + kSplashAsset;
        }
    } else {
        qWarning().noquote() << QStringLiteral("[SPLASH] missing: ") + kSplashAsset;
    }

    connect(m_controller, &HomePageController::changed, this, &MyHomePage::render);
    connect(&ThemeProvider::instance(), &ThemeProvider::changed, this, &MyHomePage::render);
    // Loading is still false here, so this first call already starts the movie; the queued
    // fetchSec() then switches to the spinner.
    render();
    // Started from the event loop, not from inside whoever is building this screen.
    QMetaObject::invokeMethod(
        m_controller, [c = m_controller] { c->fetchSec(); }, Qt::QueuedConnection);
}

// The share drops at the threshold: 600 gives 510, while 650 gives 325 and 1000 gives 500.
double MyHomePage::splashWidthFor(int windowWidth)
{
    return windowWidth >= 650 ? windowWidth * 0.5 : windowWidth * 0.85;
}

// False while loading, even though the movie may be running behind the spinner.
bool MyHomePage::splashShown() const
{
    return !m_controller->loading() && m_movie && m_movie->state() == QMovie::Running;
}

void MyHomePage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The pixmap is scaled to the window, so it is redone at once instead of waiting for the next
    // frame.
    renderSplashFrame();
}

void MyHomePage::render()
{
    const AppTheme& theme = ThemeProvider::instance().currentTheme();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme.primary);
    pal.setColor(QPalette::Highlight, theme.onPrimary);
    setPalette(pal);

    const bool loading = m_controller->loading();
    m_spinner->setVisible(loading);
    m_splash->setVisible(!loading);
    // Starting only from NotRunning keeps a theme change from restarting an animation in progress.
    if (!loading && m_movie && m_movie->isValid() && m_movie->state() == QMovie::NotRunning) {
        m_movie->start();
    }
    renderSplashFrame();
}

void MyHomePage::renderSplashFrame()
{
    if (!m_movie || !m_movie->isValid() || m_controller->loading()) {
        return;
    }
    // The conversion gives the painter a format it can draw on, with an alpha channel for the
    // tint. Before the first frame the image is null and stays null, which the next test catches.
    QImage frame = m_movie->currentImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (frame.isNull()) {
        return;
    }
    // The theme's on-primary colour replaces the image's colours, keeping its transparency.
    {
        // The enclosing block ends the painter before the frame is read for scaling.
        QPainter p(&frame);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(frame.rect(), ThemeProvider::instance().currentTheme().onPrimary);
    }
    // At least 1, because scaling to a width of 0 yields a null image. The height follows the
    // width: in a 1000 wide window a 400x200 frame becomes 500x250.
    const int width = qMax(1, qRound(splashWidthFor(window()->width())));
    m_splash->setPixmap(QPixmap::fromImage(frame.scaledToWidth(width, Qt::SmoothTransformation)));
}
