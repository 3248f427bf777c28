#pragma once

// The back office's sales document editor: new invoices, estimates, sales orders and
// corrections of saved invoices. Every editor is bound for its whole life to one open document
// (a `RetailCheckout` slot); only the editor of the live slot takes input, the others sit
// parked under a veil until the user brings them back.
//
// The screen is one class whose members are grouped by concern. The frame and the document
// state (start-up, tear-down, coming to the front, the veil, the layout, the keys, hydrate,
// refresh, discard) live in invoice_editor_screen.cpp and invoice_editor_state.cpp; the line
// table, the catalogue search and the header band each keep their members in a file of their
// own (invoice_editor_lines.cpp, invoice_editor_catalog.cpp, invoice_editor_header.cpp), in the
// blocks marked below. A block grows by appending at its end. The customer block and the
// document currency (invoice_editor_customer.cpp), the rail (invoice_editor_rail.cpp), charging
// (invoice_editor_charge.cpp) and pricing and credit (invoice_editor_pricing.cpp) do the same.

#include "retail/sales/credit_position.h"
#include "retail/sales/invoice_editor_rules.h"
#include "retail/sales/line_trace.h"
#include "retail/sales/place_of_supply.h"
#include "retail/sales/retail_class.h"
#include "retail/sales/retail_customer.h"
#include "retail/sales/retail_line.h"
#include "retail/sales/retail_terminal.h"
#include "retail/sales/retail_totals.h"
#include "retail/sales/serial_queue.h"
#include "retail/services/location_pay_methods.h"
#include "retail/services/retail_locations.h"
#include "retail/services/retail_pricing.h"
#include "retail/services/tax_catalog.h"
#include "retail/widgets/project_picker.h"

#include <QColor>
#include <QCoroTask>
#include <QDate>
#include <QJsonArray>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class AttachmentPending;
class PreferenceStore;
class QLabel;
class QLineEdit;
class QScrollArea;
class QShortcut;
class QVBoxLayout;
class RetailCheckout;
struct RetailDocRef;
class RetailCustomerSearchField;
class RetailNavState;
class RUnsavedWork;
struct ScaleReading;

// A product row of the in-memory catalogue (one variation with its stock figures), as read by
// the catalogue's one query; keys are the query's column names (`var_id`, `product_name`,
// `variation_name`, `sub_sku`, `default_sell_price`, …).
using CatalogRow = QVariantMap;

// The editor's state: every field the editor keeps, with its default. Each field's behaviour
// belongs to the group of members named beside it.
struct _InvoiceEditorScreenState {
    // ---- frame -----------------------------------------------------------------------------
    RetailCheckout* _checkout = nullptr; // the editor's slot, chosen once
    std::optional<QString> _windowId;    // the in-app window holding the editor
    bool _wasInFront = false;
    bool _opening = false;       // activation of the slot runs (the veil shows a spinner)
    qint64 _hydratedRevision = -1; // the slot revision last copied into the editor

    // ---- document (customer block, lines, totals) ------------------------------------------
    RetailCustomer _customer = RetailCustomer::walkIn();
    QList<RetailLine> _lines;
    RetailTotals _totals;
    double _disc1Pct = 0;
    double _disc2Pct = 0;
    double _disc1Flat = 0;
    double _surchargePct = 0;
    bool _amountsIncTax = false;
    bool _incTaxChosen = false;
    bool _incTaxDefault = false;
    QMap<qint64, QString> _incTaxOwn; // serial → "inclusive" / "exclusive"

    // ---- settlement --------------------------------------------------------------------------
    QString _method = QStringLiteral("on_account");
    QString _defaultMethod = QStringLiteral("on_account");
    QList<PayMethod> _settleMethods = defaultSettleMethods();
    std::optional<QString> _customLabelsJson;
    std::optional<QJsonArray> _depositAccounts; // deposit-to accounts
    std::optional<qint64> _lastDepositTo;
    QString _payRef; // the rail's payment reference text

    // ---- outputs on save ---------------------------------------------------------------------
    bool _printInvoice = true;
    bool _printPackageSlip = false;
    bool _printPack = false;
    bool _emailOnSave = false;
    bool _whatsAppOnSave = false;
    bool _printLater = false;
    bool _emailLater = false;
    bool _saving = false;
    QString _template = QStringLiteral("modern");
    std::optional<qint64> _formTemplateId;
    QString _formTemplateName = QStringLiteral("Standard");

