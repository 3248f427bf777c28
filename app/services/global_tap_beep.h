#pragma once

#include <QPointF>
#include <QWidget>

#include <optional>

// Wraps a page of the main window and clicks on every short tap anywhere inside it: a press
// released within 350 ms and 14 logical pixels. It watches the events on their way to the
// widgets of the page and never consumes one, so every tap still reaches its button.
class GlobalTapBeep final : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kMaxMove = 14.0;
    static constexpr qint64 kMaxPressMs = 350;

    explicit GlobalTapBeep(QWidget* child, QWidget* parent = nullptr);
    ~GlobalTapBeep() override;

    // Adds the wrapper around every page of the root view.
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void down(const QPointF& globalPos, quint64 eventTime);
    void up(const QPointF& globalPos);

    struct Press {
        QPointF position;
        quint64 eventTime; // the event's own time stamp: a press passed on to a parent keeps it
        qint64 atMs;
    };
    std::optional<Press> m_pending;
};
