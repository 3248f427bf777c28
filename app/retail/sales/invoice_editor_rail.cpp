// The editor's settlement rail: the fixed right-hand column with the totals card, the document
// tiles, the settlement card, the "When this is saved" card and the action area. It is built
// anew from the editor state on every redraw and keeps no document state of its own.
#include "retail/sales/invoice_editor_screen.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/payments/payment_accounts.h"
#include "retail/sales/invoice_charge_rules.h"
#include "retail/sales/invoice_rail_rules.h"
#include "retail/sales/invoice_rail_widgets.h"
#include "retail/sales/retail_checkout.h"
#include "retail/services/retail_fmt.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/deposit_to_field.h"
#include "retail/widgets/r_widgets.h"
#include "retail/widgets/shipping_dialog.h"
#include "retail/widgets/tax_breakdown_view.h"
#include "ui_widgets/asset_icon.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace rail_rules;

namespace {

// The label wraps because the rail never scrolls sideways. It has no parent yet, so it belongs to
// whichever layout adds it.
QLabel* toneLabel(const QString& text, Tone tone, double pointSize)
{
    auto* l = new QLabel(text);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setPointSizeF(pointSize);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color:%1;").arg(rail_widgets::toneText(tone).name()));
    return l;
}

// Small bold heading in the muted colour. The letter spacing is absolute, so it does not grow with
// the font.
QLabel* caption(const QString& text)
{
    auto* l = new QLabel(text);
    QFont f = l->font();
    f.setPointSizeF(8.5);
    f.setBold(true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color:%1;").arg(RetailTheme::mutedText().name()));
    return l;
}

// A column of the items that exist, each after its space.
QWidget* column(const QList<std::pair<int, QWidget*>>& spacedItems)
{
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    // The layout's own spacing is zero, so the gaps are exactly the numbers given with the items.
    col->setSpacing(0);
    for (const auto& [space, item] : spacedItems) {
        // A null item drops its space as well, so an absent part leaves no gap behind.
        if (!item) {
            continue;
        }
        if (space > 0) {
            col->addSpacing(space);
        }
        col->addWidget(item);
    }
    return w;
}

// Drops the null entries and keeps the order of the rest. Callers can therefore list the result of
// every builder without testing each one.
QList<QWidget*> present(const QList<QWidget*>& items)
{
    QList<QWidget*> out;
    for (QWidget* w : items) {
        if (w) {
            out << w;
        }
    }
    return out;
}

} // namespace

// The rail's own widgets and the steps that build its cards.
struct InvoiceEditorScreen::RailParts {
    // The pointer clears itself when Qt deletes the scroll area along with its parent. _rail()
    // then builds a new one, and _syncRail() does nothing in the meantime.
    QPointer<QScrollArea> scroll;

