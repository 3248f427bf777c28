#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>

class AppView;

using StartupStepFn = std::function<QCoro::Task<void>(AppView& view)>;

// One step of the main window's start-up. Steps run in the order of their numbers (steps that
// share a number in the order listed); each is awaited before the next unless marked otherwise.
struct StartupStep {
    int number = 0;
    QString name;
    StartupStepFn run;
    bool awaited = true;
};

class StartupSequence {
public:
    // The steps of the main window, in order.
    static QList<StartupStep> mainWindowSteps();

    // Runs the steps. A step that fails unexpectedly is logged and the start goes on, so the
    // root view is always shown. `view` must outlive the steps that are not awaited.
    static QCoro::Task<void> run(QList<StartupStep> steps, AppView& view);

    // The numbers of the steps run in this process, in order.
    static QList<int> ranSteps();
};
