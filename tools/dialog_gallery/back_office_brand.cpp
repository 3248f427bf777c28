/*
 * Paints one tall image by hand, a row for each theme key. The current brand is shared state: each
 * row applies its key first, and the colours and fonts read after that belong to it. When the rows
 * are done the default brand is applied again, so later drawing does not inherit the last theme.
 * The result is 0 if the image was saved and 1 if not.
 */
#include "back_office_brand.h"

#include "retail/theme/retail_brand.h"
#include "retail/theme/retail_theme.h"
#include "themes/app_themes.h"

#include <QDir>
#include <QImage>
#include <QPainter>

int renderBackOfficeBrand(const QString& folder)
{
    const QStringList keys = AppThemes::keys();
    constexpr int kLabel = 170, kSwatch = 34, kBars = 150, kTotal = 150, kRow = 40;
    // Comes to 170 + 14 × 34 + 150 + 150 + 20 = 966 pixels. The 14 is the number of swatches
    // expected; a longer colour list would push the bars and total off the right edge.
    const int width = kLabel + 14 * kSwatch + kBars + kTotal + 20;
    QImage image(width, kRow * int(keys.size()) + 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    int y = 10;
    for (const QString& key : keys) {
        RetailBrand::apply(key);
        p.setPen(RetailTheme::mainText());
        p.setFont(QFont(QStringLiteral("Segoe UI"), 9));
        p.drawText(QRect(10, y, kLabel - 14, kRow - 6), Qt::AlignVCenter, key);
        int x = kLabel;
        for (const QColor& c : RetailTheme::current().colours()) {
            p.fillRect(QRect(x, y, kSwatch - 2, kRow - 6), c);
            x += kSwatch;
        }
        // A focused bar (as in the register, outside the shell) over an unfocused one.
        const int barH = (kRow - 8) / 2;
        p.fillRect(QRect(x + 6, y, kBars - 12, barH), RetailTheme::windowHue());
        p.fillRect(QRect(x + 6, y + barH - 1, kBars - 12, 1), RetailTheme::windowBarEdgeActive());
        p.fillRect(QRect(x + 6, y + barH + 2, kBars - 12, barH), RetailTheme::windowBarInactive());
        p.fillRect(QRect(x + 6, y + 2 * barH + 1, kBars - 12, 1),
                   RetailTheme::windowBarEdgeInactive());
        x += kBars;
        const RetailTextStyle total = RetailTheme::grandTotal();
        QFont font = total.font;
        // Replaces the style's own size so that the total fits the row; the rest of its font is
        // kept.
        font.setPixelSize(20);
        p.setFont(font);
        p.setPen(total.colour);
        p.drawText(QRect(x, y, kTotal, kRow - 6), Qt::AlignVCenter | Qt::AlignRight,
                   QStringLiteral("$1,284.50"));
        y += kRow;
    }
    // Painting has to be finished before the image is saved.
    p.end();
    RetailBrand::apply(RetailBrand::kDefaultKey);
    const bool saved =
        image.save(QDir(folder).filePath(QStringLiteral("commands_brand_palettes.png")));
    return saved ? 0 : 1;
}
