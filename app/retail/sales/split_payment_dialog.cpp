// The split payment dialog's widgets: the remaining band, the leg chips, the amount and
// reference fields, Deposit To, the card surcharge, the method buttons and the footer.
#include "retail/sales/split_payment_dialog.h"

#include "functions/payment_outbox.h"
#include "retail/sales/invoice_charge_rules.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/deposit_to_field.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

// Empties a layout so `sync()` can refill it. `takeAt(0)` removes the item, and deleting the item
// does not delete its widget, hence the separate step. That step uses `deleteLater` because a
// redraw can start inside the click of a button being removed, which must survive until its
// handler returns. Widgets inside a nested layout are not reached.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->deleteLater();
        }
        delete item;
    }
}

QString band(const QColor& text, const QString& fill)
{
    return QStringLiteral("color:%1;background:%2;border-radius:8px;padding:8px;font-weight:600;")
        .arg(text.name(), fill);
}

} // namespace

// The dialog over one `_SplitDialogState`: the fixed fields stay, the rest is redrawn on change.
class _SplitDialog : public QWidget {
public:
    // Builds the fixed fields once, leaves the layouts that `sync()` fills empty, and connects the
    // state's hooks to this widget. The title total is written only here, so later redraws do not
    // change it.
    explicit _SplitDialog(std::shared_ptr<_SplitDialogState> state) : m_state(std::move(state))
    {
        setObjectName(QStringLiteral("split-payment-dialog"));
        setMaximumWidth(460);
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(18, 16, 18, 16);
        col->setSpacing(10);

        auto* title = new QHBoxLayout;
        auto* caption = new QLabel(QStringLiteral("⇆ ") + split_rules::kTitle);
        caption->setStyleSheet(QStringLiteral("font-size:17px;font-weight:700;"));
        auto* total = new QLabel(RetailFmt::money(m_state->totals.total));
        total->setObjectName(QStringLiteral("split-total"));
        title->addWidget(caption, 1);
        title->addWidget(total);
        col->addLayout(title);

        m_remaining = new QLabel;
        m_remaining->setObjectName(QStringLiteral("split-remaining"));
        col->addWidget(m_remaining);

        m_chips = new QVBoxLayout;
        m_chips->setSpacing(4);
        col->addLayout(m_chips);

        m_amountLabel = new QLabel;
        col->addWidget(m_amountLabel);
        auto* amountRow = new QHBoxLayout;
        amountRow->addWidget(new QLabel(RetailFmt::symbol));
        m_amount = new QLineEdit;
        m_amount->setObjectName(QStringLiteral("split-amount"));
        m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        m_amount->setMaxLength(20);
        amountRow->addWidget(m_amount, 1);
        col->addLayout(amountRow);
        // `textEdited` fires for typing only, not for `setText`, so the write-back in `sync()`
        // cannot loop into this handler. The redraw is needed because the method buttons show
        // amounts.
        QObject::connect(m_amount, &QLineEdit::textEdited, this, [this](const QString& t) {
            m_state->amountText = t;
            sync();
        });

        col->addWidget(
            new QLabel(QStringLiteral("Reference — cheque no., card approval, e-transfer ref "
                                      "(optional)")));
        m_reference = new QLineEdit;
        m_reference->setObjectName(QStringLiteral("split-reference"));
        m_reference->setMaxLength(120);
        col->addWidget(m_reference);
        // No redraw here: the reference is shown nowhere but in this field.
        QObject::connect(m_reference, &QLineEdit::textEdited, this,
                         [this](const QString& t) { m_state->referenceText = t; });

        m_deposit = new QVBoxLayout;
        col->addLayout(m_deposit);

        col->addWidget(new QLabel(QStringLiteral("CARD SURCHARGE · Credit card leg")));
        m_surcharge = new QHBoxLayout;
        m_surcharge->setSpacing(6);
        col->addLayout(m_surcharge);
        m_includes = new QCheckBox(QStringLiteral("Amount includes surcharge"));
        m_includes->setObjectName(QStringLiteral("split-includes-surcharge"));
        // Unlike `textEdited`, `toggled` also fires when code calls `setChecked`. The comparison
        // in `sync()` ends that round trip, because the nested redraw finds both values equal.
        QObject::connect(m_includes, &QCheckBox::toggled, this, [this](bool on) {
            m_state->amountIncludesSurcharge = on;
            sync();
        });
        col->addWidget(m_includes);

        m_buttons = new QVBoxLayout;
        m_buttons->setSpacing(6);
        col->addLayout(m_buttons);

        auto* footer = new QHBoxLayout;
        m_footer = new QLabel;
        m_footer->setWordWrap(true);
        m_cancel = new KitButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                                 KitButton::Tone::Primary);
        m_cancel->setObjectName(QStringLiteral("split-cancel"));
        // Actions hold the state weakly, so a button does not prolong its life and a click after
        // it is gone does nothing. The lock keeps the state alive while the action runs.
        std::weak_ptr<_SplitDialogState> weak = m_state;
        m_cancel->setAction([weak] {
            if (const auto s = weak.lock()) {
                s->_cancel();
            }
        });
        footer->addWidget(m_footer, 1);
        footer->addWidget(m_cancel);
        col->addLayout(footer);

