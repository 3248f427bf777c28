// The purchase editor's outputs: the document as a PDF to print or keep, by e-mail and by
// WhatsApp, from what the editor holds now; and the outputs ticked for after the first save.
#include "retail/print/purchase_order_pdf.h"
#include "retail/print/retail_pdf_open.h"
#include "retail/purchases/purchase_discount.h"
#include "retail/purchases/purchase_doc_actions.h"
#include "retail/purchases/purchase_document.h"
#include "retail/purchases/purchase_editor_state.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/retail_share_service.h"
#include "retail/widgets/doc_outputs.h"

#include <QJsonArray>
#include <QPointer>
#include <QWidget>

#include <exception>

namespace {

using purchase_doc_actions::toast;

// The result is never empty, and _runCheckedOutputs relies on that: it takes an empty failure text
// to mean that the step raised nothing.
QString errorText(const std::exception& e)
{
    const QString t = QString::fromUtf8(e.what());
    return t.isEmpty() ? QStringLiteral("unknown error") : t;
}

QString recordText(const QVariantMap& record, const QString& key)
{
    return purchasedoc::text(record, key);
}

// What a send asked for: the answer as typed and the PDF built after it.
struct Addressed {
    // Kept exactly as typed. The callers trim it when they pass it on as the address or number.
    QString answer;
    QByteArray pdf;
};

// The check, the question and the PDF every send of the editor starts with; none when the
// document cannot be produced, the question was cancelled or left blank, or the editor closed.
QCoro::Task<std::optional<Addressed>> askAndBuild(_PurchaseEditorScreenState* state,
                                                  QWidget* context, QString title, QString initial)
{
    // The raw pointers may dangle after any co_await below, because the editor can close while the
    // dialog is open or the PDF is being built. These guards are taken before the first suspension
    // and turn null when their object is destroyed.
    const QPointer<QWidget> ctx(context);
    const QPointer<_PurchaseEditorScreenState> self(state);
    // Checked before the question, so nobody types an address for a document that has no vendor or
    // no lines. _canProduceDoc has already shown the reason when it returns false.
    if (!state->_canProduceDoc(context)) {
        co_return std::nullopt;
    }
    const std::optional<QString> answer = co_await state->_askText(context, title, initial);
    // The pointer is tested before _gone() is called through it. A cancelled dialog and an answer
    // of blanks end the send alike, without a message.
    if (!answer || answer->trimmed().isEmpty() || !self || self->_gone() || !ctx) {
        co_return std::nullopt;
    }
    toast(ctx, QStringLiteral("Sending…"), true);
    // Read after the answer, not before the question, so the PDF holds what the editor holds at
    // the moment of sending.
    const QJsonObject payload = state->_docPayload();
    const QByteArray pdf = co_await purchase_order_pdf::buildPurchaseOrderPdf(payload);
    // Building the PDF suspends again, so the editor is checked a second time. The callers go on
    // using their own `this` as soon as they get a value, and this check is what allows it.
    if (!self || self->_gone()) {
        co_return std::nullopt;
    }
    co_return Addressed{*answer, pdf};
}

} // namespace

QString _PurchaseEditorScreenState::_docLabel() const
{
    return purchase_doc_actions::docLabel(_isPo());
}

QString _PurchaseEditorScreenState::_docFileName() const
{
    return purchase_doc_actions::docFileName(_isPo(), _refNo.text.trimmed());
}

bool _PurchaseEditorScreenState::_canProduceDoc(QWidget* context) const
{
    // The checks stop at the first thing missing, so one message is shown at a time: the vendor
    // first, then the items.
    if (_supplierId.isEmpty()) {
        toast(context, QStringLiteral("Pick the vendor first."), false);
        return false;
    }
    if (_lines.isEmpty()) {
        toast(context, QStringLiteral("Add at least one item."), false);
        return false;
    }
    return true;
}