    // ---- place of supply and per-line values -------------------------------------------------
    PlaceOfSupply _placeOfSupply;
    QMap<qint64, std::pair<double, std::optional<qint64>>> _lineRates; // serial → (pct, tax id)
    QMap<qint64, qint64> _lineLocations;                              // serial → location id
    QMap<qint64, LineTrace> _traces;
    // Per-line edit texts and which line's field holds the focus (line table, weighing).
    QMap<qint64, QString> _priceTexts;
    QSet<qint64> _priceFocus;
    QMap<qint64, QString> _qtyTexts;
    QSet<qint64> _qtyFocus;
    QMap<qint64, QString> _serialTexts;
    QSet<qint64> _serialFocus;
    QMap<qint64, QString> _weightTexts;
    QSet<qint64> _weightFocus;
    qint64 _billableCount = 0;

    // ---- catalogue search --------------------------------------------------------------------
    QList<CatalogRow> _catalog;
    QList<CatalogRow> _results;
    int _highlight = -1;
    int _resultsScroll = 0;

    // ---- lookups -----------------------------------------------------------------------------
    std::optional<RetailLocations> _locations;
    QList<RetailProject> _projects;
    QList<RetailClass> _classes;
    std::optional<RetailPriceRule> _priceRule;
    std::optional<CreditPosition> _creditPosition;

    // ---- header ------------------------------------------------------------------------------
    QString _invoiceNoText;
    bool _askedNextNo = false;

    // ---- document baseline -------------------------------------------------------------------
    std::optional<QString> _editBaseId;
    std::optional<double> _editBaseTotal;
    PreferenceStore* _prefs = nullptr;
    std::optional<QString> _signatureKey;
    std::optional<QString> _savedSignature;
    std::optional<double> _savedTotal;

    // ---- queues ------------------------------------------------------------------------------
    std::shared_ptr<AttachmentPending> _pendingAttachments;
    std::shared_ptr<SerialQueue> _refreshQueue = std::make_shared<SerialQueue>();
    int _scaleSubscription = 0; // 0: none

    // The five settle methods offered when the location lists none.
    static QList<PayMethod> defaultSettleMethods();
};

class InvoiceEditorScreen : public QWidget, public _InvoiceEditorScreenState {
    Q_OBJECT
public:
    // `docKey`: the invoice being edited, given only when each invoice has its own window.
    InvoiceEditorScreen(bool editing, bool quotation, bool salesOrder,
                        std::optional<QString> docKey, RetailNavState* nav,
                        QWidget* parent = nullptr);
    ~InvoiceEditorScreen() override;

    const bool editing;
    const bool quotation;
    const bool salesOrder;
    const std::optional<QString> docKey;

    // The slot the flags name (created by the engine on first request).
    static RetailCheckout& slotFor(bool editing, bool quotation, bool salesOrder,
                                   const std::optional<QString>& docKey);

    // ==== frame ===============================================================================
    QCoro::Task<void> _comeToFront();
    bool _inFront() const;
    bool _isLive() const;
    bool _mounted() const { return !m_gone; }
    void _rebuild();
    void _toast(const QString& text);
    // "Cancel" → false, "Proceed" → true; any other dismissal → false.
    QCoro::Task<bool> _confirm(QString title, QString text);
    void _focusScanBar();
    void _printCurrent();
    void _chargeFromKey();
    void _saveFromKey();
    void memorizeFromKey();
    // The text of the veil's label for the present state.
    QString _veilText() const;
    // The last message `_toast` showed (tests and the screenshot read it).
    QString lastToast() const { return m_lastToast; }
    // Test seam: answers `_confirm` without a dialog.
    void setConfirmAnswerForTest(std::function<bool(const QString&, const QString&)> answer);

