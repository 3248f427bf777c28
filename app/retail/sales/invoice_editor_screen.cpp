/*
 * Runs the frame of a sales document editor that stays bound to one checkout slot for its whole
 * life. Construction picks the slot, builds the widgets, then subscribes to outside changes and
 * starts the lookups. State changes flow into _rebuild, which veils the editor whenever its slot
 * is not live; a press on the veil runs _comeToFront, which activates the slot and reloads fields
 * that have fallen behind. Keys snapshot the state, let editor_rules choose an action and start
 * it. Loading and activation coroutines check a guarded pointer before touching the editor again,
 * and m_gone silences repaints and keys during tear-down.
 */
#include "retail/sales/invoice_editor_screen.h"

#include "retail/nav/retail_nav.h"
#include "retail/sales/invoice_editor_rules.h"
#include "retail/sales/invoice_line_table.h"
#include "retail/sales/retail_checkout.h"
#include "retail/services/attachment_pending.h"
#include "retail/services/ledger_changes.h"
#include "retail/services/retail_trace.h"
#include "retail/widgets/class_picker.h"
#include "retail/widgets/escape_steps.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/retail_shortcuts.h"
#include "retail/windows/r_window_manager.h"
#include "retail/windows/r_windows.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"
#include "scale/scale_service.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace {

// The veil over a parked editor: the page's background, faded, over the whole editor, with the
// carry-on label at the top centre. A press anywhere on it runs `onPress`.
class EditorVeil : public QWidget {
public:
    explicit EditorVeil(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("editorVeil"));
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 14, 0, 0);
        auto* pill = new QWidget;
        pill->setObjectName(QStringLiteral("editorVeilLabel"));
        pill->setAttribute(Qt::WA_StyledBackground);
        pill->setStyleSheet(QStringLiteral(
            "#editorVeilLabel{background:white;border:1px solid #D0D5DD;border-radius:16px;}"));
        auto* row = new QHBoxLayout(pill);
        row->setContentsMargins(14, 8, 14, 8);
        row->setSpacing(8);
        spinner = new Spinner(14, 2, [] { return r_kit::mutedText(); });
        icon = new QLabel(QStringLiteral("☝"));
        text = new QLabel;
        text->setObjectName(QStringLiteral("editorVeilText"));
        row->addWidget(spinner);
        row->addWidget(icon);
        row->addWidget(text);
        col->addWidget(pill, 0, Qt::AlignHCenter | Qt::AlignTop);
        col->addStretch(1);
    }

    // Sets the label's content without making the veil visible; _rebuild does that through
    // setVisible. This overload also hides QWidget::show(), so a plain show() does not compile on
    // an EditorVeil.
    void show(const QString& label, bool opening)
    {
        text->setText(label);
        // Spinner and hand icon exclude each other: the spinner means activation is running, the
        // hand means a press will start it.
        spinner->setVisible(opening);
        icon->setVisible(!opening);
        setCursor(opening ? Qt::BusyCursor : Qt::PointingHandCursor);
    }

    std::function<void()> onPress;
    // The layouts make these widgets children of the pill, and the pill a child of the veil, so
    // the raw pointers last as long as the veil does.
    Spinner* spinner = nullptr;
    QLabel* icon = nullptr;
    QLabel* text = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QColor c = palette().color(QPalette::Window);
        // At 28% opacity the parked document stays readable underneath.
        c.setAlphaF(0.28);
        p.fillRect(rect(), c);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        // Accepting the press ends it here, so it does not travel on to the editor behind the
        // veil.
        e->accept();
        if (onPress) {
            onPress();
        }
    }
};

constexpr int kEdge = 14;
// The rail keeps this width and the scrolling column takes what is left. In an editor 1200 wide
// that is 1200 - 2*14 for the edges - 12 spacing - 340 = 820.
constexpr int kRailWidth = 340;

} // namespace

