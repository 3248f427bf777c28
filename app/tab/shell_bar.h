#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

// The bottom bar of the register shells: slots without labels, each an icon of the assets
// (an empty name keeps an empty slot), the last with the cart badge (always shown, "0"
// included). A tap hands the slot's index to `onTap`. Colours come from the current theme.
class ShellBar final : public QWidget {
    Q_OBJECT
public:
    ShellBar(const QStringList& icons, std::function<void(int)> onTap, QWidget* parent = nullptr);

    QToolButton* slotButton(int index) const;
    // Lights the slot `index`; an index outside the slots lights none.
    void setLit(int index);
    int lit() const { return m_lit; }
    void setBadge(const QString& text);
    QString badge() const;
    // Hides slot `index` but keeps its room (the tablet's placeholder).
    void keepRoomOnly(int index);
    void setIconSide(int side);
    int iconSide() const { return m_side; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paintIcons();
    void placeBadge();

    QStringList m_icons;
    QList<QToolButton*> m_slots;
    QLabel* m_badge;
    int m_lit = 0;
    int m_side = 25;
};

// Icon side of the tablet bar for a window width: 25 up to 1100, 30 up to 1400, else 34.
int shellIconSide(int windowWidth);
