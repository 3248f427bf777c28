/*
 * Builds the side rail of the bill and purchase order editor from the state `s`, and runs what its
 * tiles and buttons start. `refreshRail` replaces the whole rail with a new one from `_billRail`,
 * carrying over the focus, the scroll position and the widgets that load their own data. The
 * dialogs change the state through `_setState` once the user has confirmed. `_save` leaves the
 * storing to the state's own `_save`, then uploads waiting files, runs the outputs and either
 * copies, empties or leaves the form. Since the screen can close during a wait, code that resumes
 * checks `alive` before it touches members.
 */
#include "retail/purchases/purchase_editor_screen.h"

#include "diagnostics/safe_run.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/nav/retail_nav.h"
#include "retail/purchases/purchase_document.h"
#include "retail/purchases/purchase_money_dialogs.h"
#include "retail/purchases/purchase_totals_card.h"
#include "retail/purchases/retail_purchase_editing.h"
#include "retail/sales/invoice_rail_widgets.h"
#include "retail/services/attachment_pending.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/attachment_strip.h"
#include "retail/widgets/class_picker.h"
#include "retail/widgets/doc_extras_dialogs.h"
#include "retail/widgets/document_stamp.h"
#include "retail/widgets/project_picker.h"
#include "retail/widgets/r_date_field.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "retail/windows/r_window_manager.h"
#include "widgets/app_modal.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace {

using Guard = QPointer<PurchaseEditorScreen>;

// Half a cent: amounts up to this count as none, so 0.004 reads "None" and 0.01 is shown as money.
constexpr double kCent = 0.005;
constexpr int kCardGap = 8;

// The screen can be destroyed, which empties the pointer, or still exist but report `_gone`. Both
// must be ruled out after a wait and in a delayed callback.
bool alive(const Guard& self)
{
    return self && !self->_gone();
}

// Ids are held as text here. Empty text, "null" and "12.0" all give none, which callers must treat
// as "no saved document".
std::optional<qint64> wholeId(const QString& text)
{
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// The widget under `root` named `name`, or null.
QWidget* namedIn(QWidget* root, const QString& name)
{
    // An empty name has to stop here, because `findChild` without a name can return a child that
    // has nothing to do with the field that held the focus.
    if (!root || name.isEmpty()) {
        return nullptr;
    }
    return root->findChild<QWidget*>(name);
}

// The saved snack bar's action: the snack bar of the window takes the pointer for its button.
void addSnackAction(QWidget* snack, const QString& label, std::function<void()> onPressed)
{
    if (!snack) {
        return;
    }
    auto* row = qobject_cast<QHBoxLayout*>(snack->layout());
    // The button needs the snack bar's horizontal row to sit in; with any other layout the message
    // stays without its action.
    if (!row) {
        return;
    }
    snack->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    auto* button = new QPushButton(label, snack);
    button->setObjectName(QStringLiteral("pe-saved-action"));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton{color:white;font-weight:700;border:none;}"));
    QObject::connect(button, &QPushButton::clicked, snack, std::move(onPressed));
    row->addWidget(button);
}

} // namespace

// ---- the rail
// -------------------------------------------------------------------------------------

