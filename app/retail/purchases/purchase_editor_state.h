#pragma once

// The purchase editor's state: one per open editor of a supplier bill or purchase order, for
// the whole life of that editor (its kind and mode never change). It is widget-free: the
// screen and its cards are views over it, rebuilt on `changed`. Every asynchronous step checks,
// when its answer arrives, that the state still exists and was not disposed, and does nothing
// otherwise.
//
// Members are grouped by concern; each group names the file that defines it. Other files of
// the editor (money, saving, the line table and the search) add their members to the blocks
// at the end of the class.

#include "retail/accounting/qb_forms/qb_form_parts.h"
#include "retail/payments/payment_accounts.h"
#include "retail/purchases/pay_term.h"
#include "retail/purchases/purchase_line.h"
#include "retail/purchases/purchase_save.h"
#include "retail/purchases/purchase_totals.h"
#include "retail/sales/retail_class.h"
#include "retail/services/location_pay_methods.h"
#include "retail/services/retail_locations.h"
#include "retail/widgets/project_picker.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class AttachmentPending;
class PurchaseSearch;
class F9SavesForm;
class QWidget;

// The editor's arguments, fixed for its life.
struct PurchaseEditorArgs {
    bool isPo = false;                   // a purchase order, else a bill
    std::optional<QVariantMap> document; // a saved document opened for editing
    std::optional<QVariantMap> copyOf;   // a saved document copied into a new one
    QString key;                         // the workspace keeps the state while the key holds
};

// The scroll position of the search results (rows are 48 points high).
struct PScroll {
    bool attached = false; // the list is on screen
    double offset = 0;
    double viewport = 0;
};

// The payment methods a new editor offers before the till's own are read.
QList<PayMethod> defaultPurchasePayMethods();

class _PurchaseEditorScreenState : public QObject {
    Q_OBJECT
public:
    explicit _PurchaseEditorScreenState(PurchaseEditorArgs args, QObject* parent = nullptr);
    ~_PurchaseEditorScreenState() override;

    const PurchaseEditorArgs& args() const { return m_args; }

    // ---- start-up, loading and tear-down (purchase_editor_state.cpp) ----------------------
    // Starts the look-ups (locations, payment accounts and methods, lot settings, projects,
    // classes) without waiting, then the document load in edit and copy mode.
    void initState();
    // Registers F9 and Ctrl+S on the screen that shows this state (which calls `saveFromF9`).
    void attachScreen(QWidget* screen);
    // Runs `change` and tells the views to rebuild, once.
    void _setState(const std::function<void()>& change);
    // The editor is gone (disposed or destroyed): asynchronous steps stop.
    bool _gone() const { return m_disposed; }

    // Loads the source (copyOf in copy mode, else document) into the state; in edit mode an
    // incomplete bill is fetched once more.
    QCoro::Task<void> _loadForEdit(bool copy = false);
    // The name of a local contact, or "Customer #<id>".
    static QCoro::Task<QString> _contactName(qint64 contactId);
    // The apply step of loading, with the local look-ups already made: variation rows by the
    // text of `var_id`, contact names by id.
    void _applySource(const QVariantMap& source, bool copy,
                      const QHash<QString, QVariantMap>& variations,
                      const QHash<qint64, QString>& contactNames);
    QCoro::Task<void> _loadDefaultPay();
    void _followPayMethod();
    // F9 / Ctrl+S: asks for a save (`saveRequested`) when not busy, with a line and a vendor.
    void saveFromF9();
    // Releases what the editor owns; the state is dead afterwards.
    void dispose();
    // Takes every item line out of `_lines`, disposing each.
    void _releaseLines();

    // Getters.
    bool _isPo() const { return m_args.isPo; }
    bool _isEdit() const { return m_args.document.has_value(); }
    bool _isCopy() const { return !m_args.document && m_args.copyOf.has_value(); }
    QString _editId() const;
    QString _documentDateIso() const; // yyyy-MM-dd HH:mm:ss
    double _fcRate() const;
    bool _fcActive() const;
    bool _showsPayFrom() const;
    QList<std::shared_ptr<ExpenseLine>> _acctFilled() const;
    bool _hasAnyLine() const;
    // The saved bill: as re-read, else as opened, else an empty map.
    QVariantMap _bill() const;
    // A bill received into stock takes serials; a pending bill and an order do not.
    bool _wantsSerials() const;

