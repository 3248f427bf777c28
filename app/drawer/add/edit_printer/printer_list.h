#pragma once

#include "database_helper/db_result.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class LocalDB;
class QVBoxLayout;

// What the printer setup screen decides: the live printers of the till (each with its rowid),
// the default mark and the soft delete. Every change is written to the local table only; a
// delete is marked for upload, the default mark never is.
class AddEditPrinterState final : public QObject {
    Q_OBJECT
public:
    static inline const QString kMappedText = QStringLiteral("Can't delete. Printer is mapped with KOT.");
    static inline const QString kDeletedText = QStringLiteral("Printer deleted successfully");

    explicit AddEditPrinterState(QObject* parent = nullptr);
    ~AddEditPrinterState() override;

    bool loading() const { return m_loading; }
    const DbRows& printers() const { return m_printers; }

    void setLoading();
    // Reloads the list from the table and ends the loading state.
    QCoro::Task<void> getPrinters();
    // The star of the card at `index`: on the default it leaves the till without one; on another
    // printer it makes that one the only live default.
    QCoro::Task<void> toggleDefault(int index);
    // The question asked before a delete.
    QString deleteQuestion(int index) const;
    // The confirmed delete of the card at `index`: refused while a live kitchen station names
    // the printer by id or by name. The text for the notice (empty: none), then a reload.
    QCoro::Task<QString> deleteConfirmed(int index);

signals:
    void changed();

private:
    std::unique_ptr<LocalDB> m_db;
    DbRows m_printers;
    bool m_loading = true;
};

// The till's printer setup screen: receipt and kitchen printers as cards with their default,
// edit and delete actions, the document-side printers above them, and the ways to add one.
class AddEditPrinter final : public QWidget {
    Q_OBJECT
public:
    explicit AddEditPrinter(QWidget* parent = nullptr);

    AddEditPrinterState& state() { return *m_state; }

    // The add flow: the type chooser, then the add-printer page for the chosen type.
    QCoro::Task<void> askPrinterType();
    QCoro::Task<void> editPrinter(int index);
    QCoro::Task<void> deletePrinter(int index);
    void openAutoDetect();

private:
    void render();
    QWidget* printerCard(int index);
    QWidget* emptyState();
    QWidget* headerCard();

    AddEditPrinterState* m_state;
    QVBoxLayout* m_list = nullptr;
    QWidget* m_listHost = nullptr;
    QWidget* m_sections = nullptr;
};
