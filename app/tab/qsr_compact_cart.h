#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>

class QGraphicsOpacityEffect;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;
class QsrCompactPayBtn;
class QsrPayArea;
class RegisterController;
struct RegisterState;

namespace qsr_cart {

// The panel's text scale for a window `screenWidth` wide (1.0 to 1.35).
double textScale(int screenWidth);
// The total bar shows the word "Total:" from this width on.
inline constexpr int kTotalWordWidth = 150;

// Clear: the register right, then, unless split legs are recorded, the whole order.
QCoro::Task<void> qsrClearCart(std::shared_ptr<RegisterController> c, QPointer<QWidget> context);

} // namespace qsr_cart

// One row of the compact cart: name (with modifiers and note), quantity box, amount and ×; a
// sideways swipe reveals a red delete action.
class QsrCartRow final : public QWidget {
    Q_OBJECT
public:
    QsrCartRow(std::shared_ptr<RegisterController> controller, int index, double scale,
               QWidget* parent = nullptr);
    int index() const { return m_index; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* modifierLabel() const { return m_modifier; }
    QLabel* noteLabel() const { return m_note; }
    QLabel* quantityBox() const { return m_qty; }
    QLabel* amountBox() const { return m_amount; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* swipeDelete() const { return m_swipe; }
    // What a tap at `pos` (row coordinates) does: the name, the quantity box or the amount.
    void tapAt(QPoint pos);

protected:
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void remove();
    std::shared_ptr<RegisterController> m_controller;
    int m_index;
    QLabel* m_name;
    QLabel* m_modifier;
    QLabel* m_note;
    QLabel* m_qty;
    QLabel* m_amount;
    QPushButton* m_delete;
    QPushButton* m_swipe;
    QPoint m_pressAt;
    bool m_pressed = false;
    bool m_swiped = false;
};

// The slide-up number pad drawn from the keypad state.
class QsrKeypadView final : public QWidget {
    Q_OBJECT
public:
    QsrKeypadView(std::shared_ptr<RegisterController> controller, QWidget* parent = nullptr);
    void refresh();
    QLabel* titleLabel() const { return m_title; }
    QPushButton* titleButton() const { return m_titleButton; }
    QLabel* displayLabel() const { return m_label; }
    QLabel* displayValue() const { return m_value; }
    QLabel* previewLabel() const { return m_preview; }
    // The key of that text ("7", ".", "⌫", "Save"), none when not on show.
    QPushButton* key(const QString& text) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void elideTitle();
    std::shared_ptr<RegisterController> m_controller;
    QWidget* m_titleBar;
    QLabel* m_title;
    QPushButton* m_titleButton;
    QWidget* m_box;
    QLabel* m_label;
    QLabel* m_value;
    QWidget* m_cursor;
    QLabel* m_preview;
    QList<QPushButton*> m_keys;
    QPushButton* m_third;
    class QTimer* m_hold;
};

// The quick-service cart beside the button grid: header with the history arrow, column titles,
// the lines, and below them the split panel, the keypad or the normal area (Tip and Delivery
// fields, Print On/Off, Clear, Adjust, the total bar and the quick-pay buttons).
class QsrCompactCart final : public QWidget {
    Q_OBJECT
public:
    QsrCompactCart(std::shared_ptr<RegisterController> controller, QWidget* parent = nullptr);

    // Draws the panel again for the state and the window's width.
    void refresh(int screenWidth);

    // The parts (tests and the tour look at them).
    QToolButton* backButton() const { return m_back; }
    QWidget* header() const { return m_header; }
    QPushButton* helpChip() const { return m_help; }
    QWidget* columnTitles() const { return m_titles; }
    QLabel* deliveryBadge() const { return m_badge; }
    QList<QsrCartRow*> rows() const;
    QLabel* emptyText() const { return m_empty; }
    QLineEdit* tipField() const { return m_tip; }
    QLineEdit* deliveryField() const { return m_delivery; }
    QWidget* fieldsRow() const { return m_fields; }
    QsrCompactPayBtn* utilityButton(const QString& label) const;
    QWidget* totalBar() const { return m_totalBar; }
    QLabel* totalWord() const { return m_totalWord; }
    QLabel* totalAmount() const { return m_totalAmount; }
    QsrPayArea* payArea() const { return m_pay; }
    QsrKeypadView* keypad() const { return m_keypad; }
    QWidget* splitPanel() const { return m_split; }
    // "split", "keypad" or "normal".
    QString bottomShown() const { return m_bottomKind; }

protected:
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildRows(double scale);
    void rebuildUtilityRow();
    void showBottom(const QString& kind);
    void placeTotalWord();

    std::shared_ptr<RegisterController> m_controller;
    QWidget* m_header;
    QProgressBar* m_historyProgress;
    QToolButton* m_back;
    QLabel* m_customer;
    QLabel* m_invoice;
    QPushButton* m_help;
    QWidget* m_titles;
    QLabel* m_itemTitle;
    QLabel* m_badge;
    QLabel* m_qtyTitle;
    QLabel* m_amountTitle;
    QScrollArea* m_scroll;
    QWidget* m_lines;
    QVBoxLayout* m_linesLayout;
    QLabel* m_empty;
    QWidget* m_bottom;
    QVBoxLayout* m_bottomLayout;
    QWidget* m_normal;
    QWidget* m_fields;
    QLineEdit* m_tip;
    QLineEdit* m_delivery;
    QWidget* m_utilityRow;
    QWidget* m_utilityButtons;
    QWidget* m_totalBar;
    QLabel* m_totalWord;
    QLabel* m_totalAmount;
    QsrPayArea* m_pay;
    QsrKeypadView* m_keypad;
    QPointer<QWidget> m_split;
    QGraphicsOpacityEffect* m_fade = nullptr;
    QVariantAnimation* m_slide;
    QString m_bottomKind;
    QString m_rowsSignature;
    QString m_utilitySignature;
    int m_screenWidth = 0;
};
