#include "main_window.h"

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("KavroBooks"));
    resize(1280, 800);
    setContent(new QWidget(this));
}

void MainWindow::setContent(QWidget* content)
{
    const QRect frame = geometry();
    setCentralWidget(content);
    setGeometry(frame);
}
