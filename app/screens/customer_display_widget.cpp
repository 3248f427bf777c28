/*
 * Shows the fixed text "Customer display" centred in the widget, which owns both the label and its
 * layout through Qt parenting.
 */
#include "screens/customer_display_widget.h"

#include <QLabel>
#include <QVBoxLayout>

CustomerDisplayWidget::CustomerDisplayWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CustomerDisplayWidget"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Customer display"), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}