    // ==== document state ======================================================================
    void _hydrateFromSaleState();
    QCoro::Task<void> _refreshCart();
    QCoro::Task<void> _refreshCartOnce();
    QString _docSignature() const;
    bool _hasUnsavedChanges() const;
    bool _docChanged() const;
    std::optional<QString> _openDocKey() const;
    bool _quoting() const;
    bool _ordering() const;
    QCoro::Task<void> _discardCart();
    QCoro::Task<void> _goBackFromEdit(bool deleted = false);
    void _resetEditor();
    void _onDocumentChanged();
    void _onLiveChanged();
    void _onWindowsChanged();
    void _onLedgerMoved();
    QCoro::Task<void> _loadDefaultMethod();
    QCoro::Task<void> _loadSettleMethods();
    QCoro::Task<void> _loadDepositAccounts();
    QVariantMap _editorMemo() const;
    double _grandTotal() const;

    // ==== line table (invoice_editor_lines.cpp) ===============================================
    // The table widget, built once; `_syncLines` brings it in step with `_lines`.
    QWidget* _lineTable();
    void _syncLines();
    QCoro::Task<void> _applyQtyFromField(qint64 serial);
    QCoro::Task<void> _setQty(RetailLine line, double qty);
    QCoro::Task<void> _applyPriceFromField(qint64 serial);
    QCoro::Task<void> _applyPrice(RetailLine line, double price);
    double _priceFromBox(double typed) const;
    std::optional<std::pair<double, double>> _belowCost(const RetailLine& line,
                                                        double price) const;
    QCoro::Task<bool> _allowBelowCost(RetailLine line, double price);
    QString _discountLabel(const RetailLine& line) const;
    QCoro::Task<void> _editLineDiscount(RetailLine line);
    QCoro::Task<void> _setLineTax(RetailLine line, std::optional<qint64> taxId, double rate);
    QCoro::Task<void> _setLineNote(qint64 serial, QString text);
    QCoro::Task<void> _removeLine(RetailLine line);
    QString _unitNoun() const;
    QString _unitOf(const RetailLine& line) const;
    QWidget* _stockChip(const CatalogRow& row) const;
    static QString _trimNum(double value);
    QString _lineNameFor(const QVariantMap& saleLine) const;
    // The table's edits (made on first use) and its widget.
    std::shared_ptr<class InvoiceLineActions> _lineActions();
    std::shared_ptr<class InvoiceLineActions> m_lineActions;
    QPointer<class InvoiceLineTable> m_lineTableWidget;
    // The catalogue the line costs were last read from (shared, so a reload always shows).
    QList<CatalogRow> m_lineCatalogSeen;
    // ---- end of the line table block ----

    // ==== catalogue search (invoice_editor_catalog.cpp) =======================================
    // The search card, built once; `_syncSearch` shows `_results` and the no-match bar.
    QWidget* _searchCard();
    void _syncSearch();
    QLineEdit* _searchField() const;
    QCoro::Task<void> _loadCatalog();
    void _onSearchChanged(const QString& text);
    void _moveHighlight(int step);
    bool _clearSearch();
    void _focusLastQty();
    void _focusLastPrice();
    QCoro::Task<void> _onSearchSubmitted(QString text);
    QCoro::Task<void> _addLine(CatalogRow row, bool retax = true);
    QCoro::Task<void> _addFromMatrix();
    QCoro::Task<void> _createProduct();
    std::optional<CatalogRow> _catalogRowFor(std::optional<qint64> variationId) const;
    // Correction figures (read by the charge key).
    QString _editPayState() const;
    double _editDiff() const;
    double _editMoneyDelta() const;
    double _editBalanceAfter() const;
    // The update of a corrected invoice in mode "charge_more", "no_change" or, with the
    // refund's method, "refund_original" (its body lives with the corrections block).
    QCoro::Task<void> _chargeEdit(QString mode,
                                  std::optional<QString> refundMethod = std::nullopt);
    // The catalogue's indexes, replaced with `_catalog`: purchase prices above 0 by variation,
    // and the variations of serial-tracked products.
    QHash<qint64, double> _costByVariation;
    QSet<qint64> _serialVariations;
    bool _addingLine = false;               // while `_addLine` hands a line to the cart
    std::optional<qint64> _lastAddedSerial; // the line the last add went to
    QCoro::Task<void> _addThroughCart(QVariantMap product, bool serialTracked);
    struct CatalogCard;                     // the search card's widgets
    std::shared_ptr<CatalogCard> _catalogCard;
    // ---- end of the catalogue block ----