void PurchaseEditorScreen::refreshRail()
{
    // A field of the rail that holds the focus gets it back in the new rail, with its cursor.
    QString focusName;
    // Stays at -1 when the focused widget is not a line edit, and then no cursor is put back.
    int cursor = -1;
    if (QWidget* focused = QApplication::focusWidget();
        focused && m_railContent && m_railContent->isAncestorOf(focused)) {
        focusName = focused->objectName();
        if (auto* edit = qobject_cast<QLineEdit*>(focused)) {
            cursor = edit->cursorPosition();
        }
    }
    // Read before the old rail is taken out, since the scroll bar's range follows the widget
    // inside the area.
    const int scroll = m_railScroll->verticalScrollBar()->value();
    // The attachment strips and the stamp load from the books: they are kept, not made again.
    for (QWidget* kept : {m_attachStrip.data(), m_invoiceStrip.data(), m_stamp.data()}) {
        // These are children of the old rail and would be deleted along with it unless they are
        // detached first.
        if (kept) {
            kept->setParent(nullptr);
        }
    }
    // `takeWidget` passes ownership to this method. Deleting later lets a handler of the old rail
    // finish if it was what led to this refresh.
    if (QWidget* old = m_railScroll->takeWidget()) {
        old->deleteLater();
    }
    m_railContent = _billRail();
    m_railScroll->setWidget(m_railContent);
    for (QWidget* kept : {m_attachStrip.data(), m_invoiceStrip.data(), m_stamp.data()}) {
        // Detaching hid these widgets, so the ones `_billRail` has placed must be shown again. One
        // that the new rail did not take has no parent, and showing it would open it as a window
        // of its own.
        if (kept && kept->parentWidget()) {
            kept->show();
        }
    }
    // The field is found again by its object name, so a rail field keeps the focus across a
    // refresh only if it is named and the new rail uses the same name.
    if (QWidget* back = namedIn(m_railContent, focusName)) {
        back->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(back); edit && cursor >= 0) {
            edit->setCursorPosition(cursor);
        }
    }
    const QPointer<QScrollArea> area(m_railScroll);
    // The new rail has not been laid out yet and the scroll bar would cut the old position down to
    // its present range, so the value is set once control is back in the event loop.
    QTimer::singleShot(0, m_railScroll, [area, scroll] {
        if (area) {
            area->verticalScrollBar()->setValue(scroll);
        }
    });
}

