#pragma once

#include <QString>
#include <QVariant>
#include <QWidget>

class QVBoxLayout;

// A page that holds the place of a screen still to be built: its name and the work it comes
// with. Screens built later replace it where it is constructed.
class PlainPage : public QWidget {
    Q_OBJECT
public:
    PlainPage(const QString& name, const QString& arrivesWith, QWidget* parent = nullptr);

    QString pageName() const { return objectName(); }

protected:
    QVBoxLayout* pageLayout() const { return m_layout; }

private:
    QVBoxLayout* m_layout;
};

// The plain pages of the register module, by the screen they stand for.
namespace plain_pages {
QWidget* kdsScreen();
QWidget* kioskScreen();
QWidget* retailShell();
QWidget* categoryScreen();
QWidget* resumeScreen();
QWidget* resumeScreenTab();
QWidget* floorPlanViewer();
QWidget* editItemTab();

// What the customer edit form opens with (an invalid address stands for NULL).
struct EditCustomerArgs {
    QString id;
    QString firstName;
    QString secondName;
    QString lastName;
    QString email;
    QString mobile;
    QVariant address;
    QString customerGroupId;
};
// The customer edit form; the page carries its arguments as properties of the same names.
QWidget* editCustomer(const EditCustomerArgs& args);
QWidget* personalDetails();
QWidget* personalDetailsTab();
QWidget* selectTableModule();
// The order inbox on its online orders, or on its catalogue orders.
QWidget* onlineOrder(bool catalogueOrders);
// The menu of the Global Payments card terminal.
} // namespace plain_pages
