#pragma once

#include "tab/plain_page.h"

// The tablet home (built with [home-screens]). Like the phone home it runs the session-token
// check while open and offers the customer-display and database settings.
class HomeTab final : public PlainPage {
    Q_OBJECT
public:
    explicit HomeTab(QWidget* parent = nullptr);
    ~HomeTab() override;

    // The id of the customer chosen on the tablet home ("0": none); the reset puts it back.
    static QString tabCustomerId;

    class HomeLife* life() const { return m_life; }

private:
    class HomeLife* m_life = nullptr;
};
