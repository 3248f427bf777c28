/*
 * Builds the bytes of a printer check page and of a bare drawer pulse, and leaves sending them to
 * the caller. The asynchronous step only gathers the optional logo; the page itself is then put
 * together synchronously, block by block, in the order it prints. A logo that can't be had leaves
 * the page shorter but doesn't stop it.
 */
#include "functions/printing/test_printer_ticket.h"

#include "functions/check_internet.h"
#include "functions/printing/esc_pos.h"
#include "functions/printing/ticket_values.h"

using escpos::PosAlign;
using escpos::PosColumn;
using escpos::PosStyles;

QCoro::Task<QByteArray> TestPrinterTicket::testTicket(QString paperWidth)
{
    // Stays empty when no address is set, the till is offline or the fetch fails; testPage then
    // starts with the text.
    std::optional<QImage> logo;
    const QString url = ticket_values::preferenceText(kLogoUrlKey).trimmed();
    if (!url.isEmpty()) {
        CheckInternetFunction check;
        const std::optional<bool> online = co_await check.checkInternet();
        // An internet check without an answer counts as offline, so no fetch is tried.
        if (online.value_or(false)) {
            const QString tag = QStringLiteral("[TEST_PRINT]");
            logo = co_await ticket_values::fetchImage(url, tag);
        }
    }
    co_return testPage(paperWidth, logo);
}

QByteArray TestPrinterTicket::testPage(const QString& paperWidth, const std::optional<QImage>& logo)
{
    escpos::Generator g(escpos::PaperSize::fromWidth(paperWidth));
    QByteArray b;
    if (logo) {
        b += g.image(*logo);
    }
    b += g.text(QStringLiteral("Regular: aA bB cC dD eE fF gG hH iI jJ kK lL mM nN oO pP qQ rR sS "
                               "tT uU vV wW xX yY zZ"));
    PosStyles cp1252;
    cp1252.cp1252 = true;
    b += g.text(QStringLiteral("Special 1: àÀ èÈ éÉ ûÛ üÜ çÇ ôÔ"), cp1252);
    b += g.text(QStringLiteral("Special 2: blåbærgrød"), cp1252);
    PosStyles bold;
    bold.bold = true;
    b += g.text(QStringLiteral("Bold text"), bold);
    PosStyles reverse;
    reverse.reverse = true;
    b += g.text(QStringLiteral("Reverse text"), reverse);
    PosStyles underline;
    underline.underline = true;
    b += g.text(QStringLiteral("Underlined text"), underline, 1);
    b += g.text(QStringLiteral("Align left"));
    PosStyles centre;
    centre.align = PosAlign::Center;
    b += g.text(QStringLiteral("Align center"), centre);
    PosStyles right;
    right.align = PosAlign::Right;
    b += g.text(QStringLiteral("Align right"), right, 1);
    // The widths 3 + 6 + 3 add up to 12, the same total the item rows in ticket_values share out.
    const auto cell = [](int width) {
        PosColumn c;
        c.text = width == 3 ? QStringLiteral("col3") : QStringLiteral("col6");
        c.width = width;
        c.styles.align = PosAlign::Center;
        c.styles.underline = true;
        return c;
    };
    b += g.row({cell(3), cell(6), cell(3)});
    PosStyles big;
    big.width = 2;
    big.height = 2;
    b += g.text(QStringLiteral("Text size 200%"), big);
    b += g.upcA(QStringLiteral("12345678904"));
    // The feed comes before the cut so that the barcode has moved on when the knife falls.
    b += g.feed(2);
    b += g.cut();
    b += g.drawer();
    return b;
}

QByteArray TestPrinterTicket::openCash(const QString& charPerLine)
{
    (void)charPerLine; // the pulse does not depend on the paper
    return escpos::Generator::drawer();
}
