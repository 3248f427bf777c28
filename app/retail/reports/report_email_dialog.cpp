/*
 * Collects recipients, subject, message and file format for a table that is already built, then
 * mails it as an attachment to one recipient after another. showReportEmailDialog builds the
 * table, creates the dialog, starts _prefill for the To field and waits until the overlay closes;
 * the Send button runs _send. Both coroutines can outlive the dialog, so each holds a QPointer to
 * it and tests that before touching members after a wait. m_loading and m_sending carry the state
 * between them, and refresh() copies it to the widgets, so a change to either flag or to the
 * format is followed by a refresh() while the form stays open.
 */
#include "retail/reports/report_email_dialog.h"

#include "retail/services/retail_share_service.h"
#include "retail/theme/retail_theme.h"
#include "widgets/app_modal.h"
#include "widgets/overlay_layer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <exception>

bool _emailShape(const QString& address)
{
    static const QRegularExpression shape(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return shape.match(address).hasMatch();
}

QStringList reportRecipients(const QString& to)
{
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    QStringList out;
    for (const QString& part : to.split(separators)) {
        if (!part.trimmed().isEmpty()) {
            out.append(part.trimmed());
        }
    }
    return out;
}

namespace {

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text.toUpper(), parent);
    l->setStyleSheet(
        QStringLiteral("color:#6B7280;font-size:11px;font-weight:600;letter-spacing:1px;"));
    return l;
}

} // namespace

ReportEmailDialog::ReportEmailDialog(QString title, QString period, RetailExportTable table,
                                     QWidget* parent)
    : QWidget(parent), m_table(std::move(table))
{
    // The table's own title and period first; the caller's only when the table has none.
    m_title = m_table.title.isEmpty() ? title : m_table.title;
    // Title and period fall back separately, and both must be settled before the heading, subject
    // and message below are composed from them. m_table is read because the parameter `table` was
    // already moved from.
    m_period = m_table.subtitle.isEmpty() ? period : m_table.subtitle;
    setObjectName(QStringLiteral("report-email-dialog"));
    // A white card over the scrim, whatever the window behind it paints.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral(
        "#report-email-dialog{background:white;border:1px solid #E5E7EB;border-radius:10px;}"));
    setFixedWidth(460);
    setAutoFillBackground(true);
    auto* v = new QVBoxLayout(this);
    auto* head = new QLabel(QStringLiteral("\u2709  Email this report"), this);
    QFont hf = head->font();
    hf.setBold(true);
    hf.setPointSizeF(13);
    head->setFont(hf);
    v->addWidget(head);
    m_heading = new QLabel(headingLine(), this);
    m_heading->setStyleSheet(QStringLiteral("color:#6B7280;"));
    v->addWidget(m_heading);

    v->addWidget(caption(QStringLiteral("To"), this));
    m_to = new QLineEdit(this);
    m_to->setObjectName(QStringLiteral("report-email-to"));
    v->addWidget(m_to);
    auto* hint = new QLabel(QStringLiteral("Separate several addresses with a comma."), this);
    hint->setStyleSheet(QStringLiteral("color:#6B7280;font-size:11px;"));
    v->addWidget(hint);
    v->addWidget(caption(QStringLiteral("Subject"), this));
    m_subject = new QLineEdit(this);
    m_subject->setText(m_period.isEmpty() ? m_title
                                          : m_title + QStringLiteral(" \u2014 ") + m_period);
    v->addWidget(m_subject);
    v->addWidget(caption(QStringLiteral("Message"), this));
    m_message = new QPlainTextEdit(this);
    m_message->setFixedHeight(m_message->fontMetrics().lineSpacing() * 3 + 16);
    // With title "Sales Report" and period "May" this reads "Please find attached the sales report
    // for May."; without a period the "for" part is dropped.
    m_message->setPlainText(QStringLiteral("Please find attached the ") + m_title.toLower() +
                            (m_period.isEmpty() ? QString() : QStringLiteral(" for ") + m_period) +
                            QLatin1Char('.'));
    v->addWidget(m_message);

    v->addWidget(caption(QStringLiteral("Attach as"), this));
    auto* chips = new QHBoxLayout;
    const QList<QPair<QString, RetailExportFormat>> formats{
        {QStringLiteral("CSV"), RetailExportFormat::csv},
        {QStringLiteral("Excel"), RetailExportFormat::excel},
        {QStringLiteral("PDF"), RetailExportFormat::pdf}};
    // The chips are appended in the order CSV, Excel, PDF. refresh() matches them to formats by
    // index, so its `order` array has to list the same formats in the same order.
    for (const auto& [label, format] : formats) {
        auto* chip = new QPushButton(label, this);
        chip->setObjectName(QStringLiteral("report-email-format"));
        chip->setCheckable(true);
        const RetailExportFormat f = format;
        // A click toggles a checkable button by itself. setFormat() then sets every chip again
        // from m_format, so clicking the chosen chip leaves it checked.
        connect(chip, &QPushButton::clicked, this, [this, f] { setFormat(f); });
        chips->addWidget(chip);
        m_chips.append(chip);
    }
    chips->addStretch(1);
    v->addLayout(chips);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("report-email-error"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(
        QStringLiteral("color:#B91C1C;background:#FEF2F2;border-radius:6px;padding:8px;"));
    m_error->hide();
    v->addWidget(m_error);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Without a modal route there is nothing to pop, but closedWith(false) is emitted either way,
    // so an owner that embeds the widget still learns of the cancel.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (auto* route = ModalRoute::of(this)) {
            route->pop();
        }
        emit closedWith(false);
    });
    actions->addWidget(m_cancel);
    m_sendButton = new QPushButton(QStringLiteral("Send"), this);
    m_sendButton->setObjectName(QStringLiteral("report-email-send"));
    // A QCoro task starts at once and keeps running after its Task object is gone, so dropping
    // `task` at the end of the lambda does not stop the sending.
    connect(m_sendButton, &QPushButton::clicked, this, [this] { auto task = _send(); });
    actions->addWidget(m_sendButton);
    v->addLayout(actions);
    refresh();
    m_to->setFocus();
}

