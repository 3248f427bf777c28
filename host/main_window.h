#pragma once

#include <QMainWindow>

// The main window. It keeps the frame it was made with when its content is set.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Replaces the window's content without changing its frame.
    void setContent(QWidget* content);
};
