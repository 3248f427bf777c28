#pragma once

#include <QCoroTask>
#include <QStringList>

// A command of the program that runs without a window: the platform services are installed as
// for the main window, `job` runs once on the event loop with the process arguments, and its
// answer is the exit code.
using HeadlessJob = QCoro::Task<int> (*)(QStringList args);

int runHeadless(int argc, char* argv[], HeadlessJob job);

// Whether `option` stands among the process arguments.
bool hasOption(int argc, char* argv[], const char* option);

// All of standard input as text.
QString readStandardInput();
