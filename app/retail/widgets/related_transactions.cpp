/*
 * Shows the payments and credits that belong to a bill or an invoice and opens the one the user
 * picks. The button starts showRelatedTransactions(), which shows the dialog and waits for its
 * result. Meanwhile the dialog loads the related rows and the stamp, then replaces its progress
 * bar with an error or with the finished view. A click on a row closes the modal with that row as
 * its result, and the waiting coroutine reads the ids from it and opens the receipt or document.
 * `bill` changes the wording and nothing else.
 */
#include "retail/widgets/related_transactions.h"

#include "retail/nav/retail_nav.h"
#include "retail/payments/payment_receipt_page.h"
#include "retail/sales/invoice_open.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/tax_values.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/document_stamp.h"
#include "retail/widgets/r_alert_dialog.h"
#include "widgets/app_modal.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QColor kRelatedRed(0xC2, 0x2F, 0x2F);
constexpr int kRelatedWidth = 560;
constexpr int kRelatedRowsHeight = 320;

// A name worth printing: trimmed, not empty, not the text "null".
std::optional<QString> relatedName(const QJsonValue& v)
{
    const QString t = taxvalues::textOf(v).value_or(QString()).trimmed();
    if (t.isEmpty() || t == QStringLiteral("null")) {
        return std::nullopt;
    }
    return t;
}

// Ids start at 1, so 0 or a negative number counts as no id and the row gets no link from it.
std::optional<qint64> relatedId(const QJsonValue& v)
{
    const std::optional<qint64> id = taxvalues::idOf(v);
    return id && *id >= 1 ? id : std::nullopt;
}

// The " by " part is left out when there is no printable name, so a line does not end in a
// dangling word.
QString relatedLine(const QString& lead, const QJsonValue& at, const QJsonValue& who)
{
    QString line = lead + related_tx::dateText(at);
    if (const auto name = relatedName(who)) {
        line += QStringLiteral(" by ") + *name;
    }
    return line;
}

// The label has no parent yet; the layout it is added to gives it one. The object name lets style
// rules and lookups find it.
QLabel* relatedText(const QString& text, const QString& style, const QString& name = {})
{
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setStyleSheet(style);
    return label;
}

// One related transaction; the whole row is clickable when it leads somewhere.
class RelatedRow : public QWidget {
public:
    RelatedRow(const QJsonObject& row, bool bill, RelatedTransactionsView::OnRow onRow)
        : m_row(row), m_onRow(std::move(onRow))
    {
        // `target` decides whether the row looks like a link, with underline and chevron. Reacting
        // to clicks also needs a callback, so a view built without one still shows the links but
        // ignores presses.
        const bool target = relatedRowTarget(row).any();
        m_clickable = target && m_onRow;
        auto* h = new QHBoxLayout(this);
        h->setContentsMargins(4, 8, 4, 8);
        h->setSpacing(10);
        auto* date = relatedText(related_tx::dateText(row.value(QStringLiteral("date"))),
                                 QStringLiteral("color:#4A5168;"), QStringLiteral("related-date"));
        // A fixed width lines up the labels of all rows, even where a date is empty.
        date->setFixedWidth(92);
        h->addWidget(date);
        const QString labelStyle =
            target ? QStringLiteral("font-weight:700;color:%1;text-decoration:underline;")
                         .arg(RetailTheme::primary().name())
                   : QStringLiteral("font-weight:700;color:#141A2E;");
        h->addWidget(relatedText(relatedRowLabel(row, bill), labelStyle,
                                 QStringLiteral("related-label")));
        if (const auto number = relatedName(row.value(QStringLiteral("number")))) {
            h->addWidget(relatedText(QStringLiteral("  #") + *number,
                                     QStringLiteral("color:#6B7490;font-size:11px;"),
                                     QStringLiteral("related-number")));
        }
        h->addStretch(1);
        const bool returned = row.value(QStringLiteral("is_return")).toBool(false);
        h->addWidget(relatedText(related_tx::rowAmountText(row),
                                 returned ? QStringLiteral("color:%1;font-weight:600;")
                                                .arg(kRelatedRed.name())
                                          : QStringLiteral("color:#141A2E;font-weight:600;"),
                                 QStringLiteral("related-amount")));
        if (target) {
            h->addWidget(relatedText(QStringLiteral("\u203A"), QStringLiteral("color:#6B7490;"),
                                     QStringLiteral("related-chevron")));
        }
        if (m_clickable) {
            setCursor(Qt::PointingHandCursor);
        }
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // Releases over the text labels arrive here as well, since plain labels leave them
        // unhandled, so the whole row works as one target.
        if (m_clickable && e->button() == Qt::LeftButton && rect().contains(e->pos())) {
            m_onRow(m_row);
            // The callback can close the dialog that holds this row, so nothing of the row is
            // touched after it.
            return;
        }
        QWidget::mouseReleaseEvent(e);
    }

private:
    QJsonObject m_row;
    RelatedTransactionsView::OnRow m_onRow;
    bool m_clickable = false;
};

