#pragma once

#include <QLabel>

// The narrow numbered cell at the start of each row of a line grid ("#" in the header). It never
// takes the keyboard focus, so Tab passes over it.
class LineNumberCell : public QLabel {
    Q_OBJECT
public:
    static constexpr int kWidth = 32;

    LineNumberCell(bool isHeader, int number, QWidget* parent = nullptr);
};
