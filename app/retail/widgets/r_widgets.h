#pragma once

// The back office's basic controls. The least `RButton` so far: a labelled button with an
// optional icon, plain, primary or danger, normal or big.

#include <QPushButton>

#include <functional>

class RButton : public QPushButton {
    Q_OBJECT
public:
    struct Style {
        bool primary;
        bool danger;
        bool big;
    };
    explicit RButton(const QString& label, const QString& icon = {}, QWidget* parent = nullptr)
        : RButton(label, icon, Style{false, false, false}, parent)
    {
    }
    // `icon` is the name of a shipped icon, drawn in the label's colour, or a glyph put before
    // the label.
    RButton(const QString& label, const QString& icon, Style style, QWidget* parent = nullptr);
    // A button that runs `action` when pressed; with no action it is drawn at 45 % opacity and
    // pressing it does nothing.
    RButton(const QString& label, std::function<void()> action, const QString& icon, Style style,
            QWidget* parent = nullptr);

    // No action to run: dimmed, and a press does nothing.
    bool inert() const { return m_inert; }

private:
    bool m_inert = false;
};
