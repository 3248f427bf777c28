#pragma once

#include <QString>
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
} // namespace plain_pages
