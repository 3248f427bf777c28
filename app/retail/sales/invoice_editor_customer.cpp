// The sales editor's customer block, billing and shipping cards and the document currency.
#include "retail/sales/invoice_editor_screen.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/contacts/create_customer_sheet.h"
#include "retail/sales/doc_header.h"
#include "retail/sales/invoice_customer_rules.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/retail_customer_picker.h"
#include "retail/sales/retail_customer_search_field.h"
#include "retail/services/books_access.h"
#include "retail/services/business_currencies.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/party_balance_chip.h"
#include "retail/widgets/r_widgets.h"
#include "ui_widgets/asset_icon.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

using namespace customer_block;

namespace {

// Runs `action` on a double-click of the watched widget.
class DoubleClickFilter : public QObject {
public:
    // The QObject parent owns the filter, so it lives as long as the widget it is given here and
    // needs no separate clean-up.
    DoubleClickFilter(std::function<void()> action, QObject* parent)
        : QObject(parent), m_action(std::move(action))
    {
    }

protected:
    // Returning true consumes the double-click, so the watched widget's own handler doesn't see
    // it. Other events go on to the base class unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonDblClick) {
            m_action();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_action;
};

// Empties a layout but keeps the layout itself, so the same box can be filled again. Items are
// taken from the front until takeAt returns null, which also makes an empty layout a no-op.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // deleteLater only takes effect back in the event loop. Without hiding, the old widget
            // would stay visible beside its replacement until then, and an immediate delete could
            // destroy a widget that is still handling a signal.
            w->hide();
            w->deleteLater();
        }
        // A nested row, such as the pills, holds widgets of its own. They must be cleared before
        // the delete below destroys the inner layout, because deleting a layout does not delete
        // the widgets it arranged.
        if (QLayout* inner = item->layout()) {
            clearLayout(inner);
        }
        delete item;
    }
}

// A small shipped icon before a title.
QLabel* iconLabel(const QString& name, const QColor& colour)
{
    auto* label = new QLabel;
    label->setPixmap(asset_icons::icon(name, colour, 14).pixmap(14, 14));
    return label;
}

QString muted()
{
    // The string ends in a semicolon so that callers can append further declarations, such as a
    // font size.
    return QStringLiteral("color: %1;").arg(RetailTheme::mutedText().name());
}

} // namespace

// State shared by the customer block and the two address slots, so that one sync can refresh all
// three. Whichever of _customerIdentity and _addressSlot runs first creates it. The widgets are
// held through QPointer because their Qt parents may destroy them; the raw pointers are valid only
// while the widget that contains them is alive.
struct InvoiceEditorScreen::CustomerParts {
    QPointer<QWidget> block;
    QPushButton* editLink = nullptr;
    QPointer<RetailCustomerSearchField> search;
    QVBoxLayout* details = nullptr; // chip, other name, contact lines and pills
    QPointer<QWidget> billing;
    QPointer<QWidget> shipping;
    // Owned by the billing holder widget, so check that `billing` is non-null before using this
    // pointer. The shipping pair follows the same rule.
    QVBoxLayout* billingBox = nullptr;
    QVBoxLayout* shippingBox = nullptr;
    // Remembered from the slot's creation so that a later refill builds the card in the same
    // shape.
    bool billingCompact = false;
    bool shippingCompact = false;
    // What the details and the cards show now; they are made again only when it changes.
    std::optional<std::pair<RetailCustomer, std::optional<RetailPriceRule>>> shown;
};

// ---- customer block ------------------------------------------------------------------------

