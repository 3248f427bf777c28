/*
 * Shows the dialogs that edit a bill's discount and its shipping charge, and words the notes on
 * discounts and tax rates. Each edit function copies the current values into a shared working
 * struct, gives it to a body widget that writes changes straight into it, and awaits railDialog.
 * The struct outlives the body, so it can still be read once the dialog has closed. Apply and
 * Remove both end in true and return the copy, Remove having emptied it first; any other ending
 * returns nullopt.
 */
#include "retail/purchases/purchase_money_dialogs.h"

#include "retail/purchases/purchase_discount.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/tax_catalog.h"
#include "retail/widgets/doc_dialog_parts.h"
#include "retail/widgets/line_tax_picker.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/kit_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kRailDialogWidth = 360;
constexpr int kTaxBoxWidth = 104;

// The input hint only steers an on-screen keyboard. There is no validator, so the text stays
// free-form, and code that needs a number from it goes through purchase_discount::typedNumber.
QLineEdit* moneyField(const QString& name, const QString& text)
{
    auto* f = new QLineEdit(text);
    f->setObjectName(name);
    f->setAlignment(Qt::AlignRight);
    f->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    return f;
}

// The dialog bodies call this from their constructors, before they are shown, so the focus waits
// for the next pass of the event loop. With the field as the timer's context, the call is dropped
// if the field is deleted first.
void focusSoon(QLineEdit* field)
{
    QPointer<QLineEdit> f(field);
    QTimer::singleShot(0, field, [f] {
        if (f) {
            f->setFocus();
        }
    });
}

} // namespace

namespace purchase_money {

// The subtotal and the vendor appear only in the percentage wording; for an amount both are
// ignored.
QString discountNote(bool isPct, double subtotal, const QString& vendor)
{
    if (!isPct) {
        return QStringLiteral("An amount off the whole bill. Tax stays on the full line values, "
                              "as the vendor charged it.");
    }
    return QStringLiteral("A percentage of the goods on this bill — ") +
           RetailFmt::money(subtotal) +
           QStringLiteral(". Tax stays on the full line values, as the ") + vendor +
           QStringLiteral(" charged it.");
}

std::optional<QString> discountPreview(const BillDiscountEdit& working, double subtotal)
{
    // Only a percentage above zero has a preview. An amount already reads as money, and empty text
    // has nothing to show.
    const double value = purchase_discount::typedNumber(working.text);
    if (!working.isPct || value <= 0) {
        return std::nullopt;
    }
    // The percentage is capped at 100, so the preview never exceeds the subtotal. On a subtotal of
    // 200, typing 15 previews 30 off, and typing 150 previews 200.
    return QStringLiteral("−") + RetailFmt::money(subtotal * qBound(0.0, value, 100.0) / 100) +
           QStringLiteral(" off this bill");
}

QString unresolvedTaxText(int n)
{
    return QString::number(n) +
           (n == 1 ? QStringLiteral(" line names") : QStringLiteral(" lines name")) +
           QStringLiteral(" a tax rate this till has not got yet. The tax is charged and saved "
                          "exactly as the bill recorded it — nothing is lost — but the rate cannot "
                          "be named until the catalogue catches up.");
}

QString refetchedTaxText(int count)
{
    if (count < 1) {
        return QStringLiteral("The server has no rate for those lines either — pick one by hand.");
    }
    return QStringLiteral("Named ") + QString::number(count) +
           (count == 1 ? QStringLiteral(" line") : QStringLiteral(" lines")) +
           QStringLiteral(" from the rate catalogue.");
}

// Gives true for Apply or the remove button, false for Cancel, and nullopt when the dialog ends
// without a bool result. The remove button exists only when removeLabel is set.
QCoro::Task<std::optional<bool>> railDialog(QWidget* context, QWidget* content,
                                            std::function<void()> remove,
                                            std::optional<QString> removeLabel, QString title)
{
    QList<QWidget*> actions;
    actions << rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                          KitButton::Tone::Primary, QVariant(false));
    if (removeLabel) {
        auto* removeButton =
            new KitButton(*removeLabel, KitButton::Variant::Text, KitButton::Tone::Danger);
        QPointer<KitButton> guard(removeButton);
        removeButton->setAction([guard, remove] {
            if (!guard) {
                return;
            }
            // The callback runs before the dialog closes, so the working values are already
            // emptied when the awaiting caller resumes with true.
            if (remove) {
                remove();
            }
            docdialog::close(guard, QVariant(true));
        });
        actions << removeButton;
    }
    KitButton* apply = rPopButton(QStringLiteral("Apply"), KitButton::Variant::Filled,
                                  KitButton::Tone::Primary, QVariant(true));
    apply->setObjectName(QStringLiteral("pe-dialog-apply"));
    actions << apply;
    QWidget* heading = docdialog::titleBlock(title, QString());
    const QVariant v =
        co_await docdialog::showWithActions(context, heading, content, actions, kRailDialogWidth);
    // The type is checked because toBool() on an invalid variant would give false, which could not
    // be told from Cancel.
    if (!v.isValid() || v.typeId() != QMetaType::Bool) {
        co_return std::nullopt;
    }
    co_return v.toBool();
}

} // namespace purchase_money

