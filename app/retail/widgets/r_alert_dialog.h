#pragma once

#include "widgets/overlay_layer.h"

#include <QColor>
#include <QList>
#include <QMargins>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <optional>

// The back office's message dialog: a standard alert dialog whose title drags the whole dialog
// within the window. Nothing is remembered; each showing starts centred.
class RAlertDialog : public QWidget, public OverlayPlaced {
    Q_OBJECT
public:
    struct Fields {
        QWidget* title = nullptr;
        std::optional<QMargins> titlePadding;
        QWidget* content = nullptr;
        std::optional<QMargins> contentPadding;
        QList<QWidget*> actions;
        std::optional<QMargins> actionsPadding;
        std::optional<QColor> backgroundColor;
        std::optional<double> radius;
        bool scrollable = false;
    };

    explicit RAlertDialog(const Fields& fields, QWidget* parent = nullptr);

    QPointF offset() const { return m_offset; }
    // Moves by a pointer movement, held inside the window (see clampAlertOffset).
    void dragBy(const QPointF& delta);
    // The drag handle around the title; null without a title.
    QWidget* titleHandle() const { return m_handle; }
    QColor backgroundColor() const;

    QRect placeIn(const QSize& area) override;
    std::optional<OverlayShadow> frameShadow() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Fields m_fields;
    QWidget* m_handle = nullptr;
    QPointF m_offset;
};

// How far the dialog may move from its centred place: (max(0, W/2 − 60), max(0, H/2 − 40)).
QSizeF alertDragBounds(double W, double H);
QPointF clampAlertOffset(const QPointF& offset, double W, double H);
