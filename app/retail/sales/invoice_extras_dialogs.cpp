/*
 * Asks for an invoice's bill discounts, or for the job or class it is posted against, and hands
 * the answer back to an awaiting caller. BillDiscountForm keeps the typed texts and does the
 * parsing, preview and checking without widgets; BillDiscountsDialog feeds each edit into it and
 * redraws from it. Applying closes the dialog with a list of three numbers, which
 * showBillDiscountsDialog unpacks in the same order. The job and class dialogs share one path, in
 * which the picker's choice itself closes the dialog through a holder that is filled once the
 * content exists. In both paths an empty optional means that nothing was chosen.
 */
#include "retail/sales/invoice_extras_dialogs.h"

#include "retail/services/retail_fmt.h"
#include "retail/widgets/class_picker.h"
#include "retail/widgets/doc_dialog_parts.h"
#include "retail/widgets/form_segments.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_form.h"
#include "widgets/kit_widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const QColor kErrorRed(0xC2, 0x2F, 0x2F);
const QColor kDiscountGreen(0x0B, 0x8A, 0x5C);
const QString kPercent = QStringLiteral("percent");
const QString kAmount = QStringLiteral("amount");
const QString kMinus = QStringLiteral("\u2212");

// Keeps a percentage within 0 to 100: 150 becomes 100 and -5 becomes 0.
double clampPct(double value)
{
    return std::clamp(value, 0.0, 100.0);
}

// The button carries an invalid QVariant, which both tagFrom and the list check in
// showBillDiscountsDialog read as no answer.
KitButton* cancelButton()
{
    KitButton* cancel = rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                                   KitButton::Tone::Primary, QVariant());
    cancel->setObjectName(QStringLiteral("extrasCancel"));
    return cancel;
}

// The job and class questions: a text and a picker whose choice closes the dialog at once.
QWidget* tagContent(const QString& objectName, const QString& text, PickerRow* picker)
{
    auto* content = new QWidget;
    content->setObjectName(objectName);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    ThemedLabel* note = docdialog::note(text);
    note->setWordWrap(true);
    col->addWidget(note);
    col->addWidget(picker);
    return content;
}

// A picker's choice as the dialog closes with it: the id, or 0 for the first entry.
using Holder = std::shared_ptr<QPointer<QWidget>>;

// Builds the picker's callback before the dialog content exists, so it captures the shared holder
// and looks inside only when a choice is made. A null holder gives an empty function, for content
// that has no dialog to close. The QPointer turns null if the content is destroyed first, and the
// choice is then ignored.
std::function<void(std::optional<qint64>)> closesWith(Holder holder)
{
    if (!holder) {
        return {};
    }
    return [holder](std::optional<qint64> id) {
        if (*holder) {
            docdialog::close(*holder, QVariant(static_cast<qlonglong>(id.value_or(0))));
        }
    };
}

// Separates three answers. An invalid value means the dialog was dismissed and gives nullopt; 0
// gives a PickedTag without an id, meaning the tag is to be cleared; 7 gives a PickedTag with id
// 7. Callers must not treat the first two alike.
std::optional<PickedTag> tagFrom(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        return std::nullopt;
    }
    const qint64 id = v.toLongLong();
    return PickedTag{id > 0 ? std::optional<qint64>(id) : std::nullopt};
}

const QString kJobText = QStringLiteral(
    "The sale, its tax and its cost of goods all post against the job you pick, so Profit & Loss "
    "by job shows what this one earned as well as what it consumed.");
const QString kClassText = QStringLiteral(
    "The cut that is not the store and not the job — a department, a fund, a product line. "
    "Profit & Loss by class splits the books this way.");

// The holder goes into the picker's callback here, while it is still empty; askTag fills it later
// with the widget this function returns.
QWidget* jobContent(const QList<RetailProject>& projects, std::optional<qint64> projectId,
                    std::optional<qint64> contactId, Holder holder)
{
    RetailProjectPicker::Inputs in;
    in.contactId = contactId;
    in.projects = projects;
    in.projectId = projectId;
    in.onChanged = closesWith(holder);
    in.hint = QStringLiteral("No job");
    in.noneLabel = QStringLiteral("No job — general trading");
    auto* picker = new RetailProjectPicker(in);
    return tagContent(QStringLiteral("jobDialog"), kJobText, picker);
}

