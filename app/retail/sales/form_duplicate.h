#pragma once

#include "retail/sales/duplicate_sale.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

// Where the editor's form came from.
enum class DuplicateSource { newForm, invoice, estimate, pending };

// A saved document: its id (an integer once on the server, a local reference offline) and its
// number.
struct SavedDocument {
    QVariant id;
    QString ref;
};

struct FormDuplicateSteps {
    // The editor's copy of a saved document (duplicateSaleAndOpen with the date kept).
    std::function<QCoro::Task<void>(QJsonObject existing, SaleCopy kind)> duplicate;
    // Tells the user a form saved offline cannot be copied yet.
    std::function<void(const SavedDocument& saved)> notSynced;
    std::function<QCoro::Task<std::optional<SavedDocument>>()> saveQuotation;
    std::function<QCoro::Task<std::optional<SavedDocument>>()> saveInvoice;
    std::function<QCoro::Task<std::optional<SavedDocument>>()> savePending;
};

// The editor's Duplicate command: saves a new or changed form first, then copies the saved
// document as the kind its source makes.
QCoro::Task<void> runFormDuplicate(bool unsaved, SaleCopy copy,
                                   std::optional<QJsonObject> existing, DuplicateSource source,
                                   FormDuplicateSteps steps);

// "Saved as <ref>. It is not on the server yet, so it cannot be copied — …".
QString notSyncedCopyText(const QString& reference);

// Whether a key of the live cart belongs to the document (its signature covers it).
bool isDocumentKey(const QString& key);

// The JSON text the editor compares to notice unsaved changes: the snapshot's document keys in
// order, then each extra as "~" + key.
QString documentSignature(const QMap<QString, QVariant>& snapshot,
                          const QMap<QString, QVariant>& extras);