QWidget* InvoiceEditorScreen::_customerIdentity()
{
    if (!m_customerParts) {
        m_customerParts = std::make_shared<CustomerParts>();
    }
    CustomerParts& c = *m_customerParts;
    // While the block is alive the same widget is handed out again, so the search field and its
    // contents survive repeated calls.
    if (c.block) {
        return c.block;
    }
    c.block = new QWidget;
    c.block->setObjectName(QStringLiteral("customer_block"));
    auto* col = new QVBoxLayout(c.block);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);

    auto* caption = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("CUSTOMER"));
    title->setStyleSheet(muted() + QStringLiteral("font-size: 11px; font-weight: 600;"));
    caption->addWidget(title);
    caption->addStretch(1);
    c.editLink = new QPushButton(QStringLiteral("Edit customer"));
    c.editLink->setObjectName(QStringLiteral("customer_edit_link"));
    c.editLink->setFlat(true);
    c.editLink->setCursor(Qt::PointingHandCursor);
    c.editLink->setStyleSheet(QStringLiteral("color: %1; border: none;")
                                  .arg(RetailTheme::primary().name()));
    // The lambdas below capture this guarded pointer instead of relying on `this`, since a
    // callback may arrive after the screen has been destroyed.
    QPointer<InvoiceEditorScreen> self(this);
    connect(c.editLink, &QPushButton::clicked, this, [self] {
        if (self) {
            self->_editCustomer();
        }
    });
    caption->addWidget(c.editLink);
    col->addLayout(caption);

    // The search field takes a plain callback, not a Qt connection, so nothing disconnects it when
    // the screen dies and the null check inside is what protects the call. The returned task is
    // not awaited: the coroutine starts at once and finishes on its own.
    c.search = new RetailCustomerSearchField(_customer, [self](const RetailCustomer& picked) {
        if (self) {
            self->_customerPicked(picked);
        }
    });
    col->addWidget(c.search);

    c.details = new QVBoxLayout;
    c.details->setContentsMargins(0, 0, 0, 0);
    c.details->setSpacing(2);
    col->addLayout(c.details);

    // Gives the block the same action as the edit link. For a walk-in the link is hidden but a
    // double-click still arrives, and _editCustomer answers it with a message.
    c.block->installEventFilter(new DoubleClickFilter(
        [self] {
            if (self) {
                self->_editCustomer();
            }
        },
        c.block));
    _syncCustomer();
    return c.block;
}

QWidget* InvoiceEditorScreen::_identityLine(const QString& icon, const QString& text)
{
    auto* line = new QLabel(icon + QStringLiteral("  ") + text);
    // Contact details are free text, so plain format keeps any markup in them from being rendered.
    line->setTextFormat(Qt::PlainText);
    line->setContentsMargins(18, 0, 0, 0);
    line->setToolTip(text);
    line->setMinimumWidth(0);
    // An ignored width hint together with the zero minimum lets a long e-mail address be cut off
    // instead of widening the whole column. The tooltip still carries the full text.
    line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(RetailTheme::bodyText().name()));
    return line;
}

void InvoiceEditorScreen::_syncCustomer()
{
    // Does nothing until the block has been built, so it may be called at any stage of the
    // screen's life.
    if (!m_customerParts || !m_customerParts->block) {
        return;
    }
    CustomerParts& c = *m_customerParts;
    const bool named = !_customer.isWalkIn();
    // This and the next two updates run on every call, even when the comparison below finds
    // nothing new to draw.
    c.editLink->setVisible(named);
    c.search->setCustomer(_customer);
    c.block->setToolTip(identityTooltip(_customer));
    // The price rule is part of the key because it can change while the customer stays the same,
    // and the rule pill has to follow it.
    const std::pair<RetailCustomer, std::optional<RetailPriceRule>> now{_customer, _priceRule};
    if (c.shown == now) {
        return;
    }
    c.shown = now;

    clearLayout(c.details);
    // A walk-in gets no balance chip, since the chip is looked up by customer id.
    if (named) {
        auto* chip = new PartyBalanceChip(_customer.id, false, false);
        chip->setObjectName(QStringLiteral("customer_balance_chip"));
        c.details->addWidget(chip, 0, Qt::AlignLeft);
    }
    const QString other = _customer.otherName();
    if (!other.isEmpty()) {
        auto* label = new QLabel(other);
        label->setObjectName(QStringLiteral("customer_other_name"));
        label->setTextFormat(Qt::PlainText);
        label->setStyleSheet(QStringLiteral("font-weight: 600;"));
        c.details->addWidget(label);
    }
    if (!_customer.mobile.trimmed().isEmpty()) {
        c.details->addWidget(_identityLine(QStringLiteral("☎"), _customer.mobile));
    }
    if (!_customer.email.trimmed().isEmpty()) {
        c.details->addWidget(_identityLine(QStringLiteral("✉"), _customer.email));
    }
    // The row is made when either pill is needed, so a customer with neither a group nor a rule
    // gets no empty row with its spacing.
    if (!_customer.groupName.trimmed().isEmpty() || _priceRule) {
        auto* pills = new QHBoxLayout;
        pills->setSpacing(6);
        if (!_customer.groupName.trimmed().isEmpty()) {
            pills->addWidget(new RStatusPill(_customer.groupName, RPillKind::info));
        }
        if (_priceRule) {
            auto* rule = new RStatusPill(_priceRule->label(), RPillKind::partial);
            rule->setObjectName(QStringLiteral("customer_rule_pill"));
            rule->setToolTip(
                QStringLiteral("Prices come from the customer group, not the shelf price."));
            pills->addWidget(rule);
        }
        pills->addStretch(1);
        c.details->addLayout(pills);
    }

    // Replaces the card inside an existing slot. The guarded holder is tested as well as the box,
    // because the box pointer is not reset when the holder is destroyed and would then dangle. A
    // slot that was never made is skipped.
    const auto fill = [this](QVBoxLayout* box, bool compact, bool billing) {
        if (!box || !(billing ? m_customerParts->billing : m_customerParts->shipping)) {
            return;
        }
        clearLayout(box);
        box->addWidget(billing ? _billingCard(compact) : _shippingCard(compact));
    };
    fill(c.billingBox, c.billingCompact, true);
    fill(c.shippingBox, c.shippingCompact, false);
}

