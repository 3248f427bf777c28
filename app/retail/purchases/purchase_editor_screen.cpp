/*
 * Draws the editor for a purchase bill or purchase order and keeps its widgets in step with one
 * state object that holds the document. The constructor builds the widgets once; later edits go
 * into the state through _setState, its changed signal queues a refresh, and the refresh copies
 * state back into the header, entry card and rail. Work that waits on a dialog, the local database
 * or the server runs as coroutines, which hold a guarded pointer and test it before touching the
 * screen again. Going back or stepping to a neighbouring bill first asks about unsaved work, then
 * updates the RetailPurchaseEditing registry before it navigates.
 */
#include "retail/purchases/purchase_editor_screen.h"

#include "Local_db/local_db.h"
#include "diagnostics/safe_run.h"
#include "retail/accounting/qb_forms/contact_search_field.h"
#include "retail/contacts/create_customer_sheet.h"
#include "retail/nav/plain_target_page.h"
#include "retail/nav/retail_nav.h"
#include "retail/purchases/new_item_from_search.h"
#include "retail/purchases/purchase_document.h"
#include "retail/purchases/purchase_line_table.h"
#include "retail/purchases/purchase_search.h"
#include "retail/purchases/purchase_totals_card.h"
#include "retail/purchases/retail_purchase_editing.h"
#include "retail/retail_nav_hooks.h"
#include "retail/retail_page_windows.h"
#include "retail/sales/retail_checkout.h"
#include "retail/services/books_access.h"
#include "retail/services/books_permissions.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/escape_steps.h"
#include "retail/widgets/f9_saves_form.h"
#include "retail/widgets/master_data_status.h"
#include "retail/widgets/r_date_field.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "retail/windows/r_window_manager.h"
#include "retail/windows/r_windows.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDebug>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

namespace {

using Guard = QPointer<PurchaseEditorScreen>;

constexpr int kRailWidth = 340;
// Half a cent. Money is held in doubles, so an amount below this counts as zero: 0.004 left over
// from arithmetic is treated as nothing paid or nothing due.
constexpr double kCent = 0.005;

// Both tests are needed. The pointer becomes null once the widget is destroyed, while _gone()
// already answers true during its destructor, when the pointer can still be set. Coroutines call
// this after a wait and before using the screen.
bool alive(const Guard& self)
{
    return self && !self->_gone();
}

// Despite its name, pointSize goes into the style sheet in pixels. Zero or less leaves the font
// size to whatever the label inherits.
QLabel* greyLabel(const QString& text, int pointSize = 0)
{
    auto* label = new QLabel(text);
    QString style = QStringLiteral("color:%1;").arg(RetailTheme::mutedText().name());
    if (pointSize > 0) {
        style += QStringLiteral("font-size:%1px;").arg(pointSize);
    }
    label->setStyleSheet(style);
    return label;
}

QLabel* heading(const QString& text)
{
    auto* label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("color:%1;font-size:11px;font-weight:700;"
                                        "letter-spacing:0.6px;")
                             .arg(RetailTheme::mutedText().name()));
    return label;
}

// A one-line label that cuts its text with an ellipsis to the width it is given.
class CutLabel : public QLabel {
public:
    explicit CutLabel(QWidget* parent = nullptr) : QLabel(parent)
    {
        // With an Ignored width policy the label's text does not count towards the layout's width,
        // so a long company name is cut instead of pushing the header columns apart.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    // Keeps the whole text and cuts a copy for display, so the tooltip shows it uncut and a later
    // resize starts again from the full wording.
    void setFullText(const QString& text)
    {
        m_full = text;
        setToolTip(text);
        fit();
    }
    // QLabel::text() returns the cut version, so code that needs the real value must read this
    // one.
    QString fullText() const { return m_full; }

protected:
    // The cut depends on the width, so it is worked out again at each resize; without this a label
    // that grew would keep its old ellipsis.
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    void fit() { setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, width()))); }
    QString m_full;
};

// Wraps content in a bordered box. The style rule names the peBox object so that frames inside the
// content do not pick up the border as well. QColor::name() gives #RRGGBB, so any alpha in the two
// colours is dropped.
QWidget* framed(QWidget* content, const QColor& fill, const QColor& border, int padding = 10)
{
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("peBox"));
    box->setStyleSheet(QStringLiteral("QFrame#peBox{background:%1;border:1px solid %2;"
                                      "border-radius:8px;}")
                           .arg(fill.name(), border.name()));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(padding, padding, padding, padding);
    col->addWidget(content);
    return box;
}

QString cleanText(const QVariantMap& row, const QString& key)
{
    return purchasedoc::text(row, key);
}

} // namespace

// ---- wording and pure rules ---------------------------------------------------------------------

namespace party_words {

// The word used in headings, buttons and band texts comes from here, and supplierWord() derives
// the lower-case form from it. Some messages below spell out "vendor" themselves, so a change of
// wording has to cover those too.
QString supplierWordCap()
{
    return QStringLiteral("Vendor");
}

QString supplierWord()
{
    return supplierWordCap().toLower();
}

} // namespace party_words

// Turns a contact row into the texts the header shows. A missing or blank field leaves an empty
// string, which the header uses to hide a line or to choose another message.
SupplierInfo supplierInfoOf(const QVariantMap& supplier)
{
    // Blank parts are skipped before joining, so no stray separators appear: a row with just the
    // city Lyon and the country France gives "Lyon, France".
    const auto joined = [&](const QStringList& keys, const QString& separator) {
        QStringList parts;
        for (const QString& key : keys) {
            const QString value = cleanText(supplier, key);
            if (!value.isEmpty()) {
                parts << value;
            }
        }
        return parts.join(separator);
    };
    SupplierInfo info;
    info.address = joined({QStringLiteral("address_line_1"), QStringLiteral("address_line_2"),
                           QStringLiteral("city"), QStringLiteral("state"),
                           QStringLiteral("zip_code"), QStringLiteral("country")},
                          QStringLiteral(", "));
    info.company = cleanText(supplier, QStringLiteral("supplier_business_name"));
    info.contactLine =
        joined({QStringLiteral("mobile"), QStringLiteral("email")}, QStringLiteral("   ·   "));
    info.taxNumber = cleanText(supplier, QStringLiteral("tax_number"));
    return info;
}

