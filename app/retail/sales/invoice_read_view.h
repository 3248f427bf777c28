#pragma once

#include <QJsonObject>
#include <QWidget>

#include <functional>

// The read-only page of a stored sale or credit note: number, customer, date, status, its lines
// and total. With an action callback it offers "Edit", which reports the action "edit".
class InvoiceReadView : public QWidget {
public:
    using Action = std::function<void(const QString& action)>;
    explicit InvoiceReadView(const QJsonObject& sale, Action onAction = {},
                             QWidget* parent = nullptr);
};
