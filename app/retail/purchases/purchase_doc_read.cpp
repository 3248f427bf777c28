// Filling the purchase editor from the vendor's invoice: the backend reads the file, the
// printed lines are matched to the catalogue and added; a bill whose lines match nothing is
// read onto the Expenses tab from the backend's bookkeeping proposal instead.
#include "retail/purchases/purchase_doc_read.h"

#include "Local_db/local_db.h"
#include "platform/reset_value.h"
#include "retail/purchases/purchase_document.h"
#include "retail/purchases/purchase_editor_screen.h"
#include "retail/purchases/purchase_editor_state.h"
#include "retail/purchases/purchase_local_rows.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/tax_catalog.h"

#include <QFileDialog>
#include <QJsonArray>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>

namespace purchase_editor_screen {

namespace {

// Gives the one shared chooser by reference, so setDocumentChooser can assign through it and
// chooseDocumentFile sees the change.
DocumentChooser& chooser()
{
    static ResetValue<DocumentChooser> c;
    return *c;
}

} // namespace

// Only texts and numbers become text; null, booleans, arrays and objects give an empty string.
// Fifteen significant digits keep a value such as 0.1 from printing as 0.10000000000000001.
QString valueTextOf(const QJsonValue& v)
{
    if (v.isString()) {
        return v.toString();
    }
    if (v.isDouble()) {
        return QString::number(v.toDouble(), 'g', 15);
    }
    return QString();
}

namespace {

std::optional<double> decimal(const QJsonValue& v)
{
    bool ok = false;
    const double d = valueTextOf(v).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d)) {
        return std::nullopt;
    }
    return d;
}