QString ReportEmailDialog::headingLine() const
{
    // For example "Sales · May · 12 row(s)". The count is of table rows, so section and total rows
    // are included.
    return m_title + (m_period.isEmpty() ? QString() : QStringLiteral(" \u00b7 ") + m_period) +
           QStringLiteral(" \u00b7 ") + QString::number(m_table.rows.size()) +
           QStringLiteral(" row(s)");
}

QString ReportEmailDialog::errorText() const
{
    // isHidden() tells whether the label itself was hidden, so an error is reported even while the
    // dialog is not on screen; isVisible() would be false then.
    return m_error->isHidden() ? QString() : m_error->text();
}

void ReportEmailDialog::setFormat(RetailExportFormat format)
{
    if (m_sending) {
        return;
    }
    m_format = format;
    refresh();
}

void ReportEmailDialog::setError(const QString& error)
{
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
}

void ReportEmailDialog::refresh()
{
    m_to->setPlaceholderText(m_loading ? QStringLiteral("Loading\u2026")
                                       : QStringLiteral("name@example.com"));
    for (QWidget* w : {static_cast<QWidget*>(m_to), static_cast<QWidget*>(m_subject),
                       static_cast<QWidget*>(m_message), static_cast<QWidget*>(m_cancel)}) {
        w->setEnabled(!m_sending);
    }
    const RetailExportFormat order[] = {RetailExportFormat::csv, RetailExportFormat::excel,
                                        RetailExportFormat::pdf};
    for (int i = 0; i < m_chips.size(); ++i) {
        // setChecked() does not emit clicked, so this cannot lead back into setFormat().
        m_chips[i]->setChecked(order[i] == m_format);
        m_chips[i]->setEnabled(!m_sending);
    }
    m_sendButton->setText(m_sending ? QStringLiteral("Sending\u2026")
                                    : QStringLiteral("\u27A4  Send"));
    m_sendButton->setEnabled(!m_sending);
}

QCoro::Task<void> ReportEmailDialog::_prefill()
{
    QPointer<ReportEmailDialog> self(this);
    const QString address = co_await RetailShareService::instance().businessEmail();
    if (!self) {
        co_return;
    }
    m_to->setText(address);
    m_loading = false;
    refresh();
}