    // Worked out from the checkout on each call and not stored, so the cards of one redraw agree
    // as long as the state stays the same.
    static DocKind kind(const InvoiceEditorScreen& s)
    {
        return docKind(s._checkout->editingInvoice().has_value(), s._quoting(), s._ordering());
    }
    // One list serves both _shipmentRecorded() and the document tiles, so the two judge a shipment
    // by the same fields. A new shipment field has to be added here to count in either place.
    static QStringList shipment(const InvoiceEditorScreen& s)
    {
        const RetailCheckout& c = *s._checkout;
        return {c.shipStatus,   c.shipCarrier, c.shipCarrierCode, c.shipTracking,
                c.shipBol,      c.shipDeliveredTo, c.shipExpected};
    }
    // An empty status stays empty and never reaches shortLabel().
    static QString statusShort(const InvoiceEditorScreen& s)
    {
        const QString status = s._checkout->shipStatus;
        return status.isEmpty() ? QString() : ShipStatus::shortLabel(status);
    }
    // Runs `step` unless the editor is gone; the tap's widget may be deleted by the redraw.
    static std::function<void()> later(InvoiceEditorScreen* s,
                                       std::function<void(InvoiceEditorScreen&)> step)
    {
        // The callback holds a QPointer, not the raw pointer, so it may outlive the editor: once
        // the editor is destroyed the pointer reads null and the step is skipped. _mounted() must
        // also hold before the step runs.
        QPointer<InvoiceEditorScreen> self(s);
        return [self, step] {
            if (self && self->_mounted()) {
                step(*self);
            }
        };
    }
    static bool& outputField(InvoiceEditorScreen& s, Output output);
    static void toggleOutput(InvoiceEditorScreen& s, Output output);
    static ActionInputs actionInputs(const InvoiceEditorScreen& s);
    static QWidget* totalsCard(InvoiceEditorScreen& s);
    static QWidget* placeOfSupplyBox(const QString& notice, bool needsAttention);
    static QWidget* documentCard(InvoiceEditorScreen& s);
    static QWidget* settlementCard(InvoiceEditorScreen& s);
    static QWidget* payRefField(InvoiceEditorScreen& s);
    static QWidget* depositToField(InvoiceEditorScreen& s);
    static QWidget* outputsCard(InvoiceEditorScreen& s);
    static QWidget* actionArea(InvoiceEditorScreen& s);
    static RButton* actionButton(InvoiceEditorScreen& s, const ActionButton& b,
                                 RButton::Options options);
};

// ---- frame ---------------------------------------------------------------------------------

QWidget* InvoiceEditorScreen::_rail()
{
    // The scroll area is made once and handed out again on later calls; a redraw swaps only the
    // content inside it. The parts and the scroll area are tested separately because Qt can delete
    // the scroll area while the shared parts live on.
    if (!m_railParts) {
        m_railParts = std::make_shared<RailParts>();
    }
    if (!m_railParts->scroll) {
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("settlementRail"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Stored before the first _syncRail(), which returns at once when it finds no scroll area.
        m_railParts->scroll = scroll;
        _syncRail();
    }
    return m_railParts->scroll;
}

// Builds a complete new column from the current state and puts it in place of the old one. Code
// that changes something the rail shows has to call this afterwards, as the cards do not watch the
// state. It does nothing before _rail() has made the scroll area or once m_gone is set.
void InvoiceEditorScreen::_syncRail()
{
    if (!m_railParts || !m_railParts->scroll || m_gone) {
        return;
    }
    QScrollArea* scroll = m_railParts->scroll;
    // Read before the content is swapped, so that a tap far down the rail does not throw the user
    // back to the top.
    const int scrolled = scroll->verticalScrollBar()->value();
    const DocKind kind = RailParts::kind(*this);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("railContent"));
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(RailParts::totalsCard(*this));
    col->addSpacing(8);
    col->addWidget(RailParts::documentCard(*this));
    col->addSpacing(10);
    // Either builder may return null, in which case neither the card nor its gap is added.
    for (QWidget* saved : {_paymentsCard(), _invoiceActionsGrid()}) {
        if (saved) {
            col->addWidget(saved);
            col->addSpacing(10);
        }
    }
    // The money difference is asked for only when a saved invoice is being edited; other kinds
    // pass 0. The card can therefore come and go during a correction as the difference changes.
    if (showsSettlement(kind, kind == DocKind::editing ? _editMoneyDelta() : 0)) {
        col->addWidget(RailParts::settlementCard(*this));
    }
    col->addSpacing(10);
    if (isPosting(kind)) {
        col->addWidget(RailParts::outputsCard(*this));
        col->addSpacing(10);
    }
    col->addWidget(RailParts::actionArea(*this));
    col->addStretch(1);
    // The old content may hold the widget whose tap asked for this redraw: it goes later.
    if (QWidget* old = scroll->takeWidget()) {
        // takeWidget() hands the old content over to us, so it must be deleted here. Deletion
        // waits for the event loop, and hiding it keeps it off the screen until then.
        old->hide();
        old->deleteLater();
    }
    // The layout is already filled at this point, and the scroll area now owns the content.
    scroll->setWidget(content);
    // The scroll bar limits the value to its current range, so a rail that has become shorter ends
    // up at its end.
    scroll->verticalScrollBar()->setValue(scrolled);
}

bool InvoiceEditorScreen::_nonPosting() const
{
    return _quoting() || _ordering();
}

// ---- drawing rules ---------------------------------------------------------------------------

QWidget* InvoiceEditorScreen::_grid(QList<QWidget*> items, int maxColumns, int gap)
{
    // Nulls are removed first, so callers can pass optional tiles and buttons directly.
    return rail_widgets::grid(present(items), maxColumns, gap);
}

QWidget* InvoiceEditorScreen::_trow(const QString& label, const QString& value,
                                    std::optional<QColor> valueColor)
{
    return rail_widgets::totalsRow(label, value, valueColor);
}

QString InvoiceEditorScreen::_money(double amount)
{
    return RetailFmt::money(amount);
}

QWidget* InvoiceEditorScreen::_docTile(const QString& icon, const QString& label,
                                       std::function<void()> onTap, bool active,
                                       const QString& value)
{
    Tile tile;
    // The key is just the label in lower case: "Note" gives "note". Changing a label here changes
    // the tile's key too.
    tile.key = label.toLower();
    tile.icon = icon;
    tile.label = label;
    tile.active = active;
    tile.value = value;
    return new RailDocTile(tile, std::move(onTap));
}

QWidget* InvoiceEditorScreen::_shareToggle(const QString& label, bool on,
                                           std::function<void(bool)> onChanged)
{
    // The chip passes on the opposite of the state it was built with, not of a state it tracks.
    // Tapping the same chip twice would report the same value twice, so the caller has to redraw
    // after a change.
    return new RailOutputChip(label, on, [onChanged, on] {
        if (onChanged) {
            onChanged(!on);
        }
    });
}

QWidget* InvoiceEditorScreen::_fullWidth(QWidget* button)
{
    // Only the horizontal policy changes; the button keeps its own vertical one. Null is passed
    // through.
    if (button) {
        button->setSizePolicy(QSizePolicy::Expanding, button->sizePolicy().verticalPolicy());
    }
    return button;
}

// ---- tile getters ------------------------------------------------------------------------------

QString InvoiceEditorScreen::_projectLabel() const
{
    const std::optional<qint64> id = _checkout->projectId;
    // Stays empty when no job is picked, and also when the picked one is not in the loaded list.
    // idLabel() gets the id and the "Job #" prefix as well, so it can tell those two cases apart.
    std::optional<QString> listed;
    for (const RetailProject& p : _projects) {
        if (id && p.id == *id) {
            listed = p.label();
            break;
        }
    }
    return idLabel(id, listed, QStringLiteral("Job #"));
}

QString InvoiceEditorScreen::_classLabel() const
{
    const std::optional<qint64> id = _checkout->classId;
    // Found the same way as the job label: a picked class that is not in the list leaves this
    // empty while the id is still set.
    std::optional<QString> listed;
    for (const RetailClass& c : _classes) {
        if (id && c.id == *id) {
            listed = c.label();
            break;
        }
    }
    return idLabel(id, listed, QStringLiteral("Class #"));
}

bool InvoiceEditorScreen::_shipmentRecorded() const
{
    return shipmentRecorded(RailParts::shipment(*this));
}

QString InvoiceEditorScreen::_shippingTileValue() const
{
    return shippingTileValue(_totals.shipping, RailParts::statusShort(*this),
                             _checkout->shipCarrier);
}

// ---- totals card -------------------------------------------------------------------------------

QWidget* InvoiceEditorScreen::RailParts::totalsCard(InvoiceEditorScreen& s)
{
    // Copies the figures into a plain struct and lets totalsRows() decide which rows exist, their
    // order, wording and tone. This method only draws them. Two keys, "tax" and "grandTotal", get
    // their own widgets; the others become ordinary rows.
    TotalsInputs in;
    in.subtotal = s._totals.subtotal;
    in.discount1 = s._totals.discount1;
    in.discount2 = s._totals.discount2;
    in.shipping = s._totals.shipping;
    in.taxable = s._totals.net;
    in.surcharge = s._totals.surcharge;
    in.roundOff = s._totals.roundOff;
    in.total = s._totals.total;
    in.quantity = s._totals.quantity;
    in.unitNoun = s._unitNoun();
    in.amountsIncTax = s._amountsIncTax;
    in.disc1Pct = s._disc1Pct;
    in.disc1Flat = s._disc1Flat;
    in.disc2Pct = s._disc2Pct;
    in.surchargePct = s._surchargePct;

    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    for (const TotalsRow& row : totalsRows(in)) {
        // The place-of-supply notice hangs on the tax row: it stands directly above the breakdown,
        // and without a tax row it is not drawn.
        if (row.key == QLatin1String("tax")) {
            const QString notice = s._placeOfSupply.notice();
            if (!notice.isEmpty()) {
                col->addSpacing(6);
                col->addWidget(placeOfSupplyBox(notice, s._placeOfSupply.needsAttention()));
            }
            col->addSpacing(3);
            auto* tax = new TaxBreakdownView(s._totals.taxRows, s._totals.tax);
            tax->setObjectName(QStringLiteral("railTax"));
            col->addWidget(tax);
            continue;
        }
        if (row.key == QLatin1String("grandTotal")) {
            auto* divider = new QFrame;
            divider->setFrameShape(QFrame::HLine);
            // A horizontal line frame draws its line in the middle of its height, so 16 pixels
            // also give the space above and below it.
            divider->setFixedHeight(16);
            divider->setStyleSheet(QStringLiteral("color:%1;").arg(RetailTheme::line().name()));
            col->addWidget(divider);
            auto* grand = new QWidget;
            // Named like the ordinary rows, "trow_" plus the key, although this row is built by
            // hand.
            grand->setObjectName(QStringLiteral("trow_grandTotal"));
            auto* h = new QHBoxLayout(grand);
            h->setContentsMargins(0, 0, 0, 0);
            QLabel* label = caption(row.label);
            label->setObjectName(QStringLiteral("label"));
            auto* value = new QLabel(row.value);
            value->setObjectName(QStringLiteral("value"));
            const RetailTextStyle style = RetailTheme::grandTotal();
            value->setFont(style.font);
            value->setStyleSheet(QStringLiteral("color:%1;").arg(style.colour.name()));
            h->addWidget(label, 1, Qt::AlignLeft | Qt::AlignBottom);
            h->addWidget(value, 0, Qt::AlignRight | Qt::AlignBottom);
            col->addWidget(grand);
            continue;
        }
        // A normal tone passes no colour, which leaves the choice to the row widget; other tones
        // give their own text colour.
        QWidget* line = s._trow(row.label, row.value,
                                row.tone == Tone::normal
                                    ? std::nullopt
                                    : std::optional<QColor>(rail_widgets::toneText(row.tone)));
        line->setObjectName(QStringLiteral("trow_") + row.key);
        col->addWidget(line);
    }
    // Null when there is no currency row to show, and then the space is left out too.
    if (QWidget* currency = s._currencyRow()) {
        col->addSpacing(6);
        col->addWidget(currency);
    }
    // A saved invoice under correction: what was paid and what the correction means for money.
    if (QWidget* foot = s._savedFootRows()) {
        col->addWidget(foot);
    }
    QWidget* card = rail_widgets::card(QString(), body);
    card->setObjectName(QStringLiteral("railTotals"));
    return card;
}

QWidget* InvoiceEditorScreen::RailParts::placeOfSupplyBox(const QString& notice,
                                                          bool needsAttention)
{
    // One flag picks both the tone and the icon, so they cannot disagree: amber with a warning
    // sign, or primary with a truck.
    const Tone tone = needsAttention ? Tone::amber : Tone::primary;
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("placeOfSupplyNotice"));
    // The selector names this one frame. Without the name the background and rounding would also
    // apply to the labels inside, since QLabel is a QFrame.
    box->setStyleSheet(QStringLiteral("QFrame#placeOfSupplyNotice{background:%1;border-radius:8px;}")
                           .arg(rail_widgets::toneBackground(tone).name()));
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(8, 6, 8, 6);
    auto* icon = new QLabel;
    icon->setPixmap(asset_icons::icon(needsAttention ? QStringLiteral("warning")
                                                     : QStringLiteral("truck"),
                                      rail_widgets::toneText(tone), 14)
                        .pixmap(14, 14));
    h->addWidget(icon, 0, Qt::AlignTop);
    h->addWidget(toneLabel(notice, tone, 10), 1);
    return box;
}