// ---- address cards ---------------------------------------------------------------------------

QWidget* InvoiceEditorScreen::_billingCard(bool compact)
{
    const AddressCard card = billingCard(_customer);
    return _addressCard(card.text, compact, card.fallback, card.note, QStringLiteral("ticket"),
                        card.title);
}

QWidget* InvoiceEditorScreen::_shippingCard(bool compact)
{
    const AddressCard card = shippingCard(_customer);
    // The accent flag becomes the theme's primary colour. Without it no colour is passed, and
    // _addressCard falls back to the neutral line and muted title colours.
    return _addressCard(card.text, compact, card.fallback, card.note, QStringLiteral("truck"),
                        card.title,
                        card.accent ? std::optional<QColor>(RetailTheme::primary()) : std::nullopt);
}

QWidget* InvoiceEditorScreen::_addressCard(const QString& text, bool compact,
                                           const QString& fallback,
                                           const std::optional<QString>& note,
                                           const QString& icon, const QString& title,
                                           std::optional<QColor> accent)
{
    // The compact helpers take a whole card, so one is put together again from the separate
    // arguments. The accent is left out because colour is handled here through its own parameter.
    AddressCard card;
    card.text = text;
    card.fallback = fallback;
    card.note = note;
    card.title = title;
    // An address made only of spaces or line breaks counts as missing, so the expanded card shows
    // the fallback text in the muted colour.
    const bool present = !text.trimmed().isEmpty();
    const QColor edge = accent.value_or(RetailTheme::line());
    auto* frame = new QFrame;
    // The object name is derived from the start of the title, so rewording a title that begins
    // with BILLING would also change the name that the style sheet below selects on.
    frame->setObjectName(title.startsWith(QStringLiteral("BILLING"))
                             ? QStringLiteral("billing_card")
                             : QStringLiteral("shipping_card"));
    frame->setProperty("accent", accent.has_value());
    // The selector names this one frame. QLabel inherits QFrame, so a plain QFrame rule would draw
    // a border around each label in the card too.
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid %2; border-radius: 8px; }")
                             .arg(frame->objectName(), edge.name()));
    const QColor titleTint = accent.value_or(RetailTheme::mutedText());
    const QString titleColour = titleTint.name();
    if (compact) {
        auto* row = new QHBoxLayout(frame);
        row->setContentsMargins(8, 4, 8, 4);
        row->addWidget(iconLabel(icon, titleTint));
        auto* head = new QLabel(compactTitle(card));
        head->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; font-weight: 600;")
                                .arg(titleColour));
        row->addWidget(head);
        auto* line = new QLabel(compactLine(card));
        line->setObjectName(QStringLiteral("address_text"));
        line->setTextFormat(Qt::PlainText);
        // The address takes the space left in the row and is clipped when it is too long, so it
        // cannot force the card wider.
        line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        if (!present) {
            line->setStyleSheet(muted());
        }
        row->addWidget(line, 1);
        frame->setToolTip(compactTooltip(card));
        return frame;
    }
    frame->setMinimumHeight(78);
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(10, 8, 10, 8);
    col->setSpacing(3);
    auto* headRow = new QHBoxLayout;
    headRow->setSpacing(6);
    headRow->addWidget(iconLabel(icon, titleTint));
    auto* head = new QLabel(title);
    head->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; font-weight: 600;")
                            .arg(titleColour));
    headRow->addWidget(head);
    headRow->addStretch(1);
    col->addLayout(headRow);
    QStringList lines = text.split(QLatin1Char('\n'));
    // At most three lines are shown. An address of five lines keeps the first three and gets an
    // ellipsis at the end of the third; one of exactly three is left as it is.
    if (lines.size() > 3) {
        lines = lines.mid(0, 3);
        lines.last() += QStringLiteral("…");
    }
    auto* body = new QLabel(present ? lines.join(QLatin1Char('\n')) : fallback);
    body->setObjectName(QStringLiteral("address_text"));
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    if (!present) {
        body->setStyleSheet(muted());
    }
    col->addWidget(body);
    // The note does not depend on the address, so it also appears under the fallback text.
    if (note) {
        auto* small = new QLabel(*note);
        small->setObjectName(QStringLiteral("address_note"));
        small->setStyleSheet(muted() + QStringLiteral("font-size: 11px;"));
        col->addWidget(small);
    }
    col->addStretch(1);
    return frame;
}

