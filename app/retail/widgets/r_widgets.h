#pragma once

// The back office's basic controls. The least `RButton` so far: a labelled button with an
// optional icon, plain, primary or danger, normal or big.

#include <QPushButton>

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
    RButton(const QString& label, const QString& icon, Style style, QWidget* parent = nullptr);
};