// ---- document tiles ----------------------------------------------------------------------------

QWidget* InvoiceEditorScreen::RailParts::documentCard(InvoiceEditorScreen& s)
{
    // Called before the template name and id are read below, so a change it makes to them shows in
    // this same redraw.
    s._syncQbTemplate();
    TileInputs in;
    in.discount1 = s._totals.discount1;
    in.discount2 = s._totals.discount2;
    in.disc1Pct = s._disc1Pct;
    in.disc2Pct = s._disc2Pct;
    in.shipping = s._totals.shipping;
    in.shipment = shipment(s);
    in.shipStatusShort = statusShort(s);
    in.carrier = s._checkout->shipCarrier;
    in.payTermNumber = s._checkout->payTermNumber;
    in.payTermLabel = s._checkout->payTermLabel();
    in.saleNote = s._checkout->saleNote;
    in.hasProjects = !s._projects.isEmpty();
    in.projectLabel = s._projectLabel();
    in.hasProject = s._checkout->projectId.has_value();
    in.hasClasses = !s._classes.isEmpty();
    in.classLabel = s._classLabel();
    in.hasClass = s._checkout->classId.has_value();
    in.formTemplateName = s._formTemplateName;
    in.hasFormTemplate = s._formTemplateId.has_value();
    in.billableCount = s._billableCount;

    using Open = QCoro::Task<void> (InvoiceEditorScreen::*)();
    // Links a tile's key to the editor method that its tap starts. Each key documentTiles() can
    // return needs an entry, because value() gives a null method pointer for an unknown key and
    // the tap calls through that pointer.
    const QMap<QString, Open> opens{
        {QStringLiteral("discount"), &InvoiceEditorScreen::_editDiscounts},
        {QStringLiteral("shipping"), &InvoiceEditorScreen::_editShipping},
        {QStringLiteral("terms"), &InvoiceEditorScreen::_editPayTerm},
        {QStringLiteral("note"), &InvoiceEditorScreen::_editSaleNote},
        {QStringLiteral("job"), &InvoiceEditorScreen::_editProject},
        {QStringLiteral("class"), &InvoiceEditorScreen::_editClass},
        {QStringLiteral("template"), &InvoiceEditorScreen::_editQbTemplate},
        {QStringLiteral("time"), &InvoiceEditorScreen::_addTimeAndCosts},
    };
    QList<QWidget*> tiles;
    for (const Tile& tile : documentTiles(in)) {
        const Open open = opens.value(tile.key);
        // The method pointer is copied into the callback, so it does not depend on this map or
        // loop. The tap starts the coroutine and drops its task; nothing here waits for the dialog
        // to finish, and this card is not redrawn from here.
        tiles << new RailDocTile(tile, later(&s, [open](InvoiceEditorScreen& e) {
                                     (e.*open)();
                                 }));
    }
    QWidget* card =
        rail_widgets::card(QStringLiteral("Document"), column({{6, s._grid(tiles, 2, 6)}}));
    card->setObjectName(QStringLiteral("railDocument"));
    return card;
}