// The order of the tests settles which flag wins when several are set: sales order, then
// quotation, then editing. With both quotation and editing true the estimate slot is returned and
// docKey is ignored, since the key matters just for the editing slot.
RetailCheckout& InvoiceEditorScreen::slotFor(bool editing, bool quotation, bool salesOrder,
                                             const std::optional<QString>& docKey)
{
    if (salesOrder) {
        return RetailCheckout::slot(RetailCheckout::kNewSalesOrder);
    }
    if (quotation) {
        return RetailCheckout::slot(RetailCheckout::kNewEstimate);
    }
    if (editing) {
        return RetailCheckout::slot(RetailCheckout::editSlotKey(docKey));
    }
    return RetailCheckout::slot(RetailCheckout::kNewInvoice);
}

// The order of the body matters: the slot must be known before anything reads _checkout, and the
// frame must exist before _startUp, whose _rebuild uses the widgets without null checks. The slot
// is looked up with the member docKey because the parameter has already been moved from.
InvoiceEditorScreen::InvoiceEditorScreen(bool editing_, bool quotation_, bool salesOrder_,
                                         std::optional<QString> docKey_, RetailNavState* nav,
                                         QWidget* parent)
    : QWidget(parent), editing(editing_), quotation(quotation_), salesOrder(salesOrder_),
      docKey(std::move(docKey_)), m_nav(nav)
{
    setObjectName(QStringLiteral("InvoiceEditorScreen"));
    _checkout = &slotFor(editing, quotation, salesOrder, docKey);
    _pendingAttachments = std::make_shared<AttachmentPending>();
    _buildFrame();
    _startUp();
}

// Tear-down runs here, while the child widgets still exist; QWidget's own destructor deletes them
// afterwards.
InvoiceEditorScreen::~InvoiceEditorScreen()
{
    _tearDown();
}

// ---- layout ----------------------------------------------------------------------------------

void InvoiceEditorScreen::_buildFrame()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_body = _buildBody();
    outer->addWidget(m_body);
    // The veil is a child of the editor but not in its layout, so it can lie over the body. Its
    // size is therefore kept by hand, in resizeEvent and in _rebuild.
    auto* veil = new EditorVeil(this);
    veil->onPress = [this] {
        if (!_opening) {
            _comeToFront();
        }
    };
    m_veil = veil;
    m_veilLabel = veil->text;
    m_veil->hide();
    m_memorizeShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_M), this);
    // The shortcut reacts just while the focus is inside this editor. With a window-wide context,
    // two editors in one window would both claim Ctrl+M, and Qt would treat the key as ambiguous
    // and activate neither.
    m_memorizeShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(m_memorizeShortcut, &QShortcut::activated, this, [this] { memorizeFromKey(); });
}

QWidget* InvoiceEditorScreen::_buildBody()
{
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("editorBody"));
    auto* stackCol = new QVBoxLayout(body);
    stackCol->setContentsMargins(0, 0, 0, 0);

    // The empty page and the main row share one layout; _rebuild shows exactly one of them at a
    // time.
    m_empty = _nothingOpenToEdit();
    stackCol->addWidget(m_empty);

    m_main = new QWidget;
    m_main->setObjectName(QStringLiteral("editorMain"));
    auto* row = new QHBoxLayout(m_main);
    row->setContentsMargins(kEdge, kEdge, kEdge, kEdge);
    row->setSpacing(12);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("editorColumnScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The column follows the viewport's width, which is why the horizontal scroll bar can stay
    // off.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("editorColumn"));
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    m_columnLayout->setSpacing(0);
    _placeParts();
    // The column is handed over after its layout has been set and filled, since a scroll area may
    // not show a widget that gets its layout later.
    m_scroll->setWidget(m_column);
    row->addWidget(m_scroll, 1);

    m_rail = _railPart();
    m_rail->setFixedWidth(kRailWidth);
    row->addWidget(m_rail);
    stackCol->addWidget(m_main);
    return body;
}

