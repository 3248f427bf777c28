#include "tab/responsive.h"

#include <QResizeEvent>
#include <QVBoxLayout>

Responsive::Responsive(Builder narrow, Builder wide, QWidget* parent)
    : QWidget(parent), m_narrowBuilder(std::move(narrow)), m_wideBuilder(std::move(wide))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Built at once for the width it has now, so the page is whole before it is first shown.
    m_wide = !isWideWidth(width());
    follow(width());
}

void Responsive::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    follow(event->size().width());
}

void Responsive::follow(int width)
{
    const bool wide = isWideWidth(width);
    if (m_current && wide == m_wide) {
        return;
    }
    m_wide = wide;
    // The leaving form goes first, so the two never run side by side (their start and stop
    // work must not overlap).
    delete m_current.data();
    const Builder& build = wide ? m_wideBuilder : m_narrowBuilder;
    QWidget* form = build ? build() : nullptr;
    if (!form) {
        form = new QWidget;
    }
    m_current = form;
    layout()->addWidget(form);
    form->show();
    emit switched(wide);
}