// ---- choosing and editing the customer -------------------------------------------------------

QCoro::Task<void> InvoiceEditorScreen::_customerPicked(RetailCustomer customer)
{
    // The customer is taken by value because the search field passes a reference, which might not
    // outlive the first suspension of this coroutine.
    if (m_gone) {
        co_return;
    }
    const bool mounted = co_await _adoptCustomer(customer);
    // Currency comes last, after the customer, group prices and place of supply are in place. A
    // false result means the screen has gone, and its members must not be touched.
    if (mounted) {
        co_await _applyCustomerCurrency();
    }
}

QCoro::Task<bool> InvoiceEditorScreen::_adoptCustomer(RetailCustomer customer)
{
    QPointer<InvoiceEditorScreen> self(this);
    // The customer is stored and drawn before anything is awaited, so the screen shows the new
    // choice at once while pricing and place of supply follow.
    _customer = customer;
    _rebuild();
    _loadCredit();
    co_await _applyGroupPricing(true);
    // After each suspension the guarded pointer is tested first. m_gone is a member, so reading it
    // on a destroyed screen would be invalid, and the short circuit prevents that.
    if (!self || m_gone) {
        co_return false;
    }
    co_await _applyPlaceOfSupply();
    const bool mounted = self && !m_gone;
    co_return mounted;
}

QCoro::Task<void> InvoiceEditorScreen::_pickCustomer()
{
    QPointer<InvoiceEditorScreen> self(this);
    std::optional<RetailCustomer> chosen = co_await showRetailCustomerPicker(this);
    // An empty result means no customer was chosen, and the document keeps the one it has.
    if (!chosen || !self || m_gone) {
        co_return;
    }
    co_await _customerPicked(*chosen);
}

QCoro::Task<void> InvoiceEditorScreen::_editCustomer()
{
    if (m_gone) {
        co_return;
    }
    if (_customer.isWalkIn()) {
        _toast(QStringLiteral("Choose a customer first — a walk-in has nothing to edit."));
        co_return;
    }
    QPointer<InvoiceEditorScreen> self(this);
    // Copied before the permission check suspends, so the sheet opens for the customer the user
    // asked to edit even if the selection changes meanwhile.
    const QString id = _customer.id;
    const bool allowed = co_await BooksAccess::instance().ensureAction(
        QPointer<QWidget>(this), QStringLiteral("contacts"), QStringLiteral("customers"),
        QStringLiteral("edit"));
    if (!allowed || !self || m_gone) {
        co_return;
    }
    std::optional<RetailCustomer> saved =
        co_await create_customer_sheet::showEditContactById(this, id);
    if (!saved || !self || m_gone) {
        co_return;
    }
    // The customer's currency is not applied again after an edit.
    RetailCustomer edited = *saved;
    // Goes through the same adoption as a fresh choice, because an edit may have changed the group
    // or the address that pricing and place of supply depend on.
    co_await _adoptCustomer(edited);
}

// ---- document currency ---------------------------------------------------------------------