namespace purchase_screen {

// Offers the vendor's payment term for a document that has none yet. A term already present wins:
// with 30 on the document and 15 on the contact the result is nullopt, and the caller leaves the
// 30 alone.
std::optional<PayTerm> supplierTerm(const QVariantMap& contact, const PayTerm& present)
{
    if (present.number >= 1) {
        return std::nullopt;
    }
    bool ok = false;
    const int n = cleanText(contact, QStringLiteral("pay_term_number")).toInt(&ok);
    // Text that is not a whole number, such as "net 15", fails the conversion and counts as no
    // term, as do zero and negative numbers.
    if (!ok || n <= 0) {
        return std::nullopt;
    }
    PayTerm term;
    term.number = n;
    const QString type = cleanText(contact, QStringLiteral("pay_term_type"));
    // A number without a unit is read as days, so 15 with a blank type becomes 15 days.
    term.type = type.isEmpty() ? QStringLiteral("days") : type;
    return term;
}

// Picks the sentence under the band's title. The order of the tests matters: a purchase order
// returns before the amounts are read, and the unpaid test comes before the due test, so a bill
// with 0 paid and 0 due reads as unpaid and not as paid in full.
QString editBandSubtitle(bool isPo, double paid, double due, double total)
{
    if (isPo) {
        return QStringLiteral("Nothing received yet — edit freely. A PO moves no stock, so "
                              "quantities, costs and warehouses all change without touching your "
                              "books.");
    }
    if (paid < kCent) {
        return QStringLiteral("Unpaid — edit freely. Stock and the amount owed to this ") +
               party_words::supplierWord() + QStringLiteral(" follow what you save.");
    }
    // Here something has been paid. With 99.996 paid and 0.004 due the bill reads as paid in full,
    // while 60 paid and 40 due falls through to the "Paid … of …" text.
    if (due <= kCent) {
        return QStringLiteral("Paid in full (") + RetailFmt::money(paid) +
               QStringLiteral(") — a change here reopens the balance on this ") +
               party_words::supplierWord() + QStringLiteral(" account.");
    }
    return QStringLiteral("Paid ") + RetailFmt::money(paid) + QStringLiteral(" of ") +
           RetailFmt::money(total) +
           QStringLiteral(" — edits adjust the balance owed; stock follows the quantities you "
                          "save.");
}

// Keeps the rows that the previous and next arrows may step through, in their incoming order. A
// row with no type counts as a bill; rows of another type, and entries that are not maps, are
// dropped.
QList<QVariantMap> billRows(const QVariantList& rows)
{
    QList<QVariantMap> out;
    for (const QVariant& row : rows) {
        if (row.typeId() != QMetaType::QVariantMap) {
            continue;
        }
        const QVariantMap map = row.toMap();
        const QString type = cleanText(map, QStringLiteral("type"));
        if (type.isEmpty() || type == QLatin1String("purchase")) {
            out << map;
        }
    }
    return out;
}

// Finds the bill that lies step places from id in the list. With ids 9, 7, 4 and the current id 7,
// step 1 gives 4 and step -1 gives 9. At either end of the list, or when id is not in it, the
// result is nullopt.
std::optional<QString> adjacentBillId(const QList<QVariantMap>& rows, const QString& id, int step)
{
    for (int i = 0; i < rows.size(); ++i) {
        // Ids are compared as text and the first match decides; the search does not go on to a
        // second row with the same id.
        if (cleanText(rows.at(i), QStringLiteral("id")) != id) {
            continue;
        }
        const int at = i + step;
        if (at < 0 || at >= rows.size()) {
            return std::nullopt;
        }
        return cleanText(rows.at(at), QStringLiteral("id"));
    }
    return std::nullopt;
}

// Wording for the save button. Busy comes first and hides the total. The editing flag matters just
// for purchase orders, where it turns "Create PO" into "Save PO"; a bill instead ends in "due" or
// "paid" depending on onCredit.
QString saveLabel(bool isPo, bool editing, bool busy, bool onCredit, double grand)
{
    if (busy) {
        return QStringLiteral("Saving…");
    }
    const QString total = RetailFmt::money(grand);
    if (isPo) {
        return (editing ? QStringLiteral("Save") : QStringLiteral("Create")) +
               QStringLiteral(" PO — ") + total;
    }
    return QStringLiteral("Save Bill — ") + total +
           (onCredit ? QStringLiteral(" due") : QStringLiteral(" paid"));
}

QString stockNote(bool isPo, const QString& status)
{
    if (isPo) {
        return QStringLiteral("A PO moves NO stock — receive it (full or partial) from Purchase "
                              "Orders when the goods arrive.");
    }
    // The match is exact, so any status other than "received", including an empty one, gets the
    // text for a pending bill.
    if (status == QLatin1String("received")) {
        return QStringLiteral("Saving puts these quantities INTO stock at this location.");
    }
    return QStringLiteral("A Pending bill moves NO stock and posts nothing — it is not owed in "
                          "Payables — until it is marked Received.");
}

// Gives a button a new object name without losing its look: its style sheet selects it by "#name",
// so the selector has to change together with the name. The button needs a non-empty name
// beforehand, because with an empty one the text replaced would be a bare "#", which also starts
// colour codes.
void keyButton(QPushButton* button, const QString& key)
{
    const QString oldName = QStringLiteral("#") + button->objectName();
    button->setObjectName(key);
    button->setStyleSheet(button->styleSheet().replace(oldName, QStringLiteral("#") + key));
}

} // namespace purchase_screen

// ---- frame
// ----------------------------------------------------------------------------------------

