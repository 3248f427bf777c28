/*
 * Supplies the back office's colours from one process-wide palette plus a set of constants. The
 * role getters, grandTotal and the window-bar colours read that palette at each call, so once
 * assign has replaced it the next call returns the new colours. Nothing here tells widgets about a
 * replacement; they show it only when they are painted again. The window-bar colours also depend
 * on whether the back-office shell is active at the moment they are asked for.
 */
#include "retail/theme/retail_theme.h"

#include "platform/reset_value.h"
#include "retail/retail_shell.h"
#include "retail/theme/retail_brand.h"
#include "themes/theme_style.h"

namespace {

// Built on first use, starting at corporate blue. The getters, current and assign all go through
// this one reference, so they cannot disagree.
RetailBrandPalette& themeRoles()
{
    static ResetValue<RetailBrandPalette> roles(RetailBrandPalette::corporateBlue());
    return *roles;
}

// `c` at `opacity` laid over `under`, as one opaque colour.
QColor laidOver(const QColor& c, double opacity, const QColor& under)
{
    // Rounded to whole 8-bit channels, as painted.
    return QColor(blendOver(withOpacity(c, opacity), under).rgb());
}

} // namespace

QColor RetailTheme::nav() { return themeRoles().nav; }
QColor RetailTheme::nav2() { return themeRoles().nav2; }
QColor RetailTheme::navBorder() { return themeRoles().navBorder; }
QColor RetailTheme::navText() { return themeRoles().navText; }
QColor RetailTheme::navTextDim() { return themeRoles().navTextDim; }
QColor RetailTheme::primary() { return themeRoles().primary; }
QColor RetailTheme::primary700() { return themeRoles().primary700; }
QColor RetailTheme::primary50() { return themeRoles().primary50; }
QColor RetailTheme::brandGradA() { return themeRoles().brandGradA; }
QColor RetailTheme::bg() { return themeRoles().bg; }
QColor RetailTheme::head() { return themeRoles().head; }
QColor RetailTheme::hover() { return themeRoles().hover; }
QColor RetailTheme::rowStripe() { return themeRoles().rowStripe; }
QColor RetailTheme::scanBg() { return themeRoles().scanBg; }

QColor RetailTheme::mainText() { return QColor(0x14, 0x1A, 0x2E); }
QColor RetailTheme::bodyText() { return QColor(0x3A, 0x42, 0x58); }
QColor RetailTheme::mutedText() { return QColor(0x6B, 0x74, 0x90); }
QColor RetailTheme::faintText() { return QColor(0x98, 0xA0, 0xB8); }
QColor RetailTheme::line() { return QColor(0xDF, 0xE3, 0xEF); }
QColor RetailTheme::error() { return QColor(0xC2, 0x2F, 0x2F); }
QColor RetailTheme::errorBg() { return QColor(0xFC, 0xEB, 0xEB); }
QColor RetailTheme::outline() { return QColor(0xBD, 0xBD, 0xBD); }

const RetailCardBox& RetailTheme::cardBox()
{
    // Built once and kept. That works because the border comes from line(), a fixed colour; a
    // palette role used here would stay frozen at its value on the first call.
    static const RetailCardBox box = [] {
        RetailCardBox b;
        b.fill = QColor(Qt::white);
        b.border = line();
        b.borderWidth = 1;
        b.radius = 10;
        b.shadow = QColor(0x10, 0x18, 0x28, 0x0F);
        b.shadowOffset = QPointF(0, 1);
        b.shadowBlur = 3;
        return b;
    }();
    return box;
}

RetailTextStyle RetailTheme::grandTotal()
{
    // Made at every read so it follows the applied palette.
    RetailTextStyle style;
    style.font = QFont(QStringLiteral("Segoe UI"));
    style.font.setPixelSize(30);
    style.font.setWeight(QFont::ExtraBold);
    style.font.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    style.colour = primary700();
    style.fontFeatures = {QStringLiteral("tnum")};
    return style;
}

QColor RetailTheme::windowHue()
{
    return RetailShell::booksShellActive() ? primary() : nav2();
}

QColor RetailTheme::windowTint()
{
    return RetailShell::booksShellActive() ? primary() : nav();
}

QColor RetailTheme::windowBarEdgeActive()
{
    return laidOver(QColor(Qt::black), 0.28, windowHue());
}

QColor RetailTheme::windowBarInactive()
{
    // 42 % of the tint over white: a channel at 0 comes out near 148. The edge below uses 58 %,
    // about 107 for the same channel, so it stands out against the bar.
    return laidOver(windowTint(), 0.42, QColor(Qt::white));
}

QColor RetailTheme::windowBarEdgeInactive()
{
    return laidOver(windowTint(), 0.58, QColor(Qt::white));
}

const RetailBrandPalette& RetailTheme::current()
{
    // A reference to the live palette, not a snapshot: copy it to compare before and after an
    // assign.
    return themeRoles();
}

void RetailTheme::assign(const RetailBrandPalette& palette)
{
    themeRoles() = palette;
}
