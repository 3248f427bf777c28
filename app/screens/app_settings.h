#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class KitButton;

// The register settings page, as far as the till has it: the "QSR Settings" entry and the
// multi-till "Database Settings". The side menu opens it under "Settings" as an admin level.
class AppSettings final : public QWidget {
    Q_OBJECT
public:
    static inline const QString kQsrOffText = QStringLiteral("Please Enable QSR Mode first");

    explicit AppSettings(QWidget* parent = nullptr);

    KitButton* qsrEntry() const { return m_qsrEntry; }
    KitButton* databaseEntry() const { return m_databaseEntry; }

    // The entry's action: the quick-service settings as an admin level while quick-service mode
    // is on; after a save the register is told to reload them and this page closes.
    static QCoro::Task<void> openQsrSettings(QPointer<AppSettings> page);

private:
    KitButton* m_qsrEntry;
    KitButton* m_databaseEntry;
};
