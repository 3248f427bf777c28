#pragma once

#include <QWidget>

class QLabel;
class QMenu;

// The top bar's chip that chooses which location the inventory, report and dashboard screens
// show. It reads and sets the shared RetailLocationScope and redraws whenever the scope changes.
class RetailLocationPicker : public QWidget {
    Q_OBJECT
public:
    explicit RetailLocationPicker(QWidget* parent = nullptr);

    // The chip's text (the scope's label) and whether a click opens the menu.
    QString chipText() const;
    bool hasMenu() const { return m_hasMenu; }
    // Builds the menu of the present scope (the caller owns it); for the chip and for tests.
    QMenu* buildMenu(QWidget* parent) const;
    // Opens the menu 34 below the chip.
    void openMenu();

protected:
    void mousePressEvent(class QMouseEvent* event) override;

private:
    void rebuild();

    QLabel* m_text = nullptr;
    QLabel* m_arrow = nullptr;
    bool m_hasMenu = false;
};
