#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

class QJsonValue;

// A system printer chosen for full-page documents or for labels.
struct DocumentPrinterConfig {
    QString printerName;
    // Documents: print by themselves after a sale is saved. Labels: set once a printer is chosen.
    bool enabled = false;
    int copies = 1;

    bool isChosen() const { return !printerName.trimmed().isEmpty(); }
    bool printsAutomatically() const { return enabled && isChosen(); }
    // Copies are taken as given (the reader clamps them).
    DocumentPrinterConfig copyWith(std::optional<QString> printerName = std::nullopt,
                                   std::optional<bool> enabled = std::nullopt,
                                   std::optional<int> copies = std::nullopt) const;

    QJsonObject toJson() const;
    // Anything that is not an object gives no printer, off, 1 copy.
    static DocumentPrinterConfig fromJson(const QJsonValue& json);
    // The stored text: missing, empty or not JSON gives the default.
    static DocumentPrinterConfig fromText(const QString& text);

    bool operator==(const DocumentPrinterConfig&) const = default;
};

// One print queue of this computer.
struct SystemPrinter {
    QString name;
    bool isDefault = false;

    // A queue that makes files or faxes rather than paper.
    bool isVirtual() const;
    bool operator==(const SystemPrinter&) const = default;
};

// How one print job went: no error when the printing system took it.
struct SilentPrintResult {
    QString printer;
    std::optional<QString> error;
};

// Where the printing tools are and how long each may take. The host points them at the system's
// lpstat and lp; until then (and after a reset) nothing is run and every listing is empty.
struct DocumentPrinterTools {
    QString lpstat;
    QString lp;
    std::chrono::milliseconds listLimit = std::chrono::seconds(10);
    std::chrono::milliseconds printLimit = std::chrono::seconds(60);
};

// The document and label printer choices and silent printing through the system's CUPS tools,
// always started with an argument list (no shell), so queue names and paths pass unchanged.
class DocumentPrinter {
public:
    static inline const QString kDocumentKey = QStringLiteral("document_printer_v1");
    static inline const QString kLabelKey = QStringLiteral("label_printer_v1");

    static void setTools(DocumentPrinterTools tools);
    static DocumentPrinterTools tools();

    static QCoro::Task<DocumentPrinterConfig> load();
    static QCoro::Task<DocumentPrinterConfig> loadLabel();
    // The choice under `key` as the store holds it now.
    static DocumentPrinterConfig stored(const QString& key);
    static QCoro::Task<bool> save(DocumentPrinterConfig config);
    static QCoro::Task<bool> saveLabel(DocumentPrinterConfig config);

    // The queues in display order; empty when they cannot be listed.
    static QCoro::Task<QList<SystemPrinter>> listSystemPrinters();
    static QCoro::Task<std::optional<QString>> systemDefault();
    // Paper queues before virtual ones, then the default, then by name ignoring case.
    static QList<SystemPrinter> sortPrinters(QList<SystemPrinter> printers);
    // The queues of `lpstat -e` output, marked by the default of `lpstat -d` output, sorted.
    static QList<SystemPrinter> parseQueues(const QString& queueLines, const QString& defaultLine);

    static QCoro::Task<SilentPrintResult> printPdfFile(QString path, QString printer,
                                                       int copies = 1, bool actualSize = false);
};