BillDiscountDialog::BillDiscountDialog(std::shared_ptr<BillDiscountEdit> working, double subtotal,
                                       QWidget* parent)
    : QWidget(parent), m_working(std::move(working)), m_subtotal(subtotal)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    m_chips = new QHBoxLayout;
    col->addLayout(m_chips);
    col->addWidget(new QLabel(QStringLiteral("Discount the vendor gave")));
    m_field = moneyField(QStringLiteral("pe-discount-field"), m_working->text);
    col->addWidget(m_field);
    m_note = new QLabel;
    m_note->setWordWrap(true);
    col->addWidget(m_note);
    m_preview = new QLabel;
    m_preview->setObjectName(QStringLiteral("pe-discount-preview"));
    col->addWidget(m_preview);
    // Connected after the field has its starting text, so opening the dialog does not count as an
    // edit.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_working->text = text;
        refresh();
    });
    // These come last because refresh() writes to the field, the note and the preview label
    // created above.
    rebuildChips();
    refresh();
    focusSoon(m_field);
}

// The typed text is kept, so 10 turns from an amount of 10 into 10 percent. The chips take their
// selected state when they are made, hence the rebuild.
void BillDiscountDialog::setPercent(bool isPct)
{
    m_working->isPct = isPct;
    rebuildChips();
    refresh();
}

// Leaves the Percent or Amount choice as it is. An already empty field emits no textChanged, so
// the working text and the display are also reset directly.
void BillDiscountDialog::clear()
{
    m_field->clear();
    m_working->text.clear();
    refresh();
}

void BillDiscountDialog::rebuildChips()
{
    // takeAt() hands over only the layout item, which must be deleted here; the chip still belongs
    // to the dialog. It is hidden at once because deleteLater() removes it only later. The
    // trailing stretch has no widget.
    while (QLayoutItem* item = m_chips->takeAt(0)) {
        if (item->widget()) {
            item->widget()->hide();
            item->widget()->deleteLater();
        }
        delete item;
    }
    for (const bool pct : {false, true}) {
        RFilterChip::Fields f;
        f.selected = m_working->isPct == pct;
        QPointer<BillDiscountDialog> self(this);
        // The chips are rebuilt by their own tap: after it has been handled.
        f.onTap = [self, pct] {
            QTimer::singleShot(0, self, [self, pct] {
                if (self) {
                    self->setPercent(pct);
                }
            });
        };
        auto* chip = new RFilterChip(pct ? QStringLiteral("Percent") : QStringLiteral("Amount"), f);
        chip->setObjectName(pct ? QStringLiteral("pe-discount-percent")
                                : QStringLiteral("pe-discount-amount"));
        m_chips->addWidget(chip);
    }
    m_chips->addStretch(1);
}

// Redraws what depends on the mode and the text. It never sets the field's text, so it can run
// from textChanged without setting that signal off again.
void BillDiscountDialog::refresh()
{
    // The currency symbol leads an amount; a percentage ends with "%".
    m_field->setPlaceholderText(m_working->isPct ? QStringLiteral("%") : RetailFmt::symbol);
    m_note->setText(purchase_money::discountNote(m_working->isPct, m_subtotal));
    const std::optional<QString> preview = purchase_money::discountPreview(*m_working, m_subtotal);
    m_preview->setText(preview.value_or(QString()));
    m_preview->setVisible(preview.has_value());
}

BillShippingDialog::BillShippingDialog(std::shared_ptr<BillShippingEdit> working, QWidget* parent)
    : QWidget(parent), m_working(std::move(working))
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(new QLabel(QStringLiteral("Shipping / freight charged")));
    auto* row = new QHBoxLayout;
    m_amount = moneyField(QStringLiteral("pe-shipping-field"), m_working->amountText);
    m_amount->setPlaceholderText(RetailFmt::symbol);
    row->addWidget(m_amount, 1);
    auto* taxBox = new QWidget;
    taxBox->setFixedWidth(kTaxBoxWidth);
    // The picker sits alone in a box of fixed width, so replacing it does not resize the amount
    // field.
    m_taxBox = new QHBoxLayout(taxBox);
    m_taxBox->setContentsMargins(0, 0, 0, 0);
    row->addWidget(taxBox);
    col->addLayout(row);
    auto* note = new QLabel(QStringLiteral(
        "Pick the rate if the vendor charged tax on the delivery; leave it at — if they did not."));
    note->setWordWrap(true);
    col->addWidget(note);
    col->addWidget(new QLabel(QStringLiteral("Carrier & tracking")));
    m_carrier = new QLineEdit(m_working->details);
    m_carrier->setObjectName(QStringLiteral("pe-carrier"));
    m_carrier->setPlaceholderText(QStringLiteral("e.g. Purolator 3312 8876 540"));
    col->addWidget(m_carrier);
    connect(m_amount, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_working->amountText = text; });
    connect(m_carrier, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_working->details = text; });
    rebuildTax();
    focusSoon(m_amount);
}

