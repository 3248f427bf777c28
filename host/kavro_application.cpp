/*
 * Extends the Qt application object with two hooks: state changes are translated and passed to
 * AppLifecycle, and event delivery on the thread that built the object is wrapped in a timing
 * scope.
 */
#include "kavro_application.h"

#include "platform/app_lifecycle.h"
#include "platform/frame_timings.h"

#include <QThread>

KavroApplication::KavroApplication(int& argc, char** argv)
    : QApplication(argc, argv), m_uiThread(QThread::currentThread())
{
    connect(this, &QGuiApplication::applicationStateChanged, this, [](Qt::ApplicationState state) {
        AppLifecycle::instance().setState(AppLifecycle::fromQtState(state));
    });
}

bool KavroApplication::notify(QObject* receiver, QEvent* event)
{
    // notify() runs for every thread's events; frames exist only on the UI thread.
    if (QThread::currentThread() != m_uiThread) {
        return QApplication::notify(receiver, event);
    }
    // The scope object lives until the return value has been computed, so it spans the whole
    // delivery, including events sent from within the handler.
    FrameDeliveryScope delivery(receiver, event);
    return QApplication::notify(receiver, event);
}
