#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

class KitButton;
class QVBoxLayout;

// The full-width buttons a card status dialog shows, kept by label in the order shown, so the
// dialog (and its tests) can find them again after a redraw.
class StatusButtons {
public:
    // Adds a full-width kit button to `column`.
    KitButton* add(QVBoxLayout* column, const QString& label, bool primary, bool destructive,
                   std::function<void()> action);
    void clear() { m_buttons.clear(); }
    // The button shown with that label, or null.
    KitButton* find(const QString& label) const;
    // The labels of the buttons still shown, in order.
    QStringList labels() const;

private:
    QList<std::pair<QString, QPointer<KitButton>>> m_buttons;
};