// Builds the payload from the editor's current fields, not from the saved record, so unsaved edits
// are printed too. It never suspends, so all its values belong to one moment.
QJsonObject _PurchaseEditorScreenState::_docPayload() const
{
    QString status;
    if (_isPo()) {
        // An order prints the status of its saved document, and "ordered" when there is no
        // document yet or its status is blank.
        status = m_args.document ? purchasedoc::text(*m_args.document, QStringLiteral("status"))
                                 : QString();
        if (status.isEmpty()) {
            status = QStringLiteral("ordered");
        }
    } else {
        // A bill prints one of two words: any status other than exactly "received" comes out as
        // "Pending".
        status = _status == QLatin1String("received") ? QStringLiteral("Received")
                                                      : QStringLiteral("Pending");
    }
    // The supplier's printed block, as the supplier card shows it.
    QJsonObject supplier =
        purchase_doc_actions::supplierBlock(QJsonObject::fromVariantMap(_supplier));
    // Inserted after supplierBlock because insert replaces a key that is already there: the name
    // held by the editor wins over the one in the contact row.
    supplier.insert(QStringLiteral("name"), _supplierName);

    QJsonArray lines;
    for (const std::shared_ptr<_PLine>& line : _lines) {
        // With a quantity of 3, a list cost of 10, a net unit cost of 9 after the discount and 5
        // percent tax, the line gives line_discount (10 - 9) * 3 = 3, line_total 27 and tax_amount
        // 27 * 5 / 100 = 1.35. So line_total is after the discount and before tax.
        const double qty = line->qty();
        const double list = line->cost();
        const double unit =
            purchase_discount::netUnitCost(line->discount.type, line->discount.amount, list);
        // Stays a JSON null when the line has no location of its own and the locations are not
        // loaded.
        QJsonValue locationId;
        QString locationName;
        if (line->lineLocationId) {
            locationId = *line->lineLocationId;
            // Without the loaded locations the name falls back to the number, for example
            // "Location 4".
            locationName =
                _locations ? _locations->nameOf(line->lineLocationId)
                           : QStringLiteral("Location ") + QString::number(*line->lineLocationId);
        } else if (_locations) {
            // A line without its own location carries the till's id but an empty name, so the two
            // fields must not be assumed to be filled together.
            locationId = _locations->tillLocationId;
        }
        lines.append(QJsonObject{{QStringLiteral("product_name"), line->name},
                                 {QStringLiteral("sku"), line->sku},
                                 {QStringLiteral("qty"), qty},
                                 {QStringLiteral("unit_cost"), unit},
                                 {QStringLiteral("list_cost"), list},
                                 {QStringLiteral("line_discount"), (list - unit) * qty},
                                 {QStringLiteral("tax_name"), line->taxName},
                                 {QStringLiteral("tax_amount"), qty * unit * line->taxPct / 100.0},
                                 {QStringLiteral("line_total"), qty * unit},
                                 {QStringLiteral("location_id"), locationId},
                                 {QStringLiteral("location_name"), locationName}});
    }
    // The totals come from the editor's own calculation and are not summed from the lines above,
    // so shipping and the document discount are included.
    const PurchaseTotals t = _totals();
    const QJsonObject totals{{QStringLiteral("subtotal"), t.subtotal},
                             {QStringLiteral("discount"), t.discount},
                             {QStringLiteral("shipping"), t.shipping},
                             {QStringLiteral("tax"), t.tax},
                             {QStringLiteral("total"), t.grand}};
    // The date is cut to 19 characters, which is yyyy-MM-ddTHH:mm:ss without any zone suffix. An
    // unset delivery date is null, not an empty text. A pay term of 30 with type "days" prints
    // "Net 30 days", and a number of 0 or less prints nothing.
    return QJsonObject{
        {QStringLiteral("is_po"), _isPo()},
        {QStringLiteral("ref_no"), _refNo.text.trimmed()},
        {QStringLiteral("date"), _date.toString(Qt::ISODate).left(19)},
        {QStringLiteral("status"), status},
        {QStringLiteral("expected_delivery"),
         _expectedDelivery ? QJsonValue(_expectedDelivery->toString(QStringLiteral("yyyy-MM-dd")))
                           : QJsonValue()},
        {QStringLiteral("pay_term"),
         _payTerm.number > 0 ? QStringLiteral("Net %1 %2").arg(_payTerm.number).arg(_payTerm.type)
                             : QString()},
        {QStringLiteral("notes"), _notes.text.trimmed()},
        {QStringLiteral("supplier"), supplier},
        {QStringLiteral("lines"), lines},
        {QStringLiteral("totals"), totals}};
}

