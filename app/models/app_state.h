#pragma once

#include <QObject>

// Which front end the till shows.
enum class AppMode { kds, kiosk, qsr, retail, normal };

// App-wide front-end mode flags. The kiosk and kitchen-display flags are never both set, and the
// window is in full screen exactly while one of them is.
class AppState final : public QObject {
    Q_OBJECT
public:
    // The app's one instance, created on first use.
    static AppState& instance();

    bool isKiosk() const { return m_kiosk; }
    bool isKds() const { return m_kds; }

    // Set the flag (turning one on clears the other), notify, then follow with full screen.
    void setKiosk(bool on);
    void setKds(bool on);

    // The first mode that holds: kitchen display, kiosk, else normal.
    AppMode mode() const;

signals:
    void changed();

private:
    AppState() = default;
    void followFullscreen();

    bool m_kiosk = false;
    bool m_kds = false;
};
