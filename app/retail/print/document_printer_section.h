#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QComboBox;
class QPushButton;

// The system print queue chosen for documents ("Document printer") or, in the label variant,
// for barcode labels ("Barcode label printer"): a card with its own list of the system's
// printers, a "Look for printers again" button and its own stored choice. It needs nothing from
// the screen that shows it.
class DocumentPrinterSection final : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Document, Label };

    static inline const QString kDocumentKey = QStringLiteral("document_printer_name");
    static inline const QString kLabelKey = QStringLiteral("label_printer_name");

    // Where the names of the system's print queues come from (replaceable for tests).
    using QueueSource = std::function<QStringList()>;
    static void setQueueSource(QueueSource source);
    static QStringList systemQueues();

    explicit DocumentPrinterSection(Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    QString title() const;
    QString settingKey() const;
    // The stored choice; empty: none.
    QString chosen() const;
    // Reads the system's queues again and shows them, the stored choice selected.
    void refresh();
    // Stores `name` as this section's printer.
    void choose(const QString& name);

    QComboBox* queues() const { return m_queues; }
    QPushButton* refreshButton() const { return m_refresh; }

private:
    Kind m_kind;
    QComboBox* m_queues = nullptr;
    QPushButton* m_refresh = nullptr;
};
