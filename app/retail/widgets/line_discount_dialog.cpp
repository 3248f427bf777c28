/*
 * Edits the discount of one sales line and previews its effect on the price. The form object holds
 * the discount type and the amount text, and works out the figures, labels and warning from them
 * on request, so no derived number is stored. The dialog passes each edit to the form and then
 * calls refresh(), which copies the form's answers into the widgets. Submitting closes the dialog
 * with the form's result in a variant, which the coroutine at the end unpacks for its caller.
 */
#include "retail/widgets/line_discount_dialog.h"

#include "retail/services/retail_fmt.h"
#include "retail/widgets/doc_dialog_parts.h"
#include "retail/widgets/doc_money_text.h"
#include "retail/widgets/form_segments.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_form.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kPercentage = QStringLiteral("percentage");
const QString kFixed = QStringLiteral("fixed");
const QColor kDiscountAmber(0xB4, 0x53, 0x09);

} // namespace

// A discount without a type opens as a percentage.
LineDiscountForm::LineDiscountForm(const LineDiscount& present, double quantity, double unitPrice)
    : m_type(present.type.isEmpty() ? kPercentage : present.type),
      m_amountText(docmoney::editText(present.amount)),
      m_quantity(quantity),
      m_unitPrice(unitPrice)
{
}

// The stored text is the filtered one and may differ from what was typed; the dialog compares the
// two and puts the filtered text back in the field.
void LineDiscountForm::setAmountText(const QString& text)
{
    m_amountText = docmoney::keepDigitsAndDot(text);
}

double LineDiscountForm::entered() const
{
    return docmoney::read(m_amountText);
}

// Holds the entry within what can be taken off: 150 percent becomes 100, and a fixed 12 on a price
// of 9.50 becomes 9.50.
double LineDiscountForm::capped() const
{
    const double v = entered();
    if (m_type == kPercentage) {
        return std::clamp(v, 0.0, 100.0);
    }
    // A price at or below 0 leaves nothing to take off (and no range to hold the value in).
    if (!(m_unitPrice > 0)) {
        return 0;
    }
    return std::clamp(v, 0.0, m_unitPrice);
}

// Gives the money taken off one unit for either type: 15 percent of a price of 20 is 3, while a
// fixed amount is used as capped.
double LineDiscountForm::discountPerUnit() const
{
    // Written as a negated comparison so that a NaN entry also counts as no discount.
    if (!(entered() > 0)) {
        return 0;
    }
    return m_type == kPercentage ? m_unitPrice * capped() / 100 : capped();
}

double LineDiscountForm::newUnit() const
{
    return std::max(0.0, m_unitPrice - discountPerUnit());
}

// Tests the raw entry, because the capped value never passes the limit. Exactly 100 percent, or an
// amount equal to the price, gives no warning.
std::optional<QString> LineDiscountForm::warning() const
{
    const double v = entered();
    if (!(v > 0)) {
        return std::nullopt;
    }
    if (m_type == kPercentage && v > 100) {
        return QStringLiteral("Over 100% — capped at 100%.");
    }
    if (m_type != kPercentage && v > m_unitPrice) {
        return QStringLiteral("More than the price — capped at ") +
               RetailFmt::money(std::max(0.0, m_unitPrice)) + QStringLiteral(".");
    }
    return std::nullopt;
}

QString LineDiscountForm::fieldLabel() const
{
    return m_type == kPercentage ? QStringLiteral("Discount %") : QStringLiteral("Discount amount");
}

QString LineDiscountForm::unitPriceText() const
{
    return RetailFmt::money(m_unitPrice);
}

QString LineDiscountForm::discountText() const
{
    const double d = discountPerUnit();
    return d > 0 ? QStringLiteral("− ") + RetailFmt::money(d) : QStringLiteral("—");
}

QString LineDiscountForm::newUnitText() const
{
    return RetailFmt::money(newUnit());
}