PurchaseEditorScreen::PurchaseEditorScreen(PurchaseEditorArgs args, RetailNavState* nav,
                                           QWidget* parent)
    : QWidget(parent), s(new _PurchaseEditorScreenState(std::move(args), this)), m_nav(nav)
{
    // The order of the steps below matters. build() needs the state object to exist but runs
    // before initState(), and the signals are connected before initState() so that anything it
    // emits is handled. The closing _refresh() fills the widgets at once, without waiting for a
    // queued one.
    setObjectName(QStringLiteral("PurchaseEditorScreen"));
    build();
    connect(s, &_PurchaseEditorScreenState::changed, this, &PurchaseEditorScreen::scheduleRefresh);
    connect(s, &_PurchaseEditorScreenState::saveRequested, this,
            [this] { diagnostics::safeRun([this] { return _save(); }); });
    connect(s, &_PurchaseEditorScreenState::snack, this,
            [this](const QString& text, bool error, int ms) { _toast(text, error, ms); });
    s->attachScreen(this);
    // The window holding the editor asks before its close drops unsaved work.
    auto* unsaved = new RUnsavedWork(this);
    const QPointer<PurchaseEditorScreen> self(this);
    // The check may be called late, for example while the window is closing, so it goes through
    // the guarded pointer; a screen that is gone reports no unsaved work.
    unsaved->watchUnsavedWork([self] { return alive(self) && self->state()->_hasUnsavedWork(); });
    s->initState();
    _refresh();
}

PurchaseEditorScreen::~PurchaseEditorScreen()
{
    // Set first, so that alive() turns false for waiting coroutines and callbacks while the
    // destructor is still running and before Qt clears their guarded pointers.
    m_gone = true;
    if (s) {
        // The views go first, so nothing repaints from a state being torn down.
        disconnect(s, nullptr, this, nullptr);
        s->dispose();
    }
}

void PurchaseEditorScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The refresh also reads things that live outside the state, such as the permission to change
    // the date, so a screen that is shown again picks up their present values.
    scheduleRefresh();
}

void PurchaseEditorScreen::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_buildBody());
    auto* memorize = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_M), this);
    // Limits the shortcut to the time when the keyboard focus is in this editor or one of its
    // children, so several open editors do not compete for the key.
    memorize->setContext(Qt::WidgetWithChildrenShortcut);
    connect(memorize, &QShortcut::activated, this, [this] {
        if (!_gone()) {
            memorizeFromKey();
        }
    });
    // The shell's Ctrl+M / Cmd+M reaches the editor of the window it is pressed in.
    const QPointer<PurchaseEditorScreen> self(this);
    auto* memorizeKey = new MemorizeKey(this, [self] {
        if (alive(self)) {
            self->memorizeFromKey();
        }
    });
    memorizeKey->setParent(this);
}

// Builds the fixed skeleton: a strip on top, then the header, entry and line cards on the left
// beside a rail of fixed width. Most texts stay blank here and are filled by the refresh methods.
QWidget* PurchaseEditorScreen::_buildBody()
{
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("pe-body"));
    m_body = new QVBoxLayout(body);
    m_body->setContentsMargins(14, 14, 14, 14);
    m_body->setSpacing(10);

    // An existing document gets the editing band, a new bill gets the Bill and Credit switch, and
    // a new purchase order gets neither. m_band therefore stays null for new documents, which
    // refreshHeader relies on to skip the band.
    if (_isEdit()) {
        m_band = _editHeaderBand();
        m_body->addWidget(m_band);
    } else if (!_isPo()) {
        m_body->addWidget(_billOrCredit());
    }

    auto* work = new QHBoxLayout;
    work->setSpacing(12);
    auto* left = new QVBoxLayout;
    left->setSpacing(10);
    left->addWidget(headerCard());
    left->addWidget(entryCard());
    m_lineTable = new PurchaseLineTable(s);
    // The tax picker calls back at a time of its own choosing, so it holds a guarded pointer to
    // the state and does nothing once the state is gone.
    const QPointer<_PurchaseEditorScreenState> state(s);
    m_lineTable->setTaxForAllControl(
        setTaxForAllPicker([state](std::optional<qint64> id, double pct) {
            if (state && !state->_gone()) {
                state->_setTaxForAll(id, pct);
            }
        }));
    connect(m_lineTable, &PurchaseLineTable::focusSearchRequested, this, [this] {
        if (m_search) {
            m_search->setFocus(Qt::OtherFocusReason);
        }
    });
    // The stretch of 1 gives spare height to the line table; the header and entry cards above it
    // have none.
    left->addWidget(new RCard(m_lineTable, 12), 1);
    work->addLayout(left, 1);

    m_railHost = new QWidget;
    m_railHost->setObjectName(QStringLiteral("pe-rail"));
    m_railHost->setFixedWidth(kRailWidth);
    m_railLayout = new QVBoxLayout(m_railHost);
    m_railLayout->setContentsMargins(0, 0, 0, 0);
    m_railScroll = new QScrollArea;
    // The rail's width is fixed, so its content is fitted to that width and scrolls up and down
    // only.
    m_railScroll->setWidgetResizable(true);
    m_railScroll->setFrameShape(QFrame::NoFrame);
    m_railScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_railLayout->addWidget(m_railScroll);
    work->addWidget(m_railHost);
    m_body->addLayout(work, 1);
    return body;
}

// Merges bursts of changes into one repaint: three state changes within one event handler queue a
// single _refresh(). The zero timer runs when control is back in the event loop, after the caller
// has finished, and it is cancelled if this widget is destroyed first.
void PurchaseEditorScreen::scheduleRefresh()
{
    if (m_refreshQueued || _gone()) {
        return;
    }
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh and not after it, so a change made while refreshing can queue
        // another pass instead of being lost.
        m_refreshQueued = false;
        if (!_gone()) {
            _refresh();
        }
    });
}

// Pushes the state into the widgets. It may run many times, so its parts compare before they write
// or replace the widget they made last time.
void PurchaseEditorScreen::_refresh()
{
    if (_gone()) {
        return;
    }
    refreshHeader();
    refreshEntry();
    refreshRail();
    // A document loaded for editing or copying names its vendor only: the rest of the row
    // comes from the till's contacts.
    if (!s->_supplierId.isEmpty() && s->_supplierId != m_detailFor &&
        !s->_supplier.contains(QStringLiteral("address_line_1"))) {
        diagnostics::safeRun([this] { return _loadSupplierDetail(s->_supplierId); });
    }
}

// Shows a short message in the danger colour for errors and the success colour otherwise. Empty
// text is ignored and leaves m_lastToast as it was.
void PurchaseEditorScreen::_toast(const QString& text, bool error, int milliseconds)
{
    if (_gone() || text.isEmpty()) {
        return;
    }
    m_lastToast = text;
    showSnackBar(this, text, std::chrono::milliseconds(milliseconds),
                 error ? std::optional<QColor>(r_kit::danger())
                       : std::optional<QColor>(r_kit::success()));
}