// The main column, top to bottom: the correction band, the header card, the search card and the
// line table, then (for a saved correction) its marketplace figures and document stamp.
void InvoiceEditorScreen::_placeParts()
{
    m_editBand = _editBandPart();
    m_columnLayout->addWidget(m_editBand);
    auto* header = new QFrame;
    header->setObjectName(QStringLiteral("editorHeaderCard"));
    auto* headerCol = new QVBoxLayout(header);
    headerCol->setContentsMargins(0, 0, 0, 0);
    headerCol->addWidget(_headerPart());
    m_columnLayout->addWidget(header);
    m_columnLayout->addSpacing(10);
    m_columnLayout->addWidget(_searchPart());
    m_columnLayout->addSpacing(10);
    m_tableSlot = _tablePart();
    // The stretch gives the table the column's spare height as long as _applyHeightRule has not
    // fixed its size.
    m_columnLayout->addWidget(m_tableSlot, 1);
    m_underLines = new QWidget;
    m_underLines->setObjectName(QStringLiteral("editorUnderLines"));
    m_underLinesLayout = new QVBoxLayout(m_underLines);
    m_underLinesLayout->setContentsMargins(0, 10, 0, 0);
    m_underLinesLayout->setSpacing(6);
    // This hide is needed: m_underLinesId starts empty, so for a document without a numeric id
    // _syncUnderLines sees no change and returns before it touches the visibility.
    m_underLines->hide();
    m_columnLayout->addWidget(m_underLines);
}

// Builds the page that _rebuild shows in an editing screen whose slot holds no invoice.
QWidget* InvoiceEditorScreen::_nothingOpenToEdit()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("nothingOpenToEdit"));
    auto* outer = new QVBoxLayout(page);
    outer->addStretch(1);
    auto* box = new QWidget;
    box->setMaximumWidth(460);
    auto* col = new QVBoxLayout(box);
    col->setSpacing(12);
    auto* icon = new QLabel(QStringLiteral("🧾"));
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("font-size:56px;color:%1;").arg(r_kit::mutedText().name()));
    auto* title = new QLabel(QStringLiteral("No invoice open"));
    title->setObjectName(QStringLiteral("nothingOpenTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size:20px;font-weight:700;color:%1;")
                             .arg(r_kit::mainText().name()));
    auto* text = new QLabel(QStringLiteral(
        "Edit Invoice shows whichever invoice you opened. Starting a new one puts that invoice "
        "away — it is saved and unchanged, and opening it again picks up where you left off."));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QStringLiteral("color:%1;").arg(r_kit::mutedText().name()));
    auto* go = new KitButton(QStringLiteral("Go to Invoices"), KitButton::Variant::Filled,
                             KitButton::Tone::Primary);
    go->setObjectName(QStringLiteral("goToInvoices"));
    go->setMinimumHeight(44);
    go->setAction([this] {
        // The editor may be created without a navigation state; the button then does nothing.
        if (m_nav) {
            m_nav->goSubTab(QStringLiteral("invoices"));
        }
    });
    col->addWidget(icon);
    col->addWidget(title);
    col->addWidget(text);
    col->addWidget(go, 0, Qt::AlignHCenter);
    outer->addWidget(box, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    return page;
}

// Chooses who scrolls. When the rule returns a height, the table is fixed to it and the whole
// column may scroll; when it returns none, the table stretches into the space available and the
// column's scroll bar is off.
void InvoiceEditorScreen::_applyHeightRule()
{
    if (!m_scroll || !m_tableSlot) {
        return;
    }
    const int available = m_scroll->height();
    const std::optional<int> fixed = editor_rules::scrollingTableHeight(available);
    if (fixed) {
        m_tableSlot->setFixedHeight(*fixed);
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    } else {
        // setFixedHeight set both the minimum and the maximum, so both must be released, or the
        // table would keep its old height after the editor grows again.
        m_tableSlot->setMinimumHeight(0);
        m_tableSlot->setMaximumHeight(QWIDGETSIZE_MAX);
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    m_tableScrolls = fixed.has_value();
}

void InvoiceEditorScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A resize can only place the veil once _buildFrame has made it.
    if (m_veil) {
        m_veil->setGeometry(rect());
    }
    // The rule changes the table's size limits, which starts a new layout pass, so it waits for
    // the next turn of the event loop instead of running inside this resize. Passing the editor as
    // context drops the call if the editor is destroyed first.
    QTimer::singleShot(0, this, [this] { _applyHeightRule(); });
}

void InvoiceEditorScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget gets a show event every time it is shown again; the flag keeps the window lookup
    // and the key registration to a single run.
    if (!m_firstFrameDone) {
        m_firstFrameDone = true;
        QTimer::singleShot(0, this, [this] { _afterFirstFrame(); });
    }
}

// ---- life ------------------------------------------------------------------------------------

void InvoiceEditorScreen::_startUp()
{
    // The callbacks hold this guarded pointer, which turns null when the editor is destroyed. The
    // listener ids are kept so that _tearDown can unsubscribe.
    QPointer<InvoiceEditorScreen> self(this);
    m_documentListener = RetailCheckout::documentEpoch().listen([self](qint64) {
        if (self) {
            self->_onDocumentChanged();
        }
    });
    m_ledgerListener = LedgerChanges::subscribe([self] {
        if (self) {
            self->_onLedgerMoved();
        }
    });
    // The loads are started and not awaited: start-up goes on while they wait, and the editor
    // first appears with the default methods.
    _loadMethods();
    _loadDepositAccounts();
    if (AmountsIncludeTax::companyDefault()) {
        // The company's default is kept apart from _incTaxChosen, and the cart is refreshed
        // because the flag was set after the fields had their first values.
        _incTaxDefault = true;
        _refreshCart();
    }
    // The kind of document is also marked on the slot itself, not just in this editor's const
    // flags.
    if (salesOrder) {
        _checkout->salesOrderDraft = true;
    }
    if (quotation) {
        _checkout->quotationDraft = true;
    }
    m_windowsListener = RWindowManager::instance().listen([self] {
        if (self) {
            self->_onWindowsChanged();
        }
    });
    m_liveListener = RetailCheckout::liveEpoch().listen([self](qint64) {
        if (self) {
            self->_onLiveChanged();
        }
    });
    _startCatalogue();
    _startLookups();
    // Every reading of the till's scale goes to live weighing while the editor is open.
    connect(&ScaleService::instance(), &ScaleService::readings, this,
            [self](const ScaleReading& reading) {
                if (self) {
                    self->_onScaleReading(reading).then([] {});
                }
            });
    // Just a marker that the connection exists; _tearDown tests it before disconnecting.
    _scaleSubscription = 1;
    _rebuild();
}

QCoro::Task<void> InvoiceEditorScreen::_loadMethods()
{
    QPointer<InvoiceEditorScreen> self(this);
    // The default method is loaded before the list of settle methods. The editor may be destroyed
    // during the first wait, so the pointer is tested before another member is called.
    co_await _loadDefaultMethod();
    if (!self) {
        co_return;
    }
    co_await _loadSettleMethods();
}

