#include "cups_tools/cups_tools.h"

#include <QDir>

namespace cups_tools {

QString lpstatProgram()
{
    return QDir(QStringLiteral(KB_CUPS_TOOLS_DIR)).filePath(QStringLiteral("lpstat"));
}

QString lpProgram()
{
    return QDir(QStringLiteral(KB_CUPS_TOOLS_DIR)).filePath(QStringLiteral("lp"));
}

} // namespace cups_tools
