#pragma once

// The bar below the back office's desk listing the open in-app windows as tabs in the order they
// were opened, with the window-mode button and "Close all"; with no window open only the button.

#include <QString>
#include <QToolButton>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QPushButton;
class RWindowEntry;

// What a strip tab shows for one window (decided without a display).
struct RWindowTabLook {
    // The subtitle shown beside the title: empty when it is empty or longer than 34 characters.
    QString subtitle;
    bool italic = false;                   // minimised
    enum class Kind { active, minimised, other } kind = Kind::other;
    QString tooltip;
    // A click: true minimises the window, false brings it to the front.
    bool clickMinimises = false;
};
RWindowTabLook rWindowTabLook(const QString& title, const QString& subtitle, bool active,
                              bool minimised);

// The window-mode button's texts for a mode.
struct RWindowModeLook {
    QString label;
    QString tooltip;
};
RWindowModeLook rWindowModeLook(bool multiple);

// The window-mode button ("rwindow-mode"): shows the mode and switches to the other one.
class _ViewModeButton : public QToolButton {
    Q_OBJECT
public:
    explicit _ViewModeButton(QWidget* parent = nullptr);
    ~_ViewModeButton() override;
    void refresh();

private:
    int m_listener = 0;
};

class RWindowStrip : public QWidget {
    Q_OBJECT
public:
    explicit RWindowStrip(QWidget* parent = nullptr);
    ~RWindowStrip() override;

    // Builds the strip again from the window manager (runs on every notification).
    void rebuild();
    // True while only the window-mode button shows (no window open).
    bool modeOnly() const { return m_modeOnly; }
    QPushButton* tabFor(const QString& windowId) const;
    QPushButton* closeAllButton() const { return m_closeAll; }
    _ViewModeButton* modeButton() const { return m_mode; }

private:
    QHBoxLayout* m_tabsRow = nullptr;
    QWidget* m_tabsHolder = nullptr;
    QWidget* m_label = nullptr;
    QWidget* m_scroll = nullptr;
    QPushButton* m_closeAll = nullptr;
    _ViewModeButton* m_mode = nullptr;
    bool m_modeOnly = true;
    int m_listener = 0;
};
