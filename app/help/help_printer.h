#pragma once

#include <QString>

// Printing of help texts. For now only the text clean-up that the ESC/POS printouts share.
class HelpPrinter {
public:
    // The text made printable on a receipt printer: dashes, curly quotes, the ellipsis, the
    // middle dot and bullet, arrows and the no-break space become plain characters; any other
    // character above code 255 becomes "?".
    static QString sanitize(const QString& text);
};