// ---- settlement card ---------------------------------------------------------------------------

QWidget* InvoiceEditorScreen::RailParts::settlementCard(InvoiceEditorScreen& s)
{
    // Gathers the parts as pairs of space and widget and stacks them with column(). Which parts
    // appear depends on the document kind, the chosen method and the customer, so a change of
    // method needs a redraw to bring in or remove its fields.
    const DocKind k = kind(s);
    QList<QWidget*> methodChips;
    for (const PayMethod& m : s._settleMethods) {
        methodChips << s._methodChip(m.key, m.label, false);
    }
    // On Account is not taken from _settleMethods; it is appended last when the document kind
    // allows it. editor_rules::settleFallback() likewise adds "on_account" to the offered keys by
    // hand.
    if (offersOnAccount(k)) {
        methodChips << s._methodChip(QStringLiteral("on_account"), QStringLiteral("On Account"),
                                     true);
    }
    QList<std::pair<int, QWidget*>> items;
    items.append({9, new RailWrap(present(methodChips), 6)});
    if (const std::optional<Note> note = onAccountNote(s._method, s._customer.isWalkIn(),
                                                       s._customer.name)) {
        QLabel* line = toneLabel(note->text, note->tone, 11);
        line->setObjectName(QStringLiteral("onAccountNote"));
        items.append({8, line});
    }
    // Whether the chosen method has a reference label decides if the field is shown at all.
    if (s._payRefLabel()) {
        items.append({11, payRefField(s)});
    }
    if (s._showsDepositTo()) {
        items.append({11, depositToField(s)});
    }
    // Needs both a fitting method and a fitting document kind. The fixed percentages come first
    // and the custom chip last.
    if (showsSurchargeChips(s._method, k)) {
        items.append({11, caption(QStringLiteral("CARD SURCHARGE"))});
        QList<QWidget*> chips;
        for (double pct : charge_rules::surchargeChoices()) {
            chips << s._surchargeChip(pct);
        }
        chips << s._customSurchargeChip();
        items.append({6, new RailWrap(present(chips), 5)});
    }
    QWidget* card = rail_widgets::card(settlementTitle(k), column(items));
    card->setObjectName(QStringLiteral("railSettlement"));
    return card;
}

