#pragma once

// One choosable line of a contact picker: a radio mark, a title cut with an ellipsis to the
// width it has, and an optional grey subtitle; a press chooses it. The parts are named from
// `namePrefix` ("<prefix>_row", "_mark", "_title", "_subtitle") so each picker's tests find its
// own.

#include <QFrame>
#include <QString>

#include <functional>

class QLabel;

class RContactPickRow : public QFrame {
    Q_OBJECT
public:
    RContactPickRow(const QString& namePrefix, const QString& title, const QString& subtitle,
                    bool selected, bool enabled, std::function<void()> choose,
                    QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    std::function<void()> m_choose;
    QString m_title;
    QLabel* m_titleLabel = nullptr;
};
