#pragma once

#include <QCoroTask>

class AppView;

// The main window's start-up steps of the entry itself. Each is one step of
// StartupSequence::mainWindowSteps().
namespace startup {

QCoro::Task<void> fullscreenInit(AppView& view);     // 4
QCoro::Task<void> fullscreenKey(AppView& view);      // 5
QCoro::Task<void> buildErrorView(AppView& view);     // 6
QCoro::Task<void> buildConfig(AppView& view);        // 7
QCoro::Task<void> errorReporting(AppView& view);     // 8
QCoro::Task<void> hangMonitor(AppView& view);        // 9
QCoro::Task<void> sessionToken(AppView& view);       // 9, after the hang monitor
QCoro::Task<void> tillRole(AppView& view);           // 10
QCoro::Task<void> terminalIdentity(AppView& view);   // 11
QCoro::Task<void> saleUpload(AppView& view);         // 12, starts the upload without awaiting it
QCoro::Task<void> cartSerialNumbers(AppView& view);  // 14
QCoro::Task<void> productLoad(AppView& view);        // 15
QCoro::Task<void> savedDrafts(AppView& view);        // 16
QCoro::Task<void> productDefaults(AppView& view);    // 17
QCoro::Task<void> windowTitle(AppView& view);        // 18
QCoro::Task<void> productLine(AppView& view);        // 19
QCoro::Task<void> beepPlayer(AppView& view);         // 22
QCoro::Task<void> interruptedPayment(AppView& view); // 23
QCoro::Task<void> paymentOutbox(AppView& view);      // 24, not awaited
QCoro::Task<void> cardLogWarmUp(AppView& view);      // 24, not awaited
QCoro::Task<void> terminalPlusFlag(AppView& view);   // 24, not awaited
QCoro::Task<void> reachingRunApp(AppView& view);     // 25
QCoro::Task<void> lastActiveRecorder(AppView& view); // 26
QCoro::Task<void> runRootView(AppView& view);        // 27

// Whether the F11 handler is in place (it is installed once per process).
bool fullscreenKeyInstalled();

} // namespace startup