// Works as jobContent does, but without a contact, since classes are not looked up per customer
// here.
QWidget* classContent(const QList<RetailClass>& classes, std::optional<qint64> classId, Holder holder)
{
    RetailClassPicker::Inputs in;
    in.classes = classes;
    in.classId = classId;
    in.onChanged = closesWith(holder);
    in.hint = QStringLiteral("No class");
    in.noneLabel = QStringLiteral("No class — not split by department");
    auto* picker = new RetailClassPicker(in);
    return tagContent(QStringLiteral("classDialog"), kClassText, picker);
}

// Stores the content in the holder before showing the dialog, because the picker's callback needs
// it to know what to close. The only button is Cancel, as picking an entry already answers the
// question.
QCoro::Task<std::optional<PickedTag>> askTag(QWidget* context, QString title, QWidget* content,
                                             Holder holder)
{
    *holder = content;
    QWidget* heading = docdialog::titleBlock(title, QString());
    const QList<QWidget*> actions{cancelButton()};
    const QVariant v = co_await docdialog::showWithActions(context, heading, content, actions, 420);
    const std::optional<PickedTag> out = tagFrom(v);
    co_return out;
}

} // namespace

// ---- bill discounts -------------------------------------------------------------------------

BillDiscountForm::BillDiscountForm(const BillDiscounts& present, double subtotal)
    : m_mode(present.disc1Flat > 0 ? Mode::amount : Mode::percent),
      m_text1(startText(present.disc1Flat > 0 ? present.disc1Flat : present.disc1Pct)),
      m_text2(startText(present.disc2Pct)),
      m_subtotal(subtotal)
{
}

