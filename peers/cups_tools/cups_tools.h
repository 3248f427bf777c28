#pragma once

#include "cups_tools/cups_script.h"

#include <QString>

// The stand-in printing tools of this build, for tests that point the program at them.
namespace cups_tools {

QString lpstatProgram();
QString lpProgram();

} // namespace cups_tools