QCoro::Task<void> _PurchaseEditorScreenState::_openDocPdf(QWidget* context, bool save)
{
    const QPointer<QWidget> ctx(context);
    const QPointer<_PurchaseEditorScreenState> self(this);
    if (!_canProduceDoc(context)) {
        co_return;
    }
    // Label, file name and payload are all taken before the first suspension, so the PDF, its name
    // and the message describe the same state even if the fields are edited while it is built.
    const QString label = _docLabel();
    const QString name = _docFileName();
    const QJsonObject payload = _docPayload();
    const QByteArray pdf = co_await purchase_order_pdf::buildPurchaseOrderPdf(payload);
    // Runs before the check on the editor: a PDF that was asked for is still saved or opened if
    // the editor closes meanwhile, and only the message is dropped.
    const bool done = save ? retail_pdf_open::savePdfDocument(pdf, name)
                           : retail_pdf_open::openPdfDocument(pdf, name);
    if (!self || self->_gone()) {
        co_return;
    }
    if (!done) {
        toast(ctx,
              save ? QStringLiteral("Could not save the PDF.")
                   : QStringLiteral("Could not open the PDF."),
              false);
    } else {
        toast(ctx,
              label + (save ? QStringLiteral(" saved to your Downloads.")
                            : QStringLiteral(" opened — press Ctrl+P to print.")),
              true);
    }
}

// Hands back the dialog's answer untouched. Trimming and the test for a blank answer are left to
// askAndBuild.
QCoro::Task<std::optional<QString>>
_PurchaseEditorScreenState::_askText(QWidget* context, QString title, QString initial)
{
    auto answer = co_await askOneField(context, title, initial);
    co_return answer;
}

QCoro::Task<void> _PurchaseEditorScreenState::_emailDoc(QWidget* context)
{
    const QPointer<QWidget> ctx(context);
    const QPointer<_PurchaseEditorScreenState> self(this);
    const QString label = _docLabel();
    const QString title = QStringLiteral("Email the ") + label + QStringLiteral(" to");
    // The supplier's own address is only the proposed text; the mail goes to whatever is typed in
    // the dialog.
    const QString initial = recordText(_supplier, QStringLiteral("email"));
    const std::optional<Addressed> asked = co_await askAndBuild(this, context, title, initial);
    // Ends quietly, because askAndBuild has shown the reason itself, or the user cancelled, or the
    // editor is gone.
    if (!asked) {
        co_return;
    }
    const std::optional<QString> answer = asked->answer;
    const QByteArray pdf = asked->pdf;
    RetailEmailOptions options;
    options.pdf = pdf;
    options.filename = _docFileName() + QStringLiteral(".pdf");
    options.docType =
        _isPo() ? QStringLiteral("purchase_order") : QStringLiteral("purchase_invoice");
    const QString body = QStringLiteral("Please find attached our ") + label + QLatin1Char('.');
    // The outer trim matters when there is no reference: the subject is then "Purchase order"
    // without a trailing blank, otherwise for example "Purchase order 118".
    const QString subject = (label + QLatin1Char(' ') + _refNo.text.trimmed()).trimmed();
    const QString to = answer->trimmed();
    const std::optional<QString> error =
        co_await RetailShareService::instance().serverEmail(body, subject, to, options);
    // The request has finished by now, so a closed editor loses only the message about it, not the
    // mail.
    if (!self || self->_gone()) {
        co_return;
    }
    // A value here means failure and holds the reason; none means the mail was accepted.
    if (error) {
        toast(ctx, QStringLiteral("Email failed: ") + *error, false);
    } else {
        toast(ctx, label + QStringLiteral(" emailed to ") + *answer + QLatin1Char('.'), true);
    }
}

