#pragma once

#include <QWidget>

class DashboardScreen;
class DashboardTab;
class Responsive;

// The register module: the page a till shows once signed in. Under 650 wide it holds the phone
// shell, from 650 the tablet shell; crossing 650 replaces one with the other. A back request
// (Escape with no dialog open, or the mouse's back button) goes to the visible tab's stack and
// never closes the module.
class DashboardModule final : public QWidget {
    Q_OBJECT
public:
    explicit DashboardModule(QWidget* parent = nullptr);
    ~DashboardModule() override;

    // The shell shown now (exactly one of them is non-null).
    DashboardScreen* phoneShell() const;
    DashboardTab* tabletShell() const;
    // What the module shows: "Kitchen display", "Self-order kiosk", "Back office", "Waiter
    // picker" (tablet shell only) or "Register".
    QString placeName() const;
    // The back request; true when a page was popped.
    bool back();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Responsive* m_switch;
};

// The held-order lists as a page of their own: the phone list under 650 wide, the tablet list
// from 650.
class ResumeScreenModule final : public QWidget {
    Q_OBJECT
public:
    explicit ResumeScreenModule(QWidget* parent = nullptr);
};

// The table viewer as a page of its own.
class SelectTableModule final : public QWidget {
    Q_OBJECT
public:
    explicit SelectTableModule(QWidget* parent = nullptr);
};

// The frame of the tablet line-edit panel: a responsive dialog titled "Edit Item" with a close
// button, around `content`.
QWidget* editItemTabFrame(QWidget* content);
