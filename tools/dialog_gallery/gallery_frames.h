#pragma once

// The dialog gallery's sample frames: a stand-in screen and every kit dialog with sample
// content. Shared by the gallery tool and the look check of the test suite.

#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

namespace gallery {

constexpr QSize kSheetWindow(420, 820);
constexpr QSize kDialogWindow(1100, 760);

// A stand-in screen behind the overlays, painted in the theme's page and app-bar colours.
class SampleScreen : public QWidget {
public:
    SampleScreen();

protected:
    void paintEvent(QPaintEvent*) override;
};

struct Frame {
    QString name;
    std::function<void(QWidget*)> open;
};

// Every frame, in gallery order.
QList<Frame> frames();
// Whole tablet screens, drawn at the dialog size only (they are not shown on a phone).
QList<Frame> screenFrames();
// The frame each theme is shown with.
void openThemeSample(QWidget* window);

} // namespace gallery
