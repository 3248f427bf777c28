#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;
struct RegisterState;

// The classic layout's cart panel: header with the line count, customer row, lines, summary and
// the HOLD, KOT and PAY or BILL actions.
class ClassicCartPanel : public QWidget {
    Q_OBJECT
public:
    explicit ClassicCartPanel(QWidget* parent = nullptr);
    // Draws the panel for the state; `retail` is the retail-till test of the window.
    void present(const RegisterState& state, bool retail);

    QLabel* title() const { return m_title; }
    QLabel* badge() const { return m_badge; }
    QLabel* tableName() const { return m_table; }
    QLabel* customer() const { return m_customer; }
    QLabel* itemsInCart() const { return m_items; }
    QLabel* totalAmount() const { return m_total; }
    QPushButton* holdButton() const { return m_hold; }
    QPushButton* kotButton() const { return m_kot; }
    QPushButton* payButton() const { return m_pay; }
    QListWidget* lines() const { return m_lines; }

    // Builds the row widget of line `index`; without one, the lines are listed as text.
    void setRowBuilder(std::function<QWidget*(int index, QWidget* parent)> build)
    {
        m_rowBuilder = std::move(build);
    }

    // "PAY:$29.00" or "BILL $29.00".
    static QString payLabel(bool cashPermission, const QString& symbol, double amount);

signals:
    void holdPressed();
    void kotPressed();
    void payPressed();
    void billPressed();
    void customerDoubleTapped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* m_title;
    QLabel* m_table;
    QLabel* m_badge;
    QLabel* m_customer;
    QWidget* m_customerRow = nullptr;
    QListWidget* m_lines;
    QLabel* m_items;
    QLabel* m_total;
    QPushButton* m_hold;
    QPushButton* m_kot;
    QPushButton* m_pay;
    bool m_payIsBill = false;
    std::function<QWidget*(int, QWidget*)> m_rowBuilder;
};
