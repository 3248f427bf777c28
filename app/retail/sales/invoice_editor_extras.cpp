// The sales editor's Save & New, Duplicate and Attach, and the document extras the rail's tiles
// open: the bill discounts, shipping, payment terms, the note, the job and the class.
#include "retail/sales/invoice_editor_screen.h"

#include "retail/nav/retail_nav.h"
#include "retail/sales/duplicate_sale.h"
#include "retail/sales/edit_update_rules.h"
#include "retail/sales/form_duplicate.h"
#include "retail/sales/invoice_extras_dialogs.h"
#include "retail/sales/invoice_rail_rules.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/walk_in_contact.h"
#include "retail/services/books_access.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/attachment_strip.h"
#include "retail/widgets/doc_extras_dialogs.h"
#include "retail/widgets/r_widgets.h"
#include "retail/widgets/shipping_dialog.h"

#include <QJsonObject>
#include <QPointer>
#include <QToolTip>

#include <functional>

namespace {

using Screen = QPointer<InvoiceEditorScreen>;

// Clears the stay-in-the-editor mark on every way out of a save started here.
struct StayGuard {
    // A QPointer turns null once the editor is destroyed, so a guard unwinding after the editor
    // was closed mid-save skips the write instead of touching freed memory.
    Screen screen;
    ~StayGuard()
    {
        if (screen) {
            screen->stayAfterSave = false;
        }
    }
};

// The document a save left in `lastSaved`, as the duplicate takes it: an id that reads as an
// integer is one on the server; any other id, an empty one included (a sale kept on this till
// has none yet), is not.
std::optional<SavedDocument> savedDocument(const std::optional<std::pair<QString, QString>>& saved)
{
    // No saved pair means the save recorded nothing, and that stays none so the caller can tell it
    // from a document with an empty id.
    if (!saved) {
        return std::nullopt;
    }
    bool integer = false;
    // The whole trimmed text has to parse: " 42 " becomes the number 42, while "" and "L-7" fail
    // and travel on as the string they were.
    const qint64 id = saved->first.trimmed().toLongLong(&integer);
    SavedDocument out;
    out.id = integer ? QVariant(static_cast<qlonglong>(id)) : QVariant(saved->first);
    out.ref = saved->second;
    return out;
}

// Runs `save` staying in the editor and answers what it saved; none when it saved nothing or
// the editor went away meanwhile.
QCoro::Task<std::optional<SavedDocument>> saving(Screen self,
                                                 std::function<QCoro::Task<void>(InvoiceEditorScreen&)> save)
{
    // The steps that call this run later than the click, so the editor may already be gone on
    // entry.
    if (!self) {
        co_return std::nullopt;
    }
    // A result left by an earlier save is dropped first; otherwise a save that stops early would
    // look as if it had stored that older document.
    self->lastSaved.reset();
    self->stayAfterSave = true;
    {
        // The inner block ends the guard as soon as the save finishes or throws, so the mark is
        // down before the result is read.
        StayGuard guard{self};
        co_await save(*self);
    }
    if (!self) {
        co_return std::nullopt;
    }
    // The result is taken and cleared in one go, before the mounted check, so it is handed out
    // once and does not linger on an editor that has left the screen.
    const std::optional<std::pair<QString, QString>> saved = self->lastSaved;
    self->lastSaved.reset();
    if (!self->_mounted()) {
        co_return std::nullopt;
    }
    const std::optional<SavedDocument> out = savedDocument(saved);
    co_return out;
}

// Describes a document known only by its id and number. It follows the id rule of `savedDocument`:
// "118" goes in as the number 118, an id that does not parse goes in as its own text.
QJsonObject docRefJson(const RetailDocRef& ref)
{
    bool integer = false;
    const qint64 id = ref.id.trimmed().toLongLong(&integer);
    QJsonObject out;
    out.insert(QStringLiteral("id"), integer ? QJsonValue(id) : QJsonValue(ref.id));
    out.insert(QStringLiteral("invoice_no"), ref.ref);
    return out;
}

// Builds a rail button whose action is fixed at build time: while a save runs or the sale has no
// lines it gets an empty function. A change in either state reaches the button only when it is
// built again. `name` serves as both the accessible name and the object name.
QWidget* saveButton(InvoiceEditorScreen* screen, const QString& label, const QString& icon,
                    const QString& name, std::function<void(InvoiceEditorScreen&)> step)
{
    Screen self(screen);
    const bool enabled = !screen->_saving && !screen->_lines.isEmpty();
    RButton::Options options;
    options.icon = icon;
    auto* b = new RButton(label,
                          enabled ? std::function<void()>([self, step] {
                              // Checked again at the click, because the button can outlast the
                              // editor's time on screen.
                              if (self && self->_mounted()) {
                                  step(*self);
                              }
                          })
                                  : std::function<void()>(),
                          options);
    b->setAccessibleName(name);
    b->setObjectName(name);
    return b;
}

// None unless the whole trimmed text is an integer, so "" and "12a" give none. Zero and negative
// numbers do pass; a caller that needs a real record id has to test the range itself.
std::optional<qint64> wholeNumber(const QString& text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

} // namespace

// ---- Save & New, Duplicate, Attach ----------------------------------------------------------

QWidget* InvoiceEditorScreen::_saveAndNewButton()
{
    // The returned task is not awaited. The save runs on by itself, and its own checks and guard
    // handle an editor that closes meanwhile.
    return saveButton(this, QStringLiteral("Save & New"), QStringLiteral("plus"),
                      QStringLiteral("railSaveAndNew"),
                      [](InvoiceEditorScreen& e) { e._saveAndNew(); });
}

QWidget* InvoiceEditorScreen::_duplicateButton()
{
    QWidget* b = saveButton(this, QStringLiteral("Duplicate"), QString(),
                            QStringLiteral("inv-save-duplicate"),
                            [](InvoiceEditorScreen& e) { e._saveAndDuplicate(); });
    b->setToolTip(QStringLiteral("Save this one, then start a new one with the same customer and lines"));
    return b;
}

QWidget* InvoiceEditorScreen::_attachButton()
{
    // The order of these branches decides whose files are shown: the invoice under correction
    // first, then the open estimate, then the pending sale. An estimate not opened from a saved
    // one stops at the second branch with an empty id, even if a pending sale exists.
    QString idText;
    if (const auto& inv = _checkout->editingInvoice()) {
        idText = inv->id;
    } else if (_quoting()) {
        idText = _checkout->editingQuotation ? _checkout->editingQuotation->id : QString();
    } else if (_checkout->pendingInvoice) {
        idText = _checkout->pendingInvoice->id;
    }
    // An id that is missing or not an integer becomes 0, which stands for "no record to attach to
    // yet".
    const qint64 id = wholeNumber(idText).value_or(0);
    QString title = _quoting()    ? QStringLiteral("Estimate")
                    : _ordering() ? QStringLiteral("Sales Order")
                                  : QStringLiteral("Invoice");
    const QString name = _customer.name.trimmed();
    if (!name.isEmpty()) {
        title += QStringLiteral(" for ") + name;
    }
    // The editor's pending holder goes along only when the id is below 1. With a real id the
    // button gets null and works on the record itself. The editor keeps ownership of the holder.
    AttachmentPending* pending = id < 1 ? _pendingAttachments.get() : nullptr;
    auto* button = new AttachButton(QStringLiteral("transaction"), id, title, pending, {},
                                    QStringLiteral("Attach"));
    button->setObjectName(QStringLiteral("railAttach"));
    return button;
}

// Picks the save that fits the document: estimate, sales order, new sale, or a correction judged
// by its money difference. The Duplicate path runs this too, through `saving`, and then both
// guards clear the same mark, which does no harm.
QCoro::Task<void> InvoiceEditorScreen::_saveAndNew()
{
    if (!_mounted() || _lines.isEmpty() || _saving || !_checkout) {
        co_return;
    }
    Screen self(this);
    // Raised before any of the saves starts, and the guard lowers it again whichever branch runs.
    stayAfterSave = true;
    StayGuard guard{self};
    if (_quoting()) {
        co_await _saveQuotation();
    } else if (_ordering()) {
        co_await _saveSalesOrder();
    } else if (!_checkout->editingInvoice()) {
        co_await _charge();
    } else {
        // Half a cent either way counts as equal, which absorbs rounding in the doubles. A
        // difference of 12.40 charges more, 0.004 or -0.004 saves with no change, and -3.00 falls
        // to the last branch.
        const double diff = _editMoneyDelta();
        if (diff > 0.005) {
            const QString mode = edit_update::kChargeMore;
            co_await _chargeEdit(mode);
        } else if (diff >= -0.005) {
            const QString mode = edit_update::kNoChange;
            co_await _chargeEdit(mode);
        } else {
            // Money is owed back and the way to refund it is the user's choice, so nothing is
            // saved here. The sign is flipped for display: -3.00 is shown as 3.00. A duplicate
            // waiting on this save finds no saved document.
            _toast(QStringLiteral("Choose how to refund ") + RetailFmt::money(-diff) +
                   QStringLiteral(" — the options are on the right."));
        }
    }
}

// Works out what to copy, from which document and whether it has changed, then leaves the sequence
// to `runFormDuplicate`. The steps handed over are the only way that routine reaches back into
// this editor.
QCoro::Task<void> InvoiceEditorScreen::_saveAndDuplicate()
{
    if (!_mounted() || _lines.isEmpty() || _saving || !_checkout) {
        co_return;
    }
    Screen self(this);
    const SaleCopy copy = _quoting()    ? SaleCopy::quotation
                          : _ordering() ? SaleCopy::salesOrder
                                        : SaleCopy::invoice;
    // Stays `newForm`, with no document, unless one of the branches below finds something already
    // stored.
    DuplicateSource source = DuplicateSource::newForm;
    std::optional<QJsonObject> document;
    // An invoice under correction supplies its full transaction map, while the two branches below
    // have only an id and a number to give. An empty id counts as not stored and leaves the source
    // as a new form.
    if (const auto& inv = _checkout->editingInvoice()) {
        source = DuplicateSource::invoice;
        document = QJsonObject::fromVariantMap(inv->tx);
    } else if (_quoting() && _checkout->editingQuotation &&
               !_checkout->editingQuotation->id.isEmpty()) {
        source = DuplicateSource::estimate;
        document = docRefJson(*_checkout->editingQuotation);
    } else if (!_quoting() && _checkout->pendingInvoice && !_checkout->pendingInvoice->id.isEmpty()) {
        source = DuplicateSource::pending;
        document = docRefJson(*_checkout->pendingInvoice);
    }
    // A correction is compared by its own unsaved-changes test; the other sources use the document
    // test.
    const bool changed = source == DuplicateSource::invoice ? _hasUnsavedChanges() : _docChanged();

    // Each step holds the guarded pointer rather than `this`, since the sequence waits on saves
    // and the editor can close between two steps.
    FormDuplicateSteps steps;
    steps.saveQuotation = [self] {
        return saving(self, [](InvoiceEditorScreen& e) { return e._saveQuotation(); });
    };
    steps.savePending = [self] {
        return saving(self, [](InvoiceEditorScreen& e) { return e._savePending(); });
    };
    // Going through `_saveAndNew` gives a correction the same money-difference choice as the Save
    // & New button. If a refund is due, the step answers none.
    steps.saveInvoice = [self] {
        return saving(self, [](InvoiceEditorScreen& e) { return e._saveAndNew(); });
    };
    steps.notSynced = [self](const SavedDocument& saved) {
        if (self) {
            self->_toast(notSyncedCopyText(saved.ref));
        }
    };
    // If the editor has closed by now, the pointer passed here is null.
    steps.duplicate = [self](QJsonObject existing, SaleCopy kind) {
        return duplicateSaleAndOpen(QPointer<QWidget>(self.data()), existing, kind, true);
    };
    co_await runFormDuplicate(changed, copy, document, source, steps);
}

// ---- document extras --------------------------------------------------------------------------

QCoro::Task<void> InvoiceEditorScreen::_editDiscounts()
{
    if (!_checkout) {
        co_return;
    }
    Screen self(this);
    // A document discount takes what a line discount takes: the discount right, or a manager's
    // approval of this one change.
    const QPointer<QWidget> context(this);
    const RetailModule module = RetailModule::sales;
    const QString subTab = QStringLiteral("new_invoice");
    const QString action = QStringLiteral("discount");
    const QString feature = QStringLiteral("Bill Discounts");
    const bool allowed =
        co_await BooksAccess::instance().ensureAction(context, module, subTab, action, feature);
    // `self` is tested first on purpose: after a wait this object may be destroyed, and
    // `_mounted()` is a call on it. The same order is kept after the other waits below.
    if (!self || !allowed || !_mounted()) {
        co_return;
    }
    const BillDiscounts present{_disc1Pct, _disc1Flat, _disc2Pct};
    const double subtotal = _totals.subtotal;
    const std::optional<BillDiscounts> chosen =
        co_await showBillDiscountsDialog(this, present, subtotal);
    if (!self || !chosen || !_mounted()) {
        co_return;
    }
    // All three values are replaced together before the rebuild, so no redraw mixes old and new
    // discounts.
    _disc1Pct = chosen->disc1Pct;
    _disc1Flat = chosen->disc1Flat;
    _disc2Pct = chosen->disc2Pct;
    _rebuild();
    co_await _refreshCart();
}

// Fills the dialog from the sale, then writes the answer back in two awaited steps, the charge
// with its tax and then the shipment details. The cart refresh and the place of supply come last,
// so they work from the stored values.
QCoro::Task<void> InvoiceEditorScreen::_editShipping()
{
    if (!_checkout) {
        co_return;
    }
    Screen self(this);
    // The pointer is kept across the waits, so the answer is written to the sale the dialog was
    // filled from, even if the editor's own pointer has moved on.
    RetailCheckout* slot = _checkout;
    const RetailCheckout::DefaultTax tax = co_await slot->defaultSalesTax();
    if (!self || !_mounted()) {
        co_return;
    }
    ShippingInfo info;
    info.amount = slot->shipping;
    info.taxId = slot->shippingTaxId;
    info.taxPct = slot->shippingTaxPct;
    info.status = slot->shipStatus;
    info.carrier = slot->shipCarrier;
    info.carrierCode = slot->shipCarrierCode;
    info.tracking = slot->shipTracking;
    info.bol = slot->shipBol;
    info.deliveredTo = slot->shipDeliveredTo;
    // Only the date part is read: "2025-03-14T09:30:00" is cut to "2025-03-14". Empty or malformed
    // text gives an invalid date, and the dialog then starts with no expected date.
    const QDate expected = QDate::fromString(slot->shipExpected.trimmed().left(10), Qt::ISODate);
    if (expected.isValid()) {
        info.expected = expected;
    }
    const std::optional<ShippingInfo> chosen =
        co_await showShippingDialog(this, info, tax.id, tax.pct);
    if (!self || !chosen || !_mounted()) {
        co_return;
    }
    co_await slot->setShipping(chosen->amount, chosen->taxId, chosen->taxPct);
    if (!self) {
        co_return;
    }
    const ShippingInfo& s = *chosen;
    // No expected date is sent as an empty string, so removing the date in the dialog also
    // replaces the one held before.
    const QString expectedWire = s.expectedDateWire().value_or(QString());
    co_await slot->setShipmentDetails(s.bol, s.carrier, s.carrierCode, s.deliveredTo, expectedWire,
                                      s.status, s.tracking);
    if (!self) {
        co_return;
    }
    co_await _refreshCart();
    if (!self) {
        co_return;
    }
    co_await _applyPlaceOfSupply();
}

// The dialog holds the term's number as an int while the sale keeps a wider integer, so it is
// narrowed on the way in and widened on the way back.
QCoro::Task<void> InvoiceEditorScreen::_editPayTerm()
{
    if (!_checkout) {
        co_return;
    }
    Screen self(this);
    RetailCheckout* slot = _checkout;
    PayTerm present;
    present.number = static_cast<int>(slot->payTermNumber);
    present.type = slot->payTermType;
    present.termsId = slot->payTermsId;
    present.termsName = slot->payTermsName;
    const std::optional<PayTerm> chosen = co_await showPayTermDialog(this, present);
    if (!self || !chosen || !_mounted()) {
        co_return;
    }
    const PayTerm term = *chosen;
    const qint64 number = term.number;
    co_await slot->setPayTerm(number, term.type, term.termsId, term.termsName);
    if (!self) {
        co_return;
    }
    // Set after the term has been stored, so a cancelled dialog does not count as a choice.
    _termsChosen = true;
    _rebuild();
}

// Cancelling gives none and changes nothing, whereas accepting an empty text is an answer and
// clears the note. The text is trimmed first, so a note of spaces alone is stored as empty.
QCoro::Task<void> InvoiceEditorScreen::_editSaleNote()
{
    if (!_checkout) {
        co_return;
    }
    Screen self(this);
    RetailCheckout* slot = _checkout;
    const std::optional<QString> note = co_await showSaleNoteDialog(this, slot->saleNote);
    if (!self || !note || !_mounted()) {
        co_return;
    }
    const QString trimmed = note->trimmed();
    co_await slot->setSaleNote(trimmed);
    if (self) {
        _rebuild();
    }
}

QCoro::Task<void> InvoiceEditorScreen::_editProject()
{
    if (!_checkout) {
        co_return;
    }
    Screen self(this);
    RetailCheckout* slot = _checkout;
    // The customer is passed along only when it is a real contact with an integer id. The walk-in
    // contact is tested first, so it gives none whatever its id looks like.
    const std::optional<qint64> contact = WalkInContact::matches(_customer.id)
                                              ? std::nullopt
                                              : wholeNumber(_customer.id);
    const std::optional<PickedTag> picked =
        co_await showJobDialog(this, _projects, slot->projectId, contact);
    if (!self || !picked || !_mounted()) {
        co_return;
    }
    co_await slot->setProject(picked->id);
    if (self) {
        _rebuild();
    }
}

// Works like the job picker, except that the customer plays no part in it.
QCoro::Task<void> InvoiceEditorScreen::_editClass()
{
    if (!_checkout) {
        co_return;
    }
    Screen self(this);
    RetailCheckout* slot = _checkout;
    const std::optional<PickedTag> picked = co_await showClassDialog(this, _classes, slot->classId);
    if (!self || !picked || !_mounted()) {
        co_return;
    }
    co_await slot->setClass(picked->id);
    if (self) {
        _rebuild();
    }
}