// A small caption above its amount; `strong` sets the balance apart from the two figures beside
// it.
QWidget* relatedFigure(const QString& caption, double amount, bool strong)
{
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    v->addWidget(relatedText(caption, QStringLiteral("color:#6B7490;font-size:11px;")));
    v->addWidget(relatedText(RetailFmt::money(amount),
                             strong ? QStringLiteral("font-size:16px;font-weight:800;color:#141A2E;")
                                    : QStringLiteral("font-size:15px;font-weight:600;color:#4A5168;"),
                             QStringLiteral("related-figure")));
    return box;
}

QLabel* relatedHeading(const QString& text)
{
    return relatedText(text, QStringLiteral("color:#6B7490;font-size:11px;font-weight:700;"
                                            "letter-spacing:1px;"));
}

} // namespace

// A row may carry both ids, one or none. Which of two wins is decided in
// showRelatedTransactions().
RelatedTarget relatedRowTarget(const QJsonObject& row)
{
    return {relatedId(row.value(QStringLiteral("document_id"))),
            relatedId(row.value(QStringLiteral("payment_id")))};
}

// Two types are reworded and the others pass through as they came. "Payment" becomes "Bill
// Payment" on a bill, and "Credit applied" with a source type of "Deposit" becomes "Credit applied
// (Deposit)". Without a printable source the plain type is shown, and a missing type gives an
// empty label.
QString relatedRowLabel(const QJsonObject& row, bool bill)
{
    const QString type = taxvalues::textOf(row.value(QStringLiteral("type"))).value_or(QString());
    if (type == QStringLiteral("Payment")) {
        return bill ? QStringLiteral("Bill Payment") : QStringLiteral("Payment");
    }
    if (type == QStringLiteral("Credit applied")) {
        if (const auto source = relatedName(row.value(QStringLiteral("source_type")))) {
            return QStringLiteral("Credit applied (") + *source + QStringLiteral(")");
        }
    }
    return type;
}