QString InvoiceEditorScreen::_lastRateKey(const QString& code)
{
    // Trimming and upper-casing make " usd " and "USD" share one stored rate.
    return BusinessCurrencies::kLastRatePrefix + code.trimmed().toUpper();
}

QWidget* InvoiceEditorScreen::_currencyRow()
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("currency_row"));
    auto* col = new QVBoxLayout(row);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    QPointer<InvoiceEditorScreen> self(this);
    const QString code = _checkout ? _checkout->currency : QString();
    const double rate = _checkout ? _checkout->currencyRate : 0;
    // A document counts as foreign only with a three-character code and a positive rate; the home
    // currency is stored as an empty code. With no checkout both values are blank, so the row
    // starts collapsed.
    const bool foreign = code.size() == 3 && rate > 0;

    if (!_fxOpen && !foreign) {
        auto* open = new QPushButton(QStringLiteral("⇄ Bill in another currency"));
        open->setObjectName(QStringLiteral("fx_open"));
        open->setFlat(true);
        open->setStyleSheet(QStringLiteral("color: %1; border: none;")
                                .arg(RetailTheme::primary().name()));
        connect(open, &QPushButton::clicked, this, [self] {
            if (!self) {
                return;
            }
            self->_fxOpen = true;
            // USD is only a starting suggestion; a code already typed or loaded is kept.
            if (self->_fxCodeText.isEmpty()) {
                self->_fxCodeText = QStringLiteral("USD");
            }
            self->_rebuild();
        });
        col->addWidget(open, 0, Qt::AlignRight);
        return row;
    }

    // The boxes take the document's values only when they are empty, so half-typed text survives a
    // rebuild of the row. The text members, not the line edits, hold what the user has entered.
    if (_fxCodeText.isEmpty() && !code.isEmpty()) {
        _fxCodeText = code;
    }
    if (_fxRateText.isEmpty() && rate > 0) {
        _fxRateText = docheader::rateText(rate);
    }

    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    auto* codeCol = new QVBoxLayout;
    codeCol->addWidget(new QLabel(QStringLiteral("Currency")));
    auto* codeBox = new QLineEdit(_fxCodeText);
    codeBox->setObjectName(QStringLiteral("fx_code"));
    codeBox->setMaxLength(3);
    codeBox->setFixedWidth(70);
    // Lower case is accepted here and turned into capitals by the edit handler. Partial codes must
    // pass too, or typing could not begin.
    codeBox->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[A-Za-z]{0,3}")), codeBox));
    codeCol->addWidget(codeBox);
    line->addLayout(codeCol);

    auto* rateCol = new QVBoxLayout;
    rateCol->addWidget(new QLabel(QStringLiteral("Exchange rate")));
    auto* rateBox = new QLineEdit(_fxRateText);
    rateBox->setObjectName(QStringLiteral("fx_rate"));
    rateBox->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    rateCol->addWidget(rateBox);
    auto* per = new QLabel(RetailFmt::symbol + QStringLiteral(" per 1 ") + _fxCodeText);
    per->setObjectName(QStringLiteral("fx_per"));
    per->setStyleSheet(muted() + QStringLiteral("font-size: 11px;"));
    rateCol->addWidget(per);
    line->addLayout(rateCol, 1);

    // textEdited fires for user input but not for setText, so correcting the text inside this
    // handler does not call it again.
    connect(codeBox, &QLineEdit::textEdited, this, [self, codeBox, per](const QString& text) {
        if (!self) {
            return;
        }
        const QString upper = text.toUpper();
        if (upper != text) {
            // setText moves the cursor to the end. Restoring it matters when a letter is inserted
            // mid-code: typing "s" between U and D gives "UsD", which becomes "USD" with the
            // cursor still at 2.
            const int at = codeBox->cursorPosition();
            codeBox->setText(upper);
            codeBox->setCursorPosition(at);
        }
        self->_fxCodeText = upper;
        per->setText(RetailFmt::symbol + QStringLiteral(" per 1 ") + upper);
    });
    connect(rateBox, &QLineEdit::textEdited, this, [self](const QString& text) {
        if (self) {
            self->_fxRateText = text;
        }
    });
    // Shared by Enter in either box and by the tick button. It reads the stored text, so it works
    // the same whichever control triggers it.
    const auto commit = [self] {
        if (!self) {
            return;
        }
        self->_setCurrency(self->_fxCodeText, parseRate(self->_fxRateText));
    };
    connect(codeBox, &QLineEdit::returnPressed, this, commit);
    connect(rateBox, &QLineEdit::returnPressed, this, commit);

    auto* apply = new QToolButton;
    apply->setObjectName(QStringLiteral("fx_apply"));
    apply->setText(QStringLiteral("✓"));
    apply->setToolTip(QStringLiteral("Apply"));
    connect(apply, &QToolButton::clicked, this, commit);
    line->addWidget(apply, 0, Qt::AlignTop);
    auto* home = new QToolButton;
    home->setObjectName(QStringLiteral("fx_home"));
    home->setText(QStringLiteral("✕"));
    home->setToolTip(QStringLiteral("Bill in ") + RetailFmt::symbol.trimmed() +
                     QStringLiteral(" (home currency)"));
    connect(home, &QToolButton::clicked, this, [self] {
        if (self) {
            self->_billInHomeCurrency();
        }
    });
    line->addWidget(home, 0, Qt::AlignTop);
    col->addLayout(line);

    if (_fxError) {
        auto* error = new QLabel(*_fxError);
        error->setObjectName(QStringLiteral("fx_error"));
        error->setWordWrap(true);
        error->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;")
                                 .arg(RetailTheme::error().name()));
        col->addWidget(error);
    }
    // These figures use the rate already applied to the checkout, not the text in the box, so they
    // change only once a new rate has been accepted.
    if (foreign) {
        auto* total = _trow(QStringLiteral("Total in ") + code,
                            foreignTotal(code, _grandTotal(), rate));
        total->setObjectName(QStringLiteral("fx_total"));
        col->addWidget(total);
        auto* note = new QLabel(foreignNote(code, _grandTotal(), rate));
        note->setObjectName(QStringLiteral("fx_note"));
        note->setWordWrap(true);
        note->setStyleSheet(muted() + QStringLiteral("font-size: 11px;"));
        col->addWidget(note);
    }
    return row;
}

