#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// The register's bottom toast: a light card with a thin border in the accent colour, the message
// in at most three lines and, for a probable bug, a "Report" button.
class ToastCard final : public QWidget {
    Q_OBJECT
public:
    static inline const QColor kBugAccent = QColor::fromRgba(0xFFD94841);
    static inline const QColor kNoticeAccent = QColor::fromRgba(0xFFE28A12);

    ToastCard(QWidget* window, const QString& message, const QColor& accent,
              std::function<void()> onReport);

    QColor accent() const { return m_accent; }
    QLabel* messageLabel() const { return m_message; }
    // Null without a report action.
    QPushButton* reportButton() const { return m_report; }

    // Places the card over the bottom of its window.
    void place();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QColor m_accent;
    QLabel* m_message = nullptr;
    QPushButton* m_report = nullptr;
};