    // ==== header band (invoice_editor_header.cpp) =============================================
    // The header card, built once; `_syncHeader` brings it in step with the state.
    QWidget* _headerBlocks();
    // The band shown above the header while an invoice is corrected; `_syncEditBand` fills it.
    QWidget* _editHeaderBand();
    void _syncHeader();
    void _syncEditBand();
    QCoro::Task<void> _askNextInvoiceNo();
    QCoro::Task<void> _openAdjacentInvoice(int step);
    QCoro::Task<void> _setDocumentDate(QDate date);
    std::pair<QString, QString> _documentStatus() const;
    bool _mayDate() const;
    QDate _documentDate() const;
    // The header's own state: the next number the books announced (none until asked), the
    // stepping flag (on while an adjacent invoice opens) and the header's widgets.
    std::optional<QString> _nextInvoiceNo;
    bool _stepping = false;
    struct HeaderParts;
    std::shared_ptr<HeaderParts> m_headerParts;
    // ---- end of the header block ----

    // ==== customer and currency (invoice_editor_customer.cpp) ================================
    // The customer block of the header card, built once; `_syncCustomer` brings the block and
    // the two address cards in step with `_customer` and `_priceRule`.
    QWidget* _customerIdentity();
    QWidget* _identityLine(const QString& icon, const QString& text);
    QWidget* _billingCard(bool compact = false);
    QWidget* _shippingCard(bool compact = false);
    QWidget* _addressCard(const QString& text, bool compact, const QString& fallback,
                          const std::optional<QString>& note, const QString& icon,
                          const QString& title, std::optional<QColor> accent = std::nullopt);
    void _syncCustomer();
    // The header's place for an address card, refilled by `_syncCustomer`.
    QWidget* _addressSlot(bool billing, bool compact = false);
    QCoro::Task<void> _pickCustomer();
    QCoro::Task<void> _customerPicked(RetailCustomer customer);
    QCoro::Task<void> _editCustomer();
    // The customer becomes the document's: repaint, credit (not awaited), group pricing, place
    // of supply. False when the editor went away meanwhile.
    QCoro::Task<bool> _adoptCustomer(RetailCustomer customer);
    // The document-currency row the rail places right under the grand total; it fills itself
    // from the state each time the rail asks for it.
    QWidget* _currencyRow();
    QCoro::Task<void> _setCurrency(QString code, double rate);
    QCoro::Task<void> _applyCustomerCurrency();
    static QString _lastRateKey(const QString& code);
    // The row's cross: empties both boxes, returns to the home currency and closes the row.
    QCoro::Task<void> _billInHomeCurrency();
    // The currency row's own state: the code and rate boxes' texts, whether the row is open on a
    // home-currency document, and the error under the row after a refused apply.
    QString _fxCodeText;
    QString _fxRateText;
    bool _fxOpen = false;
    std::optional<QString> _fxError;
    struct CustomerParts;
    std::shared_ptr<CustomerParts> m_customerParts;
    // ---- end of the customer block ----

    // ==== rail (invoice_editor_rail.cpp) =====================================================
    // The settlement rail, built once; `_syncRail` rebuilds its cards from the state.
    QWidget* _rail();
    void _syncRail();
    // The balanced grid of `items`: at most `maxColumns` per row, rows as even as they can be.
    static QWidget* _grid(QList<QWidget*> items, int maxColumns = 2, int gap = 6);
    QWidget* _trow(const QString& label, const QString& value,
                   std::optional<QColor> valueColor = std::nullopt);
    static QString _money(double amount);
    QWidget* _docTile(const QString& icon, const QString& label, std::function<void()> onTap,
                      bool active, const QString& value);
    QString _classLabel() const;
    QString _projectLabel() const;
    bool _shipmentRecorded() const;
    QString _shippingTileValue() const;
    bool _nonPosting() const;
    // A check-box chip of the "When this is saved" card.
    QWidget* _shareToggle(const QString& label, bool on, std::function<void(bool)> onChanged);
    // The tiles' dialogs (invoice_editor_extras.cpp, invoice_editor_outputs.cpp,
    // invoice_editor_weighing.cpp) and the action area's saves of other document kinds.
    QCoro::Task<void> _editDiscounts();
    QCoro::Task<void> _editShipping();
    QCoro::Task<void> _editPayTerm();
    QCoro::Task<void> _editSaleNote();
    QCoro::Task<void> _editProject();
    QCoro::Task<void> _editClass();
    QCoro::Task<void> _editQbTemplate();
    QCoro::Task<void> _addTimeAndCosts();
    void _syncQbTemplate();
    QCoro::Task<void> _savePending();
    // Estimates, pending invoices and sales orders (invoice_editor_estimates.cpp).
    QCoro::Task<void> _saveQuotation(bool pending = false);
    QCoro::Task<void> _saveSalesOrder();
    // Links the files of the replaced document to the new one; false when they could not be
    // listed (the replaced document must then stay).
    QCoro::Task<bool> _linkReplacedFiles(qint64 newId, qint64 replacedId);
    QWidget* _saveAndNewButton();
    QWidget* _duplicateButton();
    QWidget* _attachButton();
    QList<QWidget*> _editActionButtons();
    static QWidget* _fullWidth(QWidget* button);
    struct RailParts;
    std::shared_ptr<RailParts> m_railParts;
    // ---- end of the rail block ----

