#pragma once

// The report viewer's command buttons: how one looks (its face) and what the strip above the
// report or the column at its left holds. The list itself is built by the viewer from its state
// (report_strip.cpp), anew on every rebuild.

#include <QAbstractButton>
#include <QCoroTask>
#include <QScrollArea>
#include <QString>

#include <functional>

class QBoxLayout;
class QTimer;

// Everything a face shows: no tap handling.
struct ReportStripLook {
    QString label;
    QString icon; // a shipped icon's name
    QString hint; // a key name after the label; empty for none
    bool column = false;
    bool enabled = true;
    bool busy = false;
    QString id;        // empty: the label
    bool menu = false; // a drop-down arrow after the label
    bool on = false;   // highlighted

    // "report-strip-" + the id, or the label without one.
    QString key() const;
};

// One button as drawn: icon (a turning ring while busy), label cut with an ellipsis, hint in
// small grey type, drop-down arrow. 34 high and as wide as the column in the column; 32 high
// and as wide as its content in the strip.
class ReportStripFace : public QAbstractButton {
    Q_OBJECT
public:
    explicit ReportStripFace(ReportStripLook look, QWidget* parent = nullptr);
    const ReportStripLook& look() const { return m_look; }
    QColor labelColor() const;
    QColor fillColor() const;
    QColor borderColor() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ReportStripLook m_look;
    QTimer* m_spin = nullptr;
    int m_angle = 0;
};

// A button of the list: its look, its tooltip and what a tap runs. No action is a disabled
// button. The action gets the face, for a menu placed under it.
struct ReportStripButton {
    using Action = std::function<QCoro::Task<void>(QWidget* face)>;
    ReportStripLook look;
    Action action;
    QString tip;
    bool work = false; // busy while the action's task runs; a tap meanwhile does nothing
};

// The strip above the report (one row, 4 apart, scrolling sideways) or the column at its left
// (6 apart, each as wide as the column, scrolling up and down with a scroll bar always shown).
// Its buttons are replaced on every rebuild; the scroll position stays.
class ReportButtonStrip : public QScrollArea {
    Q_OBJECT
public:
    ReportButtonStrip(bool column, QWidget* parent = nullptr);
    bool isColumn() const { return m_column; }
    // Replaces the faces; each tap goes to `onTap` with the button's index.
    void setButtons(const QList<ReportStripButton>& buttons,
                    const std::function<void(int index, QWidget* face)>& onTap);
    QList<ReportStripFace*> faces() const { return m_faces; }
    // The face with that key, or null.
    ReportStripFace* face(const QString& key) const;

private:
    bool m_column;
    QWidget* m_inner = nullptr;
    QBoxLayout* m_box = nullptr;
    QList<ReportStripFace*> m_faces;
};

// A finished task that runs `f` first: the action of a button whose work ends at once.
QCoro::Task<void> reportStripNow(std::function<void()> f);
