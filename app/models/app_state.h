#pragma once

#include "models/app_enums.h"

#include <QObject>

// The app-wide front-end mode flags, and the one-shot requests by which one screen asks another,
// already open, to reset or reload something. The root view owns the one instance; listeners of
// `changed` run synchronously, in the order they connected. The kiosk and kitchen-display flags
// are never both set, and the window is in full screen exactly while one of them is.
class AppState final : public QObject {
    Q_OBJECT
public:
    // The app's one instance, created when first read; the root view takes ownership of it.
    static AppState& instance();

    bool isKiosk() const { return m_kiosk; }
    bool isKds() const { return m_kds; }
    bool isRetail() const { return m_retail; }
    bool isQsr() const { return m_qsr; }
    // The quick-service settings were saved; the home module opens its register tab and lowers it.
    bool qsrSettingsSaved() const { return m_qsrSettingsSaved; }
    // The back-office shell may open on this till.
    bool isRetailV2() const { return m_retailV2; }
    bool splitInProgress() const { return m_splitInProgress; }
    bool deliveryClearRequested() const { return m_deliveryClear; }
    bool menuResetRequested() const { return m_menuReset; }
    bool qsrCartClearRequested() const { return m_qsrCartClear; }
    bool qsrHardResetRequested() const { return m_qsrHardReset; }
    // Each increase asks the register to reload its cart from the shared store; the register
    // compares it with the value it last acted on.
    int posCartReloadVersion() const { return m_posCartReloadVersion; }

    // The first mode that holds: kitchen display, kiosk, quick service, retail, else normal.
    AppMode mode() const;

    // Set the flag (turning one on clears the other), notify, then follow with full screen.
    void setKiosk(bool on);
    void setKds(bool on);
    void setQsrMode(bool on);
    void setRetailMode(bool on);
    void setSplitInProgress(bool on);
    // Notifies only when the value changes.
    void setRetailV2(bool on);

    void refreshQsrSettings();
    void clearQsrSettingsSaved(); // without notifying

    void requestMenuReset();
    void requestQsrCartClear();
    void requestDeliveryClear();
    void requestQsrHardReset();
    void requestPosCartReload();

    // Lower a request without notifying: the screen that handles it calls these.
    void consumeQsrCartClear();
    void consumeQsrHardReset();
    void consumeDeliveryClear();
    void clearMenuReset();

signals:
    void changed();

private:
    AppState() = default;
    void followFullscreen();

    bool m_kiosk = false;
    bool m_kds = false;
    bool m_retail = false;
    bool m_qsr = false;
    bool m_qsrSettingsSaved = false;
    bool m_retailV2 = false;
    bool m_deliveryClear = false;
    bool m_menuReset = false;
    bool m_splitInProgress = false;
    bool m_qsrCartClear = false;
    int m_posCartReloadVersion = 0;
    bool m_qsrHardReset = false;
};