    // ==== charging (invoice_editor_charge.cpp) ===============================================
    QWidget* _methodChip(const QString& key, const QString& label, bool amber = false);
    QCoro::Task<void> _makeDefaultMethod(QString key, QString label);
    QWidget* _surchargeChip(double pct);
    QWidget* _customSurchargeChip();
    QCoro::Task<void> _customSurcharge();
    static QString _trimPct(double pct);
    std::optional<QString> _payRefLabel() const;
    std::optional<QString> _payRefHint() const;
    bool _showsDepositTo() const;
    std::optional<qint64> _depositToSent() const;
    QString _serverMethod(const QString& key) const;
    void _rememberDepositTo(std::optional<qint64> id);
    QString _payMethodLabel(const QString& key) const;
    QCoro::Task<void> _charge();
    QCoro::Task<void> _splitPay();
    // The deposit-to account the cashier picked on the rail, and whether one was picked.
    std::optional<qint64> _pickedDepositTo;
    bool _depositToPicked = false;
    // Save & New and Save & Duplicate keep the editor on screen after a save; what the latest
    // save produced (order id, invoice number).
    bool stayAfterSave = false;
    std::optional<std::pair<QString, QString>> lastSaved;
    // A snack bar in the outcome's colour for `ms`; the last one's text, colour and time are
    // kept for tests.
    void _snack(const QString& text, const QColor& accent, int ms = 4000);
    QString lastSnack;
    std::optional<QColor> lastSnackAccent;
    int lastSnackMs = 0;
    // The first and the second reset after a charge (see the charge).
    void _chargeReset(bool second);
    // The follow-ups later screen parts own; until they land each answers "nothing to do".
    QList<RetailLine> _unresolvedSerialLines() const;
    // Links the files queued on the form to the saved document; with `replacedId`, the files of
    // the document the save replaced move to it first (invoice_editor_estimates.cpp).
    QCoro::Task<void> _attachAfterSave(qint64 orderId,
                                       std::optional<QString> replacedId = std::nullopt);
    QCoro::Task<void> _shareInvoice(QString orderId, RetailCustomer customer, QList<RetailLine> lines,
                                    double total);
    QCoro::Task<void> _printA4Invoice(QString orderId);
    // The split payment dialog: the recorded sale's order id, none when cancelled. Without
    // `onAccountAllowed` it offers no remainder on account.
    QCoro::Task<std::optional<QString>> _openSplitDialog(bool onAccountAllowed);
    // The credit check on `amount` left on account (a split's remainder).
    QCoro::Task<bool> _creditCheckPassesFor(double amount);
    // The charge's serial and warehouse checks (toasting what stops it), and the outputs after a
    // recorded sale.
    QCoro::Task<bool> _lineChecksPass();
    QCoro::Task<void> _afterSaveOutputs(QString orderId, RetailCustomer customer,
                                        QList<RetailLine> lines, double total);
    // Test seam: answers the card terminal without a dialog.
    std::function<QCoro::Task<RetailTerminalResult>(QString, double, double)> chargeCardForTest;
    // After a recorded sale: the print-later and e-mail-later marks, and removing the pending
    // copy it finalised.
    QCoro::Task<void> _afterSaleBooks(std::optional<qint64> numericId,
                                      std::optional<RetailDocRef> pending);
    // The end of a recorded sale: its outputs, a fresh document, and back to the invoice list
    // unless the user stays.
    QCoro::Task<void> _closeRecordedSale(QString orderId, RetailCustomer customer,
                                         QList<RetailLine> lines, double total);
    // ---- end of the charging block ----