// Returns a widget without a parent; `refreshRail` gives it to the scroll area, which then owns
// it. The values are copied from the state as they are now, so a later change shows only after
// another refresh.
QWidget* PurchaseEditorScreen::_billRail()
{
    auto* rail = new QWidget;
    rail->setObjectName(QStringLiteral("pe-rail-content"));
    auto* col = new QVBoxLayout(rail);
    col->setContentsMargins(0, 0, 4, 0);
    col->setSpacing(kCardGap);
    const bool isPo = _isPo();
    const bool editing = _isEdit();
    const QPointer<_PurchaseEditorScreenState> state(s);

    // The card is there only while some line still has an unresolved tax, and goes with the
    // refresh after the last one is resolved.
    if (const int unresolved = s->_unresolvedLines(); unresolved > 0) {
        col->addWidget(new UnresolvedTaxCard(unresolved, s->_refetchingTaxes, [state] {
            if (state && !state->_gone()) {
                diagnostics::safeRun(
                    [state]() -> QCoro::Task<void> { co_await state->_refetchTaxRates(); });
            }
        }));
    }
    col->addWidget(
        new PurchaseTotalsCard(s->_totals(), isPo, [state](std::optional<qint64> id, double pct) {
            if (state && !state->_gone()) {
                state->_setTaxForAll(id, pct);
            }
        }));
    col->addWidget(_billDocumentCard());
    if (!isPo) {
        col->addWidget(_billSettlementCard());
    }
    col->addWidget(_docOutputs());

    const QString noun = isPo ? QStringLiteral("Purchase Order") : QStringLiteral("Bill");
    // 0 stands for a document that has no id yet.
    const qint64 id = wholeId(s->_editId()).value_or(0);
    // New documents of both kinds and saved purchase orders take this branch. Saved bills take the
    // other one, which adds their actions and the stamp.
    if (!editing || isPo) {
        // Made once and then reused, so the title, noun and id given here stay those of the first
        // build.
        if (!m_attachStrip) {
            AttachmentStrip::Inputs in;
            in.modelType = QStringLiteral("purchase");
            in.modelId = id;
            in.title = isPo ? QStringLiteral("Vendor's quote or order confirmation")
                            : QStringLiteral("Vendor's invoice");
            // A new document has no id to attach files to. They wait in `_attachments` until
            // `_save` has an id and uploads them; a saved document needs no such holding place.
            in.pending = editing ? nullptr : s->_attachments;
            in.noun = noun;
            m_attachStrip = new AttachmentStrip(in);
            m_attachStrip->setObjectName(QStringLiteral("purchase-attach-") +
                                         (editing ? QString::number(id) : QStringLiteral("new")));
        }
        col->addWidget(rail_widgets::card(QString(), m_attachStrip));
    } else {
        col->addWidget(_savedBillActions());
        if (!m_invoiceStrip) {
            AttachmentStrip::Inputs in;
            in.modelType = QStringLiteral("purchase");
            in.modelId = id;
            in.title = party_words::supplierWordCap() + QStringLiteral("'s invoice");
            in.noun = noun;
            m_invoiceStrip = new AttachmentStrip(in);
            m_invoiceStrip->setObjectName(QStringLiteral("purchase-attach-") + QString::number(id));
        }
        col->addWidget(rail_widgets::card(QString(), m_invoiceStrip));
        if (!m_stamp) {
            m_stamp = new DocumentStamp(id);
        }
        col->addWidget(rail_widgets::card(QString(), m_stamp));
    }

    // The save buttons.
    const bool maySave = _maySave();
    const Guard self(this);
    auto* save = new RButton(
        purchase_screen::saveLabel(isPo, editing, s->_busy,
                                   s->_payMethod == QLatin1String("on_credit"), s->_grand()),
        maySave ? std::function<void()>([self] {
            if (alive(self)) {
                diagnostics::safeRun([self] { return self->_save(); });
            }
        })
                : std::function<void()>(),
        RButton::Options{s->_busy ? QString() : QStringLiteral("save"), true, false, true});
    purchase_screen::keyButton(save, QStringLiteral("pe-save"));
    save->setEnabled(maySave);
    col->addWidget(save);
    // Passes `andNew`, which makes `_save` end on an empty form instead of the list.
    auto* saveNew = new RButton(QStringLiteral("Save & New"),
                                maySave ? std::function<void()>([self] {
                                    if (alive(self)) {
                                        diagnostics::safeRun([self] { return self->_save(true); });
                                    }
                                })
                                        : std::function<void()>(),
                                RButton::Options{});
    purchase_screen::keyButton(saveNew, QStringLiteral("pe-save-new"));
    saveNew->setEnabled(maySave);
    col->addWidget(saveNew);
    // Offered here only while the document has not been saved yet.
    if (!editing) {
        auto* duplicate = new RButton(QStringLiteral("Duplicate"),
                                      maySave ? std::function<void()>([self] {
                                          if (alive(self)) {
                                              self->_duplicatePressed();
                                          }
                                      })
                                              : std::function<void()>(),
                                      RButton::Options{QStringLiteral("split")});
        purchase_screen::keyButton(duplicate, QStringLiteral("pe-save-duplicate"));
        duplicate->setToolTip(QStringLiteral("Save this ") +
                              (isPo ? QStringLiteral("order") : QStringLiteral("bill")) +
                              QStringLiteral(", then start a new one with the same ") +
                              party_words::supplierWord() + QStringLiteral(" and lines"));
        duplicate->setEnabled(maySave);
        col->addWidget(duplicate);
    }
    auto* note = new QLabel(purchase_screen::stockNote(isPo, s->_status));
    note->setObjectName(QStringLiteral("pe-stock-note"));
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    note->setStyleSheet(
        QStringLiteral("color:%1;font-size:11px;").arg(RetailTheme::mutedText().name()));
    col->addWidget(note);
    col->addStretch(1);
    return rail;
}

bool PurchaseEditorScreen::_maySave() const
{
    // A supplier and at least one line are the least a document needs, and `_busy` keeps a second
    // press from starting another save. Amounts are not checked here.
    return !s->_busy && s->_hasAnyLine() && !s->_supplierId.isEmpty();
}

// ---- the Document card
// ------------------------------------------------------------------------------

QString PurchaseEditorScreen::_shippingTileValue() const
{
    // A charge comes before the details text. With no charge, details such as "Collect" are shown;
    // with a charge of 25 and a tax named GST, the tile reads 25 as money followed by " + GST".
    const double shipping = s->_totals().shipping;
    if (shipping <= kCent) {
        const QString details = s->_shippingDetails.text.trimmed();
        return details.isEmpty() ? QStringLiteral("None") : details;
    }
    QString value = RetailFmt::money(shipping);
    if (!s->_shippingTaxName.isEmpty()) {
        value += QStringLiteral(" + ") + s->_shippingTaxName;
    }
    return value;
}

