#pragma once

// The purchase editor's screen: a view over one `_PurchaseEditorScreenState` (a bill or a
// purchase order, new, copied or edited). The left column (header card, entry card, lines card)
// keeps its widgets and follows the state; the rail on the right is made again at every state
// change, so the cards placed in it are plain functions of the state that make a fresh widget
// each time (a field that keeps the focus is given it back by its object name).
//
// Members are grouped by the file that defines them; each group grows by appending at its end:
//   purchase_editor_screen.cpp   the frame, the layout, the header band, the supplier, the keys
//   purchase_editor_rail.cpp     the rail, the Document card and its dialogs, the save buttons
//                                and what follows a save
//   purchase_screen_money.cpp    the currency row, the settlement card, the saved-bill actions,
//                                duplicating and memorizing
//   purchase_screen_outputs.cpp  the outputs card and what runs after a save
//   purchase_screen_read.cpp     reading a vendor's invoice into the bill

#include "retail/nav/retail_nav.h"
#include "retail/purchases/purchase_editor_state.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

class ContactSearchField;
class QPushButton;
class PurchaseLineTable;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class RDateField;

namespace party_words {
// The word the screens use for a supplier, for sentences and headings.
QString supplierWordCap(); // "Vendor"
QString supplierWord();    // "vendor"
} // namespace party_words

// What the supplier card shows of a contact row: every value trimmed, a missing value and the
// text "null" counting as empty.
struct SupplierInfo {
    QString address;     // the address lines, city, state, zip and country joined by ", "
    QString company;     // supplier_business_name
    QString contactLine; // mobile and e-mail joined by "   ·   "
    QString taxNumber;
};
SupplierInfo supplierInfoOf(const QVariantMap& supplier);

namespace purchase_screen {
// The payment term a supplier choice gives a document holding `present`: the supplier's own
// whole-number term when the document has none yet, else none (the document keeps its term).
std::optional<PayTerm> supplierTerm(const QVariantMap& contact, const PayTerm& present);
// The header band's second line; `paid`, `due` and `total` are the saved bill's.
QString editBandSubtitle(bool isPo, double paid, double due, double total);
// The rows of a purchase list that are bills (a row without `type` is one), in order.
QList<QVariantMap> billRows(const QVariantList& rows);
// The id of the bill `step` rows away from `id` among `rows` (+1 older, -1 newer); none at
// either end or when `id` is not there.
std::optional<QString> adjacentBillId(const QList<QVariantMap>& rows, const QString& id, int step);
// The primary save button's label.
QString saveLabel(bool isPo, bool editing, bool busy, bool onCredit, double grand);
// The centred note under the save buttons.
QString stockNote(bool isPo, const QString& status);
// Gives a kit button its control key, keeping the look the kit styles it with by name.
void keyButton(QPushButton* button, const QString& key);
} // namespace purchase_screen

class PurchaseEditorScreen : public QWidget {
    Q_OBJECT
public:
    // `nav` is the workspace's navigation (none in tests that show the screen on its own).
    PurchaseEditorScreen(PurchaseEditorArgs args, RetailNavState* nav = nullptr,
                         QWidget* parent = nullptr);
    ~PurchaseEditorScreen() override;

    _PurchaseEditorScreenState* state() const { return s; }
    RetailNavState* nav() const { return m_nav; }
    bool _isPo() const { return s->_isPo(); }
    bool _isEdit() const { return s->_isEdit(); }
    bool _gone() const { return m_gone || !s || s->_gone(); }

