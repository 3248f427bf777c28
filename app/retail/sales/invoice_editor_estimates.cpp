// The editor's saves that post nothing to the books: an estimate, a pending invoice and a sales
// order. Each ends with the live document cleared. An estimate or pending invoice opened for
// editing is never changed in place: the save makes a new version, moves the old one's
// attachments to it and deletes the old one — only once the books named the new version.
#include "retail/sales/invoice_editor_screen.h"

#include "retail/nav/retail_nav.h"
#include "retail/sales/estimate_rules.h"
#include "retail/sales/package_slip_action.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/walk_in_contact.h"
#include "retail/services/attachment_pending.h"
#include "retail/services/retail_api.h"
#include "retail/widgets/r_kit_style.h"

#include <QDebug>
#include <QPointer>

namespace {

// Attachments of estimates, pending invoices and sales orders are all filed under this one model
// type, so moving files between versions only needs the ids.
const QString kTransaction = QStringLiteral("transaction");

// A JSON number loses any fraction, so 12.9 gives 12. A string must be a whole number once
// trimmed: " 12 " gives 12, while "12a", a null or a missing value gives nothing.
std::optional<qint64> wholeId(const QJsonValue& value)
{
    if (value.isDouble()) {
        return static_cast<qint64>(value.toDouble());
    }
    bool ok = false;
    const qint64 n = value.toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// Numbers are printed without decimals, so 12.0 becomes "12". A null or missing value gives an
// empty string, but the text "null" passes through unchanged, which is why _saveSalesOrder tests
// for it.
QString idText(const QJsonValue& value)
{
    if (value.isDouble()) {
        return QString::number(static_cast<qint64>(value.toDouble()));
    }
    return value.isString() ? value.toString() : QString();
}

} // namespace

QCoro::Task<void> InvoiceEditorScreen::_savePending()
{
    co_await _saveQuotation(true);
}

// Saves the live document as a new estimate or pending invoice, then deals with the version it
// replaces: link the old files to the new id, flush the pending ones, and only then delete the old
// one. A failure in those later steps does not undo the save; it only changes the closing message.
QCoro::Task<void> InvoiceEditorScreen::_saveQuotation(bool pending)
{
    if (_lines.isEmpty() || _saving || !_checkout) {
        co_return;
    }
    QPointer<InvoiceEditorScreen> self(this);
    _saving = true;
    // Copied before the first wait, because the old version's id and reference are still needed
    // after the request.
    const std::optional<RetailDocRef> replaced =
        pending ? _checkout->pendingInvoice : _checkout->editingQuotation;
    RetailApi& api = RetailApi::instance();
    const std::optional<qint64> shippingTaxId = _checkout->shippingTaxId;
    const double discount = _totals.discount1 + _totals.discount2;
    const double total = _totals.total;
    const double shipping = _checkout->shipping;
    const RetailResult<QString> result =
        co_await api.createQuotation(pending, shippingTaxId, discount, total, shipping);
    // The id belongs to this call: read it before anything else can start another.
    const std::optional<qint64> newId = api.lastQuotationId;
    if (!self) {
        co_return;
    }
    _saving = false;
    // On failure the lines and the sale state stay as they are, so the cashier can try again.
    if (!result.ok()) {
        _toast(result.msg().value_or(QString()));
        _rebuild();
        co_return;
    }
    const QString data = result.data().value_or(QString());
    // The word "saved" is an answer without a document number, so it must not be shown or kept as
    // one.
    const QString number = data == QStringLiteral("saved") ? QString() : data;
    lastSaved = std::make_pair(newId ? QString::number(*newId) : QString(), number);

    using estimate_rules::OldVersion;
    OldVersion old = OldVersion::none;
    const bool replacing = replaced && !replaced->id.trimmed().isEmpty();
    const bool mayReplace = replacing && estimate_rules::mayReplace(replaced->id, newId);
    // The old version's files follow the new one only when the old one goes.
    const qint64 attachTo = newId.value_or(0);
    bool filesMoved = true;
    if (mayReplace) {
        // This relies on mayReplace having accepted the id, since text that is not a number would
        // turn into 0 here.
        const qint64 oldId = replaced->id.trimmed().toLongLong();
        // Linking comes before the deletion so that the files are attached to the new version
        // while the old one still exists. If their list cannot be read, the old version is kept.
        filesMoved = co_await _linkReplacedFiles(attachTo, oldId);
        if (!self) {
            co_return;
        }
    }
    // Also runs for a document that replaces nothing. The target is 0 when the save returned no
    // id.
    co_await _attachAfterSave(attachTo);
    if (!self) {
        co_return;
    }
    if (mayReplace && !filesMoved) {
        old = OldVersion::filesKept;
    } else if (replacing && !mayReplace) {
        qWarning().noquote() << "[RETAIL_EDITOR] re-saved" << estimate_rules::noun(pending)
                             << "got no new id; the old version" << replaced->ref << "is kept";
        old = OldVersion::kept;
    } else if (mayReplace) {
        // A failed deletion leaves two versions, and the message then says so through notDeleted.
        const RetailResult<bool> removed = co_await api.deleteSell(replaced->id);
        if (!self) {
            co_return;
        }
        old = removed.ok() ? OldVersion::deleted : OldVersion::notDeleted;
    }
    const QString message =
        estimate_rules::outcomeText(pending, number, old, replaced ? replaced->ref : QString());

    // The new version exists whatever became of the old one, so the sale state is cleared in every
    // outcome that gets this far.
    co_await _checkout->resetSaleState();
    if (!self) {
        co_return;
    }
    // Green only when no old version is left behind; amber tells the cashier that one still
    // exists.
    _snack(message, old == OldVersion::none || old == OldVersion::deleted ? r_kit::success()
                                                                          : r_kit::amber());
    _resetEditor();
    _rebuild();
    co_await _refreshCart();
    // Only an estimate moves on to its list; after a pending invoice the cashier stays in the
    // editor.
    if (self && !stayAfterSave && !pending && m_nav) {
        m_nav->goSubTab(QStringLiteral("quotations"));
    }
}

QCoro::Task<void> InvoiceEditorScreen::_saveSalesOrder()
{
    if (_lines.isEmpty() || _saving || !_checkout) {
        co_return;
    }
    // Refused before _saving is set, so the editor stays usable and another customer can be
    // picked.
    if (WalkInContact::matches(_customer.id)) {
        _toast(estimate_rules::kWalkInOrderText);
        co_return;
    }
    QPointer<InvoiceEditorScreen> self(this);
    _saving = true;
    // A copy, because the name is needed for the closing text after the sale state has been reset.
    const RetailCustomer customer = _customer;
    const QJsonArray lines = estimate_rules::salesOrderLines(_lines, _lineLocations);
    const double discount = _totals.discount1 + _totals.discount2;
    const double shipping = _totals.shipping;
    const RetailResult<QJsonObject> result = co_await RetailApi::instance().createSalesOrder(
        customer.id, lines, discount, shipping);
    if (!self) {
        co_return;
    }
    _saving = false;
    if (!result.ok()) {
        _toast(result.msg().value_or(QString()));
        _rebuild();
        co_return;
    }
    const QJsonObject order = result.data().value_or(QJsonObject());
    const QString id = idText(order.value(QStringLiteral("id")));
    const QString refNo = idText(order.value(QStringLiteral("ref_no")));
    lastSaved = std::make_pair(id, refNo);
    co_await _checkout->resetSaleState();
    if (!self) {
        co_return;
    }
    _snack(estimate_rules::salesOrderText(refNo, customer.name), r_kit::success());
    const qint64 orderId = wholeId(order.value(QStringLiteral("id"))).value_or(0);
    // The order already exists, so attachments follow the success message. The id is 0 when the
    // answer held no usable one.
    co_await _attachAfterSave(orderId);
    if (!self) {
        co_return;
    }
    // Without a real id there is nothing to print, and an id sent as the text "null" counts as
    // missing.
    if (_printPackageSlip && !id.isEmpty() && id != QStringLiteral("null")) {
        const QString text = co_await printPackageSlipForTx(id);
        if (!self) {
            co_return;
        }
        _toast(text);
    }
    _resetEditor();
    _rebuild();
    co_await _refreshCart();
    if (self && !stayAfterSave && m_nav) {
        m_nav->goSubTab(QStringLiteral("sales_orders"));
    }
}

// False means only that the old version's list could not be read, and _saveQuotation then keeps
// that version. An old version without files gives true.
QCoro::Task<bool> InvoiceEditorScreen::_linkReplacedFiles(qint64 newId, qint64 replacedId)
{
    RetailApi& api = RetailApi::instance();
    const QString modelType = kTransaction;
    const RetailResult<QJsonArray> files = co_await api.attachments(modelType, replacedId);
    if (!files.ok()) {
        co_return false;
    }
    const QJsonArray items = files.data().value_or(QJsonArray());
    for (const QJsonValue& item : items) {
        if (!item.isObject()) {
            continue;
        }
        const qint64 mediaId = wholeId(item.toObject().value(QStringLiteral("id"))).value_or(0);
        // A single link that fails is left; the old version's list still shows the file.
        co_await api.linkAttachment(mediaId, modelType, newId);
    }
    co_return true;
}

// Files of a replaced version are linked only when both ids are positive and differ: "7" with 9
// links them, "7" with 7 or with 0 does not. Without a replaced id, as in the calls from the two
// saves above, only the pending attachments are sent.
QCoro::Task<void> InvoiceEditorScreen::_attachAfterSave(qint64 newId,
                                                        std::optional<QString> replacedId)
{
    QPointer<InvoiceEditorScreen> self(this);
    bool ok = false;
    const qint64 replaced = replacedId ? replacedId->trimmed().toLongLong(&ok) : 0;
    if (ok && replaced > 0 && newId > 0 && replaced != newId) {
        co_await _linkReplacedFiles(newId, replaced);
        if (!self) {
            co_return;
        }
    }
    if (self && _pendingAttachments) {
        // The editor keeps ownership of the pending attachments; the flush only borrows the
        // pointer.
        AttachmentPending* pending = _pendingAttachments.get();
        const QString modelType = kTransaction;
        co_await flushPendingAttachments(this, pending, modelType, newId);
    }
}
