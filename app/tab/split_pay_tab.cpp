#include "tab/split_pay_tab.h"

#include "ui_widgets/app_bar_widget.h"
#include "utils/money.h"

#include <QLabel>
#include <QVBoxLayout>

SplitPayTab::SplitPayTab(QVariantList products, double totalAmount, double subTotal,
                         QStringList paymentMethods, QWidget* parent)
    : QWidget(parent)
    , m_products(std::move(products))
    , m_total(totalAmount)
    , m_subTotal(subTotal)
    , m_methods(std::move(paymentMethods))
{
    setObjectName(QStringLiteral("SplitPayTab"));
    m_methods.removeAll(QStringLiteral("Credit"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    if (AppBarWidget* bar = AppBarWidget::widget(this)) {
        column->addWidget(bar);
    }
    auto* label = new QLabel(QStringLiteral("Split Payment — %1 to divide").arg(money::wire(m_total)), this);
    label->setObjectName(QStringLiteral("splitAmount"));
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label, 1);
}
