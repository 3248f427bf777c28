#include "themes/theme_style.h"

#include "platform/platform_services.h"
#include "themes/app_themes.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>

QColor withOpacity(const QColor& c, double opacity)
{
    QColor out = c;
    out.setAlphaF(c.alphaF() * opacity);
    return out;
}

QPalette themePalette(const AppTheme& t)
{
    QPalette p;
    const auto set = [&p](QPalette::ColorRole role, const QColor& c) {
        p.setColor(QPalette::All, role, c);
    };
    set(QPalette::Window, t.pageBackground);
    set(QPalette::WindowText, t.onSurface);
    set(QPalette::Base, t.surface);
    set(QPalette::AlternateBase, t.surfaceVariant);
    set(QPalette::Text, t.onSurface);
    set(QPalette::PlaceholderText, withOpacity(t.onSurfaceVariant, 0.7));
    set(QPalette::Button, t.surface);
    set(QPalette::ButtonText, t.primary);
    set(QPalette::BrightText, t.onError);
    set(QPalette::Highlight, t.primary);
    set(QPalette::HighlightedText, t.onPrimary);
    set(QPalette::ToolTipBase, t.inverseSurface);
    set(QPalette::ToolTipText, t.onInverseSurface);
    set(QPalette::Link, t.primary);
    set(QPalette::LinkVisited, t.onPrimaryContainer);
    set(QPalette::Shadow, t.shadow);
    set(QPalette::Light, t.surface.lighter(110));
    set(QPalette::Midlight, t.surfaceVariant);
    set(QPalette::Mid, t.outlineVariant);
    set(QPalette::Dark, t.outline);
    const QColor disabledText = withOpacity(t.onSurface, 0.38);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, disabledText);
    }
    return p;
}

QString themeStyleSheet(const AppTheme& t)
{
    const auto c = [](const QColor& col) { return col.name(QColor::HexArgb); };
    QString s;
    s += QStringLiteral("QMainWindow, QDialog { background-color: %1; }\n").arg(c(t.pageBackground));
    s += QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit { background-color: %1; color: %2;"
                        " border: 1px solid %3; border-radius: 12px; padding: 4px 8px;"
                        " selection-background-color: %4; selection-color: %5; }\n")
             .arg(c(t.surface), c(t.onSurface), c(t.outline), c(t.primary), c(t.onPrimary));
    s += QStringLiteral("QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus"
                        " { border: 2px solid %1; }\n")
             .arg(c(t.primary));
    s += QStringLiteral("QLineEdit[kbError=\"true\"], QPlainTextEdit[kbError=\"true\"]"
                        " { border: 2px solid %1; }\n")
             .arg(c(t.error));
    s += QStringLiteral("QLineEdit[kbField=\"true\"], QPlainTextEdit[kbField=\"true\"]"
                        " { padding: 12px; }\n");
    s += QStringLiteral("QToolTip { background-color: %1; color: %2; border: none; padding: 4px; }\n")
             .arg(c(t.inverseSurface), c(t.onInverseSurface));
    s += QStringLiteral("QMenu { background-color: %1; color: %2; }\n"
                        "QMenu::item:selected { background-color: %3; }\n")
             .arg(c(t.surface), c(t.onSurface), c(t.primaryContainer));
    s += QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }\n");
    return s;
}

void installFontMapping()
{
    const QString ptSans = QStringLiteral("PT Sans");
    if (QFont::substitute(QStringLiteral("Segoe UI")).compare(ptSans, Qt::CaseInsensitive) == 0) {
        return;
    }
    QFont::insertSubstitution(QStringLiteral("Segoe UI"), ptSans);
    QFont::insertSubstitution(QStringLiteral("PTSans"), ptSans);
}

QFont kitFont(const QString& family, double px, int weight)
{
    QFont f = QApplication::font();
    if (!family.isEmpty()) {
        f.setFamilies({family});
    }
    // Logical pixels, as the layout rules are written; Qt's point sizes assume 96 dpi.
    f.setPointSizeF(px * 72.0 / 96.0);
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

ThemeApplier& ThemeApplier::instance()
{
    static ThemeApplier* applier = [] {
        auto* a = new ThemeApplier();
        platform::onReset([] {
            if (ThemeApplier::instance().m_current) {
                ThemeApplier::apply(AppThemes::corporateBlue().key);
                ThemeApplier::instance().m_current = nullptr;
            }
        });
        return a;
    }();
    return *applier;
}

const AppTheme& ThemeApplier::current()
{
    const AppTheme* t = instance().m_current;
    return t ? *t : AppThemes::corporateBlue();
}

void ThemeApplier::apply(const QString& key)
{
    installFontMapping();
    ThemeApplier& self = instance();
    const AppTheme& theme = AppThemes::getTheme(key);
    // Set first: kit widgets read current() while the palette change reaches them.
    self.m_current = &theme;
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        app->setStyleSheet(themeStyleSheet(theme));
        QApplication::setPalette(themePalette(theme));
    }
    emit self.applied(theme.key);
}
