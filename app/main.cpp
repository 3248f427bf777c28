#include "main.h"

#include "platform/platform_services.h"
#include "platform/second_windows.h"
#include "platform/window_manager.h"

#include "app_view.h"
#include "config/app_version.h"
#include "config/build_config.h"
#include "retail/windows/second_screen.h"
#include "screens/customer_display_widget.h"
#include "service_hooks.h"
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
    // The window that opened this one may have chosen its place and its title.
    const QString title = qEnvironmentVariable(qPrintable(SecondWindowRequest::kTitleVariable));
    view.runApp(new SecondScreenApp(*page), title.isEmpty() ? page->title : title);
    if (const auto frame = secondWindowFrameFromEnvironment()) {
        platform::windowManager().setFrame(*frame);
    }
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

    installServiceHooks();

    co_await StartupSequence::run(StartupSequence::mainWindowSteps(), view);
}

} // namespace app
