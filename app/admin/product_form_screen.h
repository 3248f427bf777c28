#pragma once

// The admin product page for one existing product: its name and code from this computer's
// catalogue and, under "ACCOUNTS", the item's own income and cost-of-goods accounts.

#include <QCoroTask>
#include <QWidget>

class QLabel;

class ProductFormScreen : public QWidget {
    Q_OBJECT
public:
    explicit ProductFormScreen(qint64 productId, QWidget* parent = nullptr);

    qint64 productId() const { return m_productId; }
    bool isEdit() const { return m_productId > 0; }
    QCoro::Task<void> _load();

private:
    qint64 m_productId;
    QLabel* m_title = nullptr;
    QLabel* m_sku = nullptr;
};
