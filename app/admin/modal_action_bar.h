#pragma once

#include <QWidget>

#include <functional>

class KitButton;

// The button row at the foot of modals: a text cancel button, a gap of 8 and a filled confirm
// button, aligned to the end; the confirm button takes the error colours when destructive.
class ModalActionBar : public QWidget {
    Q_OBJECT
public:
    ModalActionBar(const QString& cancelLabel, std::function<void()> onCancel,
                   const QString& confirmLabel, std::function<void()> onConfirm,
                   bool destructive = false, QWidget* parent = nullptr);
    KitButton* cancelButton() const { return m_cancel; }
    KitButton* confirmButton() const { return m_confirm; }

private:
    KitButton* m_cancel;
    KitButton* m_confirm;
};
