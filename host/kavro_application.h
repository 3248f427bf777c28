#pragma once

#include <QApplication>

class QThread;

// The program's application object: feeds the app's lifecycle state from the windowing system
// and brackets every event delivery on the UI thread for the frame timings.
class KavroApplication final : public QApplication {
public:
    KavroApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    QThread* m_uiThread;
};