QCoro::Task<void> InvoiceEditorScreen::_billInHomeCurrency()
{
    QPointer<InvoiceEditorScreen> self(this);
    // The texts are cleared before the switch because _setCurrency rebuilds the row, and that
    // rebuild would otherwise show the old code and rate again.
    _fxCodeText.clear();
    _fxRateText.clear();
    co_await _setCurrency(QString(), 0);
    // The row is still marked open during the rebuild inside _setCurrency, so it has to be closed
    // and drawn once more here.
    if (self && !m_gone) {
        _fxOpen = false;
        _rebuild();
    }
}

QWidget* InvoiceEditorScreen::_addressSlot(bool billing, bool compact)
{
    if (!m_customerParts) {
        m_customerParts = std::make_shared<CustomerParts>();
    }
    CustomerParts& c = *m_customerParts;
    auto* holder = new QWidget;
    holder->setObjectName(billing ? QStringLiteral("billing_slot") : QStringLiteral("shipping_slot"));
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(billing ? _billingCard(compact) : _shippingCard(compact));
    if (billing) {
        // Registers this holder as the one that _syncCustomer refills. A later call for the same
        // side takes its place, so an earlier holder no longer follows customer changes.
        c.billing = holder;
        c.billingBox = box;
        c.billingCompact = compact;
    } else {
        c.shipping = holder;
        c.shippingBox = box;
        c.shippingCompact = compact;
    }
    return holder;
}

