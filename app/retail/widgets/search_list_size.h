#pragma once

// The remembered size of the back office's search lists: one for contact lists, one for account
// lists, kept in the preference store of this machine. `ResizableSearchList` is the frame around
// such a list, with the grip that drags the size.

#include <QFrame>
#include <QObject>
#include <QPointF>
#include <QString>

class QVBoxLayout;

class SearchListSize : public QObject {
    Q_OBJECT
public:
    static constexpr double kMinWidth = 280;
    static constexpr double kMaxWidth = 1400;
    static constexpr double kMinHeight = 160;
    static constexpr double kMaxHeight = 900;

    // The two process-wide sizes, made on first use: "contacts" 560 × 380, "accounts" 520 × 360.
    static SearchListSize& contacts();
    static SearchListSize& accounts();

    QString key() const { return m_key; }
    double width() const { return m_width; }
    double height() const { return m_height; }
    // "search_list." + key + ".w" and ".h".
    QString widthKey() const;
    QString heightKey() const;

    // Adds a drag movement to the width and height, each kept within its bounds.
    void resize(QPointF delta);
    // Writes both values to the preference store; a failed write is ignored.
    void save();

signals:
    void widthChanged(double width);
    void heightChanged(double height);

private:
    SearchListSize(QString key, double width, double height);
    void load();
    void setSize(double width, double height);

    QString m_key;
    double m_width;
    double m_height;
};

// The outermost part of a search list's options: a raised white card that is exactly as wide as
// the box it is given and at most the stored height tall, with a free strip of 10 at the bottom
// and the resize grip over the bottom-right corner. Dragging the grip resizes `size`; releasing
// it saves the size.
class ResizableSearchList : public QFrame {
    Q_OBJECT
public:
    static constexpr int kGripStrip = 10;

    ResizableSearchList(SearchListSize& size, QWidget* child, QWidget* parent = nullptr);

    SearchListSize& size() const { return m_size; }
    QWidget* grip() const { return m_grip; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    SearchListSize& m_size;
    QWidget* m_child;
    QWidget* m_grip;
};
