#pragma once

#include <QWidget>

class QLabel;
class QScrollArea;

// Marks an area whose pinch gestures go to the zoomable child inside it, never to the app-wide
// zoom: pinches and Ctrl+wheel that reach it are taken here.
class LocalPinchZoom : public QWidget {
    Q_OBJECT
public:
    explicit LocalPinchZoom(QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return m_child; }

protected:
    bool event(QEvent* e) override;

private:
    QWidget* m_child;
};

// A picture fitted inside, zoomed by pinch or Ctrl+wheel from fitted (1×) up to `maxScale`.
class ZoomableImage : public QWidget {
    Q_OBJECT
public:
    explicit ZoomableImage(const QImage& image, double maxScale = 6.0, QWidget* parent = nullptr);
    double scale() const { return m_scale; }
    // Clamped to 1 … maxScale.
    void setScale(double scale);

protected:
    bool event(QEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void relayout();

    QImage m_image;
    double m_maxScale;
    double m_scale = 1.0;
    QScrollArea* m_area;
    QLabel* m_picture;
};