    // ---- lines (purchase_line_entry.cpp) -----------------------------------------------------
    // Adds a catalogue row (`pid`, `var_id`, `var_name`, `pname`, `sub_sku`, `enable_sr_no`,
    // `enable_stock`) as a line, or tops up the line of the same variation unless `separate`;
    // completes when the cost look-up has ended. `onNewLine` sees a new line before it shows.
    QCoro::Task<void> _addLine(QVariantMap row, bool separate = false,
                               std::function<void(_PLine&)> onNewLine = {});
    static QString _displayName(const QVariantMap& row);
    // Gives a line its product's tax from the local catalogue and the tax catalogue.
    QCoro::Task<void> _seedLineTax(std::shared_ptr<_PLine> line);
    // The variant grid (`context` holds the sheet and the snack bar).
    QCoro::Task<void> _addFromMatrix(QWidget* context);
    // The grid's rows applied to the lines; the new lines (whose tax is then seeded) and the
    // message for the snack bar.
    struct GridApplied {
        QList<std::shared_ptr<_PLine>> added;
        int toppedUp = 0;
        QString message;
    };
    GridApplied _applyGridRows(const QVariantList& rows, const QSet<qint64>& serialised);
    // The grid's rows entered as lines (serial tracking read, new lines taxed); the message.
    QCoro::Task<QString> _enterGridRows(QVariantList rows);
    static QCoro::Task<QSet<qint64>> _serialisedAmong(QList<qint64> variationIds);
    // Unit names for lines without one (one local query per product per editor).
    void _fillUnits();
    // The accounts a non-stock line may be charged to (expense and cost-of-sales rows of the
    // posting map, read once per editor); none when the posting map could not be read, which
    // is not kept, so the next call asks again.
    QCoro::Task<std::optional<QJsonArray>> _lineExpenseAccounts();
    static QJsonArray _expenseRowsOf(const QJsonArray& accounts);
    // The line's account from a picked id (none or 0 clears it) and the rows it was picked from.
    void _setLineExpense(const std::shared_ptr<_PLine>& line, std::optional<qint64> accountId,
                         const QJsonArray& rows);
    bool _hasLine(const _PLine* line) const;

    // ---- item search (purchase_search.cpp) ----------------------------------------------------
    // Runs the item search for the typed text on the database engine's thread; an answer older
    // than the last key is dropped.
    QCoro::Task<void> _search(QString text);
    void _moveCursor(int step);
    QCoro::Task<void> _addHighlighted();
    void _tabFromSearch();
    bool _offerNewItem() const;
    PurchaseSearch* _itemSearchEngine();
    PurchaseSearch* _itemSearch = nullptr; // made on the first search, owned as a child

    // ---- the fields (defaults as a new editor starts) ----------------------------------------
    AttachmentPending* _attachments = nullptr; // owned
    QString _supplierId;
    QString _supplierName;
    QVariantMap _supplier;
    QList<std::shared_ptr<_PLine>> _lines;
    QList<std::shared_ptr<ExpenseLine>> _expenseLines;
    bool _onExpenses = false;
    QHash<const _PLine*, QString> _readItems;
    QHash<const ExpenseLine*, QString> _readExpenses;
    ChartForPicking _chart;
    PText _searchText;
    PFocus _searchFocus;
    QList<QVariantMap> _results;
    QString _resultsFor;
    int _highlighted = -1;
    PScroll _resultsScroll;
    bool _printAfterSave = false;
    bool _pdfAfterSave = false;
    bool _emailAfterSave = false;
    bool _whatsAppAfterSave = false;
    bool _reading = false;
    QString _readFrom;
    std::optional<QString> _readProblem;
    std::optional<QString> _readSummary;
    QStringList _unmatched;
    bool _unmatchedToExpenses = false;
    PText _refNo;
    QDateTime _date = QDateTime::currentDateTime();
    QString _status = QStringLiteral("received");
    PText _notes;
    std::optional<QDate> _expectedDelivery;
    PayTerm _payTerm;
    bool _payTermChanged = false;
    QList<RetailProject> _projects;
    std::optional<qint64> _projectId;
    QList<RetailClass> _classes;
    std::optional<qint64> _classId;
    PText _shippingAmount;
    std::optional<qint64> _shippingTaxId;
    double _shippingTaxPct = 0;
    QString _shippingTaxName;
    PText _shippingDetails;
    PText _discountText;
    bool _discountIsPct = false;
    bool _refetchingTaxes = false;
    QString _fcCode;
    PText _fcCodeText;
    PText _fcRateText;
    bool _fcShown = false;
    QString _payMethod = QStringLiteral("on_credit");
    QString _defaultPayMethod = QStringLiteral("on_credit");
    QList<PayMethod> _payMethods = defaultPurchasePayMethods();
    PText _payRef;
    std::optional<PaymentAccountsData> _payAccounts;
    std::optional<qint64> _payFromId;
    bool _payFromPicked = false;
    std::optional<RetailLocations> _locations;
    std::optional<QJsonArray> _expenseAccounts;
    QMap<qint64, QString> _unitNames;
    QSet<qint64> _unitsLooked;
    bool _busy = false;
    std::optional<QString> _writeKey;
    std::optional<QString> _savedFingerprint;
    std::optional<QVariantMap> _serverBill;
    bool _loadIncomplete = false;
    bool _steppingToAdjacent = false;

