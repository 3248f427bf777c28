/*
 * Builds a terminal menu from a list of entries and runs the one pressed. Each button carries its
 * entry's label as its object name, which buttonLabels() and buttonFor() read back; labels should
 * differ, since buttonFor() stops at the first match.
 */
#include "dialog/terminal_menu.h"

#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/app_modal.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QVBoxLayout>

TerminalMenu::TerminalMenu(const QString& objectName, const QList<Entry>& entries, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(objectName);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const ThemeTextRoles roles = textRoles(ThemeApplier::current());
    QPointer<TerminalMenu> self(this);
    for (const Entry& e : entries) {
        // The list is still empty only for the first entry, which makes that one primary and gives
        // its icon the matching colour.
        const bool primary = m_buttons.isEmpty();
        ButtonOptions options;
        options.isPrimary = primary;
        options.width = DialogComponents::kInfinite;
        options.icon = asset_icons::icon(QString::fromLatin1(e.icon), primary ? roles.onPrimary : roles.accent);
        const QString label = e.label;
        KitButton* b = DialogComponents::button(
            [self, label] {
                if (self) {
                    self->press(label);
                }
            },
            label, options);
        b->setObjectName(label);
        column->addWidget(b);
        m_buttons << b;
    }
}

QStringList TerminalMenu::buttonLabels() const
{
    QStringList out;
    for (const auto& b : m_buttons) {
        if (b) {
            out << b->objectName();
        }
    }
    return out;
}

QWidget* TerminalMenu::buttonFor(const QString& label) const
{
    for (const auto& b : m_buttons) {
        if (b && b->objectName() == label) {
            return b;
        }
    }
    return nullptr;
}

void TerminalMenu::press(const QString& label)
{
    // The window has to be found before the pop, while the menu still sits in it; runEntry() gets
    // it in place of the closed menu. With no window the entry does not run.
    QWidget* window = OverlayLayer::hostOf(this);
    if (ModalRoute* route = ModalRoute::of(this)) {
        route->pop();
    }
    if (window) {
        runEntry(label, window);
    }
}