    // ==== pricing and credit (invoice_editor_pricing.cpp) ====================================
    // The header's credit panel, built once; `_syncCreditPanel` brings it in step.
    QWidget* _creditPanelPart();
    void _syncCreditPanel();
    QCoro::Task<void> _loadCredit();
    QCoro::Task<bool> _creditCheckPasses();
    QCoro::Task<void> _applyGroupPricing(bool announce = false);
    std::optional<double> _shelfPriceFor(std::optional<qint64> variationId) const;
    double _taxPctFor(std::optional<qint64> variationId) const;
    bool _incTaxApplies() const;
    QWidget* _amountsIncTaxBox();
    QCoro::Task<void> _setAmountsIncTax(bool on);
    QCoro::Task<bool> _keepAmountsIncTaxWhole(QList<RetailLine> lines);
    QCoro::Task<bool> _putUnderIncTax(QList<RetailLine> lines, bool asEntered);
    QCoro::Task<void> _takeOffIncTax(QList<RetailLine> lines);
    void _syncPriceFields();
    QString _priceShown(double unitPrice) const;
    QCoro::Task<void> _applyPlaceOfSupply();
    QCoro::Task<void> _applyResellerTax();
    TaxRegion _saleTaxRegion() const;
    QCoro::Task<bool> _revertDestinationTax();
    // The till's tax region, looked up once per editor by `_lookUpSaleRegion` (none until then;
    // `_saleTaxRegion` answers the unknown region meanwhile).
    std::optional<TaxRegion> _saleRegion;
    QCoro::Task<void> _lookUpSaleRegion();
    // The shipping charge's tax from before a rule changed it (percent, tax id), and what the
    // customer's region wants of the lines (serial → percent, tax id) and of the shipping.
    // Every rule is undone from these records when it stops applying.
    std::optional<std::pair<double, std::optional<qint64>>> _shippingRate;
    QMap<qint64, std::pair<double, std::optional<qint64>>> _destinationRates;
    std::optional<std::pair<double, std::optional<qint64>>> _destinationShipping;
    // Gives lines and shipping the taxes the rules want, or back their own; true when a line
    // or the shipping changed.
    QCoro::Task<bool> _applyLineTaxes(QMap<qint64, std::pair<double, std::optional<qint64>>> wanted,
                                      std::optional<std::pair<double, std::optional<qint64>>> shipping);
    // Forgets what the rules changed (a new document, or the same one shown again).
    void _forgetTaxRecords();
    struct PricingParts;
    std::shared_ptr<PricingParts> m_pricingParts;
    // Place-of-supply passes run one after another (two quick scans start two): an older pass
    // never writes its view of the lines over a newer one's.
    std::shared_ptr<SerialQueue> _taxQueue = std::make_shared<SerialQueue>();
    QCoro::Task<void> _placeOfSupplyPass();
    // ---- end of the pricing and credit block ----

    // ==== corrections (invoice_editor_edit.cpp) ===============================================
    // The correction's figures beside `_editPayState`, `_editDiff`, `_editMoneyDelta` and
    // `_editBalanceAfter`: the opening total less what was paid, and whether nothing moved.
    double _editUnreconciled() const;
    bool _editUntouched() const;
    // Re-reads the invoice's payments; true when they had changed and the figures now show it.
    QCoro::Task<bool> _refreshEditPayments();
    static bool isCardMethod(const QString& method);
    // ---- end of the corrections block ----

