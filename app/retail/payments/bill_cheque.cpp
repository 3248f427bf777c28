/*
 * Runs the print and reprint actions for a bill payment's cheque and the panel that starts them.
 * BillChequePanel::setPayment takes the cheque out of the payment record and offers one button; a
 * press goes through run, which packs the page, the cheque and two callbacks into a Host for
 * printCheque or reprintCheque. Both check the right, ask their questions, call the books and hand
 * the answer to openCheques, which draws the PDF, opens it, reports and reloads. The coroutines
 * hold Host by value and the page as a QPointer, tested again after waits, because the page can
 * close while a dialog or request is pending.
 */
#include "retail/payments/bill_cheque.h"

#include "diagnostics/safe_run.h"
#include "retail/nav/retail_nav.h"
#include "retail/payments/payment_receipt_page.h"
#include "retail/print/cheque_dialogs.h"
#include "retail/print/cheque_pdf.h"
#include "retail/print/retail_pdf_open.h"
#include "retail/services/books_access.h"
#include "retail/services/retail_api.h"
#include "retail/widgets/doc_outputs.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>

namespace bill_cheque {

namespace {

// Empty for absent, null and the text "null".
QString textOf(const QJsonValue& v)
{
    // A JSON number is written in fixed notation without decimals, so 1042 gives "1042" and a long
    // number never turns into exponent form. Booleans, arrays and objects fall through and come
    // back empty.
    QString t;
    if (v.isString()) {
        t = v.toString().trimmed();
    } else if (v.isDouble()) {
        t = QString::number(v.toDouble(), 'f', 0);
    }
    return t == QLatin1String("null") ? QString() : t;
}

// Goes through textOf, so the number 17 and the string "17" both give 17. Absent, null and
// non-numeric values give none rather than 0, which lets callers tell "no account" from an id.
std::optional<qint64> integerOf(const QJsonValue& v)
{
    bool ok = false;
    const qint64 n = textOf(v).toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// " Mar 5, 2026 by A", leaving out what is missing; the date as given, not moved to local time.
QString whenAndWho(const QJsonValue& at, const QJsonValue& by)
{
    // Each part brings its own leading space, so callers append the result straight after a word:
    // "printed" becomes "printed Mar 5, 2026 by A", or stays "printed" when both parts are
    // missing. An unreadable date drops out without losing the name.
    QString out;
    const QDateTime when = QDateTime::fromString(textOf(at), Qt::ISODate);
    if (when.isValid()) {
        out += QLatin1Char(' ') + QLocale::c().toString(when.date(), QStringLiteral("MMM d, yyyy"));
    }
    const QString who = textOf(by);
    if (!who.isEmpty()) {
        out += QStringLiteral(" by ") + who;
    }
    return out;
}

QString numberOf(const QJsonObject& cheque)
{
    return textOf(cheque.value(QStringLiteral("number")));
}

// "Print Cheque": the number to print under, or none when cancelled.
QCoro::Task<std::optional<QString>> askNumber(QWidget* page, QString proposed)
{
    auto* body = new QWidget;
    body->setFixedWidth(320);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    auto* caption = new ThemedLabel(QStringLiteral("Cheque number"), [](const AppTheme& t) {
        return TextStyle{kitFont(QString(), 12, 600), textRoles(t).onSurfaceMuted, 0, 0};
    });
    // The number stays text from here to the request, so leading zeros, as in "000123", survive.
    auto* field = new QLineEdit(proposed);
    field->setObjectName(QStringLiteral("kb_cheque_number"));
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    field->setProperty("kbAutofocus", true);
    col->addWidget(caption);
    col->addWidget(field);
    // Enter closes the dialog with the same trimmed text as the Print button, so both ways end in
    // the same result. The field is also the connection's context, which ends the connection with
    // it.
    QObject::connect(field, &QLineEdit::returnPressed, field, [field] {
        if (ModalRoute* route = ModalRoute::of(field)) {
            route->pop(field->text().trimmed());
        }
    });
    auto* print = new KitButton(QStringLiteral("Print"), KitButton::Variant::Filled,
                                KitButton::Tone::Primary);
    print->setObjectName(QStringLiteral("kb_cheque_number_print"));
    print->setAction([print, field] {
        if (ModalRoute* route = ModalRoute::of(print)) {
            route->pop(field->text().trimmed());
        }
    });
    // Cancel pops an invalid QVariant. The test after the dialog relies on that to tell cancelling
    // from confirming an empty field, which arrives as an empty string.
    KitButton* cancel = rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                                   KitButton::Tone::Primary, QVariant());
    cancel->setObjectName(QStringLiteral("kb_cheque_number_cancel"));
    RAlertDialog::Fields f;
    f.title = rAlertTitle(QStringLiteral("Print Cheque"));
    f.content = body;
    f.actions = {cancel, print};
    auto* dialog = new RAlertDialog(f);
    dialog->setObjectName(QStringLiteral("kb_cheque_number_dialog"));
    const QVariant v = co_await showOverlayDialog(page, dialog);
    if (!v.isValid() || v.typeId() != QMetaType::QString) {
        co_return std::nullopt;
    }
    co_return v.toString();
}

// True means the right was granted and the page still exists, so a caller may use the page
// directly until its next co_await. The page is tested after the wait because it can be destroyed
// while the check is running.
QCoro::Task<bool> rightGiven(QPointer<QWidget> page)
{
    auto asking = BooksAccess::instance().ensureAction(
        page, RetailModule::payments, QStringLiteral("pay_supplier"), QStringLiteral("record"));
    const bool ok = co_await std::move(asking);
    co_return ok&& page;
}

// Host callbacks are optional, and calling an empty std::function throws, hence the test.
void setBusy(const Host& host, bool busy)
{
    if (host.setBusy) {
        host.setBusy(busy);
    }
}

} // namespace

std::optional<QJsonObject> chequeOf(const QJsonObject& payment)
{
    const QJsonValue v = payment.value(QStringLiteral("cheque"));
    return v.isObject() ? std::optional<QJsonObject>(v.toObject()) : std::nullopt;
}

// Any non-empty printed_at counts, even one that does not parse as a date. The panel uses this to
// choose between the first print, which asks for a number, and the reprint, which keeps it.
bool chequePrinted(const std::optional<QJsonObject>& cheque)
{
    return cheque && !textOf(cheque->value(QStringLiteral("printed_at"))).isEmpty();
}

// Compares with a literal JSON false, so a record where the field is absent or null still allows
// printing. Using toBool() here would turn those records into unprintable ones.
bool canPrint(const QJsonObject& cheque)
{
    return cheque.value(QStringLiteral("can_print")) != QJsonValue(false);
}

QString chequeStatus(const QJsonObject& cheque)
{
    // Waiting in the queue wins over the other fields: number, print date and reprints are not
    // looked at while this flag is true.
    if (cheque.value(QStringLiteral("to_be_printed")).toBool()) {
        return QStringLiteral("To be printed — waiting in Print Cheques.");
    }
    QStringList parts;
    const QString number = numberOf(cheque);
    parts << (number.isEmpty() ? QStringLiteral("No cheque number yet")
                               : QStringLiteral("Cheque ") + number);
    if (chequePrinted(cheque)) {
        parts << QStringLiteral("printed") + whenAndWho(cheque.value(QStringLiteral("printed_at")),
                                                        cheque.value(QStringLiteral("printed_by")));
    }
    // Absent, unreadable or zero counts leave the reprint part out. A count of 2 gives "reprinted
    // 2 times, last Mar 9, 2026 by B", a count of 1 drops the "s".
    const qint64 reprints = integerOf(cheque.value(QStringLiteral("reprints"))).value_or(0);
    if (reprints > 0) {
        parts << QStringLiteral("reprinted %1 time").arg(reprints) +
                     (reprints == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(", last") +
                     whenAndWho(cheque.value(QStringLiteral("last_reprinted_at")),
                                cheque.value(QStringLiteral("last_reprinted_by")));
    }
    return parts.join(QStringLiteral(" · ")) + QLatin1Char('.');
}

// Everything that can be cancelled comes before the print request, so backing out of the number or
// stock dialog sends no print to the books. The busy flag goes up only after the last question, so
// the early returns have nothing to reset; openCheques takes it down.
QCoro::Task<void> printCheque(Host host)
{
    auto asking = rightGiven(host.page);
    if (!co_await std::move(asking)) {
        co_return;
    }
    // A number the cheque already has is proposed first. The account's next number is looked up
    // only when there is none and the record names an account; otherwise the field opens empty.
    QString proposed = numberOf(host.cheque);
    if (proposed.isEmpty()) {
        if (const std::optional<qint64> account =
                integerOf(host.cheque.value(QStringLiteral("account_id")))) {
            auto looking = RetailApi::instance().nextCheckNumber(*account);
            const RetailResult<std::optional<QString>> next = co_await std::move(looking);
            // A failed lookup only leaves the field empty.
            if (next.ok() && next.data() && *next.data()) {
                proposed = **next.data();
            }
        }
    }
    if (!host.page) {
        co_return;
    }
    auto asked = askNumber(host.page.data(), proposed);
    const std::optional<QString> number = co_await std::move(asked);
    // An empty confirmed number stops the action just like a cancel, so no request goes out
    // without a number.
    if (!number || number->isEmpty() || !host.page) {
        co_return;
    }
    auto choosing = showChequeStockDialog(host.page, 1);
    const std::optional<ChequeStock> stock = co_await std::move(choosing);
    if (!stock || !host.page) {
        co_return;
    }
    setBusy(host, true);
    auto printing = RetailApi::instance().printBillPaymentCheque(host.paymentId, *number);
    RetailResult<QJsonObject> result = co_await std::move(printing);
    auto opening =
        openCheques(host, std::move(result), *stock, QStringLiteral("Cheque ") + *number);
    co_await std::move(opening);
}

// Unlike the first print, the request carries the payment id alone: the number is read from the
// record for the question and the title, and cannot be changed here.
QCoro::Task<void> reprintCheque(Host host)
{
    auto asking = rightGiven(host.page);
    if (!co_await std::move(asking)) {
        co_return;
    }
    const QString number = numberOf(host.cheque);
    auto confirming = rConfirm(
        host.page.data(), QStringLiteral("Reprint cheque ") + number + QLatin1Char('?'),
        QStringLiteral("It prints again with the same number, ") + number +
            QStringLiteral(", and this payment records that it was reprinted, by you, now."),
        QStringLiteral("Reprint"), false);
    const bool confirmed = co_await std::move(confirming);
    if (!confirmed || !host.page) {
        co_return;
    }
    auto choosing = showChequeStockDialog(host.page, 1);
    const std::optional<ChequeStock> stock = co_await std::move(choosing);
    if (!stock || !host.page) {
        co_return;
    }
    setBusy(host, true);
    auto printing = RetailApi::instance().reprintBillPaymentCheque(host.paymentId);
    RetailResult<QJsonObject> result = co_await std::move(printing);
    auto opening = openCheques(host, std::move(result), *stock, QStringLiteral("Cheque ") + number);
    co_await std::move(opening);
}

QCoro::Task<void> openCheques(Host host, RetailResult<QJsonObject> result, ChequeStock stock,
                              QString title)
{
    // The print request has already been answered at this point. With the page gone there is
    // nowhere to report, so nothing is drawn or opened.
    if (!host.page) {
        co_return;
    }
    // A refused print ends here without a reload. The server's message is shown when it has one,
    // else the general text.
    if (!result.ok()) {
        setBusy(host, false);
        const QString msg = result.msg().value_or(QString());
        showSnackBar(host.page.data(), msg.isEmpty() ? kNotPrinted : msg, std::chrono::seconds(4),
                     r_kit::danger());
        co_return;
    }
    auto drawing = buildChequePdf(result.data().value_or(QJsonObject()), stock);
    const ChequePdfResult pdf = co_await std::move(drawing);
    if (!host.page) {
        co_return;
    }
    // A cheque that cannot be drawn (no amount, a payee too long) is not opened either; the
    // books have recorded the print all the same.
    const bool opened =
        pdf.ok() && retail_pdf_open::openPdfDocument(pdf.bytes, safeDocFileName(title));
    if (!host.page) {
        co_return;
    }
    // Busy is cleared before the reload, which may replace the panel whose button it enables.
    setBusy(host, false);
    if (opened) {
        showSnackBar(host.page.data(), title + QStringLiteral(" sent to print."),
                     std::chrono::seconds(4), r_kit::success());
    } else {
        // Two failures meet here: a drawn PDF that did not open gives the viewer message, a failed
        // drawing gives its own error. A drawing error without text also falls back to the viewer
        // message.
        showSnackBar(host.page.data(), pdf.ok() || pdf.error.isEmpty() ? kViewerFailed : pdf.error,
                     std::chrono::seconds(4), r_kit::danger());
    }
    // Reloads whether or not the PDF opened, so the status line picks up the recorded print and
    // the button can change to a reprint.
    if (host.reload) {
        host.reload();
    }
}

} // namespace bill_cheque

BillChequePanel::BillChequePanel(std::function<void()> reload, std::function<void(bool)> setBusy,
                                 QWidget* owner, QWidget* parent)
    : QWidget(parent), m_reload(std::move(reload)), m_setBusy(std::move(setBusy)), m_owner(owner)
{
    setObjectName(QStringLiteral("kb_bill_cheque"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_status = new ThemedLabel(QString(), [](const AppTheme& t) {
        return TextStyle{kitFont(QString(), 13, 400), textRoles(t).onSurface, 0, 0};
    });
    m_status->setObjectName(QStringLiteral("kb_bill_cheque_status"));
    m_status->setWordWrap(true);
    row->addWidget(m_status, 1);
    // Stays hidden until setPayment finds a cheque.
    hide();
}

// Can be called again for another payment or a newer record. The button is made anew each time
// because its label, and whether it exists at all, depend on the cheque; the pointer is cleared at
// once since two early returns follow.
void BillChequePanel::setPayment(qint64 paymentId, const QJsonObject& payment)
{
    m_paymentId = paymentId;
    m_cheque = bill_cheque::chequeOf(payment);
    delete m_button;
    m_button = nullptr;
    setVisible(m_cheque.has_value());
    if (!m_cheque) {
        return;
    }
    // The cast holds because the constructor makes m_status as a ThemedLabel; the header only
    // declares it as QLabel.
    static_cast<ThemedLabel*>(m_status)->setStyledText(bill_cheque::chequeStatus(*m_cheque));
    if (!bill_cheque::canPrint(*m_cheque)) {
        return;
    }
    const QString label = bill_cheque::chequePrinted(m_cheque) ? QStringLiteral("Reprint Cheque")
                                                               : QStringLiteral("Print Cheque…");
    RButton::Options options;
    options.icon = QStringLiteral("print");
    m_button = new RButton(
        label, [this] { run(); }, options, this);
    m_button->setObjectName(QStringLiteral("kb_bill_cheque_button"));
    layout()->addWidget(m_button);
}

// Acts on the present button and stores nothing, so a busy state has to be applied again after
// setPayment has made a new button.
void BillChequePanel::setBusy(bool busy)
{
    if (m_button) {
        m_button->setEnabled(!busy);
    }
}

void BillChequePanel::run()
{
    if (!m_cheque) {
        return;
    }
    bill_cheque::Host host;
    // With an owner the action is tied to the page and carries on when the page swaps this panel
    // for a new one; without one it ends with the panel.
    host.page = m_owner ? m_owner.data() : this;
    host.paymentId = m_paymentId;
    host.cheque = *m_cheque;
    host.reload = m_reload;
    QPointer<BillChequePanel> self(this);
    // The panel is held weakly and the page's callback is copied, so the page still hears that the
    // action ended after this panel has been deleted.
    host.setBusy = [self, pageBusy = m_setBusy](bool busy) {
        if (self) {
            self->setBusy(busy);
        }
        if (pageBusy) {
            pageBusy(busy);
        }
    };
    const bool reprint = bill_cheque::chequePrinted(m_cheque);
    diagnostics::safeRun([host, reprint] {
        return reprint ? bill_cheque::reprintCheque(host) : bill_cheque::printCheque(host);
    });
}

// Registers a factory that the receipt page calls with itself. The callbacks hold the page weakly
// because a running action keeps copies of them. setPayment comes before setBusy, as the button
// must exist before it can be disabled.
void installBillChequeSection()
{
    PaymentReceiptPage::setChequeSection([](PaymentReceiptPage* page) -> QWidget* {
        const QPointer<PaymentReceiptPage> owner(page);
        auto* panel = new BillChequePanel(
            [owner] {
                if (owner) {
                    diagnostics::safeRun([owner] { return owner->load(); });
                }
            },
            [owner](bool busy) {
                if (owner) {
                    owner->setBusy(busy);
                }
            },
            page);
        panel->setPayment(page->paymentId(), page->payment());
        panel->setBusy(page->busy());
        return panel;
    });
}
