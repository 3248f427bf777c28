#pragma once

// The pieces of the report viewer's control row that are widgets of their own: the filter chip
// (contact, location) and the two-part basis switch. The row itself is built by the viewer
// (report_control_row.cpp).

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

// A chip 32 high and at most 300 wide: icon, label cut with an ellipsis, and a clear button
// when `onClear` is given. Active chips are drawn in the primary colour, bold, on a light
// primary fill; inactive ones grey with dark text.
class ReportFilterChip : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString hint;
        std::function<void()> onClear;
        std::function<void()> onTap;
    };
    ReportFilterChip(bool active, const QString& icon, const QString& label, Options options,
                     QWidget* parent = nullptr);
    bool isActive() const { return m_active; }
    QString label() const { return m_label; }
    // The label as drawn in the present width.
    QString shownLabel() const;
    QToolButton* clearButton() const { return m_clear; }
    bool tappable() const { return bool(m_options.onTap); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(class QMouseEvent* event) override;

private:
    bool m_active;
    QString m_icon;
    QString m_label;
    Options m_options;
    QToolButton* m_clear = nullptr;
};

// "Accrual" then "Cash" side by side; the segment of the present basis is filled and ignores
// taps, a tap on the other hands its value ("accrual", "cash") to `onChoose`.
class ReportBasisSwitch : public QWidget {
    Q_OBJECT
public:
    ReportBasisSwitch(const QString& basis, std::function<void(const QString&)> onChoose,
                      QWidget* parent = nullptr);
    QString basis() const { return m_basis; }
    class QPushButton* segment(const QString& value) const;

private:
    QString m_basis;
};