// Tells whether the user may change a bill's date. refreshHeader asks it for bills; purchase
// orders skip the test.
bool PurchaseEditorScreen::_mayDate() const
{
    return BooksAccess::instance().canAct(BooksPerm::actionId(
        RetailModule::purchases, QStringLiteral("purchase_invoices"), QStringLiteral("date")));
}

std::optional<QString> PurchaseEditorScreen::_windowId() const
{
    if (RWindowEntry* entry = RWindows::of(this)) {
        return entry->id;
    }
    return std::nullopt;
}

// Names the window that _goBackFromEdit should close, and gives nullopt unless windows per invoice
// are on, this is an existing bill and not a purchase order, and the window id contains "#". In
// the other cases going back leaves the window open.
std::optional<QString> PurchaseEditorScreen::_ownBillWindow() const
{
    if (!RetailCheckout::perInvoiceWindows() || !_isEdit() || _isPo()) {
        return std::nullopt;
    }
    const std::optional<QString> id = _windowId();
    if (id && id->contains(QLatin1Char('#'))) {
        return id;
    }
    return std::nullopt;
}

// Answers whether the document may be dropped. With nothing unsaved it says yes without asking;
// otherwise m_discardAnswer, if set, replies in place of the dialog.
QCoro::Task<bool> PurchaseEditorScreen::_mayLeave()
{
    if (!s->_hasUnsavedWork()) {
        co_return true;
    }
    if (m_discardAnswer) {
        co_return m_discardAnswer();
    }
    const Guard self(this);
    const bool discard = co_await confirmDiscardChanges(this);
    // A screen that was closed while the dialog was open counts as a no, so callers do not go on
    // to use it. self lives in the coroutine, which makes the test valid even after the widget is
    // gone.
    co_return discard&& alive(self);
}

// ---- header card
// ----------------------------------------------------------------------------------

QWidget* PurchaseEditorScreen::headerCard()
{
    const QString word = party_words::supplierWordCap().toUpper();
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);

    // The vendor.
    auto* vendor = new QWidget;
    auto* vcol = new QVBoxLayout(vendor);
    vcol->setContentsMargins(0, 0, 0, 0);
    vcol->setSpacing(4);
    auto* head = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(
        asset_icons::icon(QStringLiteral("truck"), RetailTheme::mutedText(), 16).pixmap(16, 16));
    head->addWidget(icon);
    head->addWidget(heading(word));
    head->addStretch(1);
    m_editVendor = new QPushButton(QStringLiteral("Edit ") + party_words::supplierWord());
    m_editVendor->setObjectName(QStringLiteral("pe-edit-vendor"));
    m_editVendor->setFlat(true);
    m_editVendor->setCursor(Qt::PointingHandCursor);
    m_editVendor->setStyleSheet(
        QStringLiteral("QPushButton{color:%1;border:none;}").arg(RetailTheme::primary().name()));
    connect(m_editVendor, &QPushButton::clicked, this,
            [this] { diagnostics::safeRun([this] { return _editSupplier(); }); });
    head->addWidget(m_editVendor);
    vcol->addLayout(head);

    ContactSearchField::Params params;
    params.customers = false;
    params.showBalance = true;
    params.onPicked = [this](const PickedContact& picked) {
        QVariantMap row = picked.row.toVariantMap();
        // _setSupplier reads both id and name from the row, so gaps are filled from the picked
        // contact first: the id when its key is absent, the name also when it is there but blank.
        if (!row.contains(QStringLiteral("id"))) {
            row.insert(QStringLiteral("id"), picked.id);
        }
        if (cleanText(row, QStringLiteral("name")).isEmpty()) {
            row.insert(QStringLiteral("name"), picked.name);
        }
        _setSupplier(row);
    };
    m_supplierField = new ContactSearchField(params);
    m_supplierField->setObjectName(QStringLiteral("pe-vendor"));
    vcol->addWidget(m_supplierField);
    auto* company = new CutLabel;
    company->setObjectName(QStringLiteral("pe-vendor-company"));
    company->setStyleSheet(QStringLiteral("font-weight:600;"));
    m_company = company;
    auto* contact = new CutLabel;
    contact->setObjectName(QStringLiteral("pe-vendor-contact"));
    contact->setStyleSheet(
        QStringLiteral("color:%1;font-size:11px;").arg(RetailTheme::mutedText().name()));
    m_contactLine = contact;
    vcol->addWidget(m_company);
    vcol->addWidget(m_contactLine);
    vcol->addStretch(1);
    h->addWidget(vendor, 1);

    // The address card (made again as the vendor changes).
    auto* addressHost = new QWidget;
    m_addressHolder = new QVBoxLayout(addressHost);
    m_addressHolder->setContentsMargins(0, 0, 0, 0);
    h->addWidget(addressHost, 1);

    // Date and number.
    auto* dateCol = new QVBoxLayout;
    dateCol->setSpacing(4);
    const QString dateHeading =
        _isPo() ? QStringLiteral("ORDER DATE") : QStringLiteral("BILL DATE");
    dateCol->addWidget(heading(dateHeading));
    const QPointer<_PurchaseEditorScreenState> state(s);
    m_dateField = new RDateField(s->_date, [state](const QDateTime& picked) {
        // The picked date goes in through _setState, so the change is announced and the other
        // views can follow it.
        if (state && !state->_gone()) {
            state->_setState([&] { state->_date = picked; });
        }
    });
    m_dateField->setObjectName(QStringLiteral("pe-date"));
    m_dateField->setFixedWidth(140);
    m_dateField->setCalendarHeading(_isPo() ? QStringLiteral("Order date")
                                            : QStringLiteral("Bill date"));
    dateCol->addWidget(m_dateField);
    dateCol->addStretch(1);
    h->addLayout(dateCol);

    auto* refCol = new QVBoxLayout;
    refCol->setSpacing(4);
    refCol->addWidget(
        heading(_isPo() ? QStringLiteral("PO REFERENCE") : word + QStringLiteral("'S INVOICE #")));
    m_refField = new QLineEdit;
    m_refField->setObjectName(QStringLiteral("pe-ref"));
    m_refField->setFixedWidth(190);
    m_refField->setPlaceholderText(_isPo() ? QStringLiteral("auto")
                                           : QStringLiteral("e.g. D342609815"));
    // textEdited fires for typing but not for setText, so refreshHeader can write the state's
    // number back into the field without setting off this handler again.
    connect(m_refField, &QLineEdit::textEdited, this, [this](const QString& text) {
        s->_refNo.set(text);
        // The band's reference and the unsaved-work test follow the typed number.
        s->_setState([] {});
    });
    refCol->addWidget(m_refField);
    refCol->addStretch(1);
    h->addLayout(refCol);
    return new RCard(row, 12);
}