    // ==== saved invoice in the rail and credit notes (invoice_editor_saved.cpp) ===============
    static bool _isCardPayment(const QJsonObject& payment);
    static QString _payIcon(const QString& method);
    static std::optional<QString> _paymentRefLine(const QJsonObject& payment);
    // The rail's cards while a saved invoice is open: the foot rows, the difference band, the
    // "Payments on this invoice" card and the "Invoice actions" grid (none when they do not show).
    QWidget* _savedFootRows();
    QWidget* _differenceBand();
    QWidget* _paymentsCard();
    QWidget* _invoiceActionsGrid();
    // The lines a credit note returns (empty when nothing was returned), the note, its
    // confirmation and the whole-invoice cancel.
    QList<QVariantMap> _creditNoteLines() const;
    QCoro::Task<void> _issueCreditNote();
    QCoro::Task<bool> _confirmCreditNote(QString invoiceNo, int lineCount, double creditTotal);
    QCoro::Task<void> _cancelWholeInvoice();
    // The write key of the credit note being issued, kept for its retries.
    std::optional<QString> _creditNoteKey;
    // The invoice and returned lines the key was made for: another note never reuses it.
    QString _creditNoteKeyFor;
    // ---- end of the saved invoice block ----

    // ==== split payment ======================================================================
    // The screen opens the dialog through `_openSplitDialog` (invoice_editor_charge.cpp); the
    // dialog's own entry lives in split_payment_dialog.h.
    // ---- end of the split payment block ----

    // ==== trace (invoice_editor_trace.cpp) ===================================================
    // The class, batch, warranty and serial of each line. `_traces` holds a line's trace (made
    // empty on first use by `_traceFor`); `_serialTexts` and `_serialFocus` are the serial
    // field's text and focus. `_unresolvedSerialLines` (charging block) answers the
    // serial-tracked lines whose serial was refused.
    // The chip under a line's item name (none when the business has no classes), and its dialog.
    QWidget* _lineClassChip(const RetailLine& line);
    QCoro::Task<void> _pickLineClass(RetailLine line);
    LineTrace& _traceFor(qint64 serial);
    // The trace chips (batch, warranty) under a line's item name.
    QWidget* _lineTraceStrip(const RetailLine& line);
    QCoro::Task<void> _pickWarranty(RetailLine line);
    QCoro::Task<void> _pickLot(RetailLine line);
    // The SERIAL / IMEI cell: none for a line that is not serial-tracked.
    QWidget* _serialField(const RetailLine& line);
    // A change of the serial field's text (typing, scanning, pasting).
    void _serialEdited(qint64 serial, const QString& text);
    QCoro::Task<void> _commitSerials(qint64 serial);
    QCoro::Task<void> _stampTrace(qint64 serial);
    bool _isSerialized(const RetailLine& line) const;
    // The line table's ITEM and SERIAL / IMEI cells (`InvoiceLineTable::setCellFactory`): the
    // present cell is kept while it still shows the same line, so a field keeps its focus.
    QWidget* _itemCell(const RetailLine& line, QWidget* present);
    QWidget* _serialCell(const RetailLine& line, QWidget* present);
    // ---- end of the trace block ----

    // ==== outputs and sharing (invoice_editor_outputs.cpp) ===================================
    // `_shareToggle` (rail block), `_shareInvoice` and `_printA4Invoice` (charging block),
    // `_syncQbTemplate` and `_editQbTemplate` (rail block) belong here too; their bodies replace
    // the stubs where they stand. `_emailOnSave` and `_whatsAppOnSave` are the share choices.
    enum class ContactKind { phone, email };
    // The detail to use (trimmed), or none when the user skipped.
    QCoro::Task<std::optional<QString>> _ensureContact(QString onFile, ContactKind kind,
                                                       QString title);
    static QString _waSentMessage(const QString& number, bool freeform);
    QCoro::Task<void> _docShare(bool byWhatsApp);
    QCoro::Task<std::optional<QString>> _onlineInvoiceLink();
    QCoro::Task<void> _docSavePdf();
    QCoro::Task<void> _templateSettings();
    // The key of the last template look-up: customer id, "|", the open invoice's id.
    std::optional<QString> _formTemplateKey;
    // The "Invoice actions" card's "Online invoice" (the link in the browser) and "Copy link"
    // (the link on the clipboard, "Online invoice link copied.").
    QCoro::Task<void> _openOnlineInvoice();
    QCoro::Task<void> _copyOnlineInvoiceLink();
    // ---- end of the outputs block ----

