#pragma once

#include "retail/print/document_printer.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

// The settings card of the printer for full-page documents ("Document printer") or, with
// `forLabels`, for barcode labels ("Barcode label printer"): the system queue, whether documents
// print by themselves after a sale, the copies, and a test page. Every change shows at once and
// is stored right after, under document_printer_v1 or label_printer_v1.
class DocumentPrinterSection final : public QWidget {
    Q_OBJECT
public:
    explicit DocumentPrinterSection(bool forLabels, QWidget* parent = nullptr);

    bool forLabels() const { return m_forLabels; }
    DocumentPrinterConfig config() const { return m_config; }
    QList<SystemPrinter> printers() const { return m_printers; }
    bool loading() const { return m_loading; }
    bool testing() const { return m_testing; }
    std::optional<QString> message() const { return m_message; }
    bool messageIsError() const { return m_messageIsError; }

    // Reads the stored choice and the system's queues again.
    QCoro::Task<void> reload();
    // Prints the test page (or label) on the chosen printer.
    QCoro::Task<void> printTest();

    // The test page of each card (PDF bytes); empty when it could not be drawn.
    static QByteArray testPagePdf(bool forLabels, const QString& printer, qint64 epochMs);

private:
    void build();
    void render();
    void fillPrinters();
    void update(const DocumentPrinterConfig& changed);
    // Stored apart from the card: a save goes on when the card is closed meanwhile.
    static QCoro::Task<void> store(bool forLabels, DocumentPrinterConfig config);

    bool m_forLabels;
    DocumentPrinterConfig m_config;
    QList<SystemPrinter> m_printers;
    bool m_loading = true;
    bool m_testing = false;
    std::optional<QString> m_message;
    bool m_messageIsError = false;

    QToolButton* m_refresh = nullptr;
    QProgressBar* m_progress = nullptr;
    QWidget* m_body = nullptr;
    QLabel* m_noPrinters = nullptr;
    QWidget* m_chooser = nullptr;
    QComboBox* m_printer = nullptr;
    QLabel* m_notInstalled = nullptr;
    QCheckBox* m_auto = nullptr;
    QLabel* m_autoSubtitle = nullptr;
    QWidget* m_copiesRow = nullptr;
    QToolButton* m_fewer = nullptr;
    QLabel* m_copies = nullptr;
    QToolButton* m_more = nullptr;
    QPushButton* m_test = nullptr;
    QProgressBar* m_spinner = nullptr;
    QLabel* m_result = nullptr;
};
