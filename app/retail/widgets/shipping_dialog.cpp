/*
 * Edits the shipping charge and shipment details of an invoice. DocShippingForm holds the working
 * values and does the arithmetic without touching widgets; ShippingDialog copies user input into
 * it and, through refresh(), writes the derived texts back to the labels. showShippingDialog()
 * loads the tax catalogue first, because the dialog takes its copy of the rates on construction,
 * then shows the dialog and unpacks the result. Pressing submit turns the form into a ShippingInfo
 * that travels back inside a QVariant; closing without one yields nothing.
 */
#include "retail/widgets/shipping_dialog.h"

#include "diagnostics/safe_run.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/doc_dialog_parts.h"
#include "retail/widgets/doc_money_text.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_date_field.h"
#include "retail/widgets/r_form.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace ShipStatus {

// The order here is the order of the status drop-down. The empty code comes first and stands for
// "Not shipped".
const QStringList& codes()
{
    static const QStringList list{QString(),
                                  QStringLiteral("ordered"),
                                  QStringLiteral("packed"),
                                  QStringLiteral("shipped"),
                                  QStringLiteral("delivered"),
                                  QStringLiteral("cancelled")};
    return list;
}

// Unknown codes fall through to "Not shipped" just like the empty one, so a caller that must tell
// them apart has to check codes() first, as the status drop-down does.
QString label(const QString& code)
{
    if (code == QLatin1String("ordered")) {
        return QStringLiteral("Ordered — not picked yet");
    }
    if (code == QLatin1String("packed")) {
        return QStringLiteral("Packed — ready to go");
    }
    if (code == QLatin1String("shipped")) {
        return QStringLiteral("Shipped");
    }
    if (code == QLatin1String("delivered")) {
        return QStringLiteral("Delivered");
    }
    if (code == QLatin1String("cancelled")) {
        return QStringLiteral("Cancelled");
    }
    return QStringLiteral("Not shipped");
}

bool isGone(const QString& code)
{
    return code == QLatin1String("shipped") || code == QLatin1String("delivered");
}

// Cuts the label at its dash: "Packed — ready to go" becomes "Packed", while "Shipped" has no dash
// and is returned whole. Labels must keep the exact " — " separator for this to work.
QString shortLabel(const QString& code)
{
    const QString full = label(code);
    const qsizetype cut = full.indexOf(QStringLiteral(" — "));
    return cut < 0 ? full : full.left(cut);
}

} // namespace ShipStatus

DocShippingForm::DocShippingForm(const ShippingInfo& info, std::optional<qint64> defaultTaxId,
                           double defaultPct, QHash<qint64, TaxRateInfo> rates)
    : carrier(info.carrier),
      carrierCode(info.carrierCode),
      tracking(info.tracking),
      bol(info.bol),
      deliveredTo(info.deliveredTo),
      m_defaultTaxId(defaultTaxId),
      m_defaultPct(defaultPct),
      m_rates(std::move(rates)),
      m_status(info.status),
      m_expected(info.expected)
{
    // An existing charge keeps its own tax, including none, so an untaxed charge is not taxed
    // merely by opening the dialog. The customary default is preselected only when there is no
    // charge yet, and the amount text then stays empty.
    if (info.amount > 0) {
        m_amountText = docmoney::editText(info.amount);
        m_taxId = info.taxId;
    } else {
        m_taxId = defaultTaxId;
    }
}

void DocShippingForm::setAmountText(const QString& text)
{
    m_amountText = docmoney::keepDigitsAndDot(text);
}

// Keeps the first four ASCII letters and drops everything else, leaving the case alone: "up-s1nx"
// gives "upsn". Callers upper-case the result themselves.
QString DocShippingForm::scacText(const QString& typed)
{
    QString out;
    for (const QChar c : typed) {
        const char16_t u = c.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z')) {
            out.append(c);
            if (out.size() == 4) {
                break;
            }
        }
    }
    return out;
}

double DocShippingForm::entered() const
{
    return docmoney::read(m_amountText);
}

// Looks the chosen tax up in the catalogue copy first. If it is missing there but is the default
// tax, the percentage passed in with the default applies; any other unknown id counts as 0.
double DocShippingForm::pct() const
{
    if (!m_taxId) {
        return 0;
    }
    const auto it = m_rates.constFind(*m_taxId);
    if (it != m_rates.constEnd()) {
        return it->percent;
    }
    return m_taxId == m_defaultTaxId ? m_defaultPct : 0;
}

// An amount of 20 at 8.25 percent gives 1.65. Zero and negative amounts carry no tax, and nothing
// is rounded here.
double DocShippingForm::tax() const
{
    const double amount = entered();
    return amount > 0 ? amount * pct() / 100 : 0;
}