// Each load fills its part of the state when it ends (a failed one leaves the default). They are
// free coroutines taking the guard by value: a lambda's captures would die with the caller.
namespace {

QCoro::Task<void> loadLocationsInto(QPointer<InvoiceEditorScreen> self)
{
    RetailLocations found = co_await RetailLocations::load();
    if (self) {
        // Whatever was loaded replaces the field, unlike projects and classes, where an empty
        // result is dropped.
        self->_locations = found;
        self->_rebuild();
    }
}

QCoro::Task<void> loadTraceFor(QPointer<InvoiceEditorScreen> self)
{
    // The result stays in the shared RetailTrace instance, so the editor has nothing to store and
    // just repaints.
    co_await RetailTrace::instance().load();
    if (self) {
        self->_rebuild();
    }
}

QCoro::Task<void> loadProjectsInto(QPointer<InvoiceEditorScreen> self)
{
    QList<RetailProject> found = co_await RetailProjects::load();
    // An empty result leaves the list as it was and saves a repaint.
    if (self && !found.isEmpty()) {
        self->_projects = found;
        self->_rebuild();
    }
}

QCoro::Task<void> loadClassesInto(QPointer<InvoiceEditorScreen> self)
{
    QList<RetailClass> found = co_await RetailClasses::load();
    if (self && !found.isEmpty()) {
        self->_classes = found;
        self->_rebuild();
    }
}

} // namespace

// Starts four independent loads side by side. They may finish in any order, because each one fills
// its own data and then repaints.
void InvoiceEditorScreen::_startLookups()
{
    QPointer<InvoiceEditorScreen> self(this);
    loadLocationsInto(self);
    loadTraceFor(self);
    loadProjectsInto(self);
    loadClassesInto(self);
}

void InvoiceEditorScreen::_afterFirstFrame()
{
    if (m_gone) {
        return;
    }
    // Unsaved work is watched just when an in-app window holds the editor. The callback answers
    // false once the editor is gone.
    if (RWindows::of(this)) {
        m_unsaved = new RUnsavedWork(this);
        QPointer<InvoiceEditorScreen> self(this);
        m_unsaved->watchUnsavedWork([self] { return self && self->_hasUnsavedChanges(); });
    }
    // The handlers are registered with this editor as owner, which lets _tearDown remove them
    // together through clearOwner.
    auto& keys = RetailShortcuts::instance();
    keys.registerHandler(RetailAction::memorize, this, [this] { memorizeFromKey(); }, this);
    keys.registerHandler(RetailAction::find, this, [this] { _focusScanBar(); }, this);
    keys.registerHandler(RetailAction::print, this, [this] { _printCurrent(); }, this);
    keys.registerHandler(RetailAction::save, this, [this] { _saveFromKey(); }, this);
    keys.registerHandler(RetailAction::charge, this, [this] { _chargeFromKey(); }, this);
    // The id must be set before _inFront is asked below: with no id the editor counts as being in
    // front.
    if (RWindowEntry* w = RWindows::of(this)) {
        _windowId = w->id;
    } else {
        _windowId.reset();
    }
    _wasInFront = _inFront();
    // An editor opened behind another window stays parked under its veil; one in front activates
    // its slot at once.
    if (_wasInFront) {
        _comeToFront();
    }
}

void InvoiceEditorScreen::_tearDown()
{
    if (m_gone) {
        return;
    }
    // Set before anything is released, so that a _rebuild, _toast or key handler reached from the
    // steps below returns at once.
    m_gone = true;
    // The line actions go with this editor before its widgets do: the table lets go of them
    // first, so a field losing focus while the screen is torn down commits nothing.
    if (m_lineTableWidget) {
        m_lineTableWidget->detach();
    }
    RetailCheckout::documentEpoch().unlisten(m_documentListener);
    RetailCheckout::liveEpoch().unlisten(m_liveListener);
    LedgerChanges::unsubscribe(m_ledgerListener);
    RWindowManager::instance().unlisten(m_windowsListener);
    RetailShortcuts::instance().clearOwner(this);
    if (_scaleSubscription != 0) {
        disconnect(&ScaleService::instance(), &ScaleService::readings, this, nullptr);
        _scaleSubscription = 0;
    }
    // The document stays open in its slot; the per-line edit texts go with the editor.
    _priceTexts.clear();
    _qtyTexts.clear();
    _serialTexts.clear();
    _weightTexts.clear();
    _weightFocus.clear();
    _liveWeighSerial.reset();
}

bool InvoiceEditorScreen::_isLive() const
{
    return _checkout && _checkout->isLive();
}

