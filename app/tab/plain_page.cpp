/*
 * Supplies widgets for the register's screens through small factory functions. Most return a
 * PlainPage, which shows its name and the work it arrives with in one centred label; retailShell
 * returns a wrapped RetailShell. The PlainPage factories pass no parent, so the caller must give
 * the page one or delete it.
 */
#include "tab/plain_page.h"

#include "retail/retail_shell.h"
#include "retail/theme/retail_brand.h"

#include <QLabel>
#include <QVBoxLayout>

// The name serves twice: as the start of the label and as the object name that pageName() returns,
// so renaming the object changes both lookups.
PlainPage::PlainPage(const QString& name, const QString& arrivesWith, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(name);
    // Constructing the layout on this page installs it, and the page then owns it.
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
    // The back office follows the register's colour theme through its brand palette.
    return RetailBrandScope::wrap(new RetailShell);
}

QWidget* categoryScreen()
{
    return new PlainPage(QStringLiteral("CategoryScreen"), QStringLiteral("phone ordering"));
}

QWidget* resumeScreen()
{
    return new PlainPage(QStringLiteral("ResumeScreen"), QStringLiteral("the held-order lists"));
}

QWidget* resumeScreenTab()
{
    return new PlainPage(QStringLiteral("ResumeScreenTab"), QStringLiteral("the held-order lists"));
}

QWidget* floorPlanViewer()
{
    return new PlainPage(QStringLiteral("FloorPlanViewer"), QStringLiteral("floor plans"));
}

QWidget* editItemTab()
{
    return new PlainPage(QStringLiteral("edit_item_TAB"), QStringLiteral("[line-dialogs]"));
}

QWidget* editCustomer(const EditCustomerArgs& args)
{
    auto* page = new PlainPage(QStringLiteral("edit_customer"), QStringLiteral("phone ordering"));
    // PlainPage declares no such properties, so Qt stores these as dynamic ones, read back by
    // exactly these names.
    page->setProperty("id", args.id);
    page->setProperty("firstName", args.firstName);
    page->setProperty("secondName", args.secondName);
    page->setProperty("lastName", args.lastName);
    page->setProperty("email", args.email);
    page->setProperty("mobile", args.mobile);
    // An invalid QVariant creates no dynamic property; reading "address" then yields an invalid
    // value, which keeps the NULL meaning.
    page->setProperty("address", args.address);
    page->setProperty("customerGroupId", args.customerGroupId);
    return page;
}

QWidget* personalDetails()
{
    return new PlainPage(QStringLiteral("PersonalDetails"), QStringLiteral("phone ordering"));
}

QWidget* personalDetailsTab()
{
    return new PlainPage(QStringLiteral("PersonalDetailsTab"), QStringLiteral("phone ordering"));
}

QWidget* selectTableModule()
{
    return new PlainPage(QStringLiteral("SelectTableModule"), QStringLiteral("floor plans"));
}

QWidget* onlineOrder(bool catalogueOrders)
{
    auto* page = new PlainPage(QStringLiteral("OnlineOrder"), QStringLiteral("the order inbox"));
    // The flag changes nothing visible: both variants show the same label and differ in this
    // property.
    page->setProperty("catalogueOrders", catalogueOrders);
    return page;
}




} // namespace plain_pages
