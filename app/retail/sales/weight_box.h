#pragma once

#include <QWidget>

#include <optional>

class QLineEdit;
class QToolButton;

// The weight box of a weighed line in the sales editor's QTY column: the typed or read weight
// with a scale icon at its right end that arms or disarms the line for live weighing.
class WeightBox : public QWidget {
    Q_OBJECT
public:
    explicit WeightBox(qint64 serial, QWidget* parent = nullptr);

    qint64 serial() const { return m_serial; }
    QLineEdit* field() const { return m_field; }
    QToolButton* scaleButton() const { return m_scale; }
    bool hasFieldFocus() const;

    // Shows `text` (with no selection) unless it already reads so.
    void showText(const QString& text);
    // The look: armed (filled icon, bold primary text, primary border) or not, and whether a
    // scale is connected (an unarmed icon is grey without one).
    void setLook(bool armed, bool scaleConnected);
    bool armedLook() const { return m_armed; }
    // Whether `text` is a new commit: Enter followed by the focus leaving commits once.
    bool takeCommit(const QString& text);
    // Typing again allows the next commit.
    void forgetCommit() { m_committed.reset(); }

signals:
    void textEdited(const QString& text);
    void focusChanged(bool in);
    // Enter in the box (commit, then on to the price), or the box lost the focus (commit).
    void enterPressed();
    void left();
    void scaleTapped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    qint64 m_serial;
    QLineEdit* m_field = nullptr;
    QToolButton* m_scale = nullptr;
    bool m_armed = false;
    bool m_connected = false;
    std::optional<QString> m_committed;
};
