#include "retail/widgets/r_widgets.h"

#include "retail/theme/retail_theme.h"
#include "ui_widgets/asset_icon.h"

#include <QGraphicsOpacityEffect>

RButton::RButton(const QString& label, const QString& icon, Style style, QWidget* parent)
    : QPushButton(parent)
{
    setObjectName(QStringLiteral("rbutton"));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(style.big ? 40 : 32);
    const QColor fill = style.danger    ? QColor(0xDC, 0x26, 0x26)
                        : style.primary ? RetailTheme::primary()
                                        : QColor(Qt::white);
    const QColor text =
        style.danger || style.primary ? QColor(Qt::white) : QColor(0x1F, 0x29, 0x37);
    const QIcon drawn = icon.isEmpty() ? QIcon() : asset_icons::icon(icon, text, 16);
    if (!drawn.isNull()) {
        setIcon(drawn);
        setIconSize(QSize(16, 16));
        setText(label);
    } else {
        setText(icon.isEmpty() ? label : icon + QStringLiteral("  ") + label);
    }
    setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:%2;border:1px solid %3;border-radius:7px;"
                       "padding:0 12px;font-weight:600;} QPushButton:disabled{color:#9CA3AF;"
                       "background:#F3F4F6;}")
            .arg(fill.name(), text.name(),
                 style.danger || style.primary ? fill.name() : QStringLiteral("#D1D5DB")));
}

RButton::RButton(const QString& label, std::function<void()> action, const QString& icon,
                 Style style, QWidget* parent)
    : RButton(label, icon, style, parent)
{
    if (action) {
        connect(this, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
        return;
    }
    m_inert = true;
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    auto* dim = new QGraphicsOpacityEffect(this);
    dim->setOpacity(0.45);
    setGraphicsEffect(dim);
}