QString DocShippingForm::shippingText() const
{
    return RetailFmt::money(std::max(0.0, entered()));
}

QString DocShippingForm::taxText() const
{
    const double t = tax();
    return t > 0 ? RetailFmt::money(t) : QStringLiteral("—");
}

// Adds the unrounded tax to the amount and formats the sum once. With 20 and 1.65 the figure
// formatted is 21.65.
QString DocShippingForm::addsText() const
{
    return RetailFmt::money(std::max(0.0, entered()) + tax());
}

// QHash returns its values in no fixed order, so they are sorted by name without regard to case,
// with the id breaking ties. That makes repeated calls give the same order, which shownTaxIndex()
// relies on when it returns a position for a drop-down filled from an earlier call.
QList<ShippingTaxChoice> DocShippingForm::taxChoices() const
{
    QList<TaxRateInfo> sorted = m_rates.values();
    std::sort(sorted.begin(), sorted.end(), [](const TaxRateInfo& a, const TaxRateInfo& b) {
        const int c = a.name.compare(b.name, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.id < b.id;
    });
    QList<ShippingTaxChoice> out{{std::nullopt, QStringLiteral("None — untaxed")}};
    for (const TaxRateInfo& r : sorted) {
        QString text = r.name + QStringLiteral(" — ") + RetailFmt::pct(r.percent);
        if (r.isGroup) {
            text += QStringLiteral("  (group)");
        }
        out.append({r.id, text});
    }
    return out;
}

// A tax missing from the catalogue is shown as the none entry at index 0. m_taxId itself is not
// changed by this, so pct() and submit() go on using it until the user picks an entry.
int DocShippingForm::shownTaxIndex() const
{
    if (!m_taxId || !m_rates.contains(*m_taxId)) {
        return 0;
    }
    const QList<ShippingTaxChoice> choices = taxChoices();
    for (int i = 0; i < choices.size(); ++i) {
        if (choices.at(i).id == m_taxId) {
            return i;
        }
    }
    return 0;
}

// A stored status outside the known codes is added at the end, so that opening and submitting the
// dialog does not replace it. The list returned is a copy; the shared one from codes() stays
// unchanged.
QStringList DocShippingForm::statusChoices() const
{
    QStringList out = ShipStatus::codes();
    if (!m_status.isEmpty() && !out.contains(m_status)) {
        out.append(m_status);
    }
    return out;
}

// The locale is fixed to US English, so month names do not follow the machine's language: 5 March
// 2024 reads "Mar 5, 2024".
QString DocShippingForm::expectedText() const
{
    if (!m_expected || !m_expected->isValid()) {
        return QStringLiteral("Not promised");
    }
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(*m_expected, QStringLiteral("MMM d, yyyy"));
}

// Builds the result from the form without changing it, trimming the free texts and upper-casing
// the carrier code. A charge of zero or less becomes 0 and leaves the tax fields at their
// defaults, so a removed charge does not drag a tax along.
ShippingInfo DocShippingForm::submit() const
{
    ShippingInfo out;
    const double amount = entered();
    out.amount = amount > 0 ? amount : 0;
    if (out.amount > 0) {
        out.taxId = m_taxId;
        out.taxPct = pct();
    }
    out.status = m_status;
    out.carrier = carrier.trimmed();
    out.carrierCode = carrierCode.trimmed().toUpper();
    out.tracking = tracking.trimmed();
    out.bol = bol.trimmed();
    out.deliveredTo = deliveredTo.trimmed();
    out.expected = m_expected;
    return out;
}

namespace {

QLineEdit* shippingBox(const QString& text, const QString& hint = {})
{
    auto* box = new QLineEdit(text);
    rFieldBox(box, hint);
    return box;
}

// Capitalises the first letter of each word as the user types.
void capitaliseWords(QLineEdit* box)
{
    // setText() emits textChanged but not textEdited, so the correction below does not call this
    // handler again. An apostrophe does not start a word: "o'neil smith" becomes "O'neil Smith".
    QObject::connect(box, &QLineEdit::textEdited, box, [box](const QString& text) {
        QString out = text;
        for (qsizetype i = 0; i < out.size(); ++i) {
            if (out.at(i).isLetter() && (i == 0 || out.at(i - 1).isSpace())) {
                out[i] = out.at(i).toUpper();
            }
        }
        if (out != text) {
            // setText() moves the cursor to the end, so the position is put back for edits in the
            // middle of the text. Capitals replace letters one for one, so the old position still
            // fits.
            const int at = box->cursorPosition();
            box->setText(out);
            box->setCursorPosition(at);
        }
    });
}

// The parameters are taken by value because the coroutine outlives the call that starts it.
// `chosen` runs only if the owner still exists and a valid date came back; dismissing the picker
// leaves the current date as it was.
QCoro::Task<void> pickShippingDate(QPointer<QWidget> owner, QDate initial,
                                   std::function<void(QDate)> chosen)
{
    const int year = QDate::currentDate().year();
    // The range runs from 1 January of last year to 1 January three years ahead: during 2025, from
    // 2024-01-01 to 2028-01-01.
    auto* picker = new RDatePickerDialog(initial, QDate(year - 1, 1, 1), QDate(year + 3, 1, 1),
                                         QStringLiteral("Promised delivery date"));
    const ModalOptions options;
    QWidget* host = owner.data();
    const QVariant v = co_await showOverlayDialog(host, picker, options);
    if (owner && v.isValid() && v.canConvert<QDate>() && v.toDate().isValid()) {
        chosen(v.toDate());
    }
}

} // namespace

// Copies the current rates out of TaxCatalog into the form, so a catalogue loaded later does not
// reach an open dialog. The boxes are filled from the form first, and handlers then write user
// changes back to it.
ShippingDialog::ShippingDialog(const ShippingInfo& info, std::optional<qint64> defaultTaxId,
                               double defaultPct, QWidget* parent)
    : QWidget(parent),
      m_form(info, defaultTaxId, defaultPct, TaxCatalog::instance().rates())
{
    setObjectName(QStringLiteral("shippingDialog"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);

    col->addWidget(docdialog::sectionLabel(QStringLiteral("Charge")));
    m_amount = shippingBox(m_form.amountText());
    m_amount->setObjectName(QStringLiteral("shippingAmount"));
    auto* dollar = new QLabel(QStringLiteral("$ "));
    auto* amountLine = new QWidget;
    auto* amountRow = new QHBoxLayout(amountLine);
    amountRow->setContentsMargins(0, 0, 0, 0);
    amountRow->setSpacing(0);
    amountRow->addWidget(dollar);
    amountRow->addWidget(m_amount, 1);
    col->addWidget(new RField(QStringLiteral("Shipping amount"), amountLine,
                              QStringLiteral("Leave empty or 0 to remove the charge")));
    connect(m_amount, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_form.setAmountText(text);
        // Puts the filtered text back into the box when the form dropped characters, so the box
        // shows what the figures are computed from.
        if (m_amount->text() != m_form.amountText()) {
            m_amount->setText(m_form.amountText());
        }
        refresh();
    });
    // Enter in the amount box moves on to the next field.
    connect(m_amount, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });

    m_tax = new QComboBox;
    m_tax->setObjectName(QStringLiteral("shippingTax"));
    for (const ShippingTaxChoice& c : m_form.taxChoices()) {
        // The none entry carries an invalid QVariant, which the handler below turns back into an
        // empty optional.
        m_tax->addItem(c.text, c.id ? QVariant(*c.id) : QVariant());
    }
    m_tax->setCurrentIndex(m_form.shownTaxIndex());
    col->addWidget(new RField(QStringLiteral("Tax on shipping"), m_tax));
    connect(m_tax, &QComboBox::activated, this, [this](int index) {
        const QVariant id = m_tax->itemData(index);
        m_form.chooseTax(id.isValid() ? std::optional<qint64>(id.toLongLong()) : std::nullopt);
        refresh();
    });

    m_shipping = docdialog::summaryValue(false);
    m_shipping->setObjectName(QStringLiteral("shippingFigure"));
    m_taxAmount = docdialog::summaryValue(false);
    m_taxAmount->setObjectName(QStringLiteral("shippingTaxFigure"));
    m_adds = docdialog::summaryValue(true);
    m_adds->setObjectName(QStringLiteral("shippingAddsFigure"));
    col->addWidget(docdialog::summaryBox(
        {docdialog::summaryRow(QStringLiteral("Shipping"), m_shipping),
         docdialog::summaryRow(QStringLiteral("Tax on shipping"), m_taxAmount), docdialog::rule(),
         docdialog::summaryRow(QStringLiteral("Adds to the invoice"), m_adds, true)}));

    col->addWidget(docdialog::sectionLabel(QStringLiteral("Shipment")));
    m_status = new QComboBox;
    m_status->setObjectName(QStringLiteral("shippingStatus"));
    for (const QString& code : m_form.statusChoices()) {
        const bool known = ShipStatus::codes().contains(code);
        // An unknown code is shown as it is, since label() would call it "Not shipped". The code
        // itself is the item's data, so the handler does not depend on the visible text.
        m_status->addItem(known ? ShipStatus::label(code) : code, code);
    }
    m_status->setCurrentIndex(int(std::max<qsizetype>(0, m_form.statusChoices().indexOf(m_form.status()))));
    col->addWidget(new RField(QStringLiteral("Status"), m_status));
    connect(m_status, &QComboBox::activated, this, [this](int index) {
        m_form.setStatus(m_status->itemData(index).toString());
        refresh();
    });

    QLabel* ediText = docdialog::note(
        QStringLiteral("Retailers trading by EDI are sent a ship notice once this is set."));
    ediText->setWordWrap(true);
    m_ediNote = docdialog::withInfoIcon(ediText);
    m_ediNote->setObjectName(QStringLiteral("shippingEdiNote"));
    col->addWidget(m_ediNote);

    QLineEdit* carrier = shippingBox(m_form.carrier, QStringLiteral("UPS Ground"));
    carrier->setObjectName(QStringLiteral("shippingCarrier"));
    capitaliseWords(carrier);
    // Listens to textChanged rather than textEdited, because the text corrected by
    // capitaliseWords() arrives through setText(), which emits only the former.
    connect(carrier, &QLineEdit::textChanged, this, [this](const QString& t) { m_form.carrier = t; });
    m_scac = shippingBox(DocShippingForm::scacText(m_form.carrierCode).toUpper(),
                         QStringLiteral("UPSN"));
    m_scac->setObjectName(QStringLiteral("shippingScac"));
    // The form holds the filtered letters in the case typed and the box shows them in capitals:
    // "ups1n" is kept as "upsn" and shown as "UPSN". submit() upper-cases the stored code, so both
    // agree in the result.
    connect(m_scac, &QLineEdit::textEdited, this, [this](const QString& t) {
        const QString kept = DocShippingForm::scacText(t);
        m_form.carrierCode = kept;
        const QString shown = kept.toUpper();
        if (m_scac->text() != shown) {
            m_scac->setText(shown);
        }
    });
    auto* carrierLine = new QWidget;
    auto* carrierRow = new QHBoxLayout(carrierLine);
    carrierRow->setContentsMargins(0, 0, 0, 0);
    carrierRow->setSpacing(12);
    carrierRow->addWidget(new RField(QStringLiteral("Carrier"), carrier), 3, Qt::AlignTop);
    carrierRow->addWidget(
        new RField(QStringLiteral("SCAC"), m_scac, QStringLiteral("Carrier code")), 2, Qt::AlignTop);
    col->addWidget(carrierLine);

    QLineEdit* tracking = shippingBox(m_form.tracking);
    tracking->setObjectName(QStringLiteral("shippingTracking"));
    connect(tracking, &QLineEdit::textChanged, this, [this](const QString& t) { m_form.tracking = t; });
    col->addWidget(new RField(QStringLiteral("Tracking / PRO number"), tracking,
                              QStringLiteral("The carrier's own reference for this consignment")));
    QLineEdit* bol = shippingBox(m_form.bol);
    bol->setObjectName(QStringLiteral("shippingBol"));
    connect(bol, &QLineEdit::textChanged, this, [this](const QString& t) { m_form.bol = t; });
    col->addWidget(new RField(QStringLiteral("Bill of lading"), bol));

    auto* dateBox = new QWidget;
    dateBox->setObjectName(QStringLiteral("shippingExpected"));
    dateBox->setCursor(Qt::PointingHandCursor);
    // A plain QWidget has no click signal, so eventFilter() watches this box. Releases on the date
    // label pass up to it because the label ignores them, while the button handles its own.
    dateBox->installEventFilter(this);
    auto* dateRow = new QHBoxLayout(dateBox);
    dateRow->setContentsMargins(8, 4, 4, 4);
    m_expected = new QLabel;
    m_expected->setObjectName(QStringLiteral("shippingExpectedText"));
    m_clearDate = new QToolButton;
    m_clearDate->setObjectName(QStringLiteral("shippingClearDate"));
    m_clearDate->setAutoRaise(true);
    // One button with two jobs: it clears a date that is set, and opens the picker when there is
    // none. refresh() switches its symbol to match.
    connect(m_clearDate, &QToolButton::clicked, this, [this] {
        if (m_form.expected()) {
            m_form.setExpected(std::nullopt);
            refresh();
        } else {
            pickDate();
        }
    });
    dateRow->addWidget(m_expected, 1);
    dateRow->addWidget(m_clearDate);
    // The selector names the box, so the border is not inherited by the label and button inside
    // it.
    dateBox->setStyleSheet(
        QStringLiteral("#shippingExpected { border:1px solid #DFE3EF; border-radius:8px; }"));
    QLineEdit* deliveredTo = shippingBox(m_form.deliveredTo, QStringLiteral("Who signed"));
    deliveredTo->setObjectName(QStringLiteral("shippingDeliveredTo"));
    capitaliseWords(deliveredTo);
    connect(deliveredTo, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_form.deliveredTo = t; });
    auto* dateLine = new QWidget;
    auto* dateLineRow = new QHBoxLayout(dateLine);
    dateLineRow->setContentsMargins(0, 0, 0, 0);
    dateLineRow->setSpacing(12);
    dateLineRow->addWidget(new RField(QStringLiteral("Expected delivery"), dateBox), 1);
    dateLineRow->addWidget(new RField(QStringLiteral("Delivered to"), deliveredTo), 1);
    col->addWidget(dateLine);

    refresh();
    // Deferred so that the focus is set after the dialog has had a chance to appear; with m_amount
    // as context, the call is dropped if the box is gone by then.
    QTimer::singleShot(0, m_amount, [a = m_amount] { a->setFocus(Qt::OtherFocusReason); });
}