QWidget* PurchaseEditorScreen::_supplierAddressCard()
{
    const SupplierInfo info = _supplierInfo();
    auto* content = new QWidget;
    // The frame adds 10 pixels of padding above and below, so 58 for the content and 20 for the
    // padding make the card's minimum height of 78.
    content->setMinimumHeight(78 - 20);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    auto* head = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(
        asset_icons::icon(QStringLiteral("home"), RetailTheme::mutedText(), 14).pixmap(14, 14));
    head->addWidget(icon);
    head->addWidget(heading(party_words::supplierWordCap().toUpper() + QStringLiteral(" ADDRESS")));
    head->addStretch(1);
    col->addLayout(head);
    QLabel* address = nullptr;
    if (!info.address.isEmpty()) {
        address = new QLabel(info.address);
        address->setWordWrap(true);
        // Room for three wrapped lines and 2 spare pixels; with a line spacing of 16 that is 50
        // pixels. A longer address is cut off so that it cannot stretch the header.
        address->setMaximumHeight(address->fontMetrics().lineSpacing() * 3 + 2);
    } else {
        address = greyLabel(s->_supplierName.isEmpty() ? QStringLiteral("Pick a vendor first")
                                                       : QStringLiteral("No address on file"));
    }
    address->setObjectName(QStringLiteral("pe-vendor-address"));
    col->addWidget(address);
    if (!info.taxNumber.isEmpty()) {
        auto* tax = greyLabel(QStringLiteral("Tax No. ") + info.taxNumber, 11);
        tax->setObjectName(QStringLiteral("pe-vendor-tax"));
        col->addWidget(tax);
    }
    col->addStretch(1);
    QWidget* card = framed(content, RetailTheme::scanBg(), RetailTheme::line());
    card->setObjectName(QStringLiteral("pe-vendor-address-card"));
    card->setMinimumHeight(78);
    return card;
}

// Copies the state into the header and, when editing, into the band. Fields the user may be
// working in are compared first and written only on a difference.
void PurchaseEditorScreen::refreshHeader()
{
    const bool busy = s->_busy;
    const SupplierInfo info = _supplierInfo();
    m_editVendor->setVisible(!s->_supplierName.isEmpty());
    m_editVendor->setEnabled(!busy);
    m_supplierField->setInputEnabled(!busy);
    std::optional<PickedContact> picked;
    if (!s->_supplierId.isEmpty()) {
        PickedContact c;
        c.id = s->_supplierId.toLongLong();
        c.name = s->_supplierName;
        picked = c;
    }
    const std::optional<PickedContact> shown = m_supplierField->current();
    // The field is set only if one side is empty or the id or name differs, which avoids resetting
    // it at each refresh. The name is compared too because editing a vendor can change the name
    // while the id stays the same. With no vendor in the state, picked is nullopt and the field is
    // cleared.
    if (shown.has_value() != picked.has_value() ||
        (picked && (shown->id != picked->id || shown->name != picked->name))) {
        m_supplierField->setContact(picked);
    }
    // These casts are unchecked: they hold because headerCard stores CutLabel objects in m_company
    // and m_contactLine. Replacing either with a plain QLabel would break them.
    static_cast<CutLabel*>(m_company)->setFullText(info.company);
    m_company->setVisible(!info.company.isEmpty());
    static_cast<CutLabel*>(m_contactLine)->setFullText(info.contactLine);
    m_contactLine->setVisible(!info.contactLine.isEmpty());

    // Describes what the address card shows, so the card is made again only when that changes. The
    // last part matters when there is no address or tax number: "||0" stands for "Pick a vendor
    // first" and "||1" for "No address on file", which would otherwise look the same.
    const QString addressKey = info.address + QLatin1Char('|') + info.taxNumber + QLatin1Char('|') +
                               (s->_supplierName.isEmpty() ? "0" : "1");
    if (!m_address || m_address->property("key").toString() != addressKey) {
        if (m_address) {
            // deleteLater leaves the old card in place until control returns to the event loop, so
            // it is not destroyed under code that may still be using it.
            m_address->deleteLater();
        }
        m_address = _supplierAddressCard();
        m_address->setProperty("key", addressKey);
        m_addressHolder->addWidget(m_address);
    }

    m_dateField->setValue(s->_date);
    m_dateField->setEnabledField(!busy && (_isPo() || _mayDate()));
    // Writing the same text again would move the cursor to the end while the user types in the
    // middle of the number.
    if (m_refField->text() != s->_refNo.text) {
        m_refField->setText(s->_refNo.text);
    }

    if (m_band) {
        QString ref = s->_refNo.text.trimmed();
        if (ref.isEmpty()) {
            // When the field is blank the band falls back to the reference of the loaded document.
            // This relies on args().document being set whenever the band exists.
            ref = cleanText(*s->args().document, QStringLiteral("ref_no"));
        }
        m_bandRef->setText(ref);
        m_bandSubtitle->setText(_editBandSubtitle());
        for (QWidget* w : std::as_const(m_busyControls)) {
            w->setEnabled(!busy);
        }
        // The two arrows are created together, so testing one is enough; both are null for
        // purchase orders. They follow their own flag and not the busy flag.
        if (m_prev) {
            m_prev->setEnabled(!s->_steppingToAdjacent);
            m_next->setEnabled(!s->_steppingToAdjacent);
        }
    }
}

// ---- entry card
// -----------------------------------------------------------------------------------