QCoro::Task<void> ReportEmailDialog::_send()
{
    // No wait lies between this test and m_sending = true, so a second call cannot slip in between
    // and send the mails twice.
    if (m_sending) {
        co_return;
    }
    const QStringList recipients = reportRecipients(m_to->text());
    if (recipients.isEmpty()) {
        setError(QStringLiteral("Enter at least one email address."));
        co_return;
    }
    // Every address is checked before the first mail goes out, so one mistyped address stops the
    // whole run instead of leaving it half sent.
    for (const QString& r : recipients) {
        if (!_emailShape(r)) {
            setError(QStringLiteral("That does not look like an email: ") + r);
            co_return;
        }
    }
    const QString subject = m_subject->text().trimmed();
    if (subject.isEmpty()) {
        setError(QStringLiteral("A subject is required."));
        co_return;
    }
    m_sending = true;
    setError(QString());
    refresh();
    // From the first wait on the dialog may be destroyed. Everything the sending needs is copied
    // to locals here, so the loop touches no member and can finish for the remaining recipients
    // even then.
    QPointer<ReportEmailDialog> self(this);
    const QString message = m_message->toPlainText().trimmed();
    const QString body =
        message.isEmpty() ? QStringLiteral("Attached: ") + m_title + QLatin1Char('.') : message;
    const RetailExportFormat format = m_format;
    const RetailExportTable table = m_table;
    const QString title = m_title;
    const QString period = m_period;
    QStringList failures;
    try {
        // The file is built once and the same bytes go to each recipient.
        const QByteArray bytes = co_await RetailExport::bytesFor(format, table);
        const QString name = RetailExport::fileNameFor(format, title);
        const RetailBusinessHeader header =
            co_await RetailShareService::instance().businessHeader();
        for (const QString& to : recipients) {
            RetailEmailOptions options;
            options.attachment = bytes;
            options.attachmentName = name;
            options.docType = QStringLiteral("report");
            options.businessName = header.name;
            options.businessContact = header.contact;
            options.heading = title;
            options.subheading = period;
            options.closing = QStringLiteral("Generated by KavroBooks.");
            options.requireAttachment = true;
            const QString address = to;
            // Recipients are served one at a time. A returned text is the reason for a failure; it
            // is noted with the address and the next recipient is still tried.
            const std::optional<QString> failure =
                co_await RetailShareService::instance().serverEmail(body, subject, address,
                                                                    options);
            if (failure) {
                failures.append(address + QStringLiteral(" \u2014 ") + *failure);
            }
        }
    } catch (const std::exception& e) {
        // An exception from any step above ends the run, remaining recipients included. The form
        // is unlocked again so that the user can retry.
        if (self) {
            m_sending = false;
            setError(QStringLiteral("Could not build the attachment: ") +
                     QString::fromUtf8(e.what()));
            refresh();
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    if (failures.isEmpty()) {
        // The dialog is about to close, so the message is shown on its parent where there is one.
        QWidget* context = parentWidget() ? parentWidget() : this;
        const QString text =
            recipients.size() == 1
                ? QStringLiteral("Report emailed to ") + recipients.first()
                : QStringLiteral("Report emailed to %1 recipients").arg(recipients.size());
        showSnackBar(context, text, std::chrono::seconds(4), QColor::fromRgba(0xFF15803D));
        // m_sending stays true on this path: the dialog is finished and its controls remain locked
        // while it closes.
        if (auto* route = ModalRoute::of(this)) {
            route->pop(true);
        }
        emit closedWith(true);
        co_return;
    }
    m_sending = false;
    // When nobody was reached only the first reason is shown. With three recipients and one
    // failure the text is "Sent to 2 of 3. Failed: " and that address with its reason.
    if (failures.size() == recipients.size()) {
        setError(QStringLiteral("Could not send: ") + failures.first());
    } else {
        // The failure texts are joined on after both arg() calls, so a "%1" inside a reason is not
        // taken for a placeholder.
        setError(QStringLiteral("Sent to %1 of %2. Failed: ")
                     .arg(recipients.size() - failures.size())
                     .arg(recipients.size()) +
                 failures.join(QStringLiteral("; ")));
    }
    refresh();
}

QCoro::Task<void> showReportEmailDialog(QPointer<QWidget> context, QString period, QString title,
                                        std::function<std::optional<RetailExportTable>()> build)
{
    if (!context) {
        co_return;
    }
    // An empty `build` counts as no table, and a table without rows ends the same way, so the
    // dialog never opens with nothing to attach.
    const std::optional<RetailExportTable> table = build ? build() : std::nullopt;
    if (!table || table->rows.isEmpty()) {
        showSnackBar(context, QStringLiteral("Nothing to email \u2014 this report has no rows."),
                     std::chrono::seconds(4));
        co_return;
    }
    auto* dialog = new ReportEmailDialog(title, period, *table);
    // Started before the dialog is shown and not awaited, so the form appears at once and the To
    // field is filled when the address arrives.
    auto prefill = dialog->_prefill();
    const ModalOptions options;
    co_await showOverlayDialog(context, dialog, options);
}