QWidget* InvoiceEditorScreen::RailParts::payRefField(InvoiceEditorScreen& s)
{
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(3);
    // The caller has already checked that there is a label; the empty fallback only covers a
    // direct call without one.
    col->addWidget(caption(s._payRefLabel().value_or(QString())));
    auto* field = new QLineEdit(s._payRef);
    field->setObjectName(QStringLiteral("payRefField"));
    field->setPlaceholderText(s._payRefHint().value_or(QString()));
    field->setMaxLength(120);
    // Locked during a save, so the reference cannot change while the document is being written.
    field->setEnabled(!s._saving);
    field->setStyleSheet(QStringLiteral("QLineEdit{border:1px solid %1;border-radius:8px;"
                                        "padding:4px 8px;}")
                             .arg(RetailTheme::outline().name()));
    QPointer<InvoiceEditorScreen> self(&s);
    // Typing goes straight into _payRef without a redraw, since a redraw would replace this field
    // and the user would lose the cursor. textEdited fires for the user's typing only, not for
    // text set by code. With the field as context, the connection ends when the field is deleted.
    QObject::connect(field, &QLineEdit::textEdited, field, [self](const QString& text) {
        if (self) {
            self->_payRef = text;
        }
    });
    col->addWidget(field);
    return box;
}

