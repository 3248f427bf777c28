/*
 * Lays out the cancel and confirm buttons of a modal and hands each one its callback; closing the
 * modal is up to those callbacks.
 */
#include "admin/modal_action_bar.h"

#include "widgets/kit_widgets.h"

#include <QHBoxLayout>

ModalActionBar::ModalActionBar(const QString& cancelLabel, std::function<void()> onCancel,
                               const QString& confirmLabel, std::function<void()> onConfirm,
                               bool destructive, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("kb_modal_action_bar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The stretch takes the spare width on the left, which pushes both buttons to the end of the
    // row.
    row->addStretch(1);
    m_cancel = new KitButton(cancelLabel, KitButton::Variant::Text, KitButton::Tone::Primary, this);
    m_cancel->setAction(std::move(onCancel));
    m_confirm = new KitButton(confirmLabel, KitButton::Variant::Filled,
                              destructive ? KitButton::Tone::Error : KitButton::Tone::Primary, this);
    m_confirm->setAction(std::move(onConfirm));
    row->addWidget(m_cancel);
    row->addWidget(m_confirm);
}