bool InvoiceEditorScreen::_inFront() const
{
    // Without a window of its own the editor has nothing to be behind, so it counts as in front.
    // With one, its window must be the active one and not minimized.
    if (!_windowId) {
        return true;
    }
    const RWindowEntry* active = RWindowManager::instance().active();
    return active && !active->minimized && active->id == *_windowId;
}

QCoro::Task<void> InvoiceEditorScreen::_comeToFront()
{
    // One activation at a time: a second call while the first is waiting returns without effect.
    if (_opening) {
        co_return;
    }
    QPointer<InvoiceEditorScreen> self(this);
    _opening = true;
    // Repaints before the wait so that the veil shows its spinner and busy cursor meanwhile.
    _rebuild();
    // A failed activation is caught here: it is logged and told, and the editor stays parked.
    QString error;
    bool ok = false;
    // A false result and an exception end alike, with a text in error and ok still false. The
    // handlers write to locals alone, because the editor may have been destroyed during the wait
    // and is not checked until afterwards.
    try {
        ok = co_await _checkout->activate();
        if (!ok) {
            error = QStringLiteral("the document could not be brought to the front");
        }
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("unknown failure");
    }
    if (!self) {
        co_return;
    }
    // Cleared on success and failure alike; if it stayed set, the veil would ignore every further
    // press.
    _opening = false;
    if (!ok) {
        qWarning().noquote() << QStringLiteral("[RETAIL_EDITOR] activate failed: ") + error;
        _toast(error);
        _rebuild();
        co_return;
    }
    // Even after a successful activation the slot is asked again, and the document is left alone
    // if it is not live.
    if (_checkout->isLive()) {
        // docKey is present just when each invoice has its own window; the slot's invoice then
        // becomes the current one and a save is scheduled.
        if (editing && docKey) {
            RetailCheckout::setCurrentEditDoc(docKey);
            RetailCheckout::scheduleSave();
        }
        // An editor for a new invoice or estimate must not carry on a saved invoice, so a slot
        // still holding one is reset before its state is copied.
        if (!editing && !salesOrder && _checkout->editingInvoice()) {
            co_await _checkout->resetSaleState();
            if (!self) {
                co_return;
            }
        }
        // Equal revisions mean the fields already show this document, and refreshing the cart is
        // enough. Example: _hydratedRevision starts at -1; with the slot at 3 the first activation
        // stores 3 and copies everything, and a second one at 3 just refreshes.
        if (_hydratedRevision == _checkout->documentGeneration) {
            _refreshCart();
        } else {
            _hydratedRevision = _checkout->documentGeneration;
            _hydrateFromSaleState();
        }
    }
    _rebuild();
}

QString InvoiceEditorScreen::_veilText() const
{
    const auto& inv = _checkout->editingInvoice();
    const std::optional<QString> ref = inv ? std::optional<QString>(inv->ref) : std::nullopt;
    return editor_rules::veilText(editor_rules::veilNoun(salesOrder, ref, _quoting()), _opening);
}

// Brings the existing widgets in step with the state. It can be called after any change and does
// nothing once tear-down has begun.
void InvoiceEditorScreen::_rebuild()
{
    if (m_gone) {
        return;
    }
    const bool live = _isLive();
    // Just an editing screen can be empty; a new document shows the main row even without lines.
    const bool nothingOpen = editing && !_checkout->editingInvoice();
    m_empty->setVisible(nothingOpen);
    m_main->setVisible(!nothingOpen);
    m_editBand->setVisible(_checkout->editingInvoice().has_value());
    m_memorizeShortcut->setEnabled(live);
    auto* veil = static_cast<EditorVeil*>(m_veil);
    veil->show(_veilText(), _opening);
    veil->setVisible(!live);
    // The veil lies outside the layout, so before it is shown it gets the present size and is
    // raised above its sibling widgets.
    if (!live) {
        veil->setGeometry(rect());
        veil->raise();
    }
    _syncUnderLines();
    _syncParts();
}