QString PurchaseEditorScreen::_discountTileValue() const
{
    const double discount = s->_discount();
    if (discount <= kCent) {
        return QStringLiteral("None");
    }
    // A percentage is shown as typed together with what it comes to: 10 percent on 200 reads "10%
    // · −" and then 20 as money.
    if (s->_discountIsPct) {
        return RetailFmt::qty(purchaseTypedNumber(s->_discountText.text)) +
               QStringLiteral("% · −") + RetailFmt::money(discount);
    }
    return QStringLiteral("−") + RetailFmt::money(discount);
}

std::optional<QString> PurchaseEditorScreen::_expectedDeliveryIso() const
{
    if (!s->_expectedDelivery) {
        return std::nullopt;
    }
    return s->_expectedDelivery->toString(QStringLiteral("yyyy-MM-dd"));
}

// `set` only marks the tile as active and does not decide whether it can be tapped. `value` is the
// text on the tile and also its tooltip.
QWidget* PurchaseEditorScreen::_railTile(const QString& icon, const QString& caption,
                                         std::function<void()> onTap, bool set,
                                         const QString& value, const QString& key)
{
    rail_rules::Tile tile;
    // Without a key the tile goes by its caption in lower case, but the widget then gets no object
    // name.
    tile.key = key.isEmpty() ? caption.toLower() : key;
    tile.label = caption.toUpper();
    tile.icon = icon;
    tile.value = value;
    tile.active = set;
    const Guard self(this);
    // While a save or an action runs no tile reacts.
    auto* widget = new RailDocTile(tile, [self, onTap = std::move(onTap)] {
        // Asked at the moment of the tap, so a tile drawn before a save began is held back as
        // well.
        if (alive(self) && !self->state()->_busy && onTap) {
            onTap();
        }
    });
    if (!key.isEmpty()) {
        widget->setObjectName(key);
    }
    widget->setToolTip(value);
    return widget;
}

QWidget* PurchaseEditorScreen::_grid(const QList<QWidget*>& tiles, int gap)
{
    QWidget* grid = rail_widgets::grid(tiles, 2, gap);
    // A null grid becomes an empty widget, so the result can go straight into a layout.
    return grid ? grid : new QWidget;
}