    // ==== save and new, duplicate, attachments and extras (invoice_editor_extras.cpp) ========
    // `_saveAndNewButton`, `_duplicateButton`, `_attachButton` and the tiles' `_editDiscounts`,
    // `_editShipping`, `_editPayTerm`, `_editSaleNote`, `_editProject`, `_editClass` (rail block),
    // `stayAfterSave`, `lastSaved` and `_attachAfterSave` (charging block) belong here too.
    QCoro::Task<void> _saveAndNew();
    QCoro::Task<void> _saveAndDuplicate();
    // Set once the user chose payment terms; the save of a corrected invoice then sends them.
    bool _termsChosen = false;
    // ---- end of the extras block ----

    // ==== weighing and time and costs (invoice_editor_weighing.cpp) ==========================
    // `_weightTexts` and `_weightFocus` are the weight boxes' texts and focus; `_addTimeAndCosts`
    // (rail block) and `_billableCount` belong here too. The weight box takes the QTY cell of a
    // weighed line through the line table's `setCellFactory(invoice_line_cols::Qty, …)`.
    QWidget* _weightField(const RetailLine& line);
    void _armLiveWeighing(qint64 serial);
    void _releaseLiveWeighing();
    QCoro::Task<void> _onScaleReading(ScaleReading reading);
    void _armNewestWeighedLine(const CatalogRow& row);
    std::optional<qint64> _liveWeighSerial; // the armed line
    std::optional<double> _weighCandidate;  // the last sellable weight read for it
    int _weighRun = 0;                      // readings in a row that gave the candidate
    // ---- end of the weighing block ----

    // The printable design of a stored invoice design ("classic", "tax_invoice").
    static QString templateForDesign(const QString& design);
    // What the charge or save key did last (tests read it).
    int lastKeyActionForTest() const { return int(m_lastKeyAction); }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _buildFrame();
    void _startUp();
    void _tearDown();
    void _afterFirstFrame();
    QWidget* _buildBody();
    QWidget* _nothingOpenToEdit();
    void _placeParts();
    void _applyHeightRule();
    void _syncUnderLines();
    QCoro::Task<void> _loadMethods();
    void _startLookups();
    editor_rules::KeyState _keyState() const;
    bool _underDialog() const;
    void _runKeyAction(editor_rules::ChargeKey action, double moneyDelta);
    void _memoStep(qint64 seen);
    void _loadShippingAndExtras();
    bool _stillOurs(qint64 seen) const;
    QCoro::Task<bool> _dropDocument();
    QCoro::Task<void> _storeStep(qint64 seen);

    // The meeting points with the parts in files of their own (invoice_editor_parts.cpp).
    QWidget* _editBandPart();
    QWidget* _headerPart();
    QWidget* _searchPart();
    QWidget* _tablePart();
    QWidget* _railPart();
    void _syncParts();
    void _fillUnderLines(qint64 transactionId);
    void _startCatalogue();
    double _moneyDeltaPart() const;
    void _chargeEditPart(const QString& mode);
    void _memorizePart(const QString& kind, qint64 transactionId, const QString& name);
    void _refreshEditPaymentsPart();

    RetailNavState* m_nav = nullptr;
    bool m_gone = false;
    bool m_firstFrameDone = false;
    bool m_tableScrolls = false;
    int m_documentListener = 0;
    int m_liveListener = 0;
    int m_ledgerListener = 0;
    int m_windowsListener = 0;
    QString m_lastToast;
    editor_rules::ChargeKey m_lastKeyAction = editor_rules::ChargeKey::nothing;
    std::function<bool(const QString&, const QString&)> m_confirmAnswer;
    QPointer<RUnsavedWork> m_unsaved;
    QShortcut* m_memorizeShortcut = nullptr;
    QWidget* m_body = nullptr;
    QWidget* m_veil = nullptr;
    QLabel* m_veilLabel = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_main = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_columnLayout = nullptr;
    QWidget* m_editBand = nullptr;
    QWidget* m_tableSlot = nullptr;
    QWidget* m_underLines = nullptr;
    QVBoxLayout* m_underLinesLayout = nullptr;
    std::optional<qint64> m_underLinesId;
    QWidget* m_rail = nullptr;
};
