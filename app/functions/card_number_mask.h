#pragma once

#include <QString>

// A card number as this program may keep it: of its digits at most the first 6 and the last 4
// stay, every digit between them becomes "*"; other characters (separators, the terminal's own
// mask characters) stay where they are. Numbers of 10 digits or fewer come back unchanged.
// Every card number written to disk passes through here first.
QString maskCardNumber(const QString& number);