QWidget* PurchaseEditorScreen::_billDocumentCard()
{
    const bool isPo = _isPo();
    const Guard self(this);
    // Wraps a dialog method of this screen as a tap handler. The check comes before the call
    // because a null screen cannot be called through a member pointer; after its own waits the
    // method has to check again.
    const auto run = [self](QCoro::Task<void> (PurchaseEditorScreen::*member)()) {
        return [self, member] {
            if (alive(self)) {
                diagnostics::safeRun([self, member] { return (self.data()->*member)(); });
            }
        };
    };
    QList<QWidget*> tiles;
    // Discount, shipping and currency belong to bills; a purchase order gets a delivery date
    // instead.
    if (!isPo) {
        tiles << _railTile(
            QStringLiteral("percent"), QStringLiteral("Discount"),
            [self] {
                if (alive(self)) {
                    diagnostics::safeRun(
                        [self] { return self->state()->_editBillDiscount(self.data()); });
                }
            },
            s->_discount() > kCent, _discountTileValue(), QStringLiteral("pe-tile-discount"));
        // Active with a charge or with details alone, in line with what `_shippingTileValue`
        // shows.
        tiles << _railTile(
            QStringLiteral("truck"), QStringLiteral("Shipping"),
            [self] {
                if (alive(self)) {
                    diagnostics::safeRun(
                        [self] { return self->state()->_editBillShipping(self.data()); });
                }
            },
            s->_totals().shipping > kCent || !s->_shippingDetails.text.trimmed().isEmpty(),
            _shippingTileValue(), QStringLiteral("pe-tile-shipping"));
    }
    const PayTerm& term = s->_payTerm;
    // A number of 30 with the type "days" reads "30 days"; a number of 0 means payment on receipt.
    tiles << _railTile(QStringLiteral("calendar"), QStringLiteral("Terms"),
                       run(&PurchaseEditorScreen::_editPayTerm), term.number > 0,
                       term.number > 0 ? QString::number(term.number) + QLatin1Char(' ') + term.type
                                       : QStringLiteral("On receipt"),
                       QStringLiteral("pe-tile-terms"));
    if (isPo) {
        tiles << _railTile(
            QStringLiteral("date_range"), QStringLiteral("Deliver by"),
            run(&PurchaseEditorScreen::_pickExpectedDelivery), s->_expectedDelivery.has_value(),
            s->_expectedDelivery ? s->_expectedDelivery->toString(QStringLiteral("MMM d, yyyy"))
                                 : QStringLiteral("Not set"),
            QStringLiteral("pe-tile-deliver"));
    }
    const QString note = s->_notes.text.trimmed();
    tiles << _railTile(QStringLiteral("note"), QStringLiteral("Note"),
                       run(&PurchaseEditorScreen::_editBillNote), !note.isEmpty(),
                       note.isEmpty() ? QStringLiteral("None") : note,
                       QStringLiteral("pe-tile-note"));
    if (!isPo) {
        const QString code = s->_fcCode;
        QString value = code.isEmpty() ? QStringLiteral("Home currency") : code;
        // Three stages: no code reads "Home currency", a code alone shows the code, and an active
        // foreign currency adds its rate, as in "EUR @ 1.08".
        if (s->_fcActive()) {
            value = code + QStringLiteral(" @ ") + s->_fcRateText.text.trimmed();
        }
        tiles << _railTile(
            QStringLiteral("money"), QStringLiteral("Currency"),
            [self] {
                if (alive(self)) {
                    auto* st = self->state();
                    st->_setState([st] { st->_fcShown = !st->_fcShown; });
                }
            },
            !code.isEmpty(), value, QStringLiteral("pe-tile-currency"));
    }

    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 6, 0, 0);
    col->setSpacing(6);
    col->addWidget(_grid(tiles, 6));
    // Tapping the tile shows or hides this row only while no currency is chosen. Once there is a
    // code the row stays, so the currency in force is never out of sight.
    if (!isPo && (s->_fcShown || !s->_fcCode.isEmpty())) {
        col->addWidget(_foreignCurrencyRow());
    }
    // With nothing to choose from, the project and class pickers are left out.
    if (!s->_projects.isEmpty()) {
        col->addWidget(_projectRow());
    }
    if (!s->_classes.isEmpty()) {
        col->addWidget(_classRow());
    }
    QWidget* card = rail_widgets::card(QStringLiteral("Document"), body);
    card->setObjectName(QStringLiteral("pe-document-card"));
    return card;
}

QWidget* PurchaseEditorScreen::_projectRow()
{
    const QPointer<_PurchaseEditorScreenState> state(s);
    RetailProjectPicker::Inputs in;
    in.projects = s->_projects;
    in.projectId = s->_projectId;
    in.hint = QStringLiteral("No job");
    in.noneLabel = QStringLiteral("No job — general stock or overhead");
    in.onChanged = [state](std::optional<qint64> id) {
        if (state && !state->_gone()) {
            // `id` is captured by reference, so the change has to be applied before this handler
            // returns. None is a valid choice and clears the project.
            state->_setState([&] { state->_projectId = id; });
        }
    };
    auto* picker = new RetailProjectPicker(in);
    picker->setObjectName(QStringLiteral("pe-project"));
    return picker;
}

// Works as `_projectRow` does, for the class; none means the document is not assigned to one.
QWidget* PurchaseEditorScreen::_classRow()
{
    const QPointer<_PurchaseEditorScreenState> state(s);
    RetailClassPicker::Inputs in;
    in.classes = s->_classes;
    in.classId = s->_classId;
    in.hint = QStringLiteral("No class");
    in.noneLabel = QStringLiteral("No class — not split by department");
    in.onChanged = [state](std::optional<qint64> id) {
        if (state && !state->_gone()) {
            state->_setState([&] { state->_classId = id; });
        }
    };
    auto* picker = new RetailClassPicker(in);
    picker->setObjectName(QStringLiteral("pe-class"));
    return picker;
}

// ---- the rail's dialogs
// -------------------------------------------------------------------------------

