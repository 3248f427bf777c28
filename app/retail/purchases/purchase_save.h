#pragma once

#include "retail/purchases/purchase_body.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

// What a save came to, for the editor to carry on with (reset the form, leave the edit, copy).
struct PurchaseSaveResult {
    bool saved = false;
    bool created = false; // a new document was made (else an edited one was changed)
    QJsonObject data;     // the saved document as the books answered it
    QString ref;          // its number ("" when the answer had none)
    QString newId;        // its id as text
};

// Saves one editor's bill or purchase order: the checks, the right to change a saved bill, the
// request, the duplicate-number question and the reports of the outcome. One per editor; it
// outlives the editor while a request is out, and shows nothing once the editor is gone.
class PurchaseSaver : public std::enable_shared_from_this<PurchaseSaver> {
public:
    static std::shared_ptr<PurchaseSaver> create();

    bool busy() const { return m_busy; }
    // The new document's Idempotency-Key: made at its first create, kept through failed tries
    // (so a resent create is not made twice) and dropped once one succeeds.
    std::optional<QString> writeKey() const { return m_writeKey; }

    // `context` is the editor. With `allowDuplicate` the bill is recorded although the vendor
    // already has its number.
    QCoro::Task<PurchaseSaveResult> save(QPointer<QWidget> context, PurchaseDraft draft,
                                         bool allowDuplicate = false);

    // Unsaved work: never while busy; a new document once it holds anything; an edited one
    // when what its update would send (or its terms) differs from the fingerprint taken when
    // it loaded, and never before that fingerprint is taken.
    bool hasUnsavedWork(const PurchaseDraft& draft,
                        const std::optional<QString>& savedFingerprint) const;

private:
    PurchaseSaver() = default;

    bool m_busy = false;
    std::optional<QString> m_writeKey;
};

namespace purchase_save {

QString createdMessage(const PurchaseDraft& d, const QString& ref);
QString updatedMessage(const PurchaseDraft& d, const QString& ref);
// The credit dialog of a paid bill changed to below its payments.
QString creditTitle(double overpaid, const QString& supplierName);
QString creditText(double overpaid, const QString& supplierName);
// Refused a bill only because the vendor already has its number.
bool isDuplicateNumber(std::optional<int> status, const QString& message);
// The refusal when the signed-in user may no longer change bills.
QString notAllowedMessage();

} // namespace purchase_save
