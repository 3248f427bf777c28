#include "retail/sales/invoice_print_pack.h"

#include <QWidget>

QWidget* printPackButton(QWidget* parent, std::function<void()>, std::function<void()>)
{
    return new QWidget(parent);
}

QCoro::Task<bool> showPrintPackSettings(QPointer<QWidget>)
{
    co_return false;
}
