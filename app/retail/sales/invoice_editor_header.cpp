// The sales editor's header card (customer, number and navigator, date and status) and the band
// over an invoice open for correction.
#include "retail/sales/invoice_editor_screen.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/nav/retail_nav.h"
#include "retail/retail_page_windows.h"
#include "retail/sales/invoice_delete.h"
#include "retail/sales/invoice_header_rules.h"
#include "retail/sales/invoice_header_widgets.h"
#include "retail/widgets/attachment_strip.h"
#include "retail/sales/invoice_open.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/retail_editing_invoice.h"
#include "retail/sales/sales_names.h"
#include "retail/services/books_access.h"
#include "retail/services/books_permissions.h"
#include "retail/services/retail_api.h"
#include "retail/widgets/memorize.h"
#include "retail/windows/r_window_manager.h"
#include "retail/windows/r_windows.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

using namespace InvoiceHeaderRules;

// The widgets shared by the header and the edit band, kept between rebuilds. The plain pointers
// belong to the card through Qt parenting, so they are valid only while `card` is not null; test
// it before using them. `layout` holds the last arrangement applied and is empty until the first
// one. `band` has its own guarded pointer because it lives apart from the card.
struct InvoiceEditorScreen::HeaderParts {
    QPointer<QWidget> card;
    QGridLayout* grid = nullptr;
    QWidget* customer = nullptr;
    QWidget* credit = nullptr;
    InvoiceNumberColumn* number = nullptr;
    DocumentDateColumn* date = nullptr;
    QWidget* billing = nullptr;
    QWidget* shipping = nullptr;
    std::optional<HeaderLayout> layout;
    QPointer<InvoiceEditBand> band;
};

namespace {

// Gathers the facts the status depends on and leaves the decision to `documentStatus`. The date
// column and `_documentStatus` both come through here, so they cannot disagree.
InvoiceHeaderRules::DocumentStatus statusOf(const RetailCheckout& slot)
{
    StatusInput in;
    if (const auto& invoice = slot.editingInvoice()) {
        in.editedInvoice = true;
        in.paid = invoice->paid;
        in.finalTotal = finalTotalOf(invoice->tx);
    }
    // These two are set regardless of the branch above, so more than one fact can be true at once.
    in.resumedHeldSale = slot.resumedHeldSale.has_value();
    in.revisingEstimate = slot.editingQuotation.has_value();
    return documentStatus(in);
}

} // namespace

// Builds the card on the first call and returns that same card while it lives, so typed text and
// focus are not lost to a rebuild. If the card was destroyed, the guarded pointer is null and a
// new one is made.
QWidget* InvoiceEditorScreen::_headerBlocks()
{
    if (!m_headerParts) {
        m_headerParts = std::make_shared<HeaderParts>();
    }
    HeaderParts& h = *m_headerParts;
    if (h.card) {
        return h.card;
    }
    h.card = new QWidget(this);
    h.card->setObjectName(QStringLiteral("invoice_header_card"));
    h.grid = new QGridLayout(h.card);
    h.grid->setContentsMargins(12, 12, 12, 12);
    h.grid->setHorizontalSpacing(16);
    h.grid->setVerticalSpacing(10);
    // The customer, credit and address parts come from other methods and are reparented, which
    // puts them under the card's ownership. They are not in the grid yet; `_syncHeader` places
    // them.
    h.customer = _customerIdentity();
    h.customer->setParent(h.card);
    h.credit = _creditPanelPart();
    h.credit->setParent(h.card);
    h.billing = _addressSlot(true);
    h.billing->setParent(h.card);
    h.shipping = _addressSlot(false);
    h.shipping->setParent(h.card);
    h.number = new InvoiceNumberColumn(h.card);
    h.date = new DocumentDateColumn(h.card);
    h.date->extrasLayout()->addWidget(_amountsIncTaxBox());

    QPointer<InvoiceEditorScreen> self(this);
    // The checkout is looked up when the signal fires, not captured here, so typing reaches
    // whichever sale the editor holds at that moment.
    connect(h.number, &InvoiceNumberColumn::typedNumberChanged, this, [self](const QString& text) {
        if (self && self->_checkout) {
            self->_checkout->setTypedInvoiceNo(text);
        }
    });
    connect(h.number, &InvoiceNumberColumn::stepRequested, this, [self](int step) {
        if (self) {
            self->_openAdjacentInvoice(step);
        }
    });
    connect(h.date, &DocumentDateColumn::dateCommitted, this, [self](const QDate& day) {
        if (self) {
            self->_setDocumentDate(day);
        }
    });
    // This first sync both arranges the parts and fills them. Without a checkout it returns early,
    // and the card stays unarranged until a later sync.
    _syncHeader();
    return h.card;
}

