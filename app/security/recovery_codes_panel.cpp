/*
 * Lays out a set of recovery codes once, in the constructor: an intro, a grid of tiles and a
 * "Copy" button. The stored list feeds both the tiles and the clipboard text, so the two hold the
 * same codes in the same order.
 */
#include "security/recovery_codes_panel.h"

#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QPointer>
#include <QVBoxLayout>

const QString RecoveryCodesPanel::kIntro = QStringLiteral(
    "If you lose your phone or passkey, each of these codes gets you in once. Keep them "
    "somewhere safe, away from this computer. They will not be shown again.");

RecoveryCodesPanel::RecoveryCodesPanel(QStringList codes, QWidget* parent)
    : QWidget(parent), m_codes(std::move(codes))
{
    setObjectName(QStringLiteral("kb_recovery_codes"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* intro = new ThemedLabel(kIntro, [](const AppTheme& t) {
        return TextStyle{kitFont(QString(), 14, 400), t.onSurface, 0, 0};
    });
    intro->setWordWrap(true);
    column->addWidget(intro);

    auto* tiles = new QWidget;
    auto* grid = new QGridLayout(tiles);
    grid->setContentsMargins(0, 0, 0, 0);
    constexpr int kPerRow = 3; // 150-point tiles in the dialog's width
    // Fills the grid row by row. Index 4 lands in row 4 / 3 = 1, column 4 % 3 = 1, the middle of
    // the second row. An empty list leaves the grid empty.
    for (int i = 0; i < m_codes.size(); ++i) {
        auto* tile = new ThemedLabel(m_codes.at(i), [](const AppTheme& t) {
            QFont mono = kitFont(QStringLiteral("monospace"), 14, 500);
            mono.setStyleHint(QFont::Monospace);
            return TextStyle{mono, t.onSurface, 0, 0};
        });
        tile->setObjectName(QStringLiteral("kb_recovery_code"));
        tile->setFixedWidth(150);
        tile->setAlignment(Qt::AlignCenter);
        tile->setFrameShape(QFrame::Box);
        // Lets the user select a single code by mouse; the button copies them all.
        tile->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(tile, i / kPerRow, i % kPerRow);
    }
    column->addWidget(tiles);

    auto* copy = new KitButton(QStringLiteral("Copy"), KitButton::Variant::Outlined,
                               KitButton::Tone::Primary);
    copy->setObjectName(QStringLiteral("kb_recovery_copy"));
    // The action watches the panel instead of relying on it, so a click handled after the panel is
    // gone does nothing.
    QPointer<RecoveryCodesPanel> self(this);
    copy->setAction([self] {
        if (!self) {
            return;
        }
        // One code per line, with no newline after the last.
        QGuiApplication::clipboard()->setText(self->m_codes.join(QLatin1Char('\n')));
        // The notice is anchored to the panel, so it is left out when the panel is hidden; the
        // copy has been made either way.
        if (self->isVisible()) {
            showSnackBar(self, QStringLiteral("Recovery codes copied."), std::chrono::seconds(4));
        }
    });
    column->addWidget(copy, 0, Qt::AlignLeft);
}
