/*
 * Builds a row of icon buttons with one lit slot and a text badge laid over the last one. A tap is
 * reported through the callback and does not move the light by itself; setLit does that and
 * repaints the icons. The badge sits outside the layout, so it is placed by hand whenever its
 * text, the icon size or its host's size changes.
 */
#include "tab/shell_bar.h"

#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSizePolicy>
#include <QToolButton>

ShellBar::ShellBar(const QStringList& icons, std::function<void(int)> onTap, QWidget* parent)
    : QWidget(parent), m_icons(icons)
{
    setObjectName(QStringLiteral("shellBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    for (int i = 0; i < icons.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("slot%1").arg(i));
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setMinimumSize(56, 48);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(button, &QToolButton::clicked, this, [this, i, onTap] {
            // The shell decides what is lit, not the button's own toggle.
            setLit(m_lit);
            if (onTap) {
                onTap(i);
            }
        });
        layout->addWidget(button);
        m_slots << button;
    }
    // With no slots the bar itself carries the badge, so m_badge always has a parent to be placed
    // in. As a child of the last slot, it is hidden along with it.
    QWidget* badgeHost = m_slots.isEmpty() ? static_cast<QWidget*>(this) : m_slots.last();
    m_badge = new QLabel(QStringLiteral("0"), badgeHost);
    m_badge->setObjectName(QStringLiteral("cartBadge"));
    m_badge->setAlignment(Qt::AlignCenter);
    // Lets a tap on the badge reach the button beneath it.
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    const AppTheme& theme = ThemeApplier::current();
    m_badge->setStyleSheet(QStringLiteral("QLabel#cartBadge { background: %1; color: %2; "
                                          "border-radius: 9px; padding: 0 5px; "
                                          "font-weight: bold; }")
                               .arg(theme.error.name(), textRoles(theme).onError.name()));
    // The layout resizes the host without telling the badge, so its resize events are watched.
    badgeHost->installEventFilter(this);
    m_badge->show();
    paintIcons();
    setLit(0);
}

QToolButton* ShellBar::slotButton(int index) const
{
    return index >= 0 && index < m_slots.size() ? m_slots.at(index) : nullptr;
}

// An index outside the row leaves every slot unlit.
void ShellBar::setLit(int index)
{
    m_lit = index;
    for (int i = 0; i < m_slots.size(); ++i) {
        m_slots.at(i)->setChecked(i == index);
    }
    paintIcons();
}

void ShellBar::paintIcons()
{
    const AppTheme& theme = ThemeApplier::current();
    const ThemeTextRoles roles = textRoles(theme);
    for (int i = 0; i < m_slots.size(); ++i) {
        if (m_icons.value(i).isEmpty()) {
            continue;
        }
        // The colour is part of the icon handed to the button, so a change of lit slot or size
        // needs new icons.
        const QColor colour = i == m_lit ? roles.accent : roles.onSurfaceMuted;
        m_slots.at(i)->setIcon(asset_icons::icon(m_icons.at(i), colour, m_side));
        m_slots.at(i)->setIconSize(QSize(m_side, m_side));
    }
}

void ShellBar::setBadge(const QString& text)
{
    m_badge->setText(text);
    placeBadge();
}

QString ShellBar::badge() const
{
    return m_badge->text();
}

// Hides a slot but keeps its width in the row, so the other slots do not shift. An unknown index
// does nothing.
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
    if (side == m_side) {
        return;
    }
    m_side = side;
    paintIcons();
    placeBadge();
}

bool ShellBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == m_badge->parentWidget()) {
        placeBadge();
    }
    // The event is passed on, so the host still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void ShellBar::placeBadge()
{
    m_badge->adjustSize();
    // Keeps a short text such as "0" at least as wide as it is high; this must come before x is
    // worked out from the width.
    m_badge->setMinimumWidth(m_badge->height());
    const QWidget* host = m_badge->parentWidget();
    // Over the top right corner of the icon, which sits in the middle of its slot.
    const int x = host->width() / 2 + m_side / 2 - m_badge->width() / 2;
    // In a 100 × 48 host, a 25 icon and an 18 × 18 badge give x = 50 + 12 - 9 = 53 and y = 24 - 12
    // - 9 = 3. A 34 icon would give y = -2, so it is held at 0 to avoid clipping the top.
    const int y = std::max(0, host->height() / 2 - m_side / 2 - m_badge->height() / 2);
    m_badge->move(x, y);
}

// Both limits belong to the smaller size: 1100 gives 25, 1101 to 1400 give 30, and wider windows
// 34.
int shellIconSide(int windowWidth)
{
    if (windowWidth <= 1100) {
        return 25;
    }
    return windowWidth <= 1400 ? 30 : 34;
}