QString plural(int n, const QString& word)
{
    return QString::number(n) + QLatin1Char(' ') + word +
           (n == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

// A value that fails its test stays unset, and the new line then keeps what it started with. A
// quantity must be above 0, while a price of 0 is kept, as for a free item.
LinePlan documentLinePlan(const QJsonObject& line)
{
    LinePlan plan;
    if (const auto q = decimal(line.value(QStringLiteral("quantity"))); q && *q > 0) {
        plan.quantity = q;
    }
    if (const auto p = decimal(line.value(QStringLiteral("unit_price"))); p && *p >= 0) {
        plan.unitPrice = p;
    }
    return plan;
}

// The line's whole stored form as text. It is recorded when a line is read in and compared at the
// next read, so a change to any stored field marks the line as edited by the user.
QString expenseLineFingerprint(const ExpenseLine& line)
{
    return line.toJson().toJson();
}

// Makes names comparable despite case, punctuation and spacing: "ACME  Ltd." and "acme ltd" both
// give "acme ltd". Characters outside a-z and 0-9 become blanks, so a name written wholly in
// another script comes out empty, and callers must handle that.
QString normalisedName(const QString& name)
{
    static const QRegularExpression other(QStringLiteral("[^a-z0-9 ]"));
    QString n = name.toLower();
    n.replace(other, QStringLiteral(" "));
    return n.simplified();
}

// Expects at least one description. `toExpenses` changes only the closing advice, because lines
// already booked as expenses must be removed before the same goods are added as stock.
QString unmatchedBanner(const QStringList& unmatched, bool toExpenses)
{
    const int n = int(unmatched.size());
    return plural(n, QStringLiteral("line")) +
           QStringLiteral(" on that invoice matched nothing in your catalogue and ") +
           (n == 1 ? QStringLiteral("was") : QStringLiteral("were")) +
           QStringLiteral(" NOT added: ") + unmatched.join(QStringLiteral("; ")) +
           QStringLiteral(". ") +
           (toExpenses
                ? QStringLiteral("They were read onto the Expenses tab instead. If they are stock, "
                                 "remove those Expenses lines, add the items under Inventory and "
                                 "read the invoice again: goods entered as an expense are never "
                                 "received.")
                : QStringLiteral("Search for them above, or add the products under Inventory "
                                 "first."));
}

QString expenseReadSummary(int added, const QString& evidence, double unrecoverableTax,
                           bool replaced, int kept)
{
    QString s = QStringLiteral("Nothing on it is an item on your Item List, so it was read onto "
                               "the Expenses tab: ") +
                plural(added, QStringLiteral("line"));
    if (!evidence.isEmpty()) {
        s += QStringLiteral(". ") + evidence;
    }
    // A cost of 0.004 or less counts as none, so a rounding remainder does not produce a sentence
    // about a zero amount.
    if (unrecoverableTax > 0.004) {
        s += QLatin1Char(' ') + RetailFmt::money(unrecoverableTax) +
             QStringLiteral(" of the tax does not come back and is part of the cost.");
    }
    if (replaced) {
        s += QStringLiteral(" They replace the lines read from the last document.");
    }
    // These are lines of the earlier read that the user edited. They are kept rather than
    // overwritten, so the user is told to remove them if the new document takes their place.
    if (kept >= 1) {
        const bool one = kept == 1;
        s += QLatin1Char(' ') + plural(kept, QStringLiteral("line")) +
             QStringLiteral(" from the last document you had changed ") +
             (one ? QStringLiteral("was") : QStringLiteral("were")) +
             QStringLiteral(" kept; remove ") +
             (one ? QStringLiteral("it") : QStringLiteral("them")) +
             QStringLiteral(" if this document replaces ") +
             (one ? QStringLiteral("it") : QStringLiteral("them")) + QLatin1Char('.');
    }
    s += QStringLiteral(" Check each line before saving.");
    return s;
}

QCoro::Task<std::optional<QString>> chooseDocumentFile(QWidget* context)
{
    // A chooser that has been set replaces the system dialog completely, and its answer is
    // returned as it is, including none.
    if (chooser()) {
        auto picked = co_await chooser()(context);
        co_return picked;
    }
    // This call runs its own event loop until the dialog closes, so the editor can go away
    // meanwhile. That is why _readInvoice checks the editor again after it.
    const QString path = QFileDialog::getOpenFileName(
        context, QStringLiteral("Read the vendor's invoice"), QString(),
        QStringLiteral("Invoices and receipts (*.pdf *.jpg *.jpeg *.png *.webp *.heic)"));
    if (path.isEmpty()) {
        co_return std::nullopt;
    }
    co_return path;
}

// Setting an empty function brings the system dialog back.
void setDocumentChooser(DocumentChooser c)
{
    chooser() = std::move(c);
}

} // namespace purchase_editor_screen

namespace {

using Guard = QPointer<_PurchaseEditorScreenState>;
namespace pes = purchase_editor_screen;

// Both tests are needed: the guard turns null once the editor is destroyed, and _gone() covers an
// editor that still exists but has been closed. It belongs after every co_await, before any member
// is touched.
bool alive(const Guard& self)
{
    return self && !self->_gone();
}

QString cleanText(const QJsonValue& v)
{
    QString t = v.isString()   ? v.toString()
                : v.isDouble() ? QString::number(v.toDouble(), 'g', 15)
                               : QString();
    t.remove(QStringLiteral("null"));
    return t.trimmed();
}

// Takes a JSON number or a text: 12 and " 12 " give 12, while 12.5, "12.0", an empty text and null
// give none.
std::optional<qint64> wholeNumber(const QJsonValue& v)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        return std::isfinite(d) && d == std::floor(d) ? std::optional<qint64>(qint64(d))
                                                      : std::nullopt;
    }
    bool ok = false;
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// The matched item of an answer line: a `suggested` object with whole-number ids.
std::optional<QJsonObject> suggestionOf(const QJsonObject& line)
{
    // Callers dereference wholeNumber on both ids without testing again, so a suggestion lacking
    // either one must be refused here and treated as no match.
    const QJsonValue s = line.value(QStringLiteral("suggested"));
    if (!s.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = s.toObject();
    if (!wholeNumber(o.value(QStringLiteral("product_id"))) ||
        !wholeNumber(o.value(QStringLiteral("variation_id")))) {
        return std::nullopt;
    }
    return o;
}

// The serial and stock flags of the matched variations (the catalogue's, not the vendor's).
QCoro::Task<QHash<qint64, QVariantMap>> variationFlags(QList<qint64> ids)
{
    QHash<qint64, QVariantMap> out;
    // With no ids there is nothing to look up, and the query would end in an empty IN list.
    if (ids.isEmpty()) {
        co_return out;
    }
    // A product without the flags counts as not serial-numbered and as kept in stock. A variation
    // that is not in the local tables has no entry in the result, and the caller then leaves the
    // flags off the row.
    const QString sql =
        QStringLiteral("SELECT v.id AS var_id, COALESCE(p.enable_sr_no, 0) AS enable_sr_no, "
                       "COALESCE(p.enable_stock, 1) AS enable_stock FROM variations v "
                       "JOIN products p ON p.id = v.product_id WHERE v.id IN (%1)");
    const DbRows rows = co_await purchase_local::rowsForIds(sql, ids);
    for (const DbRow& row : rows) {
        out.insert(row.value(QStringLiteral("var_id")).toLongLong(), row);
    }
    co_return out;
}

// Releases the fields of lines taken off the screen once the next frame is drawn.
template <typename Line> void releaseLater(QObject* owner, QList<std::shared_ptr<Line>> lines)
{
    if (lines.isEmpty()) {
        return;
    }
    // The lambda holds its own shared pointers, so the lines outlive their removal from the
    // editor's lists until it runs. With `owner` as context it is not run if the editor is
    // destroyed first. The disposed() test lets a line appear twice in the list.
    QTimer::singleShot(0, owner, [lines] {
        for (const std::shared_ptr<Line>& line : lines) {
            if (!line->disposed()) {
                line->dispose();
            }
        }
    });
}

} // namespace

// For example "41|3|12.50". It compares the typed texts and not their values, so retyping 12.50 as
// 12.5 already counts as an edit and keeps the line at the next read.
QString _PurchaseEditorScreenState::_itemPrint(const _PLine& line)
{
    return QString::number(line.variationId) + QLatin1Char('|') + line.qtyCtrl.text +
           QLatin1Char('|') + line.costCtrl.text;
}

void _PurchaseEditorScreenState::_readSetSupplier(const QVariantMap& contact)
{
    // The installed chooser takes precedence over the plain field update. The detail hook runs
    // after either, so the supplier id is already in place when details are asked for.
    if (_chooseSupplier) {
        _chooseSupplier(contact);
    } else {
        _readSetSupplierFields(contact);
    }
    if (_loadSupplierDetailHook) {
        _loadSupplierDetailHook(purchasedoc::text(contact, QStringLiteral("id")));
    }
}

void _PurchaseEditorScreenState::_readSetSupplierFields(const QVariantMap& contact)
{
    // Without the screen: the supplier and its payment term, as choosing it by hand gives.
    _setState([&] {
        _supplierId = purchasedoc::text(contact, QStringLiteral("id"));
        _supplierName = purchasedoc::text(contact, QStringLiteral("name"));
        _supplier = contact;
        // The current term is passed in and replaced only if supplierTerm gives one; otherwise the
        // editor's term stays.
        if (const std::optional<PayTerm> term = purchase_screen::supplierTerm(contact, _payTerm)) {
            _payTerm = *term;
        }
    });
}

QCoro::Task<void> _PurchaseEditorScreenState::_supplierFromName(QString name)
{
    const Guard self(this);
    const QString wanted = pes::normalisedName(name);
    // Needed because an empty name would equal every contact whose business name is blank.
    if (wanted.isEmpty()) {
        co_return;
    }
    LocalDB db;
    // Takes contacts of both supplier kinds. A contact counts as not deleted when deleted_at is
    // NULL, empty or the text 'null'.
    const QString sql = QStringLiteral(
        "SELECT id, name, supplier_business_name, mobile, pay_term_number, pay_term_type "
        "FROM contacts WHERE type IN ('supplier', 'both') AND (deleted_at IS NULL OR "
        "deleted_at = '' OR deleted_at = 'null') LIMIT 1000");
    const DbResult<DbRows> rows = co_await db.getDataTable(sql);
    if (!alive(self) || rows.failed) {
        co_return;
    }
    QList<QVariantMap> matches;
    for (const DbRow& row : rows.value) {
        // Either name may match, and a contact that matches on both is still counted once.
        if (pes::normalisedName(row.value(QStringLiteral("name")).toString()) == wanted ||
            pes::normalisedName(row.value(QStringLiteral("supplier_business_name")).toString()) ==
                wanted) {
            matches << row;
        }
    }
    // Only a single match is taken. When two suppliers share a name, the choice is left to the
    // user.
    if (matches.size() == 1) {
        _readSetSupplier(matches.first());
    }
}

// Returns true only when the Expenses tab has been filled and the read is finished, with _reading
// already cleared. On false, the expense lines are unchanged and the caller must end the read,
// unless the editor has gone.
QCoro::Task<bool> _PurchaseEditorScreenState::_fillExpensesFromDocument(QString path)
{
    const Guard self(this);
    const RetailResult<QJsonObject> answer = co_await RetailApi::instance().readIlvyDocument(path);
    if (!alive(self) || !answer.ok() || !answer.data()) {
        co_return false;
    }
    const QJsonObject analysis = answer.data()->value(QStringLiteral("analysis")).toObject();
    const QJsonObject proposal = analysis.value(QStringLiteral("proposal")).toObject();
    const QJsonObject vendor = analysis.value(QStringLiteral("vendor")).toObject();
    QList<QJsonObject> proposed;
    for (const QJsonValue& v : proposal.value(QStringLiteral("lines")).toArray()) {
        // Lines without a whole-number account are dropped here, which is what lets the account id
        // be dereferenced without a test further down.
        if (v.isObject() && wholeNumber(v.toObject().value(QStringLiteral("account_id")))) {
            proposed << v.toObject();
        }
    }
    if (proposed.isEmpty()) {
        co_return false;
    }
    // Both loads finish before any field is changed, so an editor that closes during them is never
    // left half filled.
    co_await TaxCatalog::instance().load();
    if (!alive(self)) {
        co_return false;
    }
    const QJsonArray chart = co_await _chart.load();
    if (!alive(self)) {
        co_return false;
    }

    // The vendor block is asked first, then the proposal. The name below falls back in the same
    // way, from the contact's name to the payee as printed.
    std::optional<qint64> contactId = wholeNumber(vendor.value(QStringLiteral("contact_id")));
    if (!contactId) {
        contactId = wholeNumber(proposal.value(QStringLiteral("contact_id")));
    }
    QString contactName = cleanText(vendor.value(QStringLiteral("contact_name")));
    if (contactName.isEmpty()) {
        contactName = cleanText(vendor.value(QStringLiteral("payee")));
    }
    // A supplier already chosen, by hand or by _supplierFromName earlier in this read, is never
    // replaced.
    if (_supplierId.isEmpty() && contactId) {
        _readSetSupplier(QVariantMap{{QStringLiteral("id"), QString::number(*contactId)},
                                     {QStringLiteral("name"), contactName}});
    }
    const QString reference = cleanText(proposal.value(QStringLiteral("reference")));

    QList<std::shared_ptr<ExpenseLine>> remove;
    for (const std::shared_ptr<ExpenseLine>& line : std::as_const(_expenseLines)) {
        // Blank rows, with no account and a zero amount, are cleared away so they do not sit above
        // the lines read in.
        if (!line->accountId && _num(line->amountText) == 0) {
            remove << line;
        }
    }
    const std::function<QString(const ExpenseLine&)> print = pes::expenseLineFingerprint;
    const pes::Reread<ExpenseLine> reread =
        pes::linesReplacedByReread<ExpenseLine>(_expenseLines, _readExpenses, print);
    // A line may now be listed twice, as blank and as read before. That does no harm: removing it
    // again finds nothing, and releaseLater skips a line already disposed.
    remove << reread.replace;
    const QString evidence = cleanText(
        analysis.value(QStringLiteral("account")).toObject().value(QStringLiteral("evidence")));
    // Borrows the price rule of documentLinePlan to read one figure: "12.50" gives 12.5, while a
    // missing, unreadable or negative cost gives 0.
    const double taxCost =
        pes::documentLinePlan(
            QJsonObject{
                {QStringLiteral("unit_price"),
                 analysis.value(QStringLiteral("tax")).toObject().value(QStringLiteral("cost"))}})
            .unitPrice.value_or(0);

    _setState([&] {
        // A reference the user has typed is kept.
        if (!reference.isEmpty() && _refNo.text.trimmed().isEmpty()) {
            _refNo.set(reference);
        }
        for (const std::shared_ptr<ExpenseLine>& line : std::as_const(remove)) {
            _expenseLines.removeAll(line);
        }
        // The map is keyed by line address, so entries of removed lines must not survive. Lines
        // that were kept because of edits drop out of it as well, and from now on count as the
        // user's own.
        _readExpenses.clear();
        for (const QJsonObject& p : std::as_const(proposed)) {
            const QString accountText =
                QString::number(*wholeNumber(p.value(QStringLiteral("account_id"))));
            QJsonObject row;
            for (const QJsonValue& r : chart) {
                // Ids are compared as text because either side may be a number or a text: 17 and
                // "17" both give "17". If no account matches, the line is still added, with an
                // empty name and code.
                if (cleanText(r.toObject().value(QStringLiteral("id"))) == accountText) {
                    row = r.toObject();
                    break;
                }
            }
            const QJsonValue memo = p.value(QStringLiteral("memo"));
            const QJsonObject stored{
                {QStringLiteral("account_id"), p.value(QStringLiteral("account_id"))},
                {QStringLiteral("account_name"), row.value(QStringLiteral("name")).toString()},
                {QStringLiteral("gl_code"), row.value(QStringLiteral("gl_code")).toString()},
                {QStringLiteral("amount"), p.value(QStringLiteral("amount"))},
                {QStringLiteral("tax_rate_id"), p.value(QStringLiteral("tax_rate_id"))},
                {QStringLiteral("tax_amount"), p.value(QStringLiteral("tax_amount"))},
                {QStringLiteral("memo"), memo.isString() ? memo.toString() : QString()}};
            const std::shared_ptr<ExpenseLine> line = ExpenseLine::fromJson(stored);
            _expenseLines << line;
            // Fingerprinted from the finished line and not from the proposal, so any change
            // fromJson makes to the values is not mistaken for an edit at the next read.
            _readExpenses.insert(line.get(), pes::expenseLineFingerprint(*line));
        }
        _onExpenses = true;
        _reading = false;
        _readProblem.reset();
        // Clears the unmatched names too, so _readInvoice has to set its own list after this
        // method returns and not before.
        _unmatched.clear();
        _readSummary = pes::expenseReadSummary(int(proposed.size()), evidence, taxCost,
                                               !reread.replace.isEmpty(), reread.kept);
    });
    releaseLater(this, remove);
    co_return true;
}

QCoro::Task<void> _PurchaseEditorScreenState::_readInvoice(QWidget* context)
{
    const Guard self(this);
    // One read at a time, and none while the editor is busy. Two reads running together would both
    // write the lines and the maps of what was read.
    if (_reading || _busy) {
        co_return;
    }
    const std::optional<QString> picked = co_await pes::chooseDocumentFile(context);
    // The state is reset only after this point, so cancelling the dialog leaves the previous
    // read's messages standing.
    if (!picked || picked->isEmpty() || !alive(self)) {
        co_return;
    }
    const QString path = *picked;
    _setState([&] {
        _reading = true;
        _readProblem.reset();
        _readSummary.reset();
        _unmatched.clear();
        // Splits on both kinds of separator, so a path ending in \bills\a.pdf or /bills/a.pdf
        // shows as a.pdf.
        _readFrom = path.split(QRegularExpression(QStringLiteral("[/\\\\]"))).last();
    });
    // Whatever happens below, a read that ends with the editor open frees the read button.
    const auto fail = [this](const QString& problem) {
        // Works through the plain `this`, so it may be called only after alive() has been checked
        // since the last co_await.
        _setState([&] {
            _reading = false;
            _readProblem = problem;
        });
    };

    const RetailResult<QJsonObject> read = co_await RetailApi::instance().readReceipt(path);
    if (!alive(self)) {
        co_return;
    }
    if (!read.ok() || !read.data()) {
        fail(read.msg().value_or(QString()));
        co_return;
    }
    const QJsonValue fieldsValue = read.data()->value(QStringLiteral("fields"));
    const QJsonObject fields = fieldsValue.isObject() ? fieldsValue.toObject() : QJsonObject();
    const QString reference = pes::valueTextOf(fields.value(QStringLiteral("reference")));
    if (!reference.isEmpty() && _refNo.text.trimmed().isEmpty()) {
        _setState([&] { _refNo.set(reference); });
    }
    const QString payee = pes::valueTextOf(fields.value(QStringLiteral("payee"))).trimmed();
    // Awaited before the lines are matched, because a supplier found here goes along with the
    // match request below.
    if (!payee.isEmpty() && _supplierId.isEmpty()) {
        co_await _supplierFromName(payee);
    }
    if (!alive(self)) {
        co_return;
    }
    const QJsonValue linesValue = fields.value(QStringLiteral("lines"));
    const QJsonArray printed = linesValue.isArray() ? linesValue.toArray() : QJsonArray();

    // A document without itemised lines can still be booked as an expense when this is a bill. An
    // order has no such way out and ends with the message.
    if (printed.isEmpty()) {
        if (!_isPo()) {
            const bool filled = co_await _fillExpensesFromDocument(path);
            if (!alive(self)) {
                co_return;
            }
            // Nothing is left to do here: the expense fill has already cleared _reading and
            // written the summary.
            if (filled) {
                co_return;
            }
        }
        fail(pes::kNoItemisedLines);
        co_return;
    }

    QJsonArray request;
    for (const QJsonValue& v : printed) {
        if (!v.isObject()) {
            continue;
        }
        const QJsonObject l = v.toObject();
        request.append(
            QJsonObject{{QStringLiteral("description"), l.value(QStringLiteral("description"))},
                        {QStringLiteral("quantity"), l.value(QStringLiteral("quantity"))},
                        {QStringLiteral("unit_price"), l.value(QStringLiteral("unit_price"))},
                        {QStringLiteral("line_total"), l.value(QStringLiteral("line_total"))}});
    }
    // An empty or non-numeric supplier id gives no contact, and the lines are then matched without
    // one.
    bool wholeId = false;
    const qint64 supplierNumber = _supplierId.toLongLong(&wholeId);
    const std::optional<qint64> contactId =
        wholeId ? std::optional<qint64>(supplierNumber) : std::nullopt;
    const RetailResult<QJsonArray> matched =
        co_await RetailApi::instance().matchBillLines(contactId, request);
    if (!alive(self)) {
        co_return;
    }
    if (!matched.ok() || !matched.data()) {
        fail(matched.msg().value_or(QString()));
        co_return;
    }

    // The last read's lines that are still as read give way to this read's.
    const std::function<QString(const _PLine&)> print = &_PurchaseEditorScreenState::_itemPrint;
    // Done only now that the match has succeeded, so a read that fails earlier leaves the previous
    // read's lines in place.
    const pes::Reread<_PLine> reread =
        pes::linesReplacedByReread<_PLine>(_lines, _readItems, print);
    if (!reread.replace.isEmpty()) {
        _setState([&] {
            for (const std::shared_ptr<_PLine>& line : reread.replace) {
                _lines.removeAll(line);
            }
        });
        releaseLater(this, reread.replace);
    }
    // Emptied even when nothing was replaced: the keys are addresses that a new line could reuse,
    // and edited lines that stayed are no longer to be replaced by a later read.
    _readItems.clear();

    // The ids are collected first so that one query fetches the flags for the whole invoice,
    // instead of one for each line.
    QList<qint64> variationIds;
    for (const QJsonValue& v : *matched.data()) {
        if (const auto s = suggestionOf(v.toObject())) {
            variationIds << *wholeNumber(s->value(QStringLiteral("variation_id")));
        }
    }
    const QHash<qint64, QVariantMap> flags = co_await variationFlags(variationIds);
    if (!alive(self)) {
        co_return;
    }

    int added = 0;
    QStringList unmatched;
    for (const QJsonValue& v : *matched.data()) {
        const QJsonObject line = v.toObject();
        const QString description = pes::valueTextOf(line.value(QStringLiteral("description")));
        const std::optional<QJsonObject> suggestion = suggestionOf(line);
        if (!suggestion) {
            // A line with neither a match nor a description is skipped without a trace, since
            // there is nothing to name in the banner.
            if (!description.isEmpty()) {
                unmatched << description;
            }
            continue;
        }
        const pes::LinePlan plan = pes::documentLinePlan(line);
        const qint64 variationId = *wholeNumber(suggestion->value(QStringLiteral("variation_id")));
        QVariantMap row{
            {QStringLiteral("pid"), *wholeNumber(suggestion->value(QStringLiteral("product_id")))},
            {QStringLiteral("var_id"), variationId},
            {QStringLiteral("pname"), suggestion->value(QStringLiteral("name")).toString()},
            {QStringLiteral("sub_sku"), suggestion->value(QStringLiteral("sku")).toString()}};
        // The variation's own flags: a serial-numbered item asks for its serials, and a service
        // books no stock.
        if (const auto f = flags.constFind(variationId); f != flags.constEnd()) {
            row.insert(QStringLiteral("enable_sr_no"), f->value(QStringLiteral("enable_sr_no")));
            row.insert(QStringLiteral("enable_stock"), f->value(QStringLiteral("enable_stock")));
        }
        // Set by the callback while _addLine runs. It lives in this coroutine's frame, which stays
        // in place during the co_await, so capturing it by reference holds.
        _PLine* fresh = nullptr;
        const std::function<void(_PLine&)> onNewLine = [&fresh, plan](_PLine& l) {
            fresh = &l;
            if (plan.quantity) {
                // The quantity and cost go in through the callback because `row` carries only the
                // item itself. A value the plan left unset does not touch its field.
                l.qtyCtrl.set(RetailFmt::qtyEdit(*plan.quantity));
            }
            if (plan.unitPrice) {
                l.costCtrl.set(QString::number(*plan.unitPrice, 'f', 2));
            }
        };
        const bool separate = true;
        co_await _addLine(row, separate, onNewLine);
        if (!alive(self)) {
            co_return;
        }
        // The callback was never called, so no line was made; it is neither counted nor recorded.
        if (!fresh) {
            continue;
        }
        // Taken after _addLine has finished, so whatever it did to the fields counts as read and
        // not as an edit by the user.
        _readItems.insert(fresh, _itemPrint(*fresh));
        ++added;
    }

    // Counts lines actually added, so suggestions that produced no line also lead here. The file
    // is then read a second time, by the bookkeeping reader.
    if (added == 0 && !_isPo()) {
        const bool filled = co_await _fillExpensesFromDocument(path);
        if (!alive(self)) {
            co_return;
        }
        if (filled) {
            if (!unmatched.isEmpty()) {
                // Set after the fill, which cleared the list. The flag records that these lines
                // went to the Expenses tab, unlike in the closing step below.
                _setState([&] {
                    _unmatched = unmatched;
                    _unmatchedToExpenses = true;
                });
            }
            co_return;
        }
    }
    _setState([&] {
        _reading = false;
        _unmatched = unmatched;
        _unmatchedToExpenses = false;
        // A partly matched invoice is not a problem: with 3 lines added and 2 unmatched, only the
        // two names are kept for display. The message is set when nothing was added and there are
        // names to show.
        if (added == 0 && !unmatched.isEmpty()) {
            _readProblem = pes::kNothingMatched;
        }
    });
}
