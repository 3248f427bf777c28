/*
 * Builds the main window around a replaceable central widget, with an empty placeholder until the
 * app supplies its root, and picks out the arguments meant for a second window.
 */
#include "main_window.h"

#include "widgets/overlay_layer.h"

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("KavroBooks"));
    resize(1280, 800);
    setContent(new QWidget(this));
    // Dialogs, sheets and snack bars are drawn inside the window, over its content.
    OverlayLayer::attach(this);
}

void MainWindow::setContent(QWidget* content)
{
    // The frame is saved and put back because a new central widget's size limits can change the
    // window's geometry. QMainWindow owns the content and deletes the widget it replaces.
    const QRect frame = geometry();
    setCentralWidget(content);
    setGeometry(frame);
}

void MainWindow::runApp(QWidget* root, const QString& title)
{
    setContent(root);
    setWindowTitle(title);
}

QStringList entryArguments(const QStringList& processArgs)
{
    // Index 0 is the program, so {"prog", "multi_window", "2", "{}"} gives {"multi_window", "2",
    // "{}"}.
    if (processArgs.size() >= 2 && processArgs.at(1) == QLatin1String("multi_window")) {
        return processArgs.mid(1);
    }
    return {};
}