    // ==== frame, layout, header band, supplier, keys (purchase_editor_screen.cpp) =============
    // Builds the screen once; the parts then follow the state's `changed`.
    void build();
    QWidget* _buildBody();
    // Brings every part up to date with the state (the rail made again).
    void _refresh();
    // The bill date right (fails closed).
    bool _mayDate() const;
    SupplierInfo _supplierInfo() const { return supplierInfoOf(s->_supplier); }
    QWidget* _supplierAddressCard();
    void _setSupplier(const QVariantMap& contact);
    QCoro::Task<void> _loadSupplierDetail(QString id);
    QCoro::Task<void> _editSupplier();
    QWidget* _billOrCredit();
    QWidget* _editHeaderBand();
    QString _editBandSubtitle() const;
    QCoro::Task<void> _goBackFromEdit();
    QCoro::Task<void> _openAdjacentBill(int step);
    // The id of the in-app window holding this editor, when there is one.
    std::optional<QString> _windowId() const;
    // The bill's own window when per-invoice windows are on (closed after the editor leaves).
    std::optional<QString> _ownBillWindow() const;
    // Shows a snack bar over the screen (red when `error`).
    void _toast(const QString& text, bool error = false, int milliseconds = 4000);
    QString lastToast() const { return m_lastToast; }
    // The parts tests reach.
    ContactSearchField* supplierField() const { return m_supplierField; }
    QLineEdit* searchField() const { return m_search; }
    RDateField* dateField() const { return m_dateField; }
    QLineEdit* refField() const { return m_refField; }
    PurchaseLineTable* lineTable() const { return m_lineTable; }
    QWidget* rail() const { return m_railHost; }
    QWidget* headerBand() const { return m_band; }
    // Test seam: answers "discard the unsaved changes?" without a dialog.
    void setDiscardAnswer(std::function<bool()> answer) { m_discardAnswer = std::move(answer); }
    // Asks before unsaved work is dropped; true when there is none or the user lets it go.
    QCoro::Task<bool> _mayLeave();

    // ==== the rail, the Document card and saving (purchase_editor_rail.cpp) ===================
    QWidget* _billRail();
    QWidget* _billDocumentCard();
    QWidget* _railTile(const QString& icon, const QString& caption, std::function<void()> onTap,
                       bool set, const QString& value, const QString& key = QString());
    QString _shippingTileValue() const;
    QString _discountTileValue() const;
    QWidget* _projectRow();
    QWidget* _classRow();
    QCoro::Task<void> _editBillNote();
    QCoro::Task<void> _pickExpectedDelivery();
    QCoro::Task<void> _editPayTerm();
    std::optional<QString> _expectedDeliveryIso() const;
    // Lays tiles out in rows of ceil(n / ceil(n / 2)) equal places, `gap` apart; an empty
    // place stays blank.
    static QWidget* _grid(const QList<QWidget*>& tiles, int gap = 6);
    // The save buttons may run (not busy, a line, a vendor).
    bool _maySave() const;
    // Saves, then carries on as the result says: a new document is reset (or kept as a copy
    // with `andDuplicate`), an edited one is left (or copied, or followed by a new one).
    QCoro::Task<void> _save(bool andNew = false, bool andDuplicate = false);
    // Empties the form after a create (the date, vendor row, currency, shipping tax, project
    // and class stay for the next document).
    void _resetAfterCreate();
    // The edited document as the books hold it now (none when it cannot be read back).
    QCoro::Task<std::optional<QVariantMap>> _savedDocument();
    void _endEdit();

    // ==== currency, settlement, saved-bill actions (purchase_screen_money.cpp) ================
    QWidget* _foreignCurrencyRow();
    QWidget* _billSettlementCard();
    QWidget* _savedBillActions();
    // Applies the supplier's currency to the document (drops its answer when the supplier
    // changed meanwhile).
    QCoro::Task<void> _applySupplierCurrency();
    // What the saved bill has been paid and still owes.
    double _billPaid() const;
    double _billDue() const;
    // Both "Duplicate" buttons.
    void _duplicatePressed();
    QCoro::Task<void> _duplicate(std::optional<QVariantMap> source = std::nullopt);
    void _keepAsCopy(const QString& ref);
    QCoro::Task<void> _memorize();
    void memorizeFromKey();
    // (pb-money appends here)
    // The vendor's own invoice amount: the grand total over the rate (0 without a rate).
    double _fcFace() const;
    // An edited bill that was saved pending offers received or pending.
    bool _offerPending() const;
    // Long press on a settlement choice of a new bill: asks, then makes it the device's default.
    QCoro::Task<void> _makeDefaultPay(QString key, QString label);
    // "Pay <due>": the vendor's Pay Bills; the bill is read again once money moved.
    QCoro::Task<void> _payThisBill();
    QCoro::Task<void> _deleteThisBill();
    QCoro::Task<void> _voidThisBill();
    // Leaves the editor after a delete or void: its own window closes, else the list shows.
    void _closeAfterDelete();
    QCoro::Task<void> _billLandedCost();
    QCoro::Task<void> _reloadServerBill();
    // "Print labels": the label wizard with the bill's lines.
    void _printLabels();

