// Renders every gallery frame in every colour theme, at a phone width (360 x 640) and a desktop
// width, and reads the pictures back: each text must reach its contrast against the pixels behind
// it, and at the phone width nothing may leave the window.

#include "gallery_frames.h"
#include "harness.h"
#include "look_check.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

struct LookWidth {
    const char* name;
    QSize window;
    bool fitChecked;
};

constexpr LookWidth kLookWidths[] = {{"phone", QSize(360, 640), true},
                                     {"dialog", QSize(1100, 760), false}};

// One window per width, reused for every theme and frame.
void checkAllFrames(const QStringList& themes, QStringList& failures)
{
    const QList<gallery::Frame> frames = gallery::frames();
    for (const LookWidth& width : kLookWidths) {
        gallery::SampleScreen window;
        window.resize(width.window);
        window.show();
        for (const QString& key : themes) {
            ThemeApplier::apply(key);
            for (const gallery::Frame& frame : frames) {
                frame.open(&window);
                QApplication::processEvents();
                QApplication::processEvents();
                const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
                const QString where = QStringLiteral("%1 / %2 / %3").arg(key, frame.name, width.name);
                for (const lookcheck::TextContrast& low : lookcheck::lowContrastTexts(&window, shot)) {
                    failures << QStringLiteral("%1: %2 has %3:1, needs %4:1")
                                    .arg(where, low.widget)
                                    .arg(low.ratio, 0, 'f', 2)
                                    .arg(low.needed, 0, 'f', 1);
                }
                if (width.fitChecked) {
                    for (const QString& out : lookcheck::outsideWindow(&window)) {
                        failures << QStringLiteral("%1: %2 leaves the window").arg(where, out);
                    }
                }
                OverlayLayer::of(&window)->closeAll();
                QApplication::processEvents();
                // Closed frames go now, not piling up until an event loop runs.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
        }
    }
}

} // namespace

TEST(LookCheck, EveryThemeAndFrameIsReadableAndFitsAPhone)
{
    QStringList failures;
    checkAllFrames(AppThemes::keys(), failures);
    ThemeApplier::apply(QStringLiteral("corporate_blue"));
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " findings:\n"
                                    << failures.join(QLatin1Char('\n')).toStdString();
}

// The measure itself: dark grey text on the primary blue reads 2.8:1 and is reported; white
// on it passes; a child past the right edge is reported.
TEST(LookCheck, TheMeasureCatchesDarkTextOnBlueAndAChildOffTheWindow)
{
    QWidget window;
    window.resize(360, 200);
    window.setAutoFillBackground(true);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, QColor(0x15, 0x65, 0xC0));
    window.setPalette(pal);
    auto* dark = new QLabel(QStringLiteral("Welcome Back"), &window);
    dark->setObjectName(QStringLiteral("heading"));
    dark->setGeometry(10, 10, 200, 40);
    dark->setStyleSheet(QStringLiteral("color: #212121; font-size: 16px;"));
    auto* white = new QLabel(QStringLiteral("Sign in"), &window);
    white->setObjectName(QStringLiteral("subheading"));
    white->setGeometry(10, 60, 200, 40);
    white->setStyleSheet(QStringLiteral("color: #FFFFFF; font-size: 16px;"));
    auto* wide = new QLabel(QStringLiteral("x"), &window);
    wide->setObjectName(QStringLiteral("field"));
    wide->setGeometry(300, 110, 120, 30);
    wide->setStyleSheet(QStringLiteral("color: #FFFFFF;"));
    window.show();
    QApplication::processEvents();
    const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);

    const QList<lookcheck::TextContrast> low = lookcheck::lowContrastTexts(&window, shot);
    ASSERT_EQ(low.size(), 1);
    EXPECT_TRUE(low[0].widget.startsWith(QStringLiteral("heading"))) << low[0].widget.toStdString();
    EXPECT_NEAR(low[0].ratio, contrastRatio(QColor(0x21, 0x21, 0x21), QColor(0x15, 0x65, 0xC0)), 0.15);
    EXPECT_LT(low[0].ratio, 3.0);
    const QStringList outside = lookcheck::outsideWindow(&window);
    ASSERT_EQ(outside.size(), 1);
    EXPECT_TRUE(outside[0].startsWith(QStringLiteral("field"))) << outside[0].toStdString();
}

// Every icon the program names loads from the shipped files in the colour asked for; a name with
// no file gives a null icon rather than an empty slot taken from the desktop.
TEST(LookCheck, ShippedIconsLoadAndAMissingOneIsNull)
{
    const QColor ink(0x12, 0x34, 0x56);
    for (const QString& name : asset_icons::shippedNames()) {
        SCOPED_TRACE(name.toStdString());
        const QIcon icon = asset_icons::icon(name, ink, 24);
        ASSERT_FALSE(icon.isNull());
        const QImage image = icon.pixmap(24, 24).toImage();
        bool inked = false;
        for (int y = 0; y < image.height() && !inked; ++y) {
            for (int x = 0; x < image.width() && !inked; ++x) {
                const QColor c = image.pixelColor(x, y);
                inked = c.alpha() == 255 && c.rgb() == ink.rgb();
            }
        }
        EXPECT_TRUE(inked);
    }
    EXPECT_TRUE(asset_icons::icon(QStringLiteral("no_such_icon"), ink).isNull());
}
