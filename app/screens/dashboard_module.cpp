/*
 * Hosts the register's phone or tablet shell in one responsive switch and answers questions about
 * whichever shell is current. Escape and the mouse's back button both end in back(), which hands
 * the request to that shell. The shells are built by the switch's factories and can be replaced,
 * so each lookup asks the switch again and no shell pointer is kept. The other pages here wrap
 * plain pages in the same kind of switch.
 */
#include "screens/dashboard_module.h"

#include "screens/dashboard_screen.h"
#include "tab/dashboard_tab.h"
#include "tab/plain_page.h"
#include "tab/responsive.h"
#include "widgets/app_modal.h"
#include "widgets/overlay_layer.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

QVBoxLayout* fillingLayout(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

} // namespace

DashboardModule::DashboardModule(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DashboardModule"));
    // A plain QWidget takes no focus; with this policy the module can hold it and so receive
    // Escape itself.
    setFocusPolicy(Qt::StrongFocus);
    m_switch =
        new Responsive([] { return new DashboardScreen; }, [] { return new DashboardTab; }, this);
    fillingLayout(this)->addWidget(m_switch);
}

DashboardModule::~DashboardModule() = default;

DashboardScreen* DashboardModule::phoneShell() const
{
    // The cast gives null while the tablet shell is current, so callers must test the result
    // before use.
    return qobject_cast<DashboardScreen*>(m_switch->current());
}

DashboardTab* DashboardModule::tabletShell() const
{
    return qobject_cast<DashboardTab*>(m_switch->current());
}

QString DashboardModule::placeName() const
{
    const DashboardTab* tab = tabletShell();
    if (!tab) {
        return QStringLiteral("Register");
    }
    // Ordinary pages leave the switch and share the "Register" name with the phone shell.
    switch (tab->shown()) {
    case DashboardTab::Shown::Kds:
        return QStringLiteral("Kitchen display");
    case DashboardTab::Shown::Kiosk:
        return QStringLiteral("Self-order kiosk");
    case DashboardTab::Shown::RetailShell:
        return QStringLiteral("Back office");
    case DashboardTab::Shown::WaiterPicker:
        return QStringLiteral("Waiter picker");
    case DashboardTab::Shown::Pages:
        break;
    }
    return QStringLiteral("Register");
}

bool DashboardModule::back()
{
    if (DashboardTab* tab = tabletShell()) {
        return tab->back();
    }
    if (DashboardScreen* phone = phoneShell()) {
        return phone->back();
    }
    return false;
}

void DashboardModule::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // An open dialog takes Escape for itself.
        const OverlayLayer* layer = OverlayLayer::of(this);
        // With no layer, or an empty one, nothing is open above the module and Escape means back.
        // The key is accepted in either case, even when back() popped nothing, so it does not
        // travel on to a parent widget.
        if (!layer || !layer->top()) {
            back();
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DashboardModule::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::BackButton) {
        back();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

ResumeScreenModule::ResumeScreenModule(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ResumeScreenModule"));
    fillingLayout(this)->addWidget(new Responsive([] { return plain_pages::resumeScreen(); },
                                                  [] { return plain_pages::resumeScreenTab(); },
                                                  this));
}

SelectTableModule::SelectTableModule(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SelectTableModule"));
    fillingLayout(this)->addWidget(new Responsive([] { return plain_pages::floorPlanViewer(); },
                                                  [] { return plain_pages::floorPlanViewer(); },
                                                  this));
}

QWidget* editItemTabFrame(QWidget* content)
{
    // Null content falls back to the plain edit-item page. No parent is passed here, so the caller
    // has to place the returned frame.
    return new ResponsiveDialog(content ? content : plain_pages::editItemTab(),
                                QStringLiteral("Edit Item"), std::nullopt, true);
}