QCoro::Task<void> PurchaseEditorScreen::_editBillNote()
{
    const Guard self(this);
    // The dialog edits this copy, so the document's note is untouched until the user applies. It
    // is shared because the text field, the remove action and this coroutine all use it, and their
    // lifetimes differ.
    auto working = std::make_shared<QString>(s->_notes.text);
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(new QLabel(QStringLiteral("Note on this document")));
    auto* field = new QPlainTextEdit(*working);
    field->setObjectName(QStringLiteral("pe-note-field"));
    const int line = field->fontMetrics().lineSpacing();
    field->setMinimumHeight(line * 3 + 12);
    field->setMaximumHeight(line * 6 + 12);
    QObject::connect(field, &QPlainTextEdit::textChanged, field,
                     [field, working] { *working = field->toPlainText(); });
    col->addWidget(field);
    // Delayed so that the field is asked for focus after the dialog below has been put up.
    QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
    std::optional<QString> removeLabel;
    // "Remove" is offered only when there is a note to remove.
    if (!s->_notes.text.trimmed().isEmpty()) {
        removeLabel = QStringLiteral("Remove");
    }
    const std::optional<bool> applied = co_await purchase_money::railDialog(
        this, content, [working] { working->clear(); }, removeLabel, QStringLiteral("Note"));
    // A dialog closed without applying gives none or false, and the edited copy is dropped.
    if (!alive(self) || !applied || !*applied) {
        co_return;
    }
    // Trimmed, so a note of blanks is stored as empty and its tile reads "None".
    s->_setState([&] { s->_notes.set(working->trimmed()); });
}

QCoro::Task<void> PurchaseEditorScreen::_pickExpectedDelivery()
{
    const Guard self(this);
    const QDate today = QDate::currentDate();
    // Without a date yet, the picker starts a week from today. The range runs from 1 January of
    // last year to 1 January three years ahead: in 2025, from 1 January 2024 to 1 January 2028.
    const QDate initial = s->_expectedDelivery.value_or(today.addDays(7));
    const QDate first(today.year() - 1, 1, 1);
    const QDate last(today.year() + 3, 1, 1);
    auto* dialog =
        new RDatePickerDialog(initial, first, last, QStringLiteral("Expected delivery date"));
    dialog->setObjectName(QStringLiteral("pe-deliver-picker"));
    const QVariant picked = co_await showOverlayDialog(this, dialog, ModalOptions{});
    // A cancelled dialog gives an invalid value, which leaves the date as it was.
    if (!alive(self) || !picked.isValid() || !picked.toDate().isValid()) {
        co_return;
    }
    const QDate day = picked.toDate();
    s->_setState([&] { s->_expectedDelivery = day; });
}

QCoro::Task<void> PurchaseEditorScreen::_editPayTerm()
{
    const Guard self(this);
    const std::optional<PayTerm> term = co_await showPayTermDialog(this, s->_payTerm);
    if (!alive(self) || !term) {
        co_return;
    }
    // The term counts as changed once it is confirmed, even if the user confirms the one already
    // there.
    s->_setState([&] {
        s->_payTerm = *term;
        s->_payTermChanged = true;
    });
}

// ---- saving and what follows it -----------------------------------------------------------------

void PurchaseEditorScreen::saveSnack(const PurchaseSaveResult& result)
{
    // The message offers to print a bill, so orders are passed over, and so is a save that gave no
    // id to load the bill by.
    if (_isPo() || result.newId.isEmpty() || result.newId == QLatin1String("null")) {
        return;
    }
    const QString text = QStringLiteral("Bill ") +
                         (result.ref.isEmpty() ? QString() : result.ref + QLatin1Char(' ')) +
                         QStringLiteral("saved.");
    const std::optional<qint64> id = wholeId(result.newId);
    const Guard self(this);
    // The save's own message shows first; this one follows it, with its action.
    QPointer<QWidget> window(this->window());
    // The timer belongs to the window and not to this screen, since a save can move on to the list
    // before the four seconds are over. The message then still appears; only `m_lastToast` needs
    // the screen.
    platform::clock().singleShot(std::chrono::seconds(4), window.data(), [window, text, id, self] {
        if (!window) {
            return;
        }
        QWidget* snack = showSnackBar(window, text, std::chrono::seconds(8));
        if (alive(self)) {
            self->m_lastToast = text;
        }
        addSnackAction(snack, QStringLiteral("Print / email…"), [window, id, self] {
            if (!id) {
                return;
            }
            // The bill is loaded anew when the button is pressed, because the form may have been
            // emptied or reused by then. The actions open from this screen, so nothing happens
            // once it has gone.
            diagnostics::safeRun([window, id, self]() -> QCoro::Task<void> {
                const RetailResult<QJsonObject> bill =
                    co_await RetailApi::instance().purchaseById(*id);
                if (!window || !bill.ok() || !bill.data() || !alive(self)) {
                    co_return;
                }
                co_await self->_showDocActionsFor(bill.data()->toVariantMap());
            });
        });
    });
}