// Pushes the state of the sale into the card, in one direction only, and can be called as often as
// needed. It runs after the build, after a date change, and around stepping and number lookups. It
// does nothing until both a card and a checkout exist.
void InvoiceEditorScreen::_syncHeader()
{
    if (!m_headerParts || !m_headerParts->card || !_checkout) {
        return;
    }
    HeaderParts& h = *m_headerParts;
    RetailCheckout& slot = *_checkout;

    // Layout by the width the card has.
    const HeaderLayout layout = headerLayoutFor(h.card->width() > 0 ? h.card->width() : width());
    // The grid is rearranged only when the width crosses into another layout; syncs within one
    // layout skip this work.
    if (h.layout != layout) {
        h.layout = layout;
        for (QWidget* w : {static_cast<QWidget*>(h.customer), static_cast<QWidget*>(h.credit),
                           static_cast<QWidget*>(h.number), static_cast<QWidget*>(h.date),
                           static_cast<QWidget*>(h.billing), static_cast<QWidget*>(h.shipping)}) {
            // Removing a widget from the grid neither deletes nor hides it, so the same widgets
            // can be added again at their new places.
            h.grid->removeWidget(w);
        }
        // Stretch belongs to the column, not to the widget, and survives the removal. Going from
        // one row to the narrow layout would otherwise leave columns 3 and 4 empty but still
        // claiming a share of the width. Eight covers the six columns used at most.
        for (int c = 0; c < 8; ++c) {
            h.grid->setColumnStretch(c, 0);
        }
        switch (layout) {
        case HeaderLayout::OneRow:
            h.grid->addWidget(h.customer, 0, 0);
            h.grid->addWidget(h.credit, 0, 1);
            h.grid->addWidget(h.number, 0, 2);
            h.grid->addWidget(h.billing, 0, 3);
            h.grid->addWidget(h.shipping, 0, 4);
            h.grid->addWidget(h.date, 0, 5);
            // Spare width is shared 5:4:4:4 by customer, credit and the two addresses. The number
            // and date columns have no stretch and stay near their natural width.
            h.grid->setColumnStretch(0, 5);
            h.grid->setColumnStretch(1, 4);
            h.grid->setColumnStretch(3, 4);
            h.grid->setColumnStretch(4, 4);
            break;
        case HeaderLayout::TwoRows:
            h.grid->addWidget(h.customer, 0, 0);
            h.grid->addWidget(h.credit, 0, 1);
            h.grid->addWidget(h.number, 0, 2);
            h.grid->addWidget(h.date, 0, 3);
            // Each address spans two of the four columns above it.
            h.grid->addWidget(h.billing, 1, 0, 1, 2);
            h.grid->addWidget(h.shipping, 1, 2, 1, 2);
            h.grid->setColumnStretch(0, 5);
            h.grid->setColumnStretch(1, 4);
            break;
        case HeaderLayout::Narrow:
            // Two equal columns over three rows, with each address under its own half.
            h.grid->addWidget(h.customer, 0, 0);
            h.grid->addWidget(h.date, 0, 1);
            h.grid->addWidget(h.credit, 1, 0);
            h.grid->addWidget(h.number, 1, 1);
            h.grid->addWidget(h.billing, 2, 0);
            h.grid->addWidget(h.shipping, 2, 1);
            h.grid->setColumnStretch(0, 1);
            h.grid->setColumnStretch(1, 1);
            break;
        }
    }

    _syncCustomer();
    _syncCreditPanel();
    _amountsIncTaxBox();

    const auto& invoice = slot.editingInvoice();
    NumberBoxInput box;
    // An estimate or a sales order counts as non-posting whether it is a fresh draft or, for an
    // estimate, a saved one being revised. The screen's own two flags go in separately, and
    // `showsNumberBox` weighs them all.
    box.editedInvoice = invoice.has_value();
    box.nonPosting = slot.quotationDraft || slot.editingQuotation.has_value() ||
                     slot.salesOrderDraft;
    box.quotationFlag = quotation;
    box.salesOrderFlag = salesOrder;
    InvoiceNumberColumn::Shown number;
    number.showsBox = showsNumberBox(box);
    number.typedNumber = slot.typedInvoiceNo;
    number.nextInvoiceNo = _nextInvoiceNo;
    number.savedNumber = invoice ? savedInvoiceNo(invoice->tx) : std::nullopt;
    number.editedInvoice = invoice.has_value();
    number.stepping = _stepping;
    h.number->apply(number);
    // The flag goes up before the timer is set, because several syncs can run before the event
    // loop gets to it, and the lookup itself ends in another sync. Without it each of them would
    // queue one more request. The zero delay lets the current build finish first.
    if (number.showsBox && !_askedNextNo) {
        _askedNextNo = true;
        QPointer<InvoiceEditorScreen> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self) {
                self->_askNextInvoiceNo();
            }
        });
    }

    // The date can be edited only when no save is running and the user holds the date right.
    h.date->apply(_documentDate().startOfDay(), !_saving && _mayDate(), statusOf(slot));
    _syncEditBand();
}