    // ---- money and saving (purchase_state_money.cpp) -----------------------------------------
    // The figures of the totals card, worked out again from the fields on every call.
    PurchaseTotals _totals() const;
    double _subtotal() const { return _totals().subtotal; }
    double _discount() const { return _totals().discount; }
    double _tax() const { return _totals().tax; }
    double _grand() const { return _totals().grand; }
    // Every item line takes the picked rate (none: "No tax"), its catalogue name, and is no
    // longer unresolved; expense lines and the shipping keep theirs.
    void _setTaxForAll(std::optional<qint64> taxId, double percent);
    int _unresolvedLines() const;
    // Reloads the tax catalogue and names the unresolved lines it now holds; the toast text.
    QCoro::Task<QString> _refetchTaxRates();
    // The DISCOUNT and SHIPPING tiles' dialogs, applied in one change on Apply or Remove.
    QCoro::Task<void> _editBillDiscount(QWidget* context);
    QCoro::Task<void> _editBillShipping(QWidget* context);
    // What saving reads, taken from the fields now.
    PurchaseDraft _draft() const;
    QString _editFingerprint() const;
    bool _hasUnsavedWork() const;
    // Checks and sends the document (`context` shows the messages and dialogs); the result
    // says what became of it for the screen to carry on.
    QCoro::Task<PurchaseSaveResult> _save(QWidget* context);
    std::shared_ptr<PurchaseSaver> _saver = PurchaseSaver::create();

    // ---- outputs of the document (purchase_doc_outputs.cpp) --------------------------------
    // `context` is the window the messages and questions show over.
    QString _docLabel() const;
    QString _docFileName() const;
    // A vendor and an item line are there; otherwise says which is missing.
    bool _canProduceDoc(QWidget* context) const;
    // The payload the purchase PDF is drawn from, taken from the fields now.
    QJsonObject _docPayload() const;
    QCoro::Task<void> _openDocPdf(QWidget* context, bool save = false);
    QCoro::Task<void> _emailDoc(QWidget* context);
    QCoro::Task<void> _whatsAppDoc(QWidget* context);
    QCoro::Task<std::optional<QString>> _askText(QWidget* context, QString title, QString initial);
    // The ticked outputs, one after the other, after the first save of a new document.
    QCoro::Task<void> _runCheckedOutputs(QWidget* context);

    // ---- filling from a vendor's document (purchase_doc_read.cpp) ----------------------------
    QCoro::Task<void> _readInvoice(QWidget* context);
    QCoro::Task<void> _supplierFromName(QString name);
    QCoro::Task<bool> _fillExpensesFromDocument(QString path);
    static QString _itemPrint(const _PLine& line);
    // The screen's way of choosing a supplier (terms and currency applied with it); when none is
    // set, the read applies the supplier and its term to the fields itself.
    std::function<void(const QVariantMap&)> _chooseSupplier;
    std::function<void(const QString&)> _loadSupplierDetailHook;
    void _readSetSupplier(const QVariantMap& contact);
    void _readSetSupplierFields(const QVariantMap& contact);

signals:
    // Any state change: the views rebuild.
    void changed();
    // F9 or Ctrl+S asked for a save with the defaults (the save service runs `_save`).
    void saveRequested();
    // An edited document was applied and a frame has passed: the save service takes the edit
    // fingerprint (`_savedFingerprint`) now.
    void editApplied();
    // A snack bar for the window showing the editor, for steps that have no widget of their
    // own to show it over: red when `error`.
    void snack(const QString& text, bool error, int milliseconds);

private:
    PurchaseEditorArgs m_args;
    bool m_disposed = false;
    QPointer<F9SavesForm> m_f9;
};