namespace related_tx {

// A missing or unreadable amount counts as zero, so a figure is still shown in its place.
double amountOf(const QJsonValue& value)
{
    return taxvalues::numberOf(value).value_or(0.0);
}

// Tries a full point in time first and a plain ISO date second. When neither can be read the
// result is empty, and the row simply shows no date.
QString dateText(const QJsonValue& value)
{
    const QDateTime at = document_stamp::readTime(value);
    if (at.isValid()) {
        return at.toString(QStringLiteral("MM/dd/yyyy"));
    }
    // A bare date reads as that day.
    const QDate day = QDate::fromString(taxvalues::textOf(value).value_or(QString()).trimmed(),
                                        Qt::ISODate);
    return day.isValid() ? day.toString(QStringLiteral("MM/dd/yyyy")) : QString();
}

QString rowAmountText(const QJsonObject& row)
{
    const double amount = amountOf(row.value(QStringLiteral("amount")));
    if (row.value(QStringLiteral("is_return")).toBool(false)) {
        // The sign is taken off before formatting and one minus is put in front, so a return
        // stored as 25 and one stored as -25 read the same.
        return QStringLiteral("\u2212") + RetailFmt::money(std::abs(amount));
    }
    return RetailFmt::money(amount);
}

// Gives no line, a creation line, or a creation line and an edit line. The stamp comes first, and
// the document's log is used only when the stamp is absent or has no creation time.
QStringList summaryLines(const QJsonObject& data, const std::optional<QJsonObject>& stamp)
{
    QStringList lines;
    if (stamp && stamp->contains(QStringLiteral("created_at")) &&
        !stamp->value(QStringLiteral("created_at")).isNull()) {
        lines << relatedLine(QStringLiteral("Created on "), stamp->value(QStringLiteral("created_at")),
                             stamp->value(QStringLiteral("created_by")));
        if (stamp->contains(QStringLiteral("modified_at")) &&
            !stamp->value(QStringLiteral("modified_at")).isNull()) {
            lines << relatedLine(QStringLiteral("Last edited on "),
                                 stamp->value(QStringLiteral("modified_at")),
                                 stamp->value(QStringLiteral("modified_by")));
        }
        // Returns even without an edit time, so lines from the stamp and from the log are not
        // mixed.
        return lines;
    }
    const QJsonArray log = data.value(QStringLiteral("log")).toArray();
    if (log.isEmpty()) {
        return lines;
    }
    // Takes the first log entry as the creation and the last as the latest edit, which relies on
    // the log running from oldest to newest. With a single entry the two would be the same event,
    // so the edit line needs at least two.
    const QJsonObject first = log.first().toObject();
    lines << relatedLine(QStringLiteral("Created on "), first.value(QStringLiteral("at")),
                         first.value(QStringLiteral("who")));
    if (log.size() >= 2) {
        const QJsonObject last = log.last().toObject();
        lines << relatedLine(QStringLiteral("Last edited on "), last.value(QStringLiteral("at")),
                             last.value(QStringLiteral("who")));
    }
    return lines;
}

// With number 1042 a bill gives "Payments on bill 1042". Empty data gives the title without a
// number, which the dialog shows while it loads.
QString dialogTitle(const QJsonObject& data, bool bill)
{
    QString title = bill ? QStringLiteral("Payments on bill") : QStringLiteral("Payments on invoice");
    const QString number = taxvalues::textOf(data.value(QStringLiteral("document"))
                                                 .toObject()
                                                 .value(QStringLiteral("number")))
                               .value_or(QString())
                               .trimmed();
    if (!number.isEmpty()) {
        title += QLatin1Char(' ') + number;
    }
    return title;
}

} // namespace related_tx

