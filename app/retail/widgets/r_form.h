#pragma once

// The parts back-office forms are built from: a titled card for one topic, a row of fields that
// stacks on a narrow window, a labelled field, a checkbox and a switch that line up with the
// fields beside them, and the one look of the kit's text boxes.

#include <QFrame>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// A full-width card in the theme's card frame: the title, the subtitle in faint type, then the
// children one under the other. Cards of a form are 12 points apart.
class RFormCard : public QFrame {
    Q_OBJECT
public:
    static constexpr int kGap = 12;
    RFormCard(const QString& title, const std::optional<QString>& subtitle,
              const QList<QWidget*>& children, QWidget* parent = nullptr);
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QLabel* m_title;
    QLabel* m_subtitle = nullptr;
};

// Whether a row of `children` fields stacks at `width` (none: unlimited).
bool formRowStacks(std::optional<int> width, int children);

// Fields side by side from 620 points (16 apart, equal shares, top-aligned), one under the other
// below that (18 apart, natural width); the test runs on every layout.
class RFormRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBreak = 620;
    static constexpr int kSideGap = 16;
    static constexpr int kStackGap = 18;
    // Space between a row and what follows it.
    static constexpr int kAfter = 18;

    explicit RFormRow(const QList<QWidget*>& children, QWidget* parent = nullptr);
    bool stacked() const { return m_stacked; }
    const QList<QWidget*>& fields() const { return m_children; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    int layoutAt(int width, bool place) const;

    QList<QWidget*> m_children;
    mutable bool m_stacked = false;
};

// A label line (18 points, with a red " *" when required), the control 6 points below and the
// help line 5 points under it.
class RField : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLabelHeight = 18;
    static constexpr int kLabelGap = 6;
    static constexpr int kHelpGap = 5;

    RField(const QString& label, QWidget* child, const std::optional<QString>& help = std::nullopt,
           bool required = false, QWidget* parent = nullptr);
    QLabel* labelText() const { return m_label; }
    // Null unless required.
    QLabel* requiredMark() const { return m_mark; }
    QLabel* helpText() const { return m_help; }
    QWidget* control() const { return m_child; }

private:
    QLabel* m_label;
    QLabel* m_mark = nullptr;
    QLabel* m_help = nullptr;
    QWidget* m_child;
};

// A checkbox or a switch behind a blank band as high as a field's label line and gap, so it lines
// up with the boxes beside it; a row 34 points high with the box, 10 points and the label.
class RFormToggle : public QWidget {
    Q_OBJECT
public:
    enum class Kind { check, toggle };
    static constexpr int kRowHeight = 34;

    RFormToggle(Kind kind, const QString& label, bool value,
                const std::optional<QString>& help = std::nullopt,
                std::function<void(bool)> onChanged = {}, QWidget* parent = nullptr);
    QAbstractButton* box() const { return m_box; }
    QLabel* labelText() const { return m_label; }
    QLabel* helpText() const { return m_help; }
    bool value() const { return m_value; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_value;
    std::function<void(bool)> m_onChanged;
    QAbstractButton* m_box;
    QLabel* m_label;
    QLabel* m_help = nullptr;
};

class RFormCheck : public RFormToggle {
    Q_OBJECT
public:
    RFormCheck(const QString& label, bool value, const std::optional<QString>& help = std::nullopt,
               std::function<void(bool)> onChanged = {}, QWidget* parent = nullptr)
        : RFormToggle(Kind::check, label, value, help, std::move(onChanged), parent)
    {
    }
};

class RFormSwitch : public RFormToggle {
    Q_OBJECT
public:
    RFormSwitch(const QString& label, bool value, const std::optional<QString>& help = std::nullopt,
                std::function<void(bool)> onChanged = {}, QWidget* parent = nullptr)
        : RFormToggle(Kind::toggle, label, value, help, std::move(onChanged), parent)
    {
    }
};

// The look of every text box of the kit's forms: compact, outlined with radius 8, #DFE3EF at 1
// point while idle and the primary colour at 1.4 points while focused; `hintText` as the grey
// hint and `suffix`, when given, as a control at the right end of the box.
void rFieldBox(QLineEdit* box, const QString& hintText = {}, QWidget* suffix = nullptr);
