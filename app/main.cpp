#include "main.h"

#include "app_view.h"
#include "config/app_version.h"
#include "config/build_config.h"
#include "functions/common_functions.h"
#include "retail/services/session_expiry.h"
#include "retail/windows/second_screen.h"
#include "screens/login.h"
#include "screens/customer_display_widget.h"
#include "startup_sequence.h"

#include <QApplication>
#include <QDebug>
#include <QLocale>
#include <QVBoxLayout>

namespace {

const QString kMultiWindowArg = QStringLiteral("multi_window");

// A bare frame whose only screen is the customer display.
QWidget* makeCustomerDisplayFrame()
{
    auto* frame = new QWidget;
    frame->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new CustomerDisplayWidget(frame));
    return frame;
}

void runSecondWindow(const QStringList& args, AppView& view)
{
    const QString windowId = args.value(1);
    std::optional<SecondScreenArgs> page;
    if (args.size() >= 3) {
        page = SecondScreenArgs::tryParse(args.at(2));
    }
    if (!page) {
        qInfo().noquote() << QStringLiteral("[STARTUP] second window ") + windowId +
                                 QStringLiteral(": customer display");
        view.runApp(makeCustomerDisplayFrame(), QString());
        return;
    }
    BuildConfig::initialize();
    qInfo().noquote() << QStringLiteral("[STARTUP] second window ") + windowId +
                             QStringLiteral(": page ") + retailModuleName(page->module) +
                             QLatin1Char('/') + page->subTab;
    view.runApp(new SecondScreenApp(*page), page->title);
}

} // namespace

namespace app {

QCoro::Task<void> main(QStringList args, AppView& view)
{
    // 1. The UI engine is the running QApplication.
    Q_ASSERT(qobject_cast<QApplication*>(QCoreApplication::instance()));

    // 2. Version label.
    readAppVersion();

    // 3. A second window runs its own app and starts nothing else.
    if (!args.isEmpty() && args.first() == kMultiWindowArg) {
        runSecondWindow(args, view);
        co_return;
    }

    // When the backend ends the session, the register signs out (keeping the local data) and
    // every route gives way to sign-in with the reason.
    SessionExpiry::setSignOutHook([] { return CommonFunctions::logoutFunc(false); });
    SessionExpiry::setSignInHook([](const QString& banner) { Login::openAsOnlyRoute(banner); });

    co_await StartupSequence::run(StartupSequence::mainWindowSteps(), view);
}

} // namespace app
