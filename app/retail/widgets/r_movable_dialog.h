#pragma once

#include "widgets/overlay_layer.h"

#include <QCoroTask>
#include <QList>
#include <QMargins>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

// The sizes of the movable dialog, as pure functions of the window size W × H.
namespace movable_layout {

enum class Grip { Bottom, Right, Left, Top, BottomRight, BottomLeft, TopRight, TopLeft };

// The panel for size w × h and a place (none: centred), kept inside the window.
QRectF panelRect(double W, double H, double w, double h, double minW, double minH,
                 std::optional<QPointF> place);

struct Resized {
    QPointF place;
    double w = 0;
    double h = 0;
};
// One movement (dx, dy) of a grip of the panel laid out at `panel`; the opposite edge stays put.
Resized applyGrip(Grip grip, double dx, double dy, const QRectF& panel, double minW, double minH,
                  double W, double H);

// The area of a grip over a panel of `size`.
QRect gripArea(Grip grip, const QSize& size);

struct SizeAndPlace {
    double w = 0;
    double h = 0;
    std::optional<QPointF> place;
};
// The double-click on the title bar: maximised to (W − 16) × (H − 16) at (8, 8), or back to
// the default size, centred.
SizeAndPlace toggleMaximise(double w, double h, double defaultW, double defaultH, double W, double H);

} // namespace movable_layout

// The frame of the back office's larger dialogs: a coloured title bar that drags it, eight
// resize grips, and a size and place remembered per id between showings.
class RMovableDialog : public QWidget, public OverlayPlaced {
    Q_OBJECT
public:
    struct Fields {
        QString title;
        std::optional<QString> subtitle;
        QWidget* child = nullptr;
        QString id;
        double width = 900;
        double height = 640;
        double minWidth = 420;
        double minHeight = 320;
        QList<QWidget*> titleActions;
        QList<QWidget*> footerActions;
        QMargins bodyPadding;
        // Where it is shown; inside an in-app window only the body and footer are used.
        const QWidget* context = nullptr;
    };

    explicit RMovableDialog(Fields fields, QWidget* parent = nullptr);

    static QString widthKey(const QString& id);
    static QString heightKey(const QString& id);
    static QString xKey(const QString& id);
    static QString yKey(const QString& id);

    double currentWidth() const { return m_w; }
    double currentHeight() const { return m_h; }
    std::optional<QPointF> place() const { return m_place; }
    bool isInWindow() const { return m_inWindow; }
    QWidget* titleBar() const { return m_titleBar; }
    QWidget* grip(movable_layout::Grip g) const;

    // The pointer actions, in window pixels (the title bar and grips call them).
    void dragTitle(const QPointF& delta);
    void dragGrip(movable_layout::Grip g, const QPointF& delta);
    void toggleMaximise();
    // Writes the size, and the place while one is set.
    void remember();

    QRect placeIn(const QSize& area) override;
    std::optional<OverlayShadow> frameShadow() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QSize area() const;
    void relayoutInRoute();

    Fields m_fields;
    std::optional<QPointF> m_place;
    double m_w;
    double m_h;
    bool m_inWindow = false;
    QRectF m_last; // the panel of the last layout
    QWidget* m_titleBar = nullptr;
    QList<QWidget*> m_grips;
};

// Shows the dialog the fields describe over the window of `context` (a barrier tap closes it
// only when `dismissible`); the value its body closes it with, invalid for none.
QCoro::Task<QVariant> showMovableFields(QWidget* context, RMovableDialog::Fields fields,
                                        bool dismissible = true);

QCoro::Task<QVariant> showMovableDialogValue(QWidget* context, QString title,
                                             std::optional<QString> subtitle, QString id,
                                             double width, double height, QWidget* child);

// Shows `child` in a movable dialog over the window; the value the body closes it with, or none.
template <typename T>
QCoro::Task<std::optional<T>> showMovableDialog(QWidget* context, QString title,
                                                std::optional<QString> subtitle, QString id,
                                                double width, double height, QWidget* child)
{
    const QVariant v = co_await showMovableDialogValue(context, std::move(title), std::move(subtitle),
                                                       std::move(id), width, height, child);
    if (!v.isValid() || !v.canConvert<T>()) {
        co_return std::nullopt;
    }
    co_return v.value<T>();
}