// Creates the band once and reuses it, in the same way as the card. Either of the two may be asked
// for first, so both create the shared parts when they are missing.
QWidget* InvoiceEditorScreen::_editHeaderBand()
{
    if (!m_headerParts) {
        m_headerParts = std::make_shared<HeaderParts>();
    }
    HeaderParts& h = *m_headerParts;
    if (h.band) {
        return h.band;
    }
    h.band = new InvoiceEditBand(this);
    QPointer<InvoiceEditorScreen> self(this);
    connect(h.band, &InvoiceEditBand::stepRequested, this, [self](int step) {
        if (self) {
            self->_openAdjacentInvoice(step);
        }
    });
    connect(h.band, &InvoiceEditBand::memorizeRequested, this, [self] {
        if (!self || !self->_checkout || !self->_checkout->editingInvoice()) {
            return;
        }
        const RetailEditingInvoice& invoice = *self->_checkout->editingInvoice();
        // An invoice whose id is not an integer has no number to memorize under, and converting it
        // anyway would yield 0.
        if (!isIntegerId(invoice.id)) {
            return;
        }
        memorize::memorizeForm(self.data(), QStringLiteral("invoice"), invoice.id.toLongLong(),
                               memorizeName(invoice.tx, invoice.ref));
    });
    connect(h.band, &InvoiceEditBand::deleteRequested, this, [self]() -> QCoro::Task<void> {
        if (!self || !self->_checkout || !self->_checkout->editingInvoice()) {
            co_return;
        }
        // Copied rather than referenced, since the confirmation waits for the user and the
        // checkout may hold something else by then. The id and number deleted are the ones the
        // question was asked about.
        const RetailEditingInvoice invoice = *self->_checkout->editingInvoice();
        if (!isIntegerId(invoice.id)) {
            co_return;
        }
        const bool paid = hasPaymentLines(invoice.tx);
        const bool deleted = co_await confirmAndDeleteInvoice(self.data(), paid, invoice.id,
                                                              invoice.ref);
        // A declined or failed deletion leaves the editor open on the invoice.
        if (deleted && self && self->_mounted()) {
            co_await self->_goBackFromEdit(true);
        }
    });
    connect(h.band, &InvoiceEditBand::backRequested, this, [self] {
        if (self) {
            self->_goBackFromEdit();
        }
    });
    connect(h.band, &InvoiceEditBand::duplicateRequested, this, [self] {
        if (self && self->_mounted()) {
            self->_saveAndDuplicate();
        }
    });
    // The attach button has to be in place before the sync below, which looks it up among the
    // band's children to point it at the invoice.
    h.band->setAttachButton(_attachButton());
    _syncEditBand();
    return h.band;
}

// The band shows only while an invoice is open for correction. For any other document it is hidden
// and its old contents are left alone, since the next invoice overwrites them.
void InvoiceEditorScreen::_syncEditBand()
{
    if (!m_headerParts || !m_headerParts->band || !_checkout) {
        return;
    }
    InvoiceEditBand* band = m_headerParts->band;
    const auto& invoice = _checkout->editingInvoice();
    band->setVisible(invoice.has_value());
    if (!invoice) {
        return;
    }
    InvoiceEditBand::Shown shown;
    shown.ref = invoice->ref;
    shown.marketplaceOrder = amazonOrderRef(invoice->tx.value(QStringLiteral("ref_no")).toString());
    shown.payLine = payStateLine(invoice->paid, invoice->tx, invoice->paymentsSummary());
    shown.stepping = _stepping;
    shown.saving = _saving;
    shown.integerId = isIntegerId(invoice->id);
    shown.canDuplicate = true;
    // The band's Attach follows the invoice on show.
    if (auto* attach = band->findChild<AttachButton*>()) {
        // The button is created once and stepping changes the invoice beneath it, so its record is
        // set again on each sync. An id that is not an integer gives 0, as in `_attachButton`.
        attach->setRecord(QStringLiteral("transaction"),
                          shown.integerId ? invoice->id.trimmed().toLongLong() : 0);
    }
    // With no place to return to, the label keeps its default.
    if (m_nav && m_nav->hasReturnPoint()) {
        shown.backLabel = QStringLiteral("Back to ") + m_nav->returnLabel();
    }
    band->apply(shown);
}