QCoro::Task<void> InvoiceEditorScreen::_setCurrency(QString code, double rate)
{
    if (m_gone || !_checkout) {
        co_return;
    }
    QPointer<InvoiceEditorScreen> self(this);
    const CurrencyRequest request = currencyRequest(code, rate);
    if (request.kind == CurrencyRequest::Kind::refused) {
        // A typing slip never switches the document to the home currency behind the user's
        // back: the currency stays and the row says why.
        _fxError = kCurrencyRefused;
        // The typed code and rate are left alone, so the rebuilt row shows the message next to the
        // input that caused it.
        _rebuild();
        co_return;
    }
    _fxError.reset();
    // The pointer is copied so that the currency change and all the line prices go to the same
    // checkout, even if the member is changed during one of the awaits.
    RetailCheckout* slot = _checkout;
    // The old state must be read before setCurrency overwrites it, as the price conversion below
    // needs both rates.
    const bool wasForeign = slot->currency.size() == 3 && slot->currencyRate > 0;
    const double oldRate = slot->currencyRate;
    const bool foreign = request.kind == CurrencyRequest::Kind::foreign;
    if (foreign) {
        std::optional<QString> newCode = request.code;
        std::optional<double> newRate = request.rate;
        co_await slot->setCurrency(newCode, newRate);
    } else {
        std::optional<QString> noCode = QString();
        std::optional<double> noRate;
        co_await slot->setCurrency(noCode, noRate);
    }
    if (!self || m_gone) {
        co_return;
    }
    if (foreign) {
        // The rate is remembered per currency, and only after the checkout call has finished. A
        // return to the home currency stores nothing.
        platform::preferences().setDouble(_lastRateKey(request.code), request.rate);
    }
    if (foreign && rescales(wasForeign, oldRate, request.rate)) {
        // Iterates over a copy because each price change suspends, and _lines could be replaced in
        // between, which would invalidate the loop. QList shares its data, so the copy is cheap.
        const QList<RetailLine> lines = _lines;
        for (const RetailLine& line : lines) {
            const double price = rescaledPrice(line.unitPrice, oldRate, request.rate);
            // Lines are addressed by serial, not by position, and are updated one at a time. The
            // cart is refreshed once after the last of them.
            co_await slot->applyLinePrice(line.serial, price);
            if (!self || m_gone) {
                co_return;
            }
        }
        co_await _refreshCart();
        if (!self || m_gone) {
            co_return;
        }
    }
    _rebuild();
}

QCoro::Task<void> InvoiceEditorScreen::_applyCustomerCurrency()
{
    if (m_gone || _customer.isWalkIn()) {
        co_return;
    }
    QPointer<InvoiceEditorScreen> self(this);
    bool whole = false;
    // Only an id that is entirely a whole number can be looked up. "42" passes; an empty id or
    // "A42" leaves `whole` false and the currency as it is.
    const qint64 id = _customer.id.trimmed().toLongLong(&whole);
    if (!whole) {
        co_return;
    }
    const RetailResult<QJsonObject> record = co_await RetailApi::instance().contactById(id);
    // A failed or empty lookup leaves the document's currency unchanged.
    if (!self || m_gone || !record.ok() || !record.data()) {
        co_return;
    }
    const QString code =
        customerCurrency(record.data()->value(QStringLiteral("currency_code")).toVariant());
    if (code.isEmpty()) {
        // For a customer without a currency of their own, a foreign document returns to the home
        // currency, while one already at home needs no change and no rebuild.
        if (_checkout->currency.size() == 3 && _checkout->currencyRate > 0) {
            co_await _setCurrency(QString(), 0);
        }
        co_return;
    }
    // When the document is already in the customer's currency its rate is kept, so a rate the user
    // entered is not replaced by the looked-up one.
    if (_checkout->currency == code) {
        co_return;
    }
    const QDate day = _checkout->documentDate.value_or(QDate::currentDate());
    const std::optional<double> found = co_await BusinessCurrencies::rateOn(code, day);
    if (!self || m_gone) {
        co_return;
    }
    // A missing, zero or negative rate becomes 0, which the branch below treats as not found: an
    // empty result gives 0, while 83.5 stays 83.5.
    const double rate = found.value_or(0) > 0 ? *found : 0;
    // Copied now because the customer could change while _setCurrency is suspended, and the
    // message must name the one this currency came from.
    const QString name = _customer.name;
    // The row is opened with the code filled in before a rate is known to be usable. If none was
    // found, the document keeps its present currency until the user enters a rate and applies it.
    _fxCodeText = code;
    _fxRateText = docheader::rateText(rate);
    _fxOpen = true;
    _rebuild();
    if (rate > 0) {
        co_await _setCurrency(code, rate);
        if (!self || m_gone) {
            co_return;
        }
        _toast(name + QStringLiteral(" is billed in ") + code + QStringLiteral(" — at ") +
               rateShown(rate) +
               QStringLiteral(" for this date. Change it on the right if the bank gave another."));
    } else {
        _toast(name + QStringLiteral(" is billed in ") + code +
               QStringLiteral(". Enter the exchange rate on the right."));
    }
}