QWidget* InvoiceEditorScreen::RailParts::depositToField(InvoiceEditorScreen& s)
{
    DepositToField::Inputs in;
    // The stored part is wrapped in an object under "deposit_to" again, so the shared parser can
    // read it. Until accounts are there, the field gets an empty or default list.
    if (s._depositAccounts) {
        in.accounts = PaymentAccountsData::fromJson(
                          QJsonObject{{QStringLiteral("deposit_to"), *s._depositAccounts}})
                          .depositTo;
    }
    in.direction = MoneyDirection::received;
    in.value = s._depositToSent();
    in.enabled = !s._saving;
    in.labelAbove = true;
    QPointer<InvoiceEditorScreen> self(&s);
    // A pick sets the account and marks it as chosen by hand, then remembers it. The flag is
    // separate because the id alone does not tell a pick from a value that was filled in.
    in.onChanged = [self](qint64 id) {
        if (self) {
            self->_pickedDepositTo = id;
            self->_depositToPicked = true;
            self->_rememberDepositTo(id);
        }
    };
    auto* field = new DepositToField(in);
    field->setObjectName(QStringLiteral("railDepositTo"));
    return field;
}

// ---- "When this is saved" card -----------------------------------------------------------------

bool& InvoiceEditorScreen::RailParts::outputField(InvoiceEditorScreen& s, Output output)
{
    // The one mapping from an output to its flag, used for drawing the chip and for toggling it,
    // so both touch the same flag. It returns a reference into the editor, valid only while the
    // editor lives. There is no default case, which lets the compiler warn about a new output;
    // without its own case such a value would end at _emailLater.
    switch (output) {
    case Output::invoice:
        return s._printInvoice;
    case Output::packageSlip:
        return s._printPackageSlip;
    case Output::printPack:
        return s._printPack;
    case Output::email:
        return s._emailOnSave;
    case Output::whatsApp:
        return s._whatsAppOnSave;
    case Output::printLater:
        return s._printLater;
    case Output::emailLater:
        break;
    }
    return s._emailLater;
}

