#pragma once

#include "functions/printing/printer_discovery_service.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;

// What the auto-detect screen decides: the running discovery, its latest snapshot, the printers
// added since the scan began, and the save of a chosen printer into the printers table.
class PrinterAutoDetectState final : public QObject {
    Q_OBJECT
public:
    static inline const QString kAlreadyText = QStringLiteral("Printer already added");

    explicit PrinterAutoDetectState(QObject* parent = nullptr);
    ~PrinterAutoDetectState() override;

    // Drops the running discovery, forgets the added marks and starts a new one.
    void startScan();
    const std::optional<DiscoveryProgress>& latest() const { return m_latest; }
    QList<DiscoveredPrinter> printers() const;
    bool scanning() const;
    bool isAdded(const QString& key) const { return m_added.contains(key); }

    // Saves `printer` under `name` (its label when empty) and `width`; the text for the notice.
    QCoro::Task<QString> savePrinter(DiscoveredPrinter printer, QString name, QString width);

signals:
    void changed();

private:
    QPointer<PrinterDiscoveryService> m_discovery;
    std::optional<DiscoveryProgress> m_latest;
    QSet<QString> m_added;
    bool m_streamOpen = false;
};

// The page that finds printers and adds the chosen ones.
class PrinterAutoDetectScreen final : public QWidget {
    Q_OBJECT
public:
    explicit PrinterAutoDetectScreen(QWidget* parent = nullptr);

    PrinterAutoDetectState& state() { return *m_state; }
    QToolButton* rescanButton() const { return m_rescan; }

    // The sheet asking for a name and a paper width, then the save.
    QCoro::Task<void> confirmAndAdd(DiscoveredPrinter printer);

private:
    void render();

    PrinterAutoDetectState* m_state;
    QToolButton* m_rescan = nullptr;
    QWidget* m_status = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_statusRow = nullptr;
    QVBoxLayout* m_bodyCol = nullptr;
};