        // The state can outlive this widget, since `showRetailSplitDialog` holds it too. The
        // guarded pointer turns a late `changed` or `toast` into a no-op instead of a call on a
        // deleted widget.
        QPointer<_SplitDialog> self(this);
        m_state->changed = [self] {
            if (self) {
                self->sync();
            }
        };
        m_state->toast = [self](const QString& text) {
            if (self) {
                showSnackBar(self, text);
            }
        };
        sync();
    }

    void showEvent(QShowEvent* e) override
    {
        QWidget::showEvent(e);
        m_amount->setFocus();
        // The route is looked up on show because the constructor runs before the dialog is handed
        // to `showOverlayDialog`, when there is no route around it yet.
        if (ModalRoute* route = ModalRoute::of(this)) {
            // Escape and back ask to cancel; the cancel itself decides whether the dialog closes.
            std::weak_ptr<_SplitDialogState> weak = m_state;
            route->setWillPop([weak] {
                if (const auto s = weak.lock()) {
                    s->_cancel();
                }
                // Always refuses the pop, so the route does not close on its own. The dialog
                // closes through `state->close`, which stores the result and pops the route
                // itself.
                return false;
            });
        }
    }

    // Redraws everything but the two text fields from the state.
    void sync()
    {
        _SplitDialogState& s = *m_state;
        const bool covered = s.coversTotal();
        m_remaining->setText(QStringLiteral("REMAINING  ") + RetailFmt::money(s.remaining));
        m_remaining->setStyleSheet(covered ? band(r_kit::success(), QStringLiteral("#E7F6EF"))
                                           : band(r_kit::amber(), QStringLiteral("#FDF3E4")));
        // Written only when different, because `setText` moves the cursor to the end. While the
        // user types, the state already holds the same text, so the field is left alone; it is
        // rewritten when the state changes the text itself.
        if (m_amount->text() != s.amountText) {
            m_amount->setText(s.amountText);
        }
        if (m_reference->text() != s.referenceText) {
            m_reference->setText(s.referenceText);
        }
        m_amountLabel->setText(QStringLiteral("This payment — blank = remaining ") +
                               RetailFmt::money(s.remaining));
        std::weak_ptr<_SplitDialogState> weak = m_state;

        clearLayout(m_chips);
        for (int i = 0; i < s.legs.size(); ++i) {
            const _SplitDialogState::Leg& leg = *s.legs.at(i);
            const bool card = s._isCardLeg(leg);
            // `find` gives a pointer that is null for a missing key, so a leg without a method or
            // a deposit account still gets a chip, with an empty key or name.
            const OrderedJson* method = leg.line.find(QStringLiteral("method"));
            const OrderedJson* account = leg.line.find(QStringLiteral("deposit_account_id"));
            const QString label = charge_rules::payMethodLabel(method ? method->text() : QString(),
                                                               s.options.customLabelsJson);
            const QString name =
                account ? s._accountName(account->parseInt()) : QString();
            const QString text = split_rules::legChipText(label, leg.line, leg.payment,
                                                          leg.surcharge, name);
            // A card leg is filled blue, any other leg outlined with a tick and a close mark.
            auto* chip = new KitButton(
                (card ? QStringLiteral("▭ ") : QStringLiteral("✓ ")) + text +
                    (card ? QString() : QStringLiteral("  ✕")),
                card ? KitButton::Variant::Filled : KitButton::Variant::Outlined,
                KitButton::Tone::Primary);
            chip->setObjectName(QStringLiteral("split-leg-%1").arg(i));
            // The chip remembers its position, not its leg. That holds only because all chips are
            // rebuilt on each redraw, so any change to `legs` must be followed by `sync()` or a
            // chip would undo the wrong leg.
            chip->setAction([weak, i] {
                if (const auto st = weak.lock()) {
                    st->_undoLeg(i);
                }
            });
            m_chips->addWidget(chip);
        }

        clearLayout(m_deposit);
        // This check also guards the uses of `depositAccounts` below, which are dereferenced
        // without a null test of their own.
        if (s._showDepositTo()) {
            DepositToField::Inputs in;
            in.accounts = s.depositAccounts->depositTo;
            in.direction = MoneyDirection::received;
            in.value = s.chosenDepositAccount;
            // The choice is stored before `_changed()`, so the redraw it causes builds the new
            // field with the chosen account.
            in.onChanged = [weak](qint64 id) {
                if (const auto st = weak.lock()) {
                    st->chosenDepositAccount = id;
                    st->_changed();
                }
            };
            m_deposit->addWidget(new DepositToField(in));
            // The text about default accounts matters only until the user picks one; after that
            // the chosen account is shown in the field itself.
            if (!s.chosenDepositAccount) {
                const QString hint = split_rules::depositDefaultsText(*s.depositAccounts);
                if (!hint.isEmpty()) {
                    auto* note = new QLabel(hint);
                    note->setWordWrap(true);
                    note->setStyleSheet(QStringLiteral("color:#6B7490;"));
                    m_deposit->addWidget(note);
                }
            }
        }

        clearLayout(m_surcharge);
        // The rate 0 comes first and is labelled "None", so there is a way back from a surcharge.
        // The presets after it depend on the configured cap.
        QList<double> rates{0};
        rates.append(split_rules::surchargePresets(s.options.surchargeCap));
        for (const double pct : rates) {
            RChoiceButton::Fields f;
            // Rates are doubles, so they are compared with a tiny tolerance to keep a rounding
            // tail from leaving no button selected.
            f.selected = std::abs(s.surchargePct - pct) < 1e-9;
            f.onTap = [weak, pct] {
                if (const auto st = weak.lock()) {
                    st->surchargePct = pct;
                    st->_changed();
                }
            };
            const QString label = pct <= 0 ? QStringLiteral("None")
                                           : charge_rules::trimPct(pct) + QStringLiteral("%");
            m_surcharge->addWidget(new RChoiceButton(label, f));
        }
        m_surcharge->addStretch(1);
        // Without a surcharge the question has no meaning, so the box is hidden; its value stays
        // in the state and returns with the next rate above 0.
        m_includes->setVisible(s.surchargePct > 0);
        if (m_includes->isChecked() != s.amountIncludesSurcharge) {
            m_includes->setChecked(s.amountIncludesSurcharge);
        }

        clearLayout(m_buttons);
        // While busy, an endless progress bar (range 0 to 0) takes the place of the method, On
        // Account and retry buttons, so none of them can be pressed a second time.
        if (s.busy) {
            auto* progress = new QProgressBar;
            progress->setRange(0, 0);
            progress->setObjectName(QStringLiteral("split-busy"));
            m_buttons->addWidget(progress);
        } else {
            auto* row = new QHBoxLayout;
            for (const QString& key : split_rules::methodKeys()) {
                // Each button shows what its own method would take, since the surcharge applies to
                // some methods only. Payment and surcharge are added and then rounded to cents:
                // 100 and 2.4 show 102.4 on a surcharged method.
                const SplitCardCharge split = s._splitFor(s._surchargeApplies(key));
                const double shown =
                    QString::number(split.payment + split.surcharge, 'f', 2).toDouble();
                auto* b = new KitButton(split_rules::buttonLabel(key) + QLatin1Char(' ') +
                                            RetailFmt::money(shown),
                                        KitButton::Variant::Outlined, KitButton::Tone::Primary);
                b->setObjectName(QStringLiteral("split-method-") + key);
                b->setAction([weak, key] {
                    if (const auto st = weak.lock()) {
                        st->_addLeg(key);
                    }
                });
                row->addWidget(b);
            }
            // The row is wrapped in a widget because `clearLayout` deletes only the widgets placed
            // directly in the layout. Added as a bare layout, its buttons would stay behind after
            // each redraw.
            auto* holder = new QWidget;
            holder->setLayout(row);
            row->setContentsMargins(0, 0, 0, 0);
            m_buttons->addWidget(holder);
            // Offered once at least one leg exists and the total is still not covered; the label
            // shows the part that would go on account.
            if (!s.legs.isEmpty() && !s.coversTotal()) {
                auto* onAccount = new KitButton(QStringLiteral("On Account ") +
                                                    RetailFmt::money(s.remaining),
                                                KitButton::Variant::Filled,
                                                KitButton::Tone::Primary);
                onAccount->setObjectName(QStringLiteral("split-on-account"));
                onAccount->setAction([weak] {
                    if (const auto st = weak.lock()) {
                        st->_onAccount();
                    }
                });
                m_buttons->addWidget(onAccount);
            }
            // Runs `_finalize` again over the legs already taken, without adding a new one.
            if (s.canRetry()) {
                auto* retry = new KitButton(split_rules::kRetryRecordingLabel,
                                            KitButton::Variant::Filled, KitButton::Tone::Primary);
                retry->setObjectName(QStringLiteral("split-retry"));
                retry->setAction([weak] {
                    if (const auto st = weak.lock()) {
                        st->_finalize();
                    }
                });
                m_buttons->addWidget(retry);
            }
        }
        m_footer->setText(s.cardLegCount() > 0 ? split_rules::kCardFooterText
                                               : split_rules::kUndoFooterText);
        m_cancel->setEnabled(!s.busy);
    }