QCoro::Task<void> _PurchaseEditorScreenState::_whatsAppDoc(QWidget* context)
{
    const QPointer<QWidget> ctx(context);
    const QPointer<_PurchaseEditorScreenState> self(this);
    const QString label = _docLabel();
    const QString title = QStringLiteral("WhatsApp number");
    const QString initial = recordText(_supplier, QStringLiteral("mobile"));
    const std::optional<Addressed> asked = co_await askAndBuild(this, context, title, initial);
    if (!asked) {
        co_return;
    }
    const std::optional<QString> answer = asked->answer;
    const QByteArray built = asked->pdf;
    // The message carries the grand total as it stands after the question, the same moment from
    // which askAndBuild took the PDF's figures.
    const QString message = (label + QLatin1Char(' ') + _refNo.text.trimmed() +
                             QStringLiteral(" — ") + RetailFmt::money(_grand()))
                                .trimmed();
    RetailWhatsAppOptions options;
    options.docType =
        _isPo() ? QStringLiteral("purchase_order") : QStringLiteral("purchase_invoice");
    const QString file = _docFileName() + QStringLiteral(".pdf");
    const std::optional<QByteArray> pdf = built;
    const QString to = answer->trimmed();
    const RetailWhatsAppResult result =
        co_await RetailShareService::instance().serverWhatsApp(file, message, pdf, to, options);
    if (!self || self->_gone()) {
        co_return;
    }
    if (result.error) {
        toast(ctx, QStringLiteral("WhatsApp: ") + *result.error, false);
    } else {
        toast(ctx, label + QStringLiteral(" sent to ") + *answer + QLatin1Char('.'), true);
    }
}

QCoro::Task<void> _PurchaseEditorScreenState::_runCheckedOutputs(QWidget* context)
{
    const QPointer<QWidget> ctx(context);
    const QPointer<_PurchaseEditorScreenState> self(this);
    enum Step { Print, SavePdf, Email, WhatsApp };
    // The four ticks are copied into this table before the first step runs, so a tick changed
    // during a later wait has no effect on this run. The steps go in table order, each awaited to
    // its end, so the e-mail and WhatsApp questions never overlap.
    const struct {
        bool on;
        const char* name;
        Step step;
    } steps[] = {{_printAfterSave, "Print", Print},
                 {_pdfAfterSave, "Save PDF", SavePdf},
                 {_emailAfterSave, "Email", Email},
                 {_whatsAppAfterSave, "WhatsApp", WhatsApp}};
    for (const auto& s : steps) {
        if (!s.on) {
            continue;
        }
        // Checked before every step, since the editor may have closed during the one before; the
        // remaining steps are then dropped.
        if (!self || self->_gone()) {
            co_return;
        }
        // Each step in its own guard: one that fails is told, and the next still runs.
        QString failure;
        try {
            // Fetched afresh for each step, because the widget may have been destroyed while an
            // earlier step was suspended.
            QWidget* const host = ctx.data();
            switch (s.step) {
            case Print:
                co_await _openDocPdf(host);
                break;
            case SavePdf:
                co_await _openDocPdf(host, true);
                break;
            case Email:
                co_await _emailDoc(host);
                break;
            case WhatsApp:
                co_await _whatsAppDoc(host);
                break;
            }
        } catch (const std::exception& e) {
            failure = errorText(e);
        } catch (...) {
            failure = QStringLiteral("unknown error");
        }
        // Reached with a text only when a step threw. A step that fails in the ordinary way, such
        // as a refused mail, has shown its own message and returned normally.
        if (!failure.isEmpty() && self && !self->_gone()) {
            toast(ctx, QString::fromLatin1(s.name) + QStringLiteral(" failed: ") + failure, false);
        }
    }
}