// A created document is emptied, kept as a copy or left for the list; an edited one is copied,
// followed by a new form or closed. When both flags are set, `andDuplicate` is looked at first.
QCoro::Task<void> PurchaseEditorScreen::_save(bool andNew, bool andDuplicate)
{
    if (s->_busy || _gone()) {
        co_return;
    }
    const Guard self(this);
    // Kept from before the save, so that the steps after it go by the kind of document that was
    // stored.
    const bool isPo = _isPo();
    // The rail reads "Saving…" once the save has started.
    scheduleRefresh();
    const PurchaseSaveResult result = co_await s->_save(this);
    // A save that did not go through leaves the form as it is, for the user to correct and try
    // again.
    if (!alive(self) || !result.saved) {
        co_return;
    }
    RetailPurchaseEditing& editing = RetailPurchaseEditing::instance();
    if (result.created) {
        // The copy is now a document of its own, so the shared editing record that opened it is
        // dropped.
        if (s->_isCopy()) {
            editing.clear();
        }
        if (const std::optional<qint64> id = wholeId(result.newId);
            id && !s->_attachments->isEmpty()) {
            // The files need the id the save has just given. The document is already stored, so a
            // failed upload is only reported with its count and does not undo the save.
            const int failed = co_await s->_attachments->flush(QStringLiteral("purchase"), *id);
            if (failed > 0 && alive(self)) {
                _toast(QString::number(failed) +
                           QStringLiteral(" file(s) could not be attached — open the bill and "
                                          "attach them again."),
                       true);
            }
            if (!alive(self)) {
                co_return;
            }
        }
        // Files that failed are dropped as well, otherwise they would go along with the next
        // document made in this form.
        s->_attachments->clear();
        saveSnack(result);
        if (!result.ref.isEmpty()) {
            s->_refNo.set(result.ref);
        }
        // Runs before the form is emptied, while it still holds the saved document and its
        // reference.
        co_await _runCheckedOutputs();
        if (!alive(self)) {
            co_return;
        }
        // The filled form itself becomes the copy, so the reset below must not run.
        if (andDuplicate) {
            _keepAsCopy(result.ref);
            co_return;
        }
        _resetAfterCreate();
        // With `andNew` the user stays on the emptied form; otherwise the list of this kind of
        // document opens.
        if (!andNew && m_nav) {
            m_nav->goSubTab(isPo ? QStringLiteral("purchase_orders")
                                 : QStringLiteral("purchase_invoices"));
        }
        co_return;
    }
    if (andDuplicate) {
        // What is on the form is now what is stored, so the fingerprint is moved up to it.
        s->_savedFingerprint = s->_editFingerprint();
        // The copy is made from the stored document, read back, and not from the fields on the
        // form.
        const std::optional<QVariantMap> saved = co_await _savedDocument();
        if (!alive(self)) {
            co_return;
        }
        if (!saved) {
            _toast((isPo ? QStringLiteral("Purchase order") : QStringLiteral("Bill")) +
                       QLatin1Char(' ') + result.ref +
                       QStringLiteral(" is saved, but it could not be read back to copy — open it "
                                      "again and use Duplicate."),
                   true);
            // The save itself succeeded, so editing ends as after a plain save, with the message
            // saying that only the copy was not made.
            _endEdit();
            co_return;
        }
        // Noted before `_duplicate` runs, because the screen may be gone after that wait. The
        // closing step then needs nothing but this local id.
        const std::optional<QString> window = _ownBillWindow();
        co_await _duplicate(saved);
        if (window) {
            RWindowManager::instance().close(*window);
        }
        co_return;
    }
    if (andNew) {
        // Cleared before the new form opens, so that it does not take up the document just edited.
        editing.clear();
        const std::optional<QString> window = _ownBillWindow();
        if (m_nav) {
            m_nav->go(RetailModule::purchases,
                      isPo ? QStringLiteral("new_po") : QStringLiteral("new_purchase"));
        }
        // Comes last, since closing the window can take this screen with it.
        if (window) {
            RWindowManager::instance().close(*window);
        }
        co_return;
    }
    _endEdit();
}

