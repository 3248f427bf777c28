// The label samples of the document samples tool: a sheet run of 60 product labels (A4,
// 5 x 13, the first 3 positions already used) with the warnings it leaves, and 25 warehouse bin
// labels.
#include "label_samples.h"

#include "retail/print/bin_labels_pdf.h"
#include "retail/print/label_pdf.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>

namespace {

LabelField field(LabelFieldType type, double x, double y, double w, double h, double size,
                 bool bold = false, LabelAlign align = LabelAlign::left)
{
    LabelField f;
    f.type = type;
    f.x = x;
    f.y = y;
    f.w = w;
    f.h = h;
    f.fontSize = size;
    f.bold = bold;
    f.align = align;
    return f;
}

// The y and h values make four bands: 0 to 0.22, 0.22 to 0.36, 0.4 to 0.85 and 0.86 to 1. Where
// two fields share a band, the second's x equals the first's w and its own x + w is 1, as with
// 0.62 + 0.38, so changing one means changing its neighbour.
LabelTemplate shelfDesign()
{
    LabelTemplate t;
    t.name = QStringLiteral("Shelf label");
    t.showBorder = true;
    LabelField mrp =
        field(LabelFieldType::mrp, 0.55, 0.22, 0.45, 0.14, 5, false, LabelAlign::right);
    mrp.prefix = QStringLiteral("MRP ");
    LabelField code = field(LabelFieldType::barcode, 0, 0.4, 1, 0.45, 7);
    code.symbology = LabelSymbology::ean13;
    LabelField batch = field(LabelFieldType::batch, 0, 0.86, 0.5, 0.14, 5);
    batch.prefix = QStringLiteral("Lot ");
    t.fields = {
        field(LabelFieldType::productName, 0, 0, 0.62, 0.22, 6, true),
        field(LabelFieldType::price, 0.62, 0, 0.38, 0.22, 8, true, LabelAlign::right),
        field(LabelFieldType::variation, 0, 0.22, 0.55, 0.14, 5),
        mrp,
        code,
        batch,
        field(LabelFieldType::packedDate, 0.5, 0.86, 0.5, 0.14, 5, false, LabelAlign::right)};
    return t;
}

// The numbers fill an A4 page: 5 x 38.1 + 4 x 2.5 + 2 x 4.7 = 209.9 of 210, and 13 x 21.2 + 2 x
// 10.7 = 297. That is 65 labels, so 60 after 3 used positions still fit on one sheet.
LabelStock a4Sheet()
{
    LabelStock s;
    s.media = LabelMedia::sheet;
    s.lw = 38.1;
    s.lh = 21.2;
    s.cols = 5;
    s.rows = 13;
    s.pw = 210;
    s.ph = 297;
    s.ml = 4.7;
    s.mt = 10.7;
    s.gx = 2.5;
    return s;
}

// Five rows of 12 copies make the 60 labels. For 400638133393 the EAN-13 weighted sum is 89, so
// the check digit is 1: the fourth row is right and the fifth, ending in 2, is not.
QList<LabelItem> sampleItems()
{
    struct Row {
        const char* name;
        const char* number;
        const char* variation;
        double price;
        double mrp;
        int copies;
    };
    // Two numbers on purpose: one too short for EAN-13, one with a wrong check digit.
    const Row rows[] = {
        {"Basmati Rice 5kg", "890123456789", "5 kg", 12.49, 14.99, 12},
        {"Green Tea 100 bags", "5012345678900", "100 bags", 4.25, 0, 12},
        {"Olive Oil Extra Virgin", "8001234567", "1 L", 9.99, 11.5, 12},
        {"Cotton T-Shirt", "4006381333931", "Red / M", 15, 19.99, 12},
        {"Sea Salt Crackers", "4006381333932", "200 g", 2.1, 0, 12},
    };
    QList<LabelItem> items;
    for (const Row& r : rows) {
        LabelItem item;
        item.productName = QString::fromUtf8(r.name);
        item.barcode = QString::fromLatin1(r.number);
        item.variation = QString::fromUtf8(r.variation);
        item.price = r.price;
        item.mrp = r.mrp;
        item.batch = QStringLiteral("LOT-123");
        item.copies = r.copies;
        items << item;
    }
    return items;
}

// Zones repeat as Dry, none, Cold from bin 1. Every fourth bin has its code as its name, which
// also covers each i % 8 == 0, so shelf 0 does not appear; bin 9 reads "Rack 2, shelf 1". Bins 5,
// 10, 15, 20 and 25 get a url.
QList<BinLabel> sampleBins()
{
    QList<BinLabel> bins;
    const QStringList zones{QStringLiteral("Cold"), QStringLiteral("Dry"), QString()};
    for (int i = 1; i <= 25; ++i) {
        BinLabel b;
        b.code = QStringLiteral("A-%1").arg(i, 2, 10, QLatin1Char('0'));
        b.zone = zones[i % 3];
        b.name =
            i % 4 == 0 ? b.code : QStringLiteral("Rack %1, shelf %2").arg(1 + i / 8).arg(i % 8);
        if (i % 5 == 0) {
            b.url = QStringLiteral("https://wh.example/bins/%1").arg(b.code);
        }
        bins << b;
    }
    return bins;
}

// Empty bytes fail before the file is opened, so an existing file is not truncated. A short write
// counts as a failure too.
bool write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (bytes.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

QCoro::Task<int> writeLabelSamples(QString outDir)
{
    const LabelRenderResult labels = co_await buildLabelsPdf(
        QStringLiteral("Northwind Market"), sampleItems(), 3, a4Sheet(), shelfDesign());
    // An error text skips the write. If the write itself fails, that text is empty and the message
    // from write() names the path.
    if (!labels.error.isEmpty() ||
        !write(QDir(outDir).filePath(QStringLiteral("labels.pdf")), labels.bytes)) {
        fprintf(stderr, "labels: %s\n", qPrintable(labels.error));
        co_return 1;
    }
    printf("%d label(s) printed — %d to check\n", labels.labelCount, int(labels.warnings.size()));
    // At most 40 warnings are listed, while the line above gives the full count.
    for (qsizetype i = 0; i < std::min<qsizetype>(labels.warnings.size(), 40); ++i) {
        printf("  %s — %s\n", qPrintable(labels.warnings[i].value),
               qPrintable(labels.warnings[i].message));
    }
    const QByteArray bins =
        co_await buildBinLabelsPdf(sampleBins(), QStringLiteral("Main warehouse"));
    if (!write(QDir(outDir).filePath(QStringLiteral("bin_labels.pdf")), bins)) {
        co_return 1;
    }
    co_return 0;
}
