#pragma once

#include <QString>
#include <QWidget>

// The sign-in screen: made with whether a way back is offered and an optional banner message
// shown with the form. Named route "/login" with the arguments "canGoBack" and "banner".
class Login final : public QWidget {
    Q_OBJECT
public:
    static inline const QString kRoute = QStringLiteral("/login");

    explicit Login(bool canGoBack = false, QString banner = {}, QWidget* parent = nullptr);

    bool canGoBack() const { return m_canGoBack; }
    QString banner() const { return m_banner; }

    // Replaces the whole navigation stack of the root navigator with the sign-in screen.
    static void openAsOnlyRoute(const QString& banner = {});

private:
    bool m_canGoBack;
    QString m_banner;
};