void InvoiceEditorScreen::RailParts::toggleOutput(InvoiceEditorScreen& s, Output output)
{
    // Flips the flag, redraws, then stores the choice. With the flag off, a tap turns it on, the
    // new chip is drawn as on, and true is written to the preferences.
    bool& field = outputField(s, output);
    field = !field;
    // Copied before the redraw, so the stored value is the one this tap produced.
    const bool now = field;
    s._syncRail();
    // The key can differ between a new document and an edited invoice. Without a key the choice is
    // not stored and lives only in the editor's flag.
    const std::optional<QString> key =
        outputPreferenceKey(output, s._checkout->editingInvoice().has_value());
    if (key) {
        // Written after the redraw; nothing waits for it.
        QCoro::Task<bool> write = platform::preferences().setBool(*key, now);
        Q_UNUSED(write);
    }
}

QWidget* InvoiceEditorScreen::RailParts::outputsCard(InvoiceEditorScreen& s)
{
    QList<QWidget*> chips;
    for (const OutputChip& chip : outputChips(kind(s))) {
        const Output output = chip.output;
        // The new value offered by the chip is ignored. toggleOutput() flips the flag as it stands
        // at the time of the tap, so the flag and not the drawn chip decides the outcome.
        QWidget* made = s._shareToggle(chip.label, outputField(s, output),
                                       [run = later(&s, [output](InvoiceEditorScreen& e) {
                                            toggleOutput(e, output);
                                        })](bool) { run(); });
        chips << made;
    }
    QWidget* card = rail_widgets::card(QStringLiteral("When this is saved"),
                                       column({{6, s._grid(chips, 2, 4)}}));
    card->setObjectName(QStringLiteral("railOutputs"));
    return card;
}

// ---- action area -------------------------------------------------------------------------------

ActionInputs InvoiceEditorScreen::RailParts::actionInputs(const InvoiceEditorScreen& s)
{
    // Collects what the button rules need, so that they can decide on labels, order and enabled
    // state without knowing the screen.
    ActionInputs in;
    in.kind = kind(s);
    in.saving = s._saving;
    in.hasLines = !s._lines.isEmpty();
    in.method = s._method;
    in.totalText = _money(s._totals.total);
    in.openedForNewEstimate = s.quotation;
    in.pendingLoaded = s._checkout->pendingInvoice.has_value();
    // The reference binds to the optional itself, so nothing is copied. Each reference text is
    // filled only when its source document is present; otherwise it keeps its default.
    if (const auto& held = s._checkout->resumedHeldSale) {
        in.heldRef = held->ref;
        in.heldName = held->name;
    }
    if (const auto& order = s._checkout->fulfillingSalesOrder) {
        in.orderRef = order->ref;
    }
    if (const auto& estimate = s._checkout->convertingQuotation) {
        in.estimateRef = estimate->ref;
    }
    return in;
}

