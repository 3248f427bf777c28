#include "retail/retail_workspace.h"

#include <QVBoxLayout>

RetailWorkspace::RetailWorkspace(RetailNavState* nav, QString key, QWidget* parent)
    : QWidget(parent), m_nav(nav), m_key(std::move(key)), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
}

void RetailWorkspace::build() {}

RetailScreenChoice RetailWorkspace::_tabScreen(const RetailNavState&)
{
    return {};
}

RetailScreenChoice RetailWorkspace::_tabScreen(RetailModule module, const QString& subTabId,
                                               const std::optional<QString>&)
{
    RetailScreenChoice choice;
    choice.module = module;
    choice.subTabId = subTabId;
    return choice;
}

QString RetailWorkspace::_phaseFor(RetailModule)
{
    return {};
}

QWidget* RetailWorkspace::screenFor(const RetailScreenChoice&, RetailNavState*)
{
    return new QWidget;
}

QString RetailWorkspace::identityOf(const RetailScreenChoice& choice)
{
    return choice.screen + QLatin1Char('#') + choice.key;
}

void RetailWorkspace::show(QWidget*, const QString&) {}

_NoAccess::_NoAccess(RetailModule, const QString&, QWidget* parent) : QWidget(parent) {}

QString _NoAccess::titleFor(RetailModule, const QString&)
{
    return {};
}

_NothingOpen::_NothingOpen(QString, QString listSubTab, QString, RetailNavState* nav,
                           QWidget* parent)
    : QWidget(parent), m_listSubTab(std::move(listSubTab)), m_nav(nav)
{
}