RelatedTransactionsView::RelatedTransactionsView(const QJsonObject& data,
                                                 const std::optional<QJsonObject>& stamp,
                                                 bool bill, OnRow onRow, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("related-view"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    v->addWidget(relatedHeading(QStringLiteral("SUMMARY")));
    const QStringList lines = related_tx::summaryLines(data, stamp);
    for (const QString& line : lines) {
        v->addWidget(relatedText(line, QStringLiteral("color:#4A5168;"),
                                 QStringLiteral("related-summary")));
    }
    if (!lines.isEmpty()) {
        v->addSpacing(8);
    }
    // A missing document object reads as an empty one, so all three figures then show as zero.
    const QJsonObject document = data.value(QStringLiteral("document")).toObject();
    auto* figures = new QHBoxLayout;
    figures->setSpacing(24);
    figures->addWidget(relatedFigure(QStringLiteral("Total"),
                                     related_tx::amountOf(document.value(QStringLiteral("amount"))),
                                     false));
    figures->addWidget(relatedFigure(bill ? QStringLiteral("Paid") : QStringLiteral("Received"),
                                     related_tx::amountOf(document.value(QStringLiteral("paid"))),
                                     false));
    figures->addWidget(
        relatedFigure(bill ? QStringLiteral("Open balance") : QStringLiteral("Balance due"),
                      related_tx::amountOf(document.value(QStringLiteral("balance"))), true));
    figures->addStretch(1);
    v->addLayout(figures);
    v->addSpacing(16);
    v->addWidget(relatedHeading(QStringLiteral("RELATED TRANSACTIONS")));
    const QJsonArray rows = data.value(QStringLiteral("related")).toArray();
    if (rows.isEmpty()) {
        v->addWidget(relatedText(bill ? QStringLiteral("No payment has been made on this bill yet.")
                                      : QStringLiteral("No payment has been received on this "
                                                       "invoice yet."),
                                 QStringLiteral("color:#6B7490;"), QStringLiteral("related-none")));
        // Leaves before the list is built, so an empty result has the sentence alone and no scroll
        // area.
        return;
    }
    auto* list = new QWidget;
    auto* col = new QVBoxLayout(list);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    int index = 0;
    for (const QJsonValue& value : rows) {
        // The dividing line goes before every row but the first, so none is left hanging at the
        // end. `index` goes up where the row gets its name, so the names start at related-row-0.
        if (index > 0) {
            auto* line = new QFrame;
            line->setFrameShape(QFrame::HLine);
            line->setStyleSheet(QStringLiteral("color:#E6E8EF;"));
            col->addWidget(line);
        }
        auto* row = new RelatedRow(value.toObject(), bill, onRow);
        row->setObjectName(QStringLiteral("related-row-%1").arg(index++));
        col->addWidget(row);
    }
    // Keeps the rows together at the top when the scroll area is taller than they are.
    col->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(list);
    scroll->setMaximumHeight(kRelatedRowsHeight);
    // A short list gets its full height and a long one scrolls: rows adding up to 120 pixels ask
    // for 120, while 400 pixels are held to 320. Without the minimum, a layout could squeeze the
    // list down to a sliver.
    scroll->setMinimumHeight(std::min(kRelatedRowsHeight, list->sizeHint().height()));
    v->addWidget(scroll);
}

RelatedTransactionsDialog::RelatedTransactionsDialog(qint64 documentId, bool bill,
                                                     QWidget* parent)
    : QWidget(parent), m_bill(bill)
{
    setObjectName(QStringLiteral("related-dialog"));
    setFixedWidth(kRelatedWidth);
    // The title is not part of this widget's layout. buildRelatedTransactionsDialog() passes it to
    // the surrounding alert dialog, while showData() keeps changing its text through this pointer.
    m_title = new QLabel(related_tx::dialogTitle({}, bill));
    m_title->setObjectName(QStringLiteral("related-title"));
    m_title->setStyleSheet(QStringLiteral("font-size:17px;font-weight:700;color:#141A2E;"));
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(0, 0, 0, 0);
    auto* progress = new QProgressBar;
    // An empty range makes the bar run as a busy indicator without a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedHeight(4);
    m_progress = progress;
    m_body->addWidget(m_progress);
    // Comes last because the coroutine starts running at once and showData() expects the layout
    // and the progress bar to exist. The returned task is dropped; the coroutine carries on
    // without it.
    runLoad(QPointer<RelatedTransactionsDialog>(this), documentId);
}

// Empty while loading and after a successful load, since the error label is made only on failure.
QString RelatedTransactionsDialog::errorText() const
{
    return m_error ? m_error->text() : QString();
}

// Works through a guarded pointer taken by value, because the dialog can be closed while the
// requests are pending. The copy lives with the coroutine and turns null when the dialog is
// destroyed.
QCoro::Task<void> RelatedTransactionsDialog::runLoad(QPointer<RelatedTransactionsDialog> self,
                                                     qint64 id)
{
    RetailApi& api = RetailApi::instance();
    // Both requests are on their way before either answer is awaited.
    QCoro::Task<RetailResult<QJsonObject>> relatedCall = api.documentRelated(id);
    QCoro::Task<RetailResult<QJsonObject>> stampCall = api.documentStamp(id);
    const RetailResult<QJsonObject> related = co_await relatedCall;
    const RetailResult<QJsonObject> stamp = co_await stampCall;
    // One check after both answers is enough, as nothing before it touches the dialog and nothing
    // after it waits.
    if (!self) {
        co_return;
    }
    std::optional<QJsonObject> data;
    QString error;
    if (related.ok()) {
        // A successful answer without a body counts as an empty document: the view opens with zero
        // figures and the "no payment" sentence, not with an error.
        data = related.data().value_or(QJsonObject());
    } else {
        const QString given = related.msg().value_or(QString()).trimmed();
        error = given.isEmpty() ? QStringLiteral("The payments could not be loaded.") : given;
    }
    std::optional<QJsonObject> stampData;
    // The stamp only improves the summary lines. If it fails or is empty, no error is shown and
    // summaryLines() falls back to the log.
    if (stamp.ok() && stamp.data() && !stamp.data()->isEmpty()) {
        stampData = *stamp.data();
    }
    self->showData(data, stampData, error);
}

void RelatedTransactionsDialog::showData(const std::optional<QJsonObject>& data,
                                         const std::optional<QJsonObject>& stamp,
                                         const QString& error)
{
    // Deleting the bar also takes it out of the layout, so the error or the view takes its place.
    delete m_progress;
    m_progress = nullptr;
    if (!error.isEmpty() || !data) {
        m_error = new QLabel(error);
        m_error->setObjectName(QStringLiteral("related-error"));
        m_error->setWordWrap(true);
        m_error->setStyleSheet(QStringLiteral("color:%1;").arg(kRelatedRed.name()));
        m_body->addWidget(m_error);
    } else {
        m_title->setText(related_tx::dialogTitle(*data, m_bill));
        // The view's callback holds a guarded pointer too and does nothing once the dialog is
        // gone.
        QPointer<RelatedTransactionsDialog> self(this);
        m_body->addWidget(new RelatedTransactionsView(*data, stamp, m_bill,
                                                      [self](const QJsonObject& row) {
                                                          if (!self) {
                                                              return;
                                                          }
                                                          if (ModalRoute* route =
                                                                  ModalRoute::of(self)) {
                                                              // Closes the modal with the row as a variant map,
                                                              // which becomes the value that
                                                              // showRelatedTransactions() is waiting for.
                                                              route->pop(row.toVariantMap());
                                                          }
                                                      }));
    }
    // Set before the signal, so a slot connected to loaded() already finds the final state.
    m_loaded = true;
    if (ModalRoute* route = ModalRoute::of(this)) {
        // The modal was laid out around a thin progress bar, so it has to measure its content
        // again. Outside a modal there is no route and the step is skipped.
        route->relayout();
    }
    emit loaded();
}

QWidget* buildRelatedTransactionsDialog(qint64 documentId, bool bill)
{
    auto* body = new RelatedTransactionsDialog(documentId, bill);
    auto* close = new RButton(QStringLiteral("Close"), QString(), RButton::Style{false, false, false});
    close->setObjectName(QStringLiteral("related-close"));
    QObject::connect(close, &QPushButton::clicked, close, [close] {
        if (ModalRoute* route = ModalRoute::of(close)) {
            // Closes without a row, so the waiting coroutine gets no valid value and opens
            // nothing.
            route->pop();
        }
    });
    RAlertDialog::Fields fields;
    fields.title = body->titleLabel();
    fields.content = body;
    fields.actions = {close};
    fields.backgroundColor = QColor(Qt::white);
    fields.radius = 14;
    return new RAlertDialog(fields);
}

QCoro::Task<void> showRelatedTransactions(QWidget* context, qint64 documentId, bool bill)
{
    // The calling widget may be destroyed while the dialog is open, so it is held by a guarded
    // pointer. The navigation state is looked up from it before the wait, while it surely still
    // exists.
    QPointer<QWidget> caller(context);
    RetailNavState* nav = RetailNavScope::maybeOf(context);
    QWidget* dialog = buildRelatedTransactionsDialog(documentId, bill);
    const QVariant picked = co_await showOverlayDialog(context, dialog);
    if (!picked.isValid() || !caller) {
        co_return;
    }
    const RelatedTarget target = relatedRowTarget(QJsonObject::fromVariantMap(picked.toMap()));
    // The payment goes first: a row with both ids opens the receipt and not the document. A row
    // with neither opens nothing.
    if (target.paymentId) {
        openPaymentReceipt(caller, *target.paymentId, nav);
    } else if (target.documentId) {
        openDocument(caller, *target.documentId, nav);
    }
}

RelatedTransactionsButton::RelatedTransactionsButton(qint64 documentId, bool bill,
                                                     const QString& label, QWidget* parent)
    : RButton(label, QStringLiteral("ticket"), RButton::Style{false, false, false}, parent)
{
    setObjectName(QStringLiteral("related-transactions-button"));
    setToolTip(bill ? QStringLiteral("Every payment made and credit applied on this bill \u2014 "
                                     "click one to open it")
                    : QStringLiteral("Every payment received and credit applied on this invoice "
                                     "\u2014 click one to open it"));
    // The id and the kind are copied into the lambda. The coroutine runs on by itself after the
    // click returns, and its own guard on the calling widget covers a button that disappears
    // meanwhile.
    connect(this, &QPushButton::clicked, this, [this, documentId, bill] {
        showRelatedTransactions(this, documentId, bill);
    });
}
