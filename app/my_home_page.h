#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QBuffer;
class QLabel;
class QMovie;
class QProgressBar;

// What the database check found: whether a business row is there, or why the check failed.
struct DbCheckOutcome {
    bool hasBusiness = false;
    std::optional<QString> error;
};
using DatabaseCheck = std::function<QCoro::Task<DbCheckOutcome>()>;

// The first screen's routing: splash delay or quick resume, the update gate, the order
// blackboard reset, the front-end mode, then the database check that leads to the sign-in
// screen or the home module.
class HomePageController final : public QObject {
    Q_OBJECT
public:
    static inline const QString kSecondsKey = QStringLiteral("seconds");
    static inline const QString kVariationKey = QStringLiteral("variation");
    static inline const QString kTotalKey = QStringLiteral("total");
    static inline const QString kIndexKey = QStringLiteral("index");
    static inline const QString kIsRetailKey = QStringLiteral("isRetail");
    static inline const QString kIsQsrModeKey = QStringLiteral("isQsrMode");
    static inline const QString kIsKdsKey = QStringLiteral("isKds");
    static inline const QString kIsKioskKey = QStringLiteral("isKiosk");
    static constexpr int kDefaultDelaySeconds = 3;

    // `screen` is the first screen; the controller lives and dies with it.
    explicit HomePageController(QWidget* screen);

    bool loading() const { return m_loading; }

    QCoro::Task<void> fetchSec();
    QCoro::Task<void> checkLoginStatus(bool quickResume = false);

    // Replaces how the database is checked (the facade's checkDB by default).
    static void setDatabaseCheck(DatabaseCheck check);

signals:
    void changed();

private:
    static QCoro::Task<void> fetchSecOf(QPointer<HomePageController> self);
    static QCoro::Task<void> checkLoginStatusOf(QPointer<HomePageController> self,
                                                bool quickResume);
    void setLoading(bool on);

    QWidget* m_screen;
    bool m_loading = false;
    int m_delaySeconds = kDefaultDelaySeconds;
};

// The first screen: a spinner, then the splash animation on the theme's primary colour.
class MyHomePage final : public QWidget {
    Q_OBJECT
public:
    static inline const QString kSplashAsset = QStringLiteral("images/splashGIFs/splash.gif");

    explicit MyHomePage(QWidget* parent = nullptr);

    HomePageController& controller() { return *m_controller; }
    // Half the window from 650 wide, else 85 % of it.
    static double splashWidthFor(int windowWidth);
    bool splashShown() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    void renderSplashFrame();

    HomePageController* m_controller;
    QProgressBar* m_spinner;
    QLabel* m_splash;
    QBuffer* m_splashBytes = nullptr;
    QMovie* m_movie = nullptr;
};
