#pragma once

#include <QWidget>

class QLabel;

// The home module opened after a successful start. It follows the front-end mode of AppState:
// the kitchen display, the self-order kiosk, else the register. The session-token check runs
// while it is open.
class DashboardModule final : public QWidget {
    Q_OBJECT
public:
    explicit DashboardModule(QWidget* parent = nullptr);
    ~DashboardModule() override;

    // The name of the front end now shown.
    QString placeName() const;

private:
    void follow();

    QLabel* m_place;
};