// Fetches the number the next invoice would get and shows it in the number box. The reply may
// arrive after the user has moved to another sale, so it is kept only if the document is still the
// one it was asked for.
QCoro::Task<void> InvoiceEditorScreen::_askNextInvoiceNo()
{
    QPointer<InvoiceEditorScreen> self(this);
    if (!_checkout) {
        co_return;
    }
    // The slot key and the document generation together identify the sale. The generation matters
    // when the same slot has been cleared and reused, where the key alone would still match.
    const AskTicket asked{_checkout->slotKey().value_or(QString()),
                          _checkout->documentGeneration};
    std::optional<int> location;
    // When no location is stored, the request goes out without one.
    if (const auto id = platform::preferences().getInt(QStringLiteral("location_id"))) {
        location = int(*id);
    }
    const RetailResult<std::optional<QString>> result =
        co_await RetailApi::instance().nextInvoiceNumber(location);
    // A failed request leaves `_askedNextNo` set, so the next sync does not repeat it at once and
    // a server that is down is not asked on every redraw.
    if (!self || !self->_mounted() || !self->_checkout || !result.ok()) {
        co_return;
    }
    const AskTicket now{self->_checkout->slotKey().value_or(QString()),
                        self->_checkout->documentGeneration};
    if (!keepsNextNumberAnswer(asked, now)) {
        // Another document is open now: its own build asks again.
        self->_askedNextNo = false;
        // With the flag lowered, this sync queues a new request if the document now open shows the
        // number box.
        self->_syncHeader();
        co_return;
    }
    // The answer is an optional inside an optional; a reply without data and a reply without a
    // number both end up as none.
    self->_nextInvoiceNo = result.data().value_or(std::nullopt);
    self->_syncHeader();
}