    // ==== outputs (purchase_screen_outputs.cpp) ===============================================
    QWidget* _docOutputs();
    // The outputs ticked for after saving, in order.
    QCoro::Task<void> _runCheckedOutputs();
    // The actions sheet of a saved bill (the "Print / email…" of the saved snack bar).
    QCoro::Task<void> _showDocActionsFor(QVariantMap purchase);
    // One after-save tick: a tap calls `onChanged` with the opposite of `ticked`.
    QWidget* _shareToggle(const QString& label, const QString& icon, bool ticked,
                          std::function<void(bool)> onChanged);

    // ==== reading a vendor's invoice (purchase_screen_read.cpp) ===============================
    // "Read the vendor's invoice" ("Reading…" while a read runs).
    QWidget* _readInvoiceButton();
    // The read progress, the "Read from" line and the read banners (an empty box when none).
    QWidget* _readStatus();
    QCoro::Task<void> _readInvoice();
    // The read's supplier goes through `_setSupplier` and `_loadSupplierDetail`.
    void _hookReadSupplier();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRefresh();
    void refreshHeader();
    void refreshEntry();
    void refreshRail();
    void saveSnack(const PurchaseSaveResult& result);
    QWidget* headerCard();
    QWidget* entryCard();
    QWidget* resultsList();

    _PurchaseEditorScreenState* s = nullptr; // owned (a child)
    QPointer<RetailNavState> m_nav;
    bool m_gone = false;
    bool m_refreshQueued = false;
    QString m_detailFor; // the vendor id whose local row was read last
    QString m_lastToast;
    std::function<bool()> m_discardAnswer;

    QVBoxLayout* m_body = nullptr;
    QWidget* m_band = nullptr;
    QLabel* m_bandRef = nullptr;
    QLabel* m_bandSubtitle = nullptr;
    QList<QWidget*> m_busyControls; // disabled while busy
    QToolButton* m_prev = nullptr;
    QToolButton* m_next = nullptr;
    QPushButton* m_editVendor = nullptr;
    ContactSearchField* m_supplierField = nullptr;
    QLabel* m_company = nullptr;
    QLabel* m_contactLine = nullptr;
    QVBoxLayout* m_addressHolder = nullptr;
    QWidget* m_address = nullptr;
    RDateField* m_dateField = nullptr;
    QLineEdit* m_refField = nullptr;
    QLineEdit* m_search = nullptr;
    QPushButton* m_grid = nullptr;
    QHBoxLayout* m_readButtonHolder = nullptr;
    QVBoxLayout* m_readStatusHolder = nullptr;
    QWidget* m_readButton = nullptr;
    QWidget* m_readStatusBox = nullptr;
    QVBoxLayout* m_matchHolder = nullptr;
    QWidget* m_matchBar = nullptr;
    QVBoxLayout* m_resultsHolder = nullptr;
    QWidget* m_results = nullptr;
    PurchaseLineTable* m_lineTable = nullptr;
    QWidget* m_railHost = nullptr;
    QVBoxLayout* m_railLayout = nullptr;
    QWidget* m_railContent = nullptr;
    QScrollArea* m_railScroll = nullptr;
    // Kept across rail rebuilds: they load from the books when made.
    QPointer<QWidget> m_attachStrip;
    QPointer<QWidget> m_invoiceStrip;
    QPointer<QWidget> m_stamp;
};
