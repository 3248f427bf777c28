#pragma once

#include "ui_widgets/painted_glyph.h"

#include <QWidget>

class ThemedLabel;

// The card at the top of a register dialog: an icon in the primary colour, a title and a line
// under it, on the theme's card decoration.
class IconHeaderCard : public QWidget {
    Q_OBJECT
public:
    IconHeaderCard(Glyph glyph, const QString& title, const QString& subtitle, QWidget* parent = nullptr);
    ThemedLabel* titleLabel() const { return m_title; }
    ThemedLabel* subtitleLabel() const { return m_subtitle; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ThemedLabel* m_title;
    ThemedLabel* m_subtitle;
};

// What a dialog shows when it has nothing to list: an information icon, a title and a message,
// centred, in a column the caller may add to.
QWidget* emptyStateMessage(const QString& title, const QString& message);