private:
    // Shared with the coroutine that shows the dialog, which still reads it after this widget has
    // closed.
    std::shared_ptr<_SplitDialogState> m_state;
    QLabel* m_remaining = nullptr;
    // This layout, `m_deposit`, `m_surcharge` and `m_buttons` are emptied and refilled by each
    // `sync()`, so no pointer to a widget inside them may be kept. The other members stay for the
    // life of the dialog and are owned by it as Qt children.
    QVBoxLayout* m_chips = nullptr;
    QLabel* m_amountLabel = nullptr;
    QLineEdit* m_amount = nullptr;
    QLineEdit* m_reference = nullptr;
    QVBoxLayout* m_deposit = nullptr;
    QHBoxLayout* m_surcharge = nullptr;
    QCheckBox* m_includes = nullptr;
    QVBoxLayout* m_buttons = nullptr;
    QLabel* m_footer = nullptr;
    KitButton* m_cancel = nullptr;
};

// Gives the bare widget without a parent, so the caller takes ownership. It neither sets
// `state->close` nor calls `initState()`; `showRetailSplitDialog` does both for itself.
QWidget* makeSplitDialogWidget(std::shared_ptr<_SplitDialogState> state)
{
    return new _SplitDialog(std::move(state));
}

// Shows the dialog and suspends until its route ends, then returns the result that `close` left
// behind.
QCoro::Task<std::optional<RetailChargeResult>> showRetailSplitDialog(QWidget* context,
                                                                    std::function<void()> refresh,
                                                                    RetailTotals totals,
                                                                    SplitDialogOptions options)
{
    QPointer<QWidget> screen(context);
    auto state = std::make_shared<_SplitDialogState>(context, std::move(refresh), totals,
                                                     std::move(options));
    // Shared, because the copy of `close` kept in the state may outlive this coroutine's frame and
    // must still have a place to write.
    auto outcome = std::make_shared<std::optional<RetailChargeResult>>();
    auto* dialog = new _SplitDialog(state);
    QPointer<QWidget> shown(dialog);
    // The result is stored before the pop, since the pop lets the waiting coroutine go on and read
    // it. If the widget or its route is already gone, the result is still kept.
    state->close = [shown, outcome](std::optional<RetailChargeResult> result) {
        *outcome = std::move(result);
        if (ModalRoute* route = shown ? ModalRoute::of(shown) : nullptr) {
            route->pop(QVariant(true));
        }
    };
    // Comes after `changed`, `toast` and `close` are in place, so a call to them from here is not
    // lost.
    state->initState();
    ModalOptions modal;
    // A click outside must not close the dialog, while Escape goes through the handler set in
    // `showEvent`, which asks the state to cancel.
    modal.dismissible = false;
    modal.escapeMaybePops = true;
    co_await showOverlayDialog(screen, dialog, modal);
    if (state->open) {
        // Closed with its window: the recovery may take any charged leg again.
        PaymentOutbox::splitInProgress = false;
    }
    // Marks the state closed and drops its hooks, for work on it that may still be running after
    // the dialog has ended.
    state->open = false;
    state->changed = nullptr;
    state->toast = nullptr;
    // Still empty when the dialog ended without `close` having been called, so the caller gets
    // none.
    std::optional<RetailChargeResult> result = *outcome;
    co_return result;
}
