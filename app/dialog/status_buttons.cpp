/*
 * Builds a dialog's full-width buttons and remembers each with its label. The list holds guarded
 * pointers, so a button deleted with its dialog body reads as null here instead of dangling.
 */
#include "dialog/status_buttons.h"

#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"

#include <QVBoxLayout>

KitButton* StatusButtons::add(QVBoxLayout* column, const QString& label, bool primary,
                              bool destructive, std::function<void()> action)
{
    ButtonOptions options;
    options.isPrimary = primary;
    options.isDestructive = destructive;
    options.width = DialogComponents::kInfinite;
    KitButton* b = DialogComponents::button(std::move(action), label, options);
    column->addWidget(b);
    m_buttons.append({label, b});
    return b;
}

KitButton* StatusButtons::find(const QString& label) const
{
    // The first entry with the label decides, even if its button is gone, so call clear() before
    // adding the buttons again.
    for (const auto& [text, b] : m_buttons) {
        if (text == label) {
            return b.data();
        }
    }
    return nullptr;
}

QStringList StatusButtons::labels() const
{
    QStringList out;
    for (const auto& [text, b] : m_buttons) {
        if (b) {
            out << text;
        }
    }
    return out;
}
