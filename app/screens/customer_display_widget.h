#pragma once

#include <QWidget>

// The customer-facing display: the only screen of a second window started without a page, and
// the main window's "/customer_display" route.
class CustomerDisplayWidget final : public QWidget {
    Q_OBJECT
public:
    explicit CustomerDisplayWidget(QWidget* parent = nullptr);
};
