#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class RegisterController;

// One line of the classic cart panel: name and worth, the quantity buttons, the delete button,
// the modifier chips, the note and the variation. A tap on it opens the line editor.
class CartLineRow : public QWidget {
    Q_OBJECT
public:
    CartLineRow(std::shared_ptr<RegisterController> controller, QWidget* screen, int index,
                QWidget* parent = nullptr);

    QPushButton* minusButton() const { return m_minus; }
    QPushButton* plusButton() const { return m_plus; }
    QPushButton* deleteButton() const { return m_delete; }
    QLabel* quantityLabel() const { return m_quantity; }
    QList<QPushButton*> chipButtons() const { return m_chips; }

    // "2.0" for a whole quantity, "0.4567" otherwise.
    static QString quantityText(double quantity);

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    std::shared_ptr<RegisterController> m_controller;
    QPointer<QWidget> m_screen;
    int m_index;
    QPushButton* m_minus = nullptr;
    QPushButton* m_plus = nullptr;
    QPushButton* m_delete = nullptr;
    QLabel* m_quantity = nullptr;
    QList<QPushButton*> m_chips;
};