QWidget* PurchaseEditorScreen::entryCard()
{
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);

    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("pe-search"));
    m_search->setPlaceholderText(QStringLiteral("Scan or type to add items (name / code)…"));
    m_search->addAction(asset_icons::icon(QStringLiteral("qr_scan"), RetailTheme::mutedText(), 16),
                        QLineEdit::LeadingPosition);
    m_search->setClearButtonEnabled(true);
    // The box is tied to the state here, while this screen only shows and hides it and reads the
    // query from the state's _searchText.
    bindPurchaseSearchBox(m_search, s);
    col->addWidget(m_search);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_grid = makeGridEntryButton(s, this);
    buttons->addWidget(m_grid);
    m_readButtonHolder = buttons;
    buttons->addStretch(1);
    col->addLayout(buttons);

    auto* readHost = new QWidget;
    m_readStatusHolder = new QVBoxLayout(readHost);
    m_readStatusHolder->setContentsMargins(0, 0, 0, 0);
    col->addWidget(readHost);

    auto* matchHost = new QWidget;
    m_matchHolder = new QVBoxLayout(matchHost);
    m_matchHolder->setContentsMargins(0, 0, 0, 0);
    col->addWidget(matchHost);

    auto* results = new PurchaseSearchResults(s);
    results->setObjectName(QStringLiteral("pe-results"));
    results->setMaximumHeight(220);
    m_results = results;
    col->addWidget(results);
    return new RCard(content, 12);
}

// Brings the entry card in line with the state. The read button and its status are replaced at
// each pass, while the no-match bar is kept until its key changes.
void PurchaseEditorScreen::refreshEntry()
{
    // On a bill the item search is hidden while the expenses side is open; a purchase order keeps
    // it in view.
    m_search->setVisible(_isPo() || !s->_onExpenses);

    // The read button sits after the grid button; its own file draws it.
    if (m_readButton) {
        // Taken out of the layout at once, since deletion comes later. The row is then grid button
        // and stretch again, and inserting at index 1 puts the new button between them.
        m_readButtonHolder->removeWidget(m_readButton);
        m_readButton->deleteLater();
    }
    m_readButton = _readInvoiceButton();
    m_readButtonHolder->insertWidget(1, m_readButton);
    if (m_readStatusBox) {
        m_readStatusBox->deleteLater();
    }
    m_readStatusBox = _readStatus();
    m_readStatusHolder->addWidget(m_readStatusBox);

    const bool offer = s->_offerNewItem();
    const QString query = s->_searchText.text.trimmed();
    // The bar depends on the query and on whether the screen is busy: "bolt" gives "bolt|" when
    // idle and "bolt|busy" during a save. With nothing to offer the key is empty, which differs
    // from both, so an existing bar is removed and no new one is made.
    const QString matchKey = offer ? query + (s->_busy ? "|busy" : "|") : QString();
    if (!m_matchBar || m_matchBar->property("key").toString() != matchKey) {
        if (m_matchBar) {
            m_matchBar->deleteLater();
            m_matchBar = nullptr;
        }
        if (offer) {
            std::function<void()> onNew;
            // While busy the callback stays empty, so the bar is built with no action to run. The
            // key changes when the work ends, and the bar is then made again with the action.
            if (!s->_busy) {
                // The query is captured when the bar is built, so the new item and the search
                // after it use the text the bar shows, even if the box has changed since.
                onNew = [this, query] {
                    const Guard self(this);
                    diagnostics::safeRun([self, query]() -> QCoro::Task<void> {
                        const std::optional<QList<QVariantMap>> made =
                            co_await new_item_from_search::createItemFromSearch(self.data(), query);
                        // Creating the item waits, so the screen is tested again first. No value
                        // in made means that nothing was created, and then the results are left
                        // alone.
                        if (alive(self) && made) {
                            // The new product is found by searching for it again.
                            co_await self->state()->_search(query);
                        }
                    });
                };
            }
            auto* bar = new NoItemMatchBar(query, onNew);
            bar->setObjectName(QStringLiteral("pe-no-match"));
            bar->setProperty("key", matchKey);
            m_matchBar = bar;
            m_matchHolder->addWidget(bar);
        }
    }
    m_results->setVisible(!s->_results.isEmpty());
}

// ---- header band and the Bill | Credit switch
// -------------------------------------------------------