// The marketplace figures and the document stamp of a saved correction whose id is a number.
void InvoiceEditorScreen::_syncUnderLines()
{
    const auto& inv = _checkout->editingInvoice();
    bool numeric = false;
    // Both a missing invoice and an id that is not a number give none: "1042" becomes 1042, while
    // "draft-7" hides the section.
    const qint64 id = inv ? inv->id.toLongLong(&numeric) : 0;
    const std::optional<qint64> shown = numeric ? std::optional<qint64>(id) : std::nullopt;
    // _rebuild runs often; with an unchanged id the section's widgets are kept rather than built
    // again.
    if (shown == m_underLinesId) {
        return;
    }
    m_underLinesId = shown;
    // takeAt returns null when the layout is empty, which ends the loop. It hands over ownership
    // of the item, hence the delete, while the widget is deleted later in case one of its own
    // events is still running.
    while (QLayoutItem* item = m_underLinesLayout->takeAt(0)) {
        if (item->widget()) {
            item->widget()->deleteLater();
        }
        delete item;
    }
    m_underLines->setVisible(shown.has_value());
    if (shown) {
        _fillUnderLines(*shown);
    }
}

// ---- messages --------------------------------------------------------------------------------

void InvoiceEditorScreen::_toast(const QString& text)
{
    if (m_gone || text.isEmpty()) {
        return;
    }
    m_lastToast = text;
    showSnackBar(this, text);
}

void InvoiceEditorScreen::setConfirmAnswerForTest(
    std::function<bool(const QString&, const QString&)> answer)
{
    m_confirmAnswer = std::move(answer);
}

// The texts are taken by value because the coroutine may outlive the caller's strings while the
// dialog is open.
QCoro::Task<bool> InvoiceEditorScreen::_confirm(QString title, QString text)
{
    if (m_confirmAnswer) {
        co_return m_confirmAnswer(title, text);
    }
    RAlertDialog::Fields f;
    f.title = rAlertTitle(title);
    auto* body = new QLabel(text);
    body->setWordWrap(true);
    body->setObjectName(QStringLiteral("kb_alert_body"));
    f.content = body;
    KitButton* proceed = rPopButton(QStringLiteral("Proceed"), KitButton::Variant::Filled,
                                    KitButton::Tone::Primary, true);
    proceed->setAccent(r_kit::amber());
    f.actions = {rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                            KitButton::Tone::Primary, false),
                 proceed};
    f.backgroundColor = QColor(Qt::white);
    f.radius = 14;
    const ModalOptions options;
    const QVariant v = co_await showOverlayDialog(this, new RAlertDialog(f), options);
    // Just a real bool true counts as consent. A dismissal that yields an invalid value, or a
    // value of another type such as the number 1, gives false.
    co_return v.typeId() == QMetaType::Bool && v.toBool();
}

// ---- keys ------------------------------------------------------------------------------------

editor_rules::KeyState InvoiceEditorScreen::_keyState() const
{
    // A snapshot of what the key rules need, so the choice is made from one consistent state. The
    // money difference is worked out just for a correction and is 0 otherwise.
    editor_rules::KeyState s;
    s.hasLines = !_lines.isEmpty();
    s.saving = _saving;
    s.underDialog = _underDialog();
    s.quoting = _quoting();
    s.ordering = _ordering();
    s.editingInvoice = _checkout->editingInvoice().has_value();
    s.moneyDelta = s.editingInvoice ? _moneyDeltaPart() : 0;
    return s;
}

bool InvoiceEditorScreen::_underDialog() const
{
    const OverlayLayer* layer = OverlayLayer::of(this);
    return layer && layer->top() != nullptr;
}