// Turns typed text into a number, with nullopt for text that is not one. Commas are dropped as
// thousands separators, so "1,250.50" reads as 1250.5, and "5,5" reads as 55. Empty text is a
// valid 0, which lets a user clear a discount by emptying its field.
std::optional<double> BillDiscountForm::read(const QString& text)
{
    QString t = text;
    t.remove(QLatin1Char(','));
    t.replace(kMinus, QStringLiteral("-"));
    t = t.trimmed();
    if (t.isEmpty()) {
        return 0.0;
    }
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

// Writes a stored discount as a user would type it: 0 gives an empty field, 10.0 gives "10" and
// 12.5 gives "12.5".
QString BillDiscountForm::startText(double value)
{
    if (value == 0 || !std::isfinite(value)) {
        return {};
    }
    // The limit keeps the cast to an integer well within the range of qlonglong; larger values
    // take the general format below.
    if (value == std::round(value) && std::abs(value) < 1e15) {
        return QString::number(static_cast<qlonglong>(value));
    }
    // Fifteen significant digits hide binary rounding noise, so a sum such as 0.1 + 0.2 shows as
    // "0.3".
    return QString::number(value, 'g', 15);
}

QString BillDiscountForm::field1Label() const
{
    return m_mode == Mode::percent ? QStringLiteral("Discount 1 (%)")
                                   : QStringLiteral("Discount 1 (") + RetailFmt::symbol +
                                         QLatin1Char(')');
}

// Describes the effect of Discount 1 alone. There is no preview for unreadable text, for zero or
// negative values, or when the subtotal is not positive.
std::optional<QString> BillDiscountForm::preview() const
{
    const std::optional<double> value = read(m_text1);
    if (!value || *value <= 0 || m_subtotal <= 0) {
        return std::nullopt;
    }
    const QString of = QStringLiteral(" off ") + RetailFmt::money(m_subtotal);
    if (m_mode == Mode::percent) {
        // With 10 percent on a subtotal of 250 this shows 10 * 250 / 100 = 25 off 250. The clamp
        // matches result(), so typing 120 previews the full 250 and not 300.
        return kMinus + RetailFmt::money(clampPct(*value) * m_subtotal / 100) + of;
    }
    // An amount that reaches the subtotal gets its own sentence, which names the subtotal and not
    // the typed figure: 300 on an invoice of 250 speaks of 250.
    if (*value >= m_subtotal) {
        return QStringLiteral("That is the whole of the ") + RetailFmt::money(m_subtotal) +
               QStringLiteral(" on this invoice.");
    }
    return RetailFmt::money(*value) + of;
}

// Uses the same read() as result(), so there is a message exactly when result() returns nothing.
// If both texts are bad, the first field is reported.
std::optional<QString> BillDiscountForm::error() const
{
    if (!read(m_text1)) {
        return QStringLiteral("Discount 1 is not a number.");
    }
    if (!read(m_text2)) {
        return QStringLiteral("Discount 2 is not a number.");
    }
    return std::nullopt;
}

// The first text fills one of two fields, depending on the mode: "10" becomes disc1Flat in amount
// mode and disc1Pct in percent mode, and the other field keeps its default. Out-of-range numbers
// are corrected without an error, so "-5" gives 0 in either mode.
std::optional<BillDiscounts> BillDiscountForm::result() const
{
    const std::optional<double> one = read(m_text1);
    const std::optional<double> two = read(m_text2);
    if (!one || !two) {
        return std::nullopt;
    }
    BillDiscounts out;
    if (m_mode == Mode::amount) {
        out.disc1Flat = std::max(0.0, *one);
    } else {
        out.disc1Pct = clampPct(*one);
    }
    out.disc2Pct = clampPct(*two);
    return out;
}

BillDiscountsDialog::BillDiscountsDialog(const BillDiscounts& present, double subtotal,
                                         QWidget* parent)
    : QWidget(parent), m_form(present, subtotal)
{
    setObjectName(QStringLiteral("billDiscountsDialog"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    const QString mode = m_form.mode() == BillDiscountForm::Mode::amount ? kAmount : kPercent;
    m_mode = new FormSegments({FormSegment{kPercent, QStringLiteral("Percent"), std::nullopt, QString()},
                               FormSegment{kAmount, QStringLiteral("Amount"), std::nullopt, QString()}},
                              mode, [this](const QVariant& v) {
                                  // The form changes first, then the segment control, and
                                  // refresh() comes last because the label and the preview depend
                                  // on the new mode.
                                  m_form.setMode(v.toString() == kAmount
                                                     ? BillDiscountForm::Mode::amount
                                                     : BillDiscountForm::Mode::percent);
                                  m_mode->setValue(v);
                                  refresh();
                              });
    m_mode->setObjectName(QStringLiteral("billDiscountMode"));
    col->addWidget(m_mode);

    m_field1 = new QLineEdit(m_form.text1());
    m_field1->setObjectName(QStringLiteral("billDiscount1"));
    m_field1->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    rFieldBox(m_field1);
    m_box1 = new RField(m_form.field1Label(), m_field1);
    col->addWidget(m_box1);
    // Connected after the starting text is set, so the handler does not run while the labels that
    // refresh() writes to are still missing.
    connect(m_field1, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_form.setText1(text);
        refresh();
    });
    connect(m_field1, &QLineEdit::returnPressed, this, &BillDiscountsDialog::submit);

    m_preview = docdialog::note(QString(), kDiscountGreen);
    m_preview->setObjectName(QStringLiteral("billDiscountPreview"));
    m_preview->setWordWrap(true);
    col->addWidget(m_preview);

    m_field2 = new QLineEdit(m_form.text2());
    m_field2->setObjectName(QStringLiteral("billDiscount2"));
    m_field2->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    rFieldBox(m_field2);
    col->addWidget(new RField(QStringLiteral("Discount 2 (%) — applied after Discount 1"), m_field2));
    connect(m_field2, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_form.setText2(text);
        refresh();
    });
    connect(m_field2, &QLineEdit::returnPressed, this, &BillDiscountsDialog::submit);

    m_error = docdialog::note(QString(), kErrorRed);
    m_error->setObjectName(QStringLiteral("billDiscountError"));
    m_error->setWordWrap(true);
    col->addWidget(m_error);
    // The first refresh has to wait until here, as it touches the box, the preview and the error
    // label. It also hides the two notes while they are empty.
    refresh();
    // Focus is set from the event loop, once the dialog has had a chance to be shown. The field is
    // the timer's context, so the call is dropped if the field is destroyed before then.
    QTimer::singleShot(0, m_field1, [f = m_field1] { f->setFocus(Qt::OtherFocusReason); });
}

// Redraws the label, preview and error from the form. Each handler that changes the form calls it,
// so the widgets hold no state of their own to keep in step.
void BillDiscountsDialog::refresh()
{
    m_box1->labelText()->setText(m_form.field1Label());
    const std::optional<QString> preview = m_form.preview();
    m_preview->setText(preview.value_or(QString()));
    m_preview->setVisible(preview.has_value());
    // The error shows once Apply was tried, and goes as soon as the texts read.
    const std::optional<QString> error = m_tried ? m_form.error() : std::nullopt;
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
}

// Reached from Enter in either field and from the Apply button. If a text does not read, the
// dialog stays open and m_tried turns the error message on for this and later refreshes.
void BillDiscountsDialog::submit()
{
    const std::optional<BillDiscounts> out = m_form.result();
    if (!out) {
        m_tried = true;
        refresh();
        return;
    }
    // The order is percent, flat amount, second percent; showBillDiscountsDialog reads the values
    // by position, so both places must change together.
    docdialog::close(this, QVariantList{out->disc1Pct, out->disc1Flat, out->disc2Pct});
}

QCoro::Task<std::optional<BillDiscounts>> showBillDiscountsDialog(QWidget* context,
                                                                  BillDiscounts present,
                                                                  double subtotal)
{
    auto* content = new BillDiscountsDialog(present, subtotal);
    // The button's action holds a guarded pointer, so a click after the content is gone does
    // nothing.
    QPointer<BillDiscountsDialog> body(content);
    auto* apply = new KitButton(QStringLiteral("Apply"), KitButton::Variant::Filled,
                                KitButton::Tone::Primary);
    apply->setObjectName(QStringLiteral("billDiscountApply"));
    apply->setAction([body] {
        if (body) {
            body->submit();
        }
    });
    QWidget* heading = docdialog::titleBlock(QStringLiteral("Bill Discounts"), QString());
    const QList<QWidget*> actions{cancelButton(), apply};
    const QVariant v = co_await docdialog::showWithActions(context, heading, content, actions, 360);
    const QVariantList values = v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList();
    // A dismissed dialog returns no three-value list and so ends as nullopt. Applying two empty
    // fields is different: it returns a BillDiscounts with zeros, which removes the discounts.
    if (values.size() != 3) {
        co_return std::nullopt;
    }
    const std::optional<BillDiscounts> out =
        BillDiscounts{values[0].toDouble(), values[1].toDouble(), values[2].toDouble()};
    co_return out;
}

// ---- job and class ----------------------------------------------------------------------------

QWidget* makeJobDialogContent(const QList<RetailProject>& projects,
                              std::optional<qint64> projectId, std::optional<qint64> contactId)
{
    // The null holder leaves the picker without a change callback, so the content can be built on
    // its own and a choice closes nothing.
    return jobContent(projects, projectId, contactId, nullptr);
}

QWidget* makeClassDialogContent(const QList<RetailClass>& classes, std::optional<qint64> classId)
{
    return classContent(classes, classId, nullptr);
}

// Returns nullopt when the question was dismissed, and a PickedTag without an id when "No job" was
// picked.
QCoro::Task<std::optional<PickedTag>> showJobDialog(QWidget* context,
                                                    QList<RetailProject> projects,
                                                    std::optional<qint64> projectId,
                                                    std::optional<qint64> contactId)
{
    // The holder starts empty and is shared by the picker's callback and askTag, so both see the
    // same content pointer once it is set.
    auto holder = std::make_shared<QPointer<QWidget>>();
    QWidget* content = jobContent(projects, projectId, contactId, holder);
    const std::optional<PickedTag> out =
        co_await askTag(context, QStringLiteral("Which job is this for?"), content, holder);
    co_return out;
}

QCoro::Task<std::optional<PickedTag>> showClassDialog(QWidget* context, QList<RetailClass> classes,
                                                      std::optional<qint64> classId)
{
    // Each call makes a holder of its own, so a choice can close only the dialog it was made in.
    auto holder = std::make_shared<QPointer<QWidget>>();
    QWidget* content = classContent(classes, classId, holder);
    const std::optional<PickedTag> out =
        co_await askTag(context, QStringLiteral("Which class is this?"), content, holder);
    co_return out;
}