QWidget* PurchaseEditorScreen::_editHeaderBand()
{
    auto* band = new QFrame;
    band->setObjectName(QStringLiteral("pe-edit-band"));
    band->setStyleSheet(QStringLiteral("QFrame#pe-edit-band{background:#EAF2FD;border:1px solid "
                                       "#8DB4EA;border-radius:8px;}"));
    auto* h = new QHBoxLayout(band);
    h->setContentsMargins(12, 10, 12, 10);
    h->setSpacing(10);
    auto* badge = new QLabel;
    badge->setFixedSize(34, 34);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("background:#1F6FD1;border-radius:6px;"));
    badge->setPixmap(asset_icons::icon(QStringLiteral("edit"), Qt::white, 18).pixmap(18, 18));
    h->addWidget(badge);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* first = new QHBoxLayout;
    auto* editing = new QLabel(QStringLiteral("EDITING"));
    editing->setStyleSheet(QStringLiteral("color:#1F6FD1;font-weight:800;letter-spacing:0.8px;"));
    first->addWidget(editing);
    m_bandRef = new QLabel;
    m_bandRef->setObjectName(QStringLiteral("pe-band-ref"));
    m_bandRef->setStyleSheet(QStringLiteral("font-weight:700;"));
    first->addWidget(m_bandRef);
    first->addStretch(1);
    texts->addLayout(first);
    m_bandSubtitle = new QLabel;
    m_bandSubtitle->setObjectName(QStringLiteral("pe-band-subtitle"));
    m_bandSubtitle->setWordWrap(true);
    m_bandSubtitle->setStyleSheet(
        QStringLiteral("color:%1;font-size:12px;").arg(RetailTheme::bodyText().name()));
    texts->addWidget(m_bandSubtitle);
    h->addLayout(texts, 1);

    const auto arrow = [this](const QString& icon, const QString& tip, const QString& key,
                              int step) {
        auto* b = new QToolButton;
        b->setObjectName(key);
        b->setIcon(asset_icons::icon(icon, RetailTheme::primary(), 18));
        b->setToolTip(tip);
        connect(b, &QToolButton::clicked, this, [this, step] {
            diagnostics::safeRun([this, step] { return _openAdjacentBill(step); });
        });
        return b;
    };
    // The step is an offset in the fetched list, and +1 for older and -1 for newer assume that the
    // list runs from newest to oldest. Purchase orders have no arrows, so m_prev and m_next stay
    // null for them.
    if (!_isPo()) {
        m_prev = arrow(QStringLiteral("arrow_back"),
                       QStringLiteral("Previous (older) bill — unsaved changes here are discarded"),
                       QStringLiteral("pe-prev-bill"), 1);
        m_next = arrow(QStringLiteral("arrow_forward"),
                       QStringLiteral("Next (newer) bill — unsaved changes here are discarded"),
                       QStringLiteral("pe-next-bill"), -1);
        h->addWidget(m_prev);
        h->addWidget(m_next);
    }

    auto* duplicate = new RButton(
        QStringLiteral("Duplicate"), [this] { _duplicatePressed(); }, RButton::Options{});
    purchase_screen::keyButton(duplicate, QStringLiteral("pe-band-duplicate"));
    duplicate->setToolTip(QStringLiteral("A new ") +
                          (_isPo() ? QStringLiteral("purchase order") : QStringLiteral("bill")) +
                          QStringLiteral(" with the same ") + party_words::supplierWord() +
                          QStringLiteral(" and lines — changes made here are saved first"));
    h->addWidget(duplicate);
    // Controls in this list are disabled by refreshHeader while a save runs. A new band button
    // that must not be pressed during a save has to be added here as well.
    m_busyControls << duplicate;
    bool numeric = false;
    s->_editId().toLongLong(&numeric);
    // Memorize is offered only when the id is a whole number; for any other id the button is not
    // made at all.
    if (numeric) {
        auto* memorize = new RButton(
            QStringLiteral("Memorize"),
            [this] { diagnostics::safeRun([this] { return _memorize(); }); }, RButton::Options{});
        purchase_screen::keyButton(memorize, QStringLiteral("pe-band-memorize"));
        h->addWidget(memorize);
        m_busyControls << memorize;
    }
    // With a return point labelled "Payables" the button reads "Back to Payables"; without a
    // return point, or with an empty label, it reads "Go Back". The label is read once, when the
    // band is built.
    const QString backLabel = m_nav && m_nav->hasReturnPoint() && !m_nav->returnLabel().isEmpty()
                                  ? QStringLiteral("Back to ") + m_nav->returnLabel()
                                  : QStringLiteral("Go Back");
    auto* back = new RButton(
        backLabel, [this] { diagnostics::safeRun([this] { return _goBackFromEdit(); }); },
        RButton::Options{QStringLiteral("arrow_back")});
    purchase_screen::keyButton(back, QStringLiteral("pe-back"));
    h->addWidget(back);
    return band;
}

// The zeros passed for a purchase order are never shown, because the function it calls returns
// before using them. A bill whose final_total is missing or not a number is shown with a total of
// 0.
QString PurchaseEditorScreen::_editBandSubtitle() const
{
    if (_isPo()) {
        return purchase_screen::editBandSubtitle(true, 0, 0, 0);
    }
    const QVariantMap bill = s->_bill();
    const std::optional<double> total =
        purchasedoc::number(bill.value(QStringLiteral("final_total")));
    return purchase_screen::editBandSubtitle(false, _billPaid(), _billDue(), total.value_or(0));
}

QWidget* PurchaseEditorScreen::_billOrCredit()
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("pe-bill-or-credit"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    auto* group = new QButtonGroup(row);
    const auto segment = [&](const QString& label, const QString& key) {
        auto* b = new QPushButton(label);
        b->setObjectName(key);
        b->setCheckable(true);
        group->addButton(b);
        h->addWidget(b);
        return b;
    };
    QPushButton* bill = segment(QStringLiteral("Bill"), QStringLiteral("pe-segment-bill"));
    QPushButton* credit = segment(QStringLiteral("Credit"), QStringLiteral("pe-segment-credit"));
    bill->setChecked(true);
    // clicked is sent for user presses and not for setChecked, so switching back to Bill below
    // cannot run this handler again. The button group is exclusive, so checking Bill also unchecks
    // Credit.
    connect(credit, &QPushButton::clicked, this, [this, bill] {
        // The switch stays on Bill: a credit is written in its own form.
        bill->setChecked(true);
        // If a command hook is installed it opens the credit form and this handler is done; the
        // plain page is the fallback.
        if (RetailNavHooks::hasRetailCommandHook()) {
            RetailNavHooks::retailCommand(QStringLiteral("vendor_credit"));
            return;
        }
        // The vendor-credit form comes with the supplier documents; until then its page says so.
        showPlainTargetPage(this, QStringLiteral("Credits"),
                            QStringLiteral("A new vendor credit is entered here once the "
                                           "vendor-credit form is in place."),
                            m_nav);
    });
    auto* hint = greyLabel(QStringLiteral("Credit: goods going back to a vendor, or money they "
                                          "owe you — kept on their account for Pay Bills, or "
                                          "refunded."),
                           12);
    hint->setWordWrap(true);
    h->addWidget(hint, 1);
    return row;
}

// ---- the vendor
// ----------------------------------------------------------------------------------

void PurchaseEditorScreen::_setSupplier(const QVariantMap& contact)
{
    s->_setState([&] {
        s->_supplierId = cleanText(contact, QStringLiteral("id"));
        s->_supplierName = cleanText(contact, QStringLiteral("name"));
        s->_supplier = contact;
        if (const std::optional<PayTerm> term =
                purchase_screen::supplierTerm(contact, s->_payTerm)) {
            s->_payTerm = *term;
        }
    });
    // A row the field picked is complete; a short one (a read document) is looked up.
    m_detailFor = s->_supplierId;
    diagnostics::safeRun([this] { return _applySupplierCurrency(); });
}