// Prints nothing now: it switches on printing for the coming charge and tells the user so.
void InvoiceEditorScreen::_printCurrent()
{
    if (m_gone) {
        return;
    }
    _printInvoice = true;
    _rebuild();
    _toast(_lines.isEmpty() ? QStringLiteral("The invoice will print — add items and charge.")
                            : QStringLiteral("The invoice will print when this sale is charged."));
}

void InvoiceEditorScreen::_runKeyAction(editor_rules::ChargeKey action, double moneyDelta)
{
    using editor_rules::ChargeKey;
    // Each case returns and there is no default, which lets a compiler warn when an enumerator is
    // added without a case. The charges and saves are started here and not awaited.
    switch (action) {
    case ChargeKey::nothing:
        return;
    case ChargeKey::refundHint:
        _toast(editor_rules::refundHint(moneyDelta));
        return;
    case ChargeKey::chargeMore:
        _chargeEditPart(QStringLiteral("charge_more"));
        return;
    case ChargeKey::noChange:
        _chargeEditPart(QStringLiteral("no_change"));
        return;
    case ChargeKey::saveQuotation:
        _saveQuotation();
        return;
    case ChargeKey::saveSalesOrder:
        _saveSalesOrder();
        return;
    case ChargeKey::chargeNew:
        _charge();
        return;
    }
}

void InvoiceEditorScreen::_chargeFromKey()
{
    if (m_gone) {
        return;
    }
    const editor_rules::KeyState s = _keyState();
    // The decision and the amount in the refund hint come from the same snapshot, so the message
    // matches the rule that chose it.
    m_lastKeyAction = editor_rules::chargeKeyAction(s);
    _runKeyAction(m_lastKeyAction, s.moneyDelta);
}

void InvoiceEditorScreen::_saveFromKey()
{
    if (m_gone) {
        return;
    }
    const editor_rules::KeyState s = _keyState();
    bool quotationCorrection = false;
    // The rule reports a quotation save attempted on an open invoice through the second argument.
    // The key then explains itself and starts no save.
    m_lastKeyAction = editor_rules::saveKeyAction(s, &quotationCorrection);
    if (quotationCorrection) {
        _toast(QStringLiteral("This is an invoice being edited — use Update (F9) to save the "
                              "correction, or the buttons on the right."));
        return;
    }
    _runKeyAction(m_lastKeyAction, s.moneyDelta);
}

void InvoiceEditorScreen::memorizeFromKey()
{
    // The live check is needed here as well: disabling m_memorizeShortcut does not stop the
    // handler registered with RetailShortcuts, which also leads here.
    if (m_gone || _saving || !_isLive()) {
        return;
    }
    QString id;
    QString kind;
    QString name;
    if (const auto& inv = _checkout->editingInvoice()) {
        id = inv->id;
        kind = QStringLiteral("invoice");
        // A missing contact or name falls through to an empty string. With the name "Corner Cafe"
        // and the ref "INV-12" the entry is called "Corner Cafe INV-12"; without a name it is
        // "Invoice INV-12".
        const QString contact =
            inv->tx.value(QStringLiteral("contact")).toMap().value(QStringLiteral("name")).toString();
        name = (contact.isEmpty() ? QStringLiteral("Invoice") : contact) + QLatin1Char(' ')
               + inv->ref;
    } else if (_checkout->editingQuotation) {
        id = _checkout->editingQuotation->id;
        kind = QStringLiteral("estimate");
        name = QStringLiteral("Estimate ") + _checkout->editingQuotation->ref;
    }
    bool numeric = false;
    const qint64 txId = id.toLongLong(&numeric);
    // With no open document the id is empty, and an unsaved one may have an id that is not a
    // number; both are refused because memorizing needs a numeric transaction id.
    if (id.isEmpty() || !numeric) {
        _toast(QStringLiteral("Save it first — Memorize (Ctrl+M) keeps a saved invoice or "
                              "estimate."));
        return;
    }
    // Trimming removes the space left at the end when the ref is empty, so "Invoice " becomes
    // "Invoice".
    _memorizePart(kind, txId, name.trimmed());
}