// Without an id, the rate and the name are cleared too, whatever pct says, so the three tax fields
// always change together.
void BillShippingDialog::pickTax(std::optional<qint64> id, double pct)
{
    m_working->taxId = id;
    m_working->taxPct = id ? pct : 0;
    m_working->taxName = id ? TaxCatalog::instance().rates().value(*id).name : QString();
    rebuildTax();
}

// The two text fields reach the working struct through their textChanged handlers. The tax has no
// such link, so it goes through pickTax, which also redraws the picker.
void BillShippingDialog::clear()
{
    m_amount->clear();
    m_carrier->clear();
    pickTax(std::nullopt, 0);
}

void BillShippingDialog::rebuildTax()
{
    // The old picker is hidden straight away; otherwise it would stand beside the new one until
    // deleteLater() takes effect.
    if (m_taxPicker) {
        m_taxPicker->hide();
        m_taxPicker->deleteLater();
    }
    LineTaxInputs in;
    in.taxId = m_working->taxId;
    in.taxName = m_working->taxName;
    in.taxPct = m_working->taxPct;
    QPointer<BillShippingDialog> self(this);
    m_taxPicker = new LineTaxPicker(in, [self](std::optional<qint64> id, double pct) {
        // The picker is replaced by its own pick: after its menu closes.
        QTimer::singleShot(0, self, [self, id, pct] {
            if (self) {
                self->pickTax(id, pct);
            }
        });
    });
    m_taxPicker->setObjectName(QStringLiteral("pe-shipping-tax"));
    m_taxBox->addWidget(m_taxPicker);
}

QCoro::Task<std::optional<BillDiscountEdit>>
editBillDiscount(QWidget* context, BillDiscountEdit current, double subtotal, double currentMoney)
{
    const auto working = std::make_shared<BillDiscountEdit>(current);
    auto* content = new BillDiscountDialog(working, subtotal);
    QPointer<BillDiscountDialog> body(content);
    std::optional<QString> removeLabel;
    // Judged by the money the discount comes to, not by its text: 0.004 offers no Remove button,
    // 0.01 does.
    if (currentMoney > 0.005) {
        removeLabel = QStringLiteral("Remove");
    }
    // Clearing the body keeps the field in step with the working text; the second clear covers a
    // body that is already gone. The percent or amount mode survives a removal.
    const std::function<void()> remove = [body, working] {
        if (body) {
            body->clear();
        }
        working->text.clear();
    };
    const QString title = QStringLiteral("Bill discount");
    const std::optional<bool> closed =
        co_await purchase_money::railDialog(context, content, remove, removeLabel, title);
    // Comparing the optional with true treats Cancel and a plain dismissal alike: both leave the
    // bill's discount unchanged.
    if (closed != true) {
        co_return std::nullopt;
    }
    BillDiscountEdit out = *working;
    out.text = out.text.trimmed();
    co_return out;
}

QCoro::Task<std::optional<BillShippingEdit>> editBillShipping(QWidget* context,
                                                              BillShippingEdit current)
{
    const auto working = std::make_shared<BillShippingEdit>(current);
    auto* content = new BillShippingDialog(working);
    QPointer<BillShippingDialog> body(content);
    std::optional<QString> removeLabel;
    // Either a charge or carrier text is enough to offer Remove. Details made only of spaces do
    // not count, nor does a tax rate on its own.
    if (purchase_discount::typedNumber(current.amountText) > 0.005 ||
        !current.details.trimmed().isEmpty()) {
        removeLabel = QStringLiteral("Remove");
    }
    // The struct is reset in place, not replaced, because the body and this coroutine hold the
    // same pointer. The reset also returns the tax fields to their defaults.
    const std::function<void()> remove = [body, working] {
        if (body) {
            body->clear();
        }
        *working = BillShippingEdit{};
    };
    const QString title = QStringLiteral("Shipping");
    const std::optional<bool> closed =
        co_await purchase_money::railDialog(context, content, remove, removeLabel, title);
    if (closed != true) {
        co_return std::nullopt;
    }
    BillShippingEdit out = *working;
    // Trimming waits until the dialog has closed, so spaces are left alone during typing. The tax
    // is returned as picked, even beside an empty amount.
    out.amountText = out.amountText.trimmed();
    out.details = out.details.trimmed();
    co_return out;
}
