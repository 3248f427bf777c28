#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

// A width switch with two forms of one page: `wide` from 650 points of its own width, `narrow`
// below. Crossing 650 discards the form that leaves (with everything it holds) and builds the
// other afresh.
class Responsive final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBreakpoint = 650;
    using Builder = std::function<QWidget*()>;

    Responsive(Builder narrow, Builder wide, QWidget* parent = nullptr);

    QWidget* current() const { return m_current; }
    bool isWide() const { return m_wide; }
    static bool isWideWidth(int width) { return width >= kBreakpoint; }

signals:
    // A form was built and shown in place of the other.
    void switched(bool wide);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow(int width);

    Builder m_narrowBuilder;
    Builder m_wideBuilder;
    QPointer<QWidget> m_current;
    bool m_wide = false;
};