// Moves from the open invoice to a neighbour in the list, or from a new sale to the first invoice
// listed. Unsaved work is asked about first, then the list is fetched, and the invoice is loaded
// here or in a window of its own. Steps arriving while one is under way are ignored.
QCoro::Task<void> InvoiceEditorScreen::_openAdjacentInvoice(int step)
{
    QPointer<InvoiceEditorScreen> self(this);
    if (_stepping || !_checkout) {
        co_return;
    }
    // A copy, because the waits below may change what the checkout holds. From a document that is
    // not a saved invoice, step -1 has nowhere to go; any other step opens the first entry.
    const std::optional<RetailEditingInvoice> invoice = _checkout->editingInvoice();
    if (!invoice && step == -1) {
        co_return;
    }
    StepGuardInput guard;
    guard.editedInvoice = invoice.has_value();
    guard.lineCount = int(_lines.size());
    // The base total can be compared with the current total only if it was taken from this very
    // invoice, hence the id check.
    guard.baseIsThisInvoice = invoice && _editBaseId == invoice->id;
    guard.editBaseTotal = _editBaseTotal;
    guard.grandTotal = _grandTotal();
    if (const std::optional<QString> detail = stepGuardDetail(guard)) {
        const RWindowManager::DiscardQuestion ask = RWindowManager::instance().discardQuestion();
        const QString text = *detail;
        const bool discard = co_await ask(this, text);
        if (!discard) {
            // Leaving here happens before the stepping flag goes up, so there is nothing to undo.
            co_return;
        }
    }
    if (!self || !self->_mounted()) {
        co_return;
    }
    _stepping = true;
    _syncHeader();
    // Clears the flag on every way out, an exception included.
    struct SteppingOff {
        QPointer<InvoiceEditorScreen> screen;
        // The header is synced as well, since the earlier sync drew it in its stepping state and
        // it would otherwise stay that way.
        ~SteppingOff()
        {
            if (screen && screen->_mounted()) {
                screen->_stepping = false;
                screen->_syncHeader();
            }
        }
    } off{self};

    // The list is fetched anew on each step, so invoices added or removed since the last one are
    // taken into account.
    const RetailResult<QJsonArray> list = co_await RetailApi::instance().invoices(200);
    if (!self || !list.ok() || !list.data()) {
        co_return;
    }
    const QList<QJsonObject> kept = steppableInvoices(*list.data());
    if (kept.isEmpty()) {
        co_return;
    }
    if (!invoice) {
        RetailNavState* nav = RetailNavScope::maybeOf(this);
        // Loading waits, and the navigation state may be gone afterwards, so it is guarded
        // separately from the editor.
        QPointer<RetailNavState> navGuard(nav);
        const QJsonObject newest = kept.first();
        const bool loaded = co_await loadInvoiceThroughEditLoader(this, newest);
        if (loaded && self && self->_mounted() && navGuard) {
            navGuard->goRemembering(RetailModule::sales, QStringLiteral("edit_invoice"));
        }
        co_return;
    }
    // None when there is no neighbour in that direction; the step then ends with the current
    // invoice still open.
    const std::optional<int> target = adjacentIndex(kept, invoice->id, step);
    if (!target) {
        co_return;
    }
    const QJsonObject entry = kept.at(*target);
    // Without a window for each invoice, the loaded invoice takes over the sale this editor shows,
    // so the editor reads its fields again and redraws in place.
    if (!RetailCheckout::perInvoiceWindows()) {
        const bool loaded = co_await loadInvoiceThroughEditLoader(this, entry);
        if (loaded && self && self->_mounted()) {
            self->_hydrateFromSaleState();
            self->_rebuild();
        }
        co_return;
    }
    // Taken before the load, because the lines after it use only locals: they remain valid even if
    // this editor is destroyed while waiting.
    const std::optional<QString> windowId = _windowId;
    // Going through a variant accepts either form of id: the number 118 and the text "118" both
    // give "118".
    const QString targetId = entry.value(QStringLiteral("id")).toVariant().toString();
    const bool loaded = co_await loadInvoiceThroughEditLoader(this, entry);
    if (!loaded) {
        co_return;
    }
    openRetailPage(RetailModule::sales, QStringLiteral("edit_invoice"), targetId);
    if (windowId) {
        // The old window is closed only after the new page has been opened, and only if it is not
        // the active one. Should the request have landed in this same window, closing it would
        // take away the invoice just opened.
        const RWindowEntry* active = RWindowManager::instance().active();
        if (!active || active->id != *windowId) {
            RWindowManager::instance().close(*windowId);
        }
    }
}

// The date is stored first and the header then reads it back through `_documentDate`, so what is
// shown is what the sale holds.
QCoro::Task<void> InvoiceEditorScreen::_setDocumentDate(QDate date)
{
    QPointer<InvoiceEditorScreen> self(this);
    if (!_checkout) {
        co_return;
    }
    co_await _checkout->setDocumentDate(date);
    if (self && self->_mounted()) {
        self->_syncHeader();
    }
}

// Gives the label and the name of the pill colour as text. Without a checkout there is nothing to
// judge, and the answer is a draft.
std::pair<QString, QString> InvoiceEditorScreen::_documentStatus() const
{
    if (!_checkout) {
        return {QStringLiteral("Draft"), pillKindName(RPillKind::draft)};
    }
    const DocumentStatus status = statusOf(*_checkout);
    return {status.label, pillKindName(status.kind)};
}

// Only reports whether the right is held. Unlike the bill discounts, the date offers no manager's
// approval at this point; the field is simply not editable.
bool InvoiceEditorScreen::_mayDate() const
{
    return BooksAccess::instance().canAct(
        BooksPerm::actionId(RetailModule::sales, QStringLiteral("new_invoice"),
                            QStringLiteral("date")));
}

// A date chosen in the editor wins over the invoice's own, and today is the last resort. An
// invoice dated 3 March and moved to 5 March gives 5 March. Today is read on each call, so an
// undated new sale left open past midnight moves to the new day.
QDate InvoiceEditorScreen::_documentDate() const
{
    if (_checkout) {
        if (_checkout->documentDate) {
            return *_checkout->documentDate;
        }
        if (const auto& invoice = _checkout->editingInvoice()) {
            if (const auto at = documentDateOf(invoice->tx)) {
                return at->date();
            }
        }
    }
    return QDate::currentDate();
}
