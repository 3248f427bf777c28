#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <optional>

class MasterDataStatusChip;
class QLabel;
class QPushButton;

// The two home shells: the phone home and the tablet home.
enum class HomeShell { Phone = 0, Tablet = 1 };

// The process-wide offline flag the open home keeps and the app bars show.
class OfflineFlag final : public QObject {
    Q_OBJECT
public:
    static OfflineFlag& instance();
    bool isOffline() const { return m_offline; }
    void set(bool offline);
signals:
    void changed(bool offline);

private:
    OfflineFlag() = default;
    bool m_offline = false;
};

// The life of an open home: what it starts when it opens (the background sync timers, the order
// polling, the permission refresh, the server-till status watch, the connectivity watch and the
// session check), the data it loads, and what closing it stops. The timers live in process-wide
// slots, one set per shell; every tick runs on the platform clock and skips while the previous
// run of the same work is still under way.
class HomeLife final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPhoneStatusEvery{15'000};
    static constexpr std::chrono::milliseconds kTabletStatusEvery{10'000};
    static constexpr std::chrono::milliseconds kPhoneHealthLimit{5'000};
    static constexpr std::chrono::milliseconds kTabletHealthLimit{30'000};
    static constexpr std::chrono::milliseconds kDialogAfter{10'000};
    static constexpr std::chrono::milliseconds kRecheckAfterDiscovery{2'000};
    static constexpr std::chrono::milliseconds kConnectEvery{5'000};
    static constexpr std::chrono::milliseconds kWatchLookupLimit{5'000};
    static constexpr std::chrono::milliseconds kUploadLookupLimit{10'000};
    static constexpr std::chrono::milliseconds kInternetEvery{60'000};
    static constexpr std::chrono::milliseconds kPermissionEvery{80'000};
    static constexpr std::chrono::milliseconds kPhoneDataDelay{100};

    // Starts the home's life on `page`, which owns it.
    HomeLife(HomeShell shell, QWidget* page);
    ~HomeLife() override;

    HomeShell shell() const { return m_shell; }

    // ---- data of the home ----
    bool isFetching = false;
    QList<qint64> serviceTypeIds;
    QStringList serviceTypeNames;
    QString userName;
    static bool globalPayEnabled;
    static bool globalPayCloudEnabled;
    static bool monerisEnabled;

    QCoro::Task<void> fetch();
    // The pull-to-refresh: empties the lists, then fetches.
    QCoro::Task<void> pullToRefresh();
    QCoro::Task<void> getCurrency();
    // Frees the selected table and empties the order. `awaitReset` false starts the register
    // reset without waiting for it.
    QCoro::Task<void> clearScreen(bool awaitReset = true);
    QCoro::Task<void> loadGlobalPayEnabled();
    void debugCheckStorage();

    // ---- server-till status ----
    QString serverStatusText;
    QString serverStatusUrl;
    bool serverConnected = false;

    QCoro::Task<void> checkServerStatus();
    // The bar's button: Connect (phone; tablet client), Start Server (tablet server till).
    QCoro::Task<void> pressStatusButton();
    bool statusCheckRunning() const { return m_statusRunning; }
    bool dialogPending() const { return m_dialogScheduled || m_dialogShown; }

    // ---- connectivity ----
    std::optional<bool> wasOnline;
    QCoro::Task<bool> checkInternetConnection();
    QCoro::Task<std::optional<bool>> checkInternet();

    // Names of the slots of a shell that hold a live timer, and their intervals (ms).
    static QStringList activeSlots(HomeShell shell);
    static std::optional<qint64> slotInterval(HomeShell shell, const QString& slot);
    // Cancels the slots a sign-out cancels, of both shells.
    static void cancelSignOutSlots();

signals:
    void changed();

private:
    void applyChange(const std::function<void()>& change);
    void setStatus(const QString& text, const QString& url, bool connected);
    QCoro::Task<void> startUp();
    QCoro::Task<void> phoneDataAsync();
    QCoro::Task<void> initializeServices();
    void startOrderPolling(bool ownsData);
    void startStatusWatch();
    void startConnectWatch();
    void installDiscoveryCallback();
    void scheduleUnreachableDialog();
    QCoro::Task<void> showUnreachableDialog();
    void performLogout();
    QCoro::Task<void> runStatusCheck();
    QCoro::Task<void> watchTick();
    void message(const QString& text, bool good, std::chrono::milliseconds shownFor);

    HomeShell m_shell;
    QPointer<QWidget> m_page;
    bool m_statusRunning = false;
    bool m_dialogScheduled = false;
    bool m_dialogShown = false;
    int m_dialogTimer = 0;
    bool m_disposed = false;
};

// The bar at the bottom of a home that shows the server-till link ("Live Status").
class ServerStatusBar final : public QWidget {
    Q_OBJECT
public:
    ServerStatusBar(HomeLife* life, QWidget* parent = nullptr);
    void rebuild();

private:
    QPointer<HomeLife> m_life;
    QLabel* m_icon;
    QLabel* m_text;
    QLabel* m_urlIcon;
    QLabel* m_url;
    QPushButton* m_button;
};

// The bottom row of a home, in the navigation colour: the master-data chip at left and the
// server-till status beside it, shown while either has something to say.
class HomeStatusRow final : public QWidget {
    Q_OBJECT
public:
    HomeStatusRow(HomeLife* life, QWidget* parent = nullptr);
    MasterDataStatusChip* chip() const { return m_chip; }

private:
    void refresh();

    QPointer<HomeLife> m_life;
    MasterDataStatusChip* m_chip;
};