RButton* InvoiceEditorScreen::RailParts::actionButton(InvoiceEditorScreen& s,
                                                      const ActionButton& b,
                                                      RButton::Options options)
{
    // Stays empty for actions without a step of their own, and the button then gets no callback.
    std::function<void(InvoiceEditorScreen&)> step;
    switch (b.action) {
    case Action::charge:
        step = [](InvoiceEditorScreen& e) { e._charge(); };
        break;
    case Action::splitPay:
        step = [](InvoiceEditorScreen& e) { e._splitPay(); };
        break;
    case Action::saveQuotation:
        step = [](InvoiceEditorScreen& e) { e._saveQuotation(); };
        break;
    case Action::saveSalesOrder:
        step = [](InvoiceEditorScreen& e) { e._saveSalesOrder(); };
        break;
    case Action::savePending:
        step = [](InvoiceEditorScreen& e) { e._savePending(); };
        break;
    case Action::invoiceInstead:
        // The open document becomes an invoice: nothing is saved and the lines stay.
        step = [](InvoiceEditorScreen& e) {
            // An order only loses its draft flag. An estimate also lets go of the saved estimate
            // that was open, so the invoice is no longer tied to it.
            if (e._ordering()) {
                e._checkout->salesOrderDraft = false;
            } else {
                e._checkout->quotationDraft = false;
                e._checkout->editingQuotation.reset();
            }
            e._rebuild();
        };
        break;
    case Action::discard:
        step = [](InvoiceEditorScreen& e) { e._discardCart(); };
        break;
    // actionArea() takes the first three of these from the editor's own button builders, so they
    // need no step here.
    case Action::saveAndNew:
    case Action::duplicate:
    case Action::attach:
    case Action::none:
        break;
    }
    options.icon = b.icon;
    // A button that is not enabled gets an empty callback, so a tap has nothing to run. An enabled
    // one goes through later(), because its step may redraw the rail and delete the button.
    auto* made = new RButton(b.label,
                             b.enabled && step ? later(&s, step) : std::function<void()>(),
                             options);
    return made;
}

QWidget* InvoiceEditorScreen::RailParts::actionArea(InvoiceEditorScreen& s)
{
    const ActionInputs in = actionInputs(s);
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("railActions"));
    auto* col = new QVBoxLayout(area);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    // A saved invoice has its own set of buttons. Returning here means that it gets no primary
    // button, source banner or Clear from the code below.
    if (in.kind == DocKind::editing) {
        for (QWidget* w : s._editActionButtons()) {
            // Only real buttons are stretched to the rail's width; other widgets in the list keep
            // their own size policy.
            col->addWidget(qobject_cast<RButton*>(w) ? _fullWidth(w) : w);
        }
        return area;
    }
    // From here on the gaps are set one by one, so the general spacing used by the editing branch
    // is switched off.
    col->setSpacing(0);
    if (const std::optional<ActionButton> primary = primaryButton(in)) {
        RButton::Options options;
        options.primary = true;
        options.big = true;
        options.kbd = QStringLiteral("F9");
        RButton* made = actionButton(s, *primary, options);
        made->setAccessibleName(QStringLiteral("railPrimary"));
        col->addWidget(made);
    }
    col->addSpacing(7);
    QList<QWidget*> secondary;
    for (const ActionButton& b : secondaryButtons(in)) {
        // Three actions have ready-made buttons in the editor; the others are built from the
        // description that the rules returned.
        switch (b.action) {
        case Action::saveAndNew:
            secondary << s._saveAndNewButton();
            break;
        case Action::duplicate:
            secondary << s._duplicateButton();
            break;
        case Action::attach:
            secondary << s._attachButton();
            break;
        default:
            secondary << actionButton(s, b, RButton::Options{});
        }
    }
    if (QWidget* grid = s._grid(secondary, secondaryColumns(in.kind), 6)) {
        col->addWidget(grid);
    }
    // Shared by the source banner and the Clear button, so both leave the document in the same
    // way.
    const std::function<void()> discard =
        later(&s, [](InvoiceEditorScreen& e) { e._discardCart(); });
    // The banner and the Clear button exclude each other: a document with a source shows the
    // banner, which carries the discard action itself. Clear is considered only when there is no
    // banner, and during a save it gets no callback.
    if (const std::optional<Banner> banner = sourceBanner(in)) {
        col->addSpacing(8);
        col->addWidget(new RailSourceBanner(*banner, discard));
    } else if (showsClear(in)) {
        col->addSpacing(6);
        RButton::Options danger;
        danger.danger = true;
        danger.icon = QStringLiteral("clear_all");
        auto* clear = new RButton(QStringLiteral("Clear"),
                                  in.saving ? std::function<void()>() : discard, danger);
        clear->setAccessibleName(QStringLiteral("railClear"));
        col->addWidget(clear);
    }
    return area;
}
