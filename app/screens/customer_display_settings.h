#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// What the customer-display settings page decides: the display record it loads and saves, the
// port, and starting and stopping the web display server. The page renders this state.
class CustomerDisplaySettingsState final : public QObject {
    Q_OBJECT
public:
    explicit CustomerDisplaySettingsState(QObject* parent = nullptr);

    QString layoutMode = QStringLiteral("split");
    QString cartSide = QStringLiteral("left");
    double slideshowDelay = 5;
    QStringList mediaFiles;
    QString displayTheme = QStringLiteral("dark");
    int port = 8765;

    bool serverRunning() const { return m_running; }
    bool starting() const { return m_starting; }
    QString serverUrl() const { return m_url; }
    // The last error shown to the cashier (empty when none).
    QString errorText() const { return m_error; }

    // The typed port; empty or unreadable text means the default.
    void setPortText(const QString& text);

    void loadSettings();
    QCoro::Task<void> saveSettings();
    QCoro::Task<void> toggleServer();

    static inline const QString kStartFailedText = QStringLiteral("Could not start server. Check if port ");

    // Steps of a start or stop, as the server answers.
    void markStopped();
    void markStarting();
    void markStarted(const std::optional<QString>& url);

signals:
    void changed();

private:
    bool m_running = false;
    bool m_starting = false;
    QString m_url;
    QString m_error;
};

// The register's customer-display settings: for now its "Web Display Server" part.
class CustomerDisplaySettings final : public QWidget {
    Q_OBJECT
public:
    explicit CustomerDisplaySettings(QWidget* parent = nullptr);

    CustomerDisplaySettingsState& state() { return *m_state; }

private:
    void render();
    void onToggle();

    CustomerDisplaySettingsState* m_state;
    QLineEdit* m_port;
    QPushButton* m_toggle;
    QLabel* m_address;
    QLabel* m_error;
};
