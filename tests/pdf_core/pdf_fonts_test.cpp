// The font families of document PDFs: which faces each name gives, what is kept, what falls back
// to PT Sans, and what a PDF drawn in one of them embeds.
#include "build_info.h"
#include "harness.h"
#include "pdf_flow_fixture.h"
#include "retail/print/pdf_flow.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

PdfTheme themeOf(const QString& name)
{
    // A theme that is missing is recorded as a failure without ending the test. The caller then
    // goes on with a default theme, and never reads an empty optional.
    const std::optional<PdfTheme> theme = kbtest::wait(pdfTheme(name));
    EXPECT_TRUE(theme.has_value()) << name.toStdString();
    return theme.value_or(PdfTheme{});
}

QByteArray asset(const QString& name)
{
    QFile f(QDir(QStringLiteral(KB_ASSETS_BUILD_DIR)).filePath(name));
    // A file that cannot be opened gives an empty array, so callers have to check what they make
    // of it.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(PdfFonts, EachFamilyIsBuiltOnceAndOtherNamesGivePtSans)
{
    // Taken first because the families below are compared with it: each names PT Sans as its
    // fallback.
    const PdfTheme pt = themeOf(QStringLiteral("pt_sans"));
    EXPECT_EQ(pt.family, QStringLiteral("PT Sans"));
    EXPECT_TRUE(pt.fallbacks.isEmpty());

    const struct {
        const char* name;
        const char* family;
    } families[] = {
        {"times", "Liberation Serif"},
        {"helvetica", "Liberation Sans"},
        {"courier", "Liberation Mono"},
    };
    for (const auto& f : families) {
        const PdfTheme theme = themeOf(QString::fromLatin1(f.name));
        EXPECT_EQ(theme.name, QString::fromLatin1(f.name));
        EXPECT_EQ(theme.family, QString::fromLatin1(f.family));
        EXPECT_EQ(theme.fallbacks, QStringList{pt.family});
        // The order matters: Qt tries the families in turn, so PT Sans only serves for what the
        // first one lacks.
        EXPECT_EQ(theme.font(9, true).families(),
                  (QStringList{QString::fromLatin1(f.family), pt.family}));
    }
    // Lists the built families in the order they were asked for. PT Sans was asked for too, but is
    // not among them.
    EXPECT_EQ(pdfCachedThemeNames(),
              (QStringList{QStringLiteral("times"), QStringLiteral("helvetica"),
                           QStringLiteral("courier")}));

    // Kept: asked again, times needs no font file.
    QTemporaryDir empty;
    // With an empty assets folder, a family that had to be built again would find no files.
    // Getting Liberation Serif once more proves it came from what was kept.
    kbtest::useAssetsDir(empty.path());
    EXPECT_EQ(themeOf(QStringLiteral("times")).family, QStringLiteral("Liberation Serif"));
    // Names are matched with case, so "Times" is as unknown as "garamond". The theme carries the
    // name pt_sans and not the one asked for.
    for (const QString& name : {QStringLiteral("Times"), QStringLiteral("garamond"),
                                QStringLiteral("pt_sans"), QString()}) {
        const PdfTheme theme = themeOf(name);
        EXPECT_EQ(theme.family, pt.family) << name.toStdString();
        EXPECT_EQ(theme.name, QStringLiteral("pt_sans"));
    }
    // Falling back keeps nothing under the name that was asked for, so the count stays at the
    // three built above.
    EXPECT_EQ(pdfCachedThemeNames().size(), 3);
    EXPECT_TRUE(kbtest::logs().filter(QStringLiteral("[PDF_CHROME] font")).isEmpty());
}

TEST(PdfFonts, ProductSansIsNotShippedSoItTakesPtSansUntilItsFilesAppear)
{
    const PdfTheme theme = themeOf(QStringLiteral("product_sans"));
    EXPECT_EQ(theme.family, QStringLiteral("PT Sans"));
    EXPECT_TRUE(kbtest::logged(QStringLiteral("[PDF_CHROME] font product_sans failed, using PT "
                                              "Sans: cannot read assets/Product Sans Regular.ttf")))
        << kbtest::logs().join('\n').toStdString();
    // A failed build must not be remembered, or the files added below would go unnoticed.
    EXPECT_TRUE(pdfCachedThemeNames().isEmpty());

    // Nothing was kept, so the next call looks again: with four faces under those names (stand-
    // ins made from Liberation Sans) the family is built and kept.
    QTemporaryDir assets;
    for (const char* face : {"Regular", "Bold", "Italic", "BoldItalic"}) {
        // The two file names differ: the target has a space, as in "Product Sans Bold Italic.ttf",
        // where the source is "LiberationSans-BoldItalic.ttf". The other three styles pass through
        // unchanged.
        const QString style = QString::fromLatin1(face).replace("BoldItalic", "Bold Italic");
        // Declared inside the loop, so each file is closed, and with that fully written, before
        // the theme is built.
        QFile out(assets.filePath(QStringLiteral("Product Sans %1.ttf").arg(style)));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(asset(QStringLiteral("fonts/LiberationSans-%1.ttf").arg(QLatin1String(face))));
    }
    // Drops the failure logged above, which the last check would otherwise find.
    kbtest::clearLogs();
    kbtest::useAssetsDir(assets.path());
    const PdfTheme built = themeOf(QStringLiteral("product_sans"));
    EXPECT_EQ(built.name, QStringLiteral("product_sans"));
    EXPECT_EQ(built.family, QStringLiteral("Liberation Sans"));
    EXPECT_EQ(pdfCachedThemeNames(), QStringList{QStringLiteral("product_sans")});
    EXPECT_TRUE(kbtest::logs().filter(QStringLiteral("[PDF_CHROME] font")).isEmpty());
}

TEST(PdfFonts, ATimesPdfEmbedsLiberationSerifAndPtSansForWhatItLacks)
{
    PDF_NEED_TOOL("pdffonts");
    // A letter PT Sans has and Liberation Serif lacks is drawn with the fallback.
    const QSet<uint> serif = pdfTtfCoverage(asset("fonts/LiberationSerif-Regular.ttf"));
    const QSet<uint> pt = pdfTtfCoverage(asset("ptSans/PTSans-Regular.ttf"));
    ASSERT_FALSE(serif.isEmpty());
    QList<char32_t> missing;
    for (uint cp : pt) {
        // Starts beyond Latin-1 and takes letters only, which leaves out symbols and marks.
        if (cp > 0x100 && !serif.contains(cp) && QChar::isLetter(cp)) {
            missing << char32_t(cp);
        }
    }
    ASSERT_FALSE(missing.isEmpty());
    // A QSet has no fixed order; sorting makes the lowest code point the one used in each run.
    std::sort(missing.begin(), missing.end());

    const std::optional<PdfTheme> times = kbtest::wait(pdfTheme(QStringLiteral("times")));
    PdfFlow flow(times, PdfPage::letter());
    // The letter stands in the regular text only, so PT Sans should be embedded in its regular
    // face and not in bold.
    flow.add(PdfText(QStringLiteral("Times text ") + QString::fromUcs4(&missing.first(), 1)));
    flow.add(PdfText("Bold line").bold());
    const QString path = pdftest::save(flow.finish(), "times.pdf");

    // A row of pdffonts has the name first, then type and encoding, the yes/no columns for
    // embedded, subset and Unicode, and the two numbers of the object. The middle is skipped as a
    // whole because a type such as "CID TrueType" holds spaces.
    static const QRegularExpression row(
        QStringLiteral("^(\\S+)\\s.*\\s(yes|no)\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+$"));
    QStringList embedded;
    for (const QString& line : pdftest::fonts(path)) {
        const auto m = row.match(line.trimmed());
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        EXPECT_EQ(m.captured(2), QStringLiteral("yes")) << line.toStdString();
        // A subset font is listed with a tag in front, as in ABCDEF+LiberationSerif. The part
        // after the last plus is the name, and a name without a plus stays whole.
        embedded << m.captured(1).section('+', -1);
    }
    embedded.sort();
    EXPECT_EQ(embedded, (QStringList{"LiberationSerif", "LiberationSerif-Bold", "PTSans-Regular"}))
        << embedded.join(", ").toStdString();
}

} // namespace
