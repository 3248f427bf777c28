#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

// The bottom bar of the register shells: three slots without labels, the last with the cart
// badge (always shown, "0" included). A tap hands the slot's index to `onTap`.
class ShellBar final : public QWidget {
    Q_OBJECT
public:
    ShellBar(const QStringList& glyphs, std::function<void(int)> onTap, QWidget* parent = nullptr);

    QToolButton* slotButton(int index) const;
    // Lights the slot `index`; an index outside the slots lights none.
    void setLit(int index);
    int lit() const;
    void setBadge(const QString& text);
    QString badge() const;
    // Hides slot `index` but keeps its room (the tablet's placeholder).
    void keepRoomOnly(int index);
    void setIconSide(int side);

private:
    QList<QToolButton*> m_slots;
    QLabel* m_badge;
};

// Icon side of the tablet bar for a window width: 25 up to 1100, 30 up to 1400, else 34.
int shellIconSide(int windowWidth);