// Recomputes the labels from the form and must follow changes to the amount, tax, status or date.
// The carrier, tracking and similar boxes feed no label, so their handlers skip it. Input boxes
// are not written here, which leaves the user's cursor alone.
void ShippingDialog::refresh()
{
    m_shipping->setText(m_form.shippingText());
    m_taxAmount->setText(m_form.taxText());
    m_adds->setText(m_form.addsText());
    m_ediNote->setVisible(m_form.showsEdiNote());
    const bool dated = m_form.expected().has_value();
    m_expected->setText(m_form.expectedText());
    m_expected->setStyleSheet(dated ? QString() : QStringLiteral("color:#8A8F98;"));
    m_clearDate->setText(dated ? QStringLiteral("✕") : QStringLiteral("📅"));
    m_clearDate->setToolTip(dated ? QStringLiteral("Clear") : QString());
}

bool ShippingDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Identifies the box by its object name, which must therefore match the one set in the
    // constructor. Returning true ends the handling of that release; other events go to the base
    // class.
    if (watched->objectName() == QLatin1String("shippingExpected") &&
        event->type() == QEvent::MouseButtonRelease) {
        pickDate();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Starts at the date already set, or today when there is none, and returns at once while the
// picker runs as a coroutine.
void ShippingDialog::pickDate()
{
    const QDate initial = m_form.expected().value_or(QDate::currentDate());
    QPointer<ShippingDialog> self(this);
    // The picker may finish after this dialog is destroyed, so the callback holds a QPointer and
    // does nothing once it is null.
    const std::function<void(QDate)> chosen = [self](QDate day) {
        if (self) {
            self->m_form.setExpected(day);
            self->refresh();
        }
    };
    QPointer<QWidget> owner(this);
    diagnostics::safeRun([owner, initial, chosen] { return pickShippingDate(owner, initial, chosen); });
}

// Closes with whatever the form holds; no field is required, and an empty amount is a valid answer
// that means no charge.
void ShippingDialog::submit()
{
    docdialog::close(this, QVariant::fromValue(m_form.submit()));
}

QCoro::Task<std::optional<ShippingInfo>> showShippingDialog(QWidget* context, ShippingInfo info,
                                                            std::optional<qint64> defaultTaxId,
                                                            double defaultPct)
{
    QPointer<QWidget> guard(context);
    // Awaited before the dialog is built, since its constructor copies the rates. The context
    // widget can be destroyed during the wait, hence the guard below, which returns no result in
    // that case.
    co_await TaxCatalog::instance().load(false);
    if (!guard) {
        co_return std::nullopt;
    }
    auto* content = new ShippingDialog(info, defaultTaxId, defaultPct);
    QWidget* title = docdialog::titleBlock(
        QStringLiteral("Shipping"), QStringLiteral("What the delivery costs, and what left the building"));
    QWidget* host = guard.data();
    const std::function<void()> submit = [content] { content->submit(); };
    const QVariant v = co_await docdialog::show(host, title, content, submit, 460);
    // An invalid or foreign QVariant means the dialog closed without submit(), and callers then
    // get nullopt rather than an empty ShippingInfo, which would read as "remove the charge".
    if (!v.isValid() || !v.canConvert<ShippingInfo>()) {
        co_return std::nullopt;
    }
    const ShippingInfo out = v.value<ShippingInfo>();
    co_return out;
}
