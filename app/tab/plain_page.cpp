#include "tab/plain_page.h"

#include <QLabel>
#include <QVBoxLayout>

PlainPage::PlainPage(const QString& name, const QString& arrivesWith, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(name);
    m_layout = new QVBoxLayout(this);
    auto* label = new QLabel(name + QStringLiteral(" \u2014 arrives with ") + arrivesWith, this);
    label->setObjectName(QStringLiteral("plainPageLabel"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    m_layout->addWidget(label);
}

namespace plain_pages {

QWidget* kdsScreen()
{
    return new PlainPage(QStringLiteral("KdsScreen"), QStringLiteral("the kitchen display"));
}

QWidget* kioskScreen()
{
    return new PlainPage(QStringLiteral("KioskScreen"), QStringLiteral("the self-order kiosk"));
}

QWidget* retailShell()
{
    return new PlainPage(QStringLiteral("RetailShell"), QStringLiteral("[shell-nav]"));
}

QWidget* categoryScreen()
{
    return new PlainPage(QStringLiteral("CategoryScreen"), QStringLiteral("phone ordering"));
}

QWidget* resumeScreen()
{
    return new PlainPage(QStringLiteral("ResumeScreen"), QStringLiteral("[holds-b]"));
}

QWidget* resumeScreenTab()
{
    return new PlainPage(QStringLiteral("ResumeScreenTab"), QStringLiteral("[holds-b]"));
}

QWidget* floorPlanViewer()
{
    return new PlainPage(QStringLiteral("FloorPlanViewer"), QStringLiteral("floor plans"));
}

QWidget* editItemTab()
{
    return new PlainPage(QStringLiteral("edit_item_TAB"), QStringLiteral("[line-dialogs]"));
}

} // namespace plain_pages
