#pragma once

#include <QJsonObject>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPainter;

// One box on a layout page, in the host's page unit. The host owns it; the canvas writes the
// geometry in place while the user drags.
struct LayoutBox {
    QString id;
    QString label;
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;

    // "x", "y", "w", "h", each rounded to one decimal (halves away from zero).
    QJsonObject toJson() const;
};

// Insets of the usable area of a page, in page units.
struct LayoutMargins {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

// The page background: the grid and the dashed margin frame, at a scale in pixels per unit.
class LayoutGridPainter {
public:
    static constexpr double kMinLineGap = 4; // px; a closer grid is not drawn

    LayoutGridPainter(double scale, double step, const QRectF& frame);

    // Positions (px from the page's edge) of the vertical lines over a page `pageWidthPx` wide;
    // the same rule gives the horizontal lines down the page's height.
    QList<double> lines(double extentPx) const;
    // The dashes of the margin frame in drawing order (top, right, bottom, left); none when the
    // frame is empty or starts at the page's top-left corner.
    QList<QLineF> frameDashes() const;
    bool shouldRepaint(const LayoutGridPainter& old) const;
    void paint(QPainter& p, const QSizeF& pagePx) const;

private:
    double m_scale;
    double m_step;
    QRectF m_frame;
};

// The editor of rectangular boxes on a page: select, move, resize by the corner dot, snapped to
// the grid and held inside the margins. It knows no unit; the host's boxes, selection, grid and
// snap switch come in through setConfig and changes go back through the two callbacks.
class LayoutCanvas final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinScale = 0.05;
    static constexpr double kMaxScale = 10;
    static constexpr double kUnboundedWidth = 600;
    static constexpr double kMinBoxSize = 8;  // page units
    static constexpr double kMinBoxPx = 4;    // drawn size floor
    static constexpr double kHandleSize = 12; // px

    struct Config {
        // A fresh drag state comes with a new key (one per page the host shows in turn).
        QString key;
        double pageWidth = 0;
        double pageHeight = 0;
        QList<std::shared_ptr<LayoutBox>> boxes;
        std::function<void()> onChanged;
        LayoutMargins margins;
        double grid = 0;
        bool snap = true;
        std::optional<QString> selected;
        std::function<void(std::optional<QString>)> onSelect;

        // A host that draws its own page and boxes (the label designer) sets these.
        // The least box size across and down, in page units; kMinBoxSize both ways when none.
        std::optional<QSizeF> minBoxSize = std::nullopt;
        double maxScale = kMaxScale;
        // The page centred in the widget, which then fills the height it is given.
        bool centred = false;
        // Draws the page in place of the grid, its frame and the border; the shadow and the
        // white fill stay.
        std::function<void(QPainter&, const QRectF& pagePx, double scale)> paintPage = {};
        // Draws one box in place of the tinted box with its label.
        std::function<void(QPainter&, const LayoutBox&, const QRectF& boxPx, bool selected)>
            paintBox = {};
        // How far the resize dot reaches past the box's corner; half the dot when none.
        std::optional<double> handleReach = std::nullopt;
    };

    explicit LayoutCanvas(Config config, QWidget* parent = nullptr);

    // The host's rebuild: takes its current state; the drag in progress survives unless the key
    // changes.
    void setConfig(Config config);
    const Config& config() const { return m_config; }

    // Pixels per page unit for the space offered; a missing height is unbounded.
    static double fitScale(double availWidth, std::optional<double> availHeight, double pageWidth,
                           double pageHeight, double maxScale = kMaxScale);
    double scale() const;
    QRectF pageRect() const;
    // Where a box (by id) is drawn, in widget pixels; none for an unknown id.
    std::optional<QRectF> boxRect(const QString& id) const;
    // The resize dot of the selected box; none when that box is not selected.
    std::optional<QRectF> handleRect(const QString& id) const;
    // The control under a point: "layout-resize-<id>", "layout-box-<id>", "layout-canvas-page",
    // or empty outside the page.
    QString controlAt(const QPointF& pos) const;
    // `v` on the grid when snapping is on.
    double snapValue(double v) const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return !m_config.centred; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    enum class Drag { none, pending, move, resize };
    std::shared_ptr<LayoutBox> boxById(const QString& id) const;
    std::shared_ptr<LayoutBox> boxAt(const QPointF& pos, bool* onHandle) const;
    QRectF boxPx(const LayoutBox& box) const;
    void paintBox(QPainter& p, const LayoutBox& box, bool selected) const;
    void paintGrid(QPainter& p, const QRectF& page, double scale) const;
    void step();
    void select(std::optional<QString> id);

    Config m_config;
    // The pressed control and the drag in progress.
    Drag m_drag = Drag::none;
    bool m_pendingResize = false;
    QString m_targetId;
    bool m_pressedPage = false;
    QPointF m_pressPos;
    QPointF m_lastPos;
    QPointF m_dragStart;  // (x, y) of a move, (w, h) of a resize
    QPointF m_dragTravel; // page units since the drag began
    // The background, drawn again only when its painter changes.
    mutable std::optional<LayoutGridPainter> m_painter;
    mutable QPixmap m_background;
};
