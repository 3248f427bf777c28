#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>

// The picker of a button group's size: Normal (1.0), Large (1.5) or Extra Large (2.0), stored
// under the group's preference key and reported to the caller.
namespace button_size {

inline const QString kPayButtonKey = QStringLiteral("pay_button_scale");
inline const QString kUtilityButtonKey = QStringLiteral("utility_button_scale");
inline const QString kQtyKeypadKey = QStringLiteral("qty_keypad_scale");

// Whether a row of `rowSize` shows selected for the current size.
bool isSelected(double current, double rowSize);

} // namespace button_size

using SizeChanged = std::function<void(double)>;

// The payment buttons' picker (key `pay_button_scale`). Finishes when the modal closes.
QCoro::Task<void> showPayButtonSizeDialog(QWidget* context, SizeChanged onChanged,
                                          double current);
// The same picker for another group, under the caller's key, title and subtitle.
QCoro::Task<void> showButtonSizeDialog(QWidget* context, SizeChanged onChanged, QString prefKey,
                                       QString subtitle, QString title, double current);
// The stored payment-button size: 1.5 when none is stored or it lies outside 1.0..2.0.
double loadPayButtonScale();

// One option row of the picker (public for the gallery and tests).
class SizeOptionRow : public QWidget {
    Q_OBJECT
public:
    SizeOptionRow(const QString& name, const QString& description, double size, bool selected,
                  QWidget* parent = nullptr);
    double size() const { return m_size; }
    bool isSelected() const { return m_selected; }
    QString name() const { return m_name; }

signals:
    // A tap anywhere on the row, the selected one included.
    void chosen(double size);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_name;
    double m_size;
    bool m_selected;
};