// Makes the form ready for the next document after a create. The date, project and class are not
// set here. The changes go through one `_setState`, so they are made as a single step.
void PurchaseEditorScreen::_resetAfterCreate()
{
    s->_setState([this] {
        s->_releaseLines();
        for (const std::shared_ptr<ExpenseLine>& line : std::as_const(s->_expenseLines)) {
            // Expense lines are disposed before the list lets go of them.
            line->dispose();
        }
        s->_expenseLines.clear();
        // What the last read added is forgotten together with the lines, so a later read is not
        // compared with lines that no longer exist.
        s->_readExpenses.clear();
        s->_readItems.clear();
        s->_onExpenses = false;
        s->_supplierId.clear();
        s->_supplierName.clear();
        s->_refNo = {};
        s->_shippingAmount = {};
        s->_discountText = {};
        s->_discountIsPct = false;
        s->_notes = {};
        s->_status = QStringLiteral("received");
        s->_payMethod = s->_defaultPayMethod;
        s->_payFromPicked = false;
        // Has to follow the two lines above: it goes by the payment method, which must already be
        // the default, with the mark for a hand-picked account taken off.
        s->_followPayMethod();
        s->_payRef = {};
        s->_shippingDetails = {};
        s->_fcShown = false;
        s->_expectedDelivery.reset();
        s->_payTerm = PayTerm{};
    });
    m_detailFor.clear();
}

// Reads the edited document back from the books for copying. None means it could not be read, was
// not found or came without its lines, and `_save` then reports that no copy was made.
QCoro::Task<std::optional<QVariantMap>> PurchaseEditorScreen::_savedDocument()
{
    const QString editId = s->_editId();
    if (_isPo()) {
        // Orders are looked up by the date on the form, which the save has just stored, and then
        // picked out by id.
        const QString day = s->_date.toString(QStringLiteral("yyyy-MM-dd"));
        const RetailResult<QJsonArray> orders =
            co_await RetailApi::instance().purchaseOrders(day, day, 200);
        if (!orders.ok() || !orders.data()) {
            co_return std::nullopt;
        }
        for (const QJsonValue& row : *orders.data()) {
            const QVariantMap map = row.toObject().toVariantMap();
            // Ids are compared as cleaned text, so a JSON number 12 matches "12". An order without
            // its list of lines is passed over, as its copy would be empty.
            if (row.isObject() && purchasedoc::text(map, QStringLiteral("id")) == editId &&
                row.toObject().value(QStringLiteral("purchase_lines")).isArray()) {
                co_return map;
            }
        }
        co_return std::nullopt;
    }
    const std::optional<qint64> id = wholeId(editId);
    if (!id) {
        co_return std::nullopt;
    }
    const RetailResult<QJsonObject> bill = co_await RetailApi::instance().purchaseById(*id);
    // The same demand as for orders: without the list of lines there is nothing fit to copy.
    if (!bill.ok() || !bill.data() ||
        !bill.data()->value(QStringLiteral("purchase_lines")).isArray()) {
        co_return std::nullopt;
    }
    co_return bill.data()->toVariantMap();
}

void PurchaseEditorScreen::_endEdit()
{
    // Done before the check below, so the editing record is dropped even when the screen has
    // already gone.
    RetailPurchaseEditing::instance().clear();
    if (_gone()) {
        return;
    }
    // Read before navigating, while the screen is still in its window. The list is opened first
    // and the window closed after it, as closing can destroy this screen.
    const std::optional<QString> window = _ownBillWindow();
    if (m_nav) {
        m_nav->goSubTab(_isPo() ? QStringLiteral("purchase_orders")
                                : QStringLiteral("purchase_invoices"));
    }
    if (window) {
        RWindowManager::instance().close(*window);
    }
}
