#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QString>

#include <optional>

// The printer check page and the bare cash-drawer kick.
class TestPrinterTicket {
public:
    // Where the check page's logo comes from (a preference; empty: no logo).
    static inline const QString kLogoUrlKey = QStringLiteral("test_page_logo_url");

    // The check page: the logo when the internet check says yes and a logo address is set, the
    // styles, the CP1252 lines, a three-column row, double size, a UPC-A barcode, then the cut
    // and the drawer pulse.
    static QCoro::Task<QByteArray> testTicket(QString paperWidth);
    static QByteArray testPage(const QString& paperWidth, const std::optional<QImage>& logo);
    // The drawer pulse alone (ESC p, pin 2, 102 ms on, 96 ms off). Every paper width ("58mm",
    // "72mm", "80mm" or anything else, read as 80 mm) gets the same five bytes.
    static QByteArray openCash(const QString& charPerLine);
};
