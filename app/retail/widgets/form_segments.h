#pragma once

#include <QIcon>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;

// One choice of a segmented switch. `value` is what choosing it selects (compared as a QVariant).
struct FormSegment {
    QVariant value;
    QString label;
    std::optional<double> amount;
    QString icon;
};

// The value an arrow step selects from `value` (−1 or +1), or none: nothing without a change
// handler or segments, and the ends do not wrap; a value that matches no segment counts as
// standing before the first.
std::optional<QVariant> formSegmentsStep(const QList<FormSegment>& segments, const QVariant& value,
                                         int step, bool changeable);

// Segments side by side in one white box (radius 7, primary border at 45 %), 1-point lines between
// them, all as high as the tallest, at the left of its space. Left and Right arrows step the
// choice; a tap on any segment, the selected one too, reports its value.
class FormSegments : public QWidget {
    Q_OBJECT
public:
    FormSegments(const QList<FormSegment>& segments, const QVariant& value,
                 std::function<void(const QVariant&)> onChanged = {}, QWidget* parent = nullptr);

    // Shows another selection (the owner rebuilds with its new value).
    void setValue(const QVariant& value);
    QVariant value() const { return m_value; }
    const QList<QAbstractButton*>& buttons() const { return m_buttons; }
    // The index of the first segment whose value equals the current one, −1 when none.
    int selectedIndex() const;
    // The text shown on segment `index`: the caption, and the amount as money after it.
    QString amountText(int index) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    void restyle();
    void step(int by);

    QList<FormSegment> m_segments;
    QVariant m_value;
    std::function<void(const QVariant&)> m_onChanged;
    QList<QAbstractButton*> m_buttons;
};
