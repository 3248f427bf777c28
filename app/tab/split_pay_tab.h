#pragma once

#include <QStringList>
#include <QVariantList>
#include <QWidget>

// The split payment screen over the tender screen. In this version it names the amount to
// divide; its legs come with the split work.
class SplitPayTab : public QWidget {
    Q_OBJECT
public:
    SplitPayTab(QVariantList products, double totalAmount, double subTotal,
                QStringList paymentMethods, QWidget* parent = nullptr);

    double totalAmount() const { return m_total; }
    double subTotal() const { return m_subTotal; }
    QVariantList products() const { return m_products; }
    // The tenders a leg may take: the tender screen's without "Credit".
    QStringList paymentMethods() const { return m_methods; }

private:
    QVariantList m_products;
    double m_total = 0;
    double m_subTotal = 0;
    QStringList m_methods;
};
