/*
 * Reads the error text colour from the current theme at each call.
 */
#include "dialog/dialog_colors.h"

#include "themes/app_themes.h"
#include "themes/theme_style.h"

QColor DialogColors::error()
{
    return textRoles(ThemeApplier::current()).errorText;
}
