/*
 * Shows a picture that zooms in place, and stops leftover zoom input from travelling up to the
 * window. Pinch and Ctrl+wheel both go through setScale, which clamps the factor and calls
 * relayout; a resize calls relayout as well, so the scale is relative to the present viewport, not
 * to the image's own pixels. The wrapper acts on what its child left unaccepted, since Qt passes
 * such input on to the parent.
 */
#include "retail/widgets/local_pinch_zoom.h"

#include <QLabel>
#include <QNativeGestureEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

LocalPinchZoom::LocalPinchZoom(QWidget* child, QWidget* parent) : QWidget(parent), m_child(child)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    setAttribute(Qt::WA_AcceptTouchEvents);
}

bool LocalPinchZoom::event(QEvent* e)
{
    // What the child did not take stops here instead of reaching the window's zoom.
    if (e->type() == QEvent::NativeGesture || e->type() == QEvent::Gesture) {
        e->accept();
        return true;
    }
    if (e->type() == QEvent::Wheel &&
        static_cast<QWheelEvent*>(e)->modifiers().testFlag(Qt::ControlModifier)) {
        e->accept();
        return true;
    }
    return QWidget::event(e);
}

ZoomableImage::ZoomableImage(const QImage& image, double maxScale, QWidget* parent)
    : QWidget(parent), m_image(image), m_maxScale(maxScale), m_area(new QScrollArea(this)),
      m_picture(new QLabel)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_area->setAlignment(Qt::AlignCenter);
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setWidget(m_picture);
    m_picture->setObjectName(QStringLiteral("kb_zoom_picture"));
    layout->addWidget(m_area);
}

void ZoomableImage::setScale(double scale)
{
    m_scale = std::clamp(scale, 1.0, m_maxScale);
    relayout();
}

bool ZoomableImage::event(QEvent* e)
{
    if (e->type() == QEvent::NativeGesture) {
        auto* g = static_cast<QNativeGestureEvent*>(e);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture value is a relative change, so it multiplies: 0.1 at scale 2.0 gives
            // 2.2.
            setScale(m_scale * (1.0 + g->value()));
            e->accept();
            return true;
        }
    }
    return QWidget::event(e);
}

void ZoomableImage::wheelEvent(QWheelEvent* e)
{
    if (e->modifiers().testFlag(Qt::ControlModifier)) {
        // 0.8 is the inverse of 1.25, so a step in and a step out cancel unless the clamp cut one
        // short.
        setScale(m_scale * (e->angleDelta().y() > 0 ? 1.25 : 0.8));
        e->accept();
        return;
    }
    QWidget::wheelEvent(e);
}

void ZoomableImage::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    relayout();
}

void ZoomableImage::relayout()
{
    if (m_image.isNull()) {
        return;
    }
    const QSize box = m_area->viewport()->size().expandedTo(QSize(1, 1));
    // A 400×200 image in a 200×200 viewport fits as 200×100; at scale 2 it is shown at 400×200.
    const QSize fitted = m_image.size().scaled(box, Qt::KeepAspectRatio);
    const QSize shown = (QSizeF(fitted) * m_scale).toSize().expandedTo(QSize(1, 1));
    m_picture->setPixmap(QPixmap::fromImage(
        m_image.scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    // The scroll area does not resize its widget, so the label must take the new size itself for
    // the scroll range to follow.
    m_picture->resize(shown);
}
