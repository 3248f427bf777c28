/*
 * Describes attached screens by id, full and visible rectangles and scale, and names the primary
 * one.
 */
#pragma once

#include <QList>
#include <QRect>
#include <QString>

struct ScreenInfo {
    QString id;
    QRect frame;
    QRect visibleFrame;
    double scaleFactor = 1.0;
};

// The attached screens.
class ScreenList {
public:
    virtual ~ScreenList() = default;
    virtual QList<ScreenInfo> screens() const = 0;
    virtual QString primaryId() const = 0;
};