// For a quantity of exactly 1 the total equals the new unit price, so there is no label and
// refresh() hides the row.
std::optional<QString> LineDiscountForm::lineTotalLabel() const
{
    if (m_quantity == 1) {
        return std::nullopt;
    }
    return QStringLiteral("Line total (") + RetailFmt::qty(m_quantity) + QStringLiteral(")");
}

// Multiplies the unformatted unit price and formats only the product: 9.99 less 15 percent is
// 8.4915, and three of them give 25.4745 before formatting.
QString LineDiscountForm::lineTotalText() const
{
    return RetailFmt::money(newUnit() * m_quantity);
}

// Returns the type with the capped entry, not the money per unit, so 150 percent is handed back as
// a percentage of 100. An entry of zero or less gives the empty discount, which is how an existing
// one is removed.
LineDiscount LineDiscountForm::submit() const
{
    if (!(entered() > 0)) {
        return LineDiscount::none();
    }
    return {m_type, capped()};
}

LineDiscountDialog::LineDiscountDialog(const LineDiscount& present, double quantity,
                                       double unitPrice, QWidget* parent)
    : QWidget(parent), m_form(present, quantity, unitPrice)
{
    setObjectName(QStringLiteral("lineDiscountDialog"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    m_kind = new FormSegments(
        {FormSegment{kPercentage, QStringLiteral("Percent %"), std::nullopt, QString()},
         FormSegment{kFixed, QStringLiteral("Amount"), std::nullopt, QString()}},
        m_form.type(), [this](const QVariant& v) {
            // The form must have the new type before refresh() runs, since the label, the prefix
            // and suffix, the warning and the figures all depend on it.
            m_form.setType(v.toString());
            m_kind->setValue(v);
            refresh();
        });
    m_kind->setObjectName(QStringLiteral("discountKind"));
    col->addWidget(m_kind);

    m_value = new QLineEdit(m_form.amountText());
    m_value->setObjectName(QStringLiteral("discountValue"));
    rFieldBox(m_value);
    m_prefix = new QLabel(QStringLiteral("$ "));
    m_suffix = new QLabel(QStringLiteral("%"));
    auto* valueLine = new QWidget;
    auto* valueRow = new QHBoxLayout(valueLine);
    valueRow->setContentsMargins(0, 0, 0, 0);
    valueRow->setSpacing(2);
    valueRow->addWidget(m_prefix);
    valueRow->addWidget(m_value, 1);
    valueRow->addWidget(m_suffix);
    m_field = new RField(m_form.fieldLabel(), valueLine,
                         QStringLiteral("Leave empty or 0 to remove the discount"));
    col->addWidget(m_field);
    // textEdited fires for the user's edits but not for setText, so writing the filtered text back
    // below does not call this handler again.
    connect(m_value, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_form.setAmountText(text);
        // setText moves the cursor to the end, so the field is rewritten only when the filter
        // changed something; otherwise typing in the middle would lose its place.
        if (m_value->text() != m_form.amountText()) {
            m_value->setText(m_form.amountText());
        }
        refresh();
    });
    connect(m_value, &QLineEdit::returnPressed, this, &LineDiscountDialog::submit);

    m_warning = docdialog::note(QString(), kDiscountAmber);
    m_warning->setObjectName(QStringLiteral("discountWarning"));
    m_warning->setWordWrap(true);
    m_warningRow = docdialog::withInfoIcon(m_warning);
    col->addWidget(m_warningRow);

    m_unit = docdialog::summaryValue(false);
    m_unit->setObjectName(QStringLiteral("discountUnit"));
    m_discount = docdialog::summaryValue(false);
    m_discount->setObjectName(QStringLiteral("discountPerUnit"));
    m_newUnit = docdialog::summaryValue(true);
    m_newUnit->setObjectName(QStringLiteral("discountNewUnit"));
    m_total = docdialog::summaryValue(true);
    m_total->setObjectName(QStringLiteral("discountLineTotal"));
    // The label may be absent at this point; the row is built with an empty one and refresh()
    // decides whether it shows.
    m_totalRow = docdialog::summaryRow(m_form.lineTotalLabel().value_or(QString()), m_total, true);
    // findChild returns null when no label has this name, which is why refresh() checks the
    // pointer before use.
    m_totalLabel = m_totalRow->findChild<QLabel*>(QStringLiteral("summaryLabel"));
    col->addWidget(docdialog::summaryBox(
        {docdialog::summaryRow(QStringLiteral("Unit price"), m_unit),
         docdialog::summaryRow(QStringLiteral("Discount"), m_discount), docdialog::rule(),
         docdialog::summaryRow(QStringLiteral("New unit price"), m_newUnit, true), m_totalRow}));
    // Must come after all the widgets above exist, because refresh() writes to them without
    // checking most of the pointers.
    refresh();
    // A zero timer puts off the focus request until control returns to the event loop. With the
    // field as context object, the call is dropped if the field is destroyed first.
    QTimer::singleShot(0, m_value, [v = m_value] { v->setFocus(Qt::OtherFocusReason); });
}

// Brings the widgets in line with the form; run it after every change to the type or the amount
// text.
void LineDiscountDialog::refresh()
{
    const bool percent = m_form.type() == kPercentage;
    m_field->labelText()->setText(m_form.fieldLabel());
    m_prefix->setVisible(!percent);
    m_suffix->setVisible(percent);
    const std::optional<QString> warning = m_form.warning();
    m_warning->setText(warning.value_or(QString()));
    m_warningRow->setVisible(warning.has_value());
    m_unit->setText(m_form.unitPriceText());
    m_discount->setText(m_form.discountText());
    m_newUnit->setText(m_form.newUnitText());
    const std::optional<QString> totalLabel = m_form.lineTotalLabel();
    m_totalRow->setVisible(totalLabel.has_value());
    if (totalLabel && m_totalLabel) {
        m_totalLabel->setText(*totalLabel);
    }
    m_total->setText(m_form.lineTotalText());
}

// Reached from the Return key and from the callback given to the dialog helper. The variant must
// hold a LineDiscount, the type the coroutine asks for.
void LineDiscountDialog::submit()
{
    docdialog::close(this, QVariant::fromValue(m_form.submit()));
}

QCoro::Task<std::optional<LineDiscount>> showLineDiscountDialog(QWidget* context,
                                                                LineDiscount present,
                                                                QString productName,
                                                                double quantity, double unitPrice)
{
    auto* content = new LineDiscountDialog(present, quantity, unitPrice);
    auto* title = new QWidget;
    auto* titleCol = new QVBoxLayout(title);
    titleCol->setContentsMargins(0, 0, 0, 0);
    titleCol->setSpacing(2);
    titleCol->addWidget(docdialog::titleBlock(QStringLiteral("Line discount"), QString()));
    ThemedLabel* name = docdialog::note(productName);
    name->setObjectName(QStringLiteral("discountProduct"));
    name->setWordWrap(true);
    // At most two lines: a longer name is cut with an ellipsis.
    name->setText(name->fontMetrics().elidedText(productName, Qt::ElideRight, 2 * 380 - 40));
    // The label text is elided to 2 * 380 - 40 = 720 pixels, so the tooltip keeps the full product
    // name within reach.
    name->setToolTip(productName);
    // Room for two lines of text plus 2 pixels.
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 2);
    titleCol->addWidget(name);
    const std::function<void()> submit = [content] { content->submit(); };
    const QVariant v = co_await docdialog::show(context, title, content, submit, 380);
    // A close without a LineDiscount gives no value, meaning the line stays as it was; this
    // differs from a returned empty discount, which removes the present one.
    if (!v.isValid() || !v.canConvert<LineDiscount>()) {
        co_return std::nullopt;
    }
    const LineDiscount out = v.value<LineDiscount>();
    co_return out;
}
