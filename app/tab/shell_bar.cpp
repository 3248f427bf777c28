#include "tab/shell_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSizePolicy>
#include <QToolButton>

ShellBar::ShellBar(const QStringList& glyphs, std::function<void(int)> onTap, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("shellBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    for (int i = 0; i < glyphs.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("slot%1").arg(i));
        button->setText(glyphs.at(i));
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setMinimumSize(56, 48);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(button, &QToolButton::clicked, this, [this, i, onTap] {
            // The shell decides what is lit, not the button's own toggle.
            setLit(lit());
            if (onTap) {
                onTap(i);
            }
        });
        layout->addWidget(button);
        m_slots << button;
    }
    m_badge = new QLabel(QStringLiteral("0"),
                         m_slots.isEmpty() ? static_cast<QWidget*>(this) : m_slots.last());
    m_badge->setObjectName(QStringLiteral("cartBadge"));
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setMinimumWidth(18);
    m_badge->move(4, 2);
    m_badge->show();
    setLit(0);
}

QToolButton* ShellBar::slotButton(int index) const
{
    return index >= 0 && index < m_slots.size() ? m_slots.at(index) : nullptr;
}

void ShellBar::setLit(int index)
{
    for (int i = 0; i < m_slots.size(); ++i) {
        m_slots.at(i)->setChecked(i == index);
    }
    setProperty("litSlot", index);
}

int ShellBar::lit() const
{
    return property("litSlot").toInt();
}

void ShellBar::setBadge(const QString& text)
{
    m_badge->setText(text);
    m_badge->adjustSize();
}

QString ShellBar::badge() const
{
    return m_badge->text();
}

void ShellBar::keepRoomOnly(int index)
{
    if (QToolButton* b = slotButton(index)) {
        QSizePolicy keep = b->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        b->setSizePolicy(keep);
        b->hide();
    }
}

void ShellBar::setIconSide(int side)
{
    for (QToolButton* b : std::as_const(m_slots)) {
        QFont f = b->font();
        f.setPixelSize(side);
        b->setFont(f);
    }
}

int shellIconSide(int windowWidth)
{
    if (windowWidth <= 1100) {
        return 25;
    }
    return windowWidth <= 1400 ? 30 : 34;
}