// Reads the vendor's full row from the local contacts table and puts it in the state. On an
// unusable id, a failed read or no matching row it leaves the present row as it is.
QCoro::Task<void> PurchaseEditorScreen::_loadSupplierDetail(QString id)
{
    // Noted before the first wait and on failure too, so each refresh does not send the same query
    // again.
    m_detailFor = id;
    bool whole = false;
    id.trimmed().toLongLong(&whole);
    // The table is searched by a numeric id, so a blank id or one with other characters ends here
    // without touching the database.
    if (id.trimmed().isEmpty() || !whole) {
        co_return;
    }
    const Guard self(this);
    LocalDB db;
    const QString sql = QStringLiteral(
        "SELECT id, name, mobile, email, supplier_business_name, tax_number, address_line_1, "
        "address_line_2, city, state, zip_code, country FROM contacts WHERE id = ?");
    const QVariantList args{id.trimmed().toLongLong()};
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    if (rows.failed) {
        qWarning().noquote() << "[RETAIL] supplier detail unavailable: " + rows.error;
        co_return;
    }
    if (!alive(self) || rows.value.isEmpty()) {
        co_return;
    }
    const QVariantMap row = rows.value.first();
    // Replaces the whole row with the 12 selected columns; fields outside that list, such as
    // pay_term_number, are not in it. As address_line_1 is now a key, even if blank, _refresh sees
    // the row as complete.
    s->_setState([&] { s->_supplier = row; });
}

// Opens the contact form for the current vendor after asking for the edit permission. Both steps
// wait, so each is followed by a test that the screen still exists; a refusal or a cancelled form
// changes nothing.
QCoro::Task<void> PurchaseEditorScreen::_editSupplier()
{
    if (s->_supplierId.isEmpty()) {
        _toast(QStringLiteral("Choose a vendor first — there is nothing to edit yet."));
        co_return;
    }
    const Guard self(this);
    const bool allowed = co_await BooksAccess::instance().ensureAction(
        QPointer<QWidget>(this), RetailModule::contacts, QStringLiteral("suppliers"),
        QStringLiteral("edit"));
    if (!allowed || !alive(self)) {
        co_return;
    }
    const std::optional<RetailCustomer> saved =
        co_await create_customer_sheet::showEditContactById(this, s->_supplierId);
    if (!saved || !alive(self)) {
        co_return;
    }
    // The name comes from the saved form at once, and the other fields follow with the lookup.
    // That lookup is called directly because _refresh would skip it, as m_detailFor already holds
    // this id.
    s->_setState([&] { s->_supplierName = saved->name; });
    co_await _loadSupplierDetail(s->_supplierId);
}

// ---- leaving
// -------------------------------------------------------------------------------------

QCoro::Task<void> PurchaseEditorScreen::_goBackFromEdit()
{
    const Guard self(this);
    // Unsaved work is asked about first: going back drops it.
    const bool mayLeave = co_await _mayLeave();
    if (!mayLeave) {
        co_return;
    }
    // Drops the registry's current document. It comes after the question, so answering no keeps
    // the document open for editing.
    RetailPurchaseEditing::instance().clear();
    if (!alive(self)) {
        co_return;
    }
    // Taken before navigating, while the screen is still in its window, so the close at the end
    // works from this copy and does not need the screen.
    const std::optional<QString> window = _ownBillWindow();
    // goBack() returns false when it could not go back, and then the list matching the document
    // type is opened.
    if (m_nav && !m_nav->goBack()) {
        m_nav->goSubTab(_isPo() ? QStringLiteral("purchase_orders")
                                : QStringLiteral("purchase_invoices"));
    }
    if (window) {
        RWindowManager::instance().close(*window);
    }
}

// Replaces this bill with its older or newer neighbour: ask about unsaved work, fetch the list,
// find the neighbour, fetch it in full, register it, then open it. If a fetch fails or there is no
// neighbour, the present bill simply stays open.
QCoro::Task<void> PurchaseEditorScreen::_openAdjacentBill(int step)
{
    // The arrows are disabled by a queued refresh, so a second click can arrive before that
    // happens; this test stops it from starting another step.
    if (s->_steppingToAdjacent) {
        co_return;
    }
    const Guard self(this);
    const bool mayLeave = co_await _mayLeave();
    if (!mayLeave || !alive(self)) {
        co_return;
    }
    s->_setState([&] { s->_steppingToAdjacent = true; });
    // Each way out after the flag is set must call this, or the arrows stay disabled and later
    // steps are refused. It tests the screen itself, so it can also be called when the screen is
    // gone.
    const auto finish = [self] {
        if (alive(self)) {
            self->state()->_setState([&] { self->state()->_steppingToAdjacent = false; });
        }
    };
    RetailListQuery query;
    query.slim = true;
    const RetailResult<QJsonArray> list = co_await RetailApi::instance().purchases(100, query);
    if (!alive(self) || !list.ok() || !list.data()) {
        finish();
        co_return;
    }
    const QList<QVariantMap> rows = purchase_screen::billRows(list.data()->toVariantList());
    const std::optional<QString> neighbourId =
        purchase_screen::adjacentBillId(rows, s->_editId(), step);
    // toLongLong reports through whole if the id is not a number, and the step ends there instead
    // of asking the server for id 0.
    bool whole = false;
    const qint64 id = neighbourId ? neighbourId->toLongLong(&whole) : 0;
    if (!neighbourId || !whole) {
        finish();
        co_return;
    }
    const RetailResult<QJsonObject> fetched = co_await RetailApi::instance().purchaseById(id);
    if (!alive(self) || !fetched.ok() || !fetched.data() || fetched.data()->isEmpty()) {
        finish();
        co_return;
    }
    const QVariantMap neighbour = fetched.data()->toVariantMap();
    // The registry has to hold the neighbour before the page is opened, because the new editor
    // takes its bill from there.
    RetailPurchaseEditing::instance().open(neighbour, false);
    if (!RetailCheckout::perInvoiceWindows()) {
        finish();
        if (m_nav) {
            // The workspace makes a new editor for the registry's current bill.
            m_nav->goSubTab(QStringLiteral("edit_purchase"));
        }
        co_return;
    }
    // Remembered before the new page opens, since that may make another window the active one.
    const std::optional<QString> mine = _windowId();
    openRetailPage(RetailModule::purchases, QStringLiteral("edit_purchase"),
                   RetailPurchaseEditing::idOf(neighbour));
    finish();
    RWindowEntry* active = RWindowManager::instance().active();
    // The old window is closed only when a different one has become active. If the bill was opened
    // in this same window, closing it would take away the bill just opened.
    if (mine && active && active->id != *mine) {
        RWindowManager::instance().close(*mine);
    }
}
