/*
 * Asks for a document's payment terms or its printed note in a modal dialog and hands the answer
 * back as an optional, empty when the dialog closes without a usable value. The terms choices live
 * in PayTermForm, which draws nothing; PayTermDialog passes taps, typing and unit changes to it,
 * then redraws the chips and the due line from it. The list of named terms is fetched alongside
 * the open dialog, so quick day counts stand in until an answer arrives. The note dialog keeps its
 * text in the editor itself and corrects it after each change. Nothing is stored here: the caller
 * receives the value and decides what to do with it.
 */
#include "retail/widgets/doc_extras_dialogs.h"

#include "diagnostics/safe_run.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_trace.h"
#include "retail/services/tax_values.h"
#include "retail/widgets/doc_dialog_parts.h"
#include "retail/widgets/form_segments.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_form.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QList<int>& quickTermDays()
{
    static const QList<int> days{7, 15, 30, 45, 60, 90};
    return days;
}

// Only ASCII digits pass, so signs, points and digits of other scripts are dropped: "1a5" becomes
// "15" and "-3" becomes "3".
QString digitsOnly(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            out.append(c);
        }
    }
    return out;
}

// Months are added as the warranty ends add them: a day the month lacks runs on into the next.
QDate addMonthsRunningOn(QDate from, int months)
{
    // QDate::addMonths cannot stand in here: it stops at the last day of a shorter month, so 31
    // January plus one month would give 28 or 29 February.
    const QJsonObject span{{QStringLiteral("duration"), months},
                           {QStringLiteral("duration_type"), QStringLiteral("months")}};
    return RetailTrace::warrantyEnd(span, QDateTime(from, QTime(0, 0))).date();
}

} // namespace

// A stored number below 1 starts the field empty, which the form reads as due on receipt. The id
// and name of a named term are kept even then, so reopening and confirming does not lose them.
PayTermForm::PayTermForm(const PayTerm& present, QDate today)
    : m_today(today),
      m_numberText(present.number >= 1 ? QString::number(present.number) : QString()),
      m_type(present.type),
      m_termsId(present.termsId),
      m_termsName(present.termsName)
{
}

void PayTermForm::setTerms(const QJsonArray& answer)
{
    // A later answer replaces the earlier one whole. Entries that are not objects are dropped
    // here, so the indexes used by chips() and chooseTerm() count positions in m_terms, not in the
    // answer.
    m_terms.clear();
    for (const QJsonValue& v : answer) {
        if (v.isObject()) {
            m_terms.append(v.toObject());
        }
    }
}

QList<PayTermChip> PayTermForm::chips() const
{
    QList<PayTermChip> out;
    // Any stored term switches the quick chips off, even when every term is inactive and the
    // result is therefore empty.
    if (!m_terms.isEmpty()) {
        for (int i = 0; i < m_terms.size(); ++i) {
            const QJsonObject& entry = m_terms.at(i);
            const QJsonValue active = entry.value(QStringLiteral("is_active"));
            // Only an explicit boolean false hides a term; a missing flag or a number such as 0
            // leaves it shown.
            if (active.isBool() && !active.toBool()) {
                continue;
            }
            const std::optional<qint64> id = taxvalues::idOf(entry.value(QStringLiteral("id")));
            PayTermChip chip;
            chip.label = entry.value(QStringLiteral("name")).toString();
            // Two empty optionals compare equal, so without the first test a term lacking an id
            // would look selected while no term is chosen.
            chip.selected = id && m_termsId == id;
            // The index is the one in m_terms, so the inactive entries skipped above do not shift
            // what a tap chooses.
            chip.entry = i;
            out.append(chip);
        }
        return out;
    }
    for (const int days : quickTermDays()) {
        PayTermChip chip;
        chip.label = QStringLiteral("Net ") + QString::number(days);
        // The unit counts too: 30 with "months" does not light up "Net 30".
        chip.selected = entered() == days && m_type == QLatin1String("days");
        chip.days = days;
        out.append(chip);
    }
    return out;
}

void PayTermForm::chooseTerm(int entry)
{
    if (entry < 0 || entry >= m_terms.size()) {
        return;
    }
    const QJsonObject& term = m_terms.at(entry);
    m_termsId = taxvalues::idOf(term.value(QStringLiteral("id")));
    m_termsName = term.value(QStringLiteral("name")).toString();
    // A date-driven term is turned into a plain day count from m_today, which is why the unit
    // becomes days whatever it was. A count below 1 empties the field but keeps the id, a case
    // result() handles on its own.
    const int days = daysOf(term, m_today);
    m_numberText = days >= 1 ? QString::number(days) : QString();
    m_type = QStringLiteral("days");
}

void PayTermForm::chooseQuick(int days)
{
    m_numberText = QString::number(days);
    m_type = QStringLiteral("days");
}

void PayTermForm::typeNumber(const QString& text)
{
    m_numberText = digitsOnly(text);
    // A number typed by hand need no longer match the named term, so its id and name go, even if
    // the same number is typed again.
    m_termsId.reset();
    m_termsName.clear();
}

int PayTermForm::entered() const
{
    bool ok = false;
    // Empty text and numbers too large for an int both fail to convert and count as 0, hence as
    // due on receipt.
    const int n = m_numberText.trimmed().toInt(&ok);
    return ok ? n : 0;
}

QString PayTermForm::due() const
{
    const int n = entered();
    if (n < 1) {
        return QStringLiteral("Due on receipt");
    }
    // The unit matters even for similar spans: from 15 March, 60 days ends on 14 May, while two
    // calendar months end on 15 May.
    const QDate date = m_type == QLatin1String("months") ? addMonthsRunningOn(m_today, n)
                                                         : m_today.addDays(n);
    // Month first, as every date of the back office is shown.
    return QStringLiteral("Due ") + date.toString(QStringLiteral("MM/dd/yyyy"));
}

PayTerm PayTermForm::result() const
{
    const int n = entered();
    PayTerm out;
    if (n > 0) {
        out.number = n;
        out.type = m_type;
        out.termsId = m_termsId;
        out.termsName = m_termsName;
    } else if (m_termsId) {
        // A named term that works out to no days still returns its identity, while number and type
        // keep PayTerm's defaults. With neither a number nor an id the result is a default
        // PayTerm, which is still an answer and not a cancel.
        out.termsId = m_termsId;
        out.termsName = m_termsName;
    }
    return out;
}

int PayTermForm::daysOf(const QJsonObject& entry, QDate today)
{
    const QJsonValue dataValue = entry.value(QStringLiteral("data"));
    const QJsonObject data = dataValue.isObject() ? dataValue.toObject() : QJsonObject();
    const QJsonValue type = data.value(QStringLiteral("type"));
    // Without a type the entry is a plain net count, and a missing net_days gives 0. Any other
    // type is worked out below from a day of the month.
    if (type.isUndefined() || type.isNull() || type.toString() == QLatin1String("standard")) {
        return int(taxvalues::idOf(data.value(QStringLiteral("net_days"))).value_or(0));
    }
    // Stopping at 28 keeps the day valid in every month, February included; a missing day counts
    // as the 1st.
    const qint64 dueDay = std::clamp<qint64>(
        taxvalues::idOf(data.value(QStringLiteral("due_day"))).value_or(1), 1, 28);
    const qint64 margin =
        taxvalues::idOf(data.value(QStringLiteral("next_month_within"))).value_or(0);
    QDate candidate(today.year(), today.month(), int(dueDay));
    // The date moves on a month when it has passed or is nearer than the margin. On 20 March a due
    // day of 15 gives 15 April, 26 days. On 10 March with due day 15 and margin 10, only 5 days
    // remain, so it is again 15 April, 36 days. A margin of 0 turns the second test off, and a due
    // day equal to today then gives 0.
    if (dueDay < today.day() || (margin > 0 && today.daysTo(candidate) < margin)) {
        candidate = candidate.addMonths(1);
    }
    return int(today.daysTo(candidate));
}

PayTermDialog::PayTermDialog(const PayTerm& present, QDate today, QWidget* parent)
    : QWidget(parent), m_form(present, today)
{
    setObjectName(QStringLiteral("payTermDialog"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    m_heading = docdialog::note(QStringLiteral("TERMS LIST"));
    m_heading->setObjectName(QStringLiteral("termsHeading"));
    col->addWidget(m_heading);
    m_chips = new QWidget;
    m_chips->setObjectName(QStringLiteral("termChips"));
    auto* chipRows = new QVBoxLayout(m_chips);
    chipRows->setContentsMargins(0, 0, 0, 0);
    chipRows->setSpacing(6);
    col->addWidget(m_chips);

    m_number = new QLineEdit(m_form.numberText());
    m_number->setObjectName(QStringLiteral("termNumber"));
    rFieldBox(m_number);
    // textEdited fires for the user's typing but not for setText(), so writing the cleaned text
    // back does not loop, and a chip filling the field does not drop the term it has just chosen.
    connect(m_number, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_form.typeNumber(text);
        // The field is rewritten only when something was removed, because setText() sends the
        // cursor to the end.
        if (m_number->text() != m_form.numberText()) {
            m_number->setText(m_form.numberText());
        }
        refresh();
    });
    connect(m_number, &QLineEdit::returnPressed, this, &PayTermDialog::submit);
    m_type = new FormSegments(
        {FormSegment{QStringLiteral("days"), QStringLiteral("Days"), std::nullopt, QString()},
         FormSegment{QStringLiteral("months"), QStringLiteral("Months"), std::nullopt, QString()}},
        m_form.type(), [this](const QVariant& v) {
            m_form.setType(v.toString());
            refresh();
        });
    m_type->setObjectName(QStringLiteral("termType"));
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new RField(QStringLiteral("Term"), m_number,
                              QStringLiteral("Empty or 0 = due on receipt")),
                   1);
    row->addWidget(m_type, 0, Qt::AlignBottom);
    col->addWidget(line);

    m_due = docdialog::summaryValue(true);
    m_due->setObjectName(QStringLiteral("termDue"));
    m_due->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    col->addWidget(docdialog::summaryBox({m_due}));
    // This comes last because refresh() touches the heading, the chip box and the due label. No
    // terms are loaded yet, so it hides the heading and builds the quick chips.
    refresh();
    // Focus waits for the event loop, as the content is not yet in a dialog here. With the field
    // as context object, the call is dropped if the field is destroyed first.
    QTimer::singleShot(0, m_number, [n = m_number] { n->setFocus(Qt::OtherFocusReason); });
}

void PayTermDialog::setTerms(const QJsonArray& answer)
{
    m_form.setTerms(answer);
    refresh();
}

void PayTermDialog::rebuildChips()
{
    auto* rows = static_cast<QVBoxLayout*>(m_chips->layout());
    // takeAt() hands the layout item over to the caller, so it is deleted here. The row widget
    // goes later through the event loop and takes its chips along as children.
    while (QLayoutItem* item = rows->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->deleteLater();
        }
        delete item;
    }
    const QList<PayTermChip> chips = m_form.chips();
    QHBoxLayout* row = nullptr;
    for (int i = 0; i < chips.size(); ++i) {
        // Each fourth chip opens a new row, so the six quick chips stand as four and two. The
        // stretch added first stays last, as chips are inserted before it, and keeps them to the
        // left.
        if (i % 4 == 0) {
            auto* rowBox = new QWidget;
            row = new QHBoxLayout(rowBox);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(6);
            row->addStretch(1);
            rows->addWidget(rowBox);
        }
        const PayTermChip chip = chips.at(i);
        RFilterChip::Fields f;
        f.selected = chip.selected;
        QPointer<PayTermDialog> self(this);
        // The handler works on its own copy of the chip, so its index and days stay valid whatever
        // happens to the list built here.
        f.onTap = [self, chip] {
            if (!self) {
                return;
            }
            if (chip.entry >= 0) {
                self->m_form.chooseTerm(chip.entry);
            } else {
                self->m_form.chooseQuick(chip.days);
            }
            self->m_number->setText(self->m_form.numberText());
            self->m_type->setValue(self->m_form.type());
            // The tapped chip goes away with the rebuild: rebuild after its handler ends.
            QTimer::singleShot(0, self, [self] {
                if (self) {
                    self->refresh();
                }
            });
        };
        auto* c = new RFilterChip(chip.label, f);
        c->setObjectName(QStringLiteral("termChip"));
        c->setAccessibleName(chip.label);
        row->insertWidget(row->count() - 1, c);
    }
}

void PayTermDialog::refresh()
{
    m_heading->setVisible(!m_form.terms().isEmpty());
    rebuildChips();
    m_due->setText(m_form.due());
}

void PayTermDialog::submit()
{
    docdialog::close(this, QVariant::fromValue(m_form.result()));
}

namespace {

// The dialog may be closed while the list is on its way, so it is held by QPointer and tested
// again after the wait.
QCoro::Task<void> loadPayTerms(QPointer<PayTermDialog> dialog)
{
    const QString kind = QStringLiteral("terms");
    const RetailResult<QJsonArray> r = co_await RetailApi::instance().qbList(kind, false);
    // A failed list leaves the quick chips; nothing is reported.
    if (dialog && r.ok() && r.data()) {
        dialog->setTerms(*r.data());
    }
}

} // namespace

QCoro::Task<std::optional<PayTerm>> showPayTermDialog(QWidget* context, PayTerm present)
{
    const QDate today = platform::clock().now().date();
    auto* content = new PayTermDialog(present, today);
    QPointer<PayTermDialog> body(content);
    QWidget* title = docdialog::titleBlock(
        QStringLiteral("Payment terms"), QStringLiteral("Sets the due date for an on-account invoice"));
    // Started before the dialog is awaited and not awaited itself, so a slow list does not hold up
    // the dialog.
    diagnostics::safeRun([body] { return loadPayTerms(body); });
    const std::function<void()> submit = [content] { content->submit(); };
    const QVariant v = co_await docdialog::show(context, title, content, submit, 380);
    // Cancel closes with an invalid value; a value of another type is treated the same way.
    if (!v.isValid() || !v.canConvert<PayTerm>()) {
        co_return std::nullopt;
    }
    const PayTerm out = v.value<PayTerm>();
    co_return out;
}

SaleNoteDialog::SaleNoteDialog(const QString& note, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("saleNoteDialog"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    m_edit = new QPlainTextEdit(note.left(kSaleNoteMax));
    m_edit->setObjectName(QStringLiteral("saleNote"));
    m_edit->setPlaceholderText(QStringLiteral("Delivery instructions, PO reference, terms…"));
    m_edit->setTabChangesFocus(true);
    const int line = m_edit->fontMetrics().lineSpacing();
    // Room for about four lines of the current font; longer notes scroll.
    m_edit->setFixedHeight(line * 4 + 16);
    m_counter = docdialog::note(QString());
    m_counter->setObjectName(QStringLiteral("saleNoteCounter"));
    m_counter->setAlignment(Qt::AlignRight);
    col->addWidget(m_edit);
    col->addWidget(m_counter);
    const auto update = [this] {
        QString text = m_edit->toPlainText();
        if (text.size() > kSaleNoteMax) {
            // Refuse what goes past the limit, keeping the cursor where it was.
            QTextCursor cursor = m_edit->textCursor();
            const int at = std::min(cursor.position(), kSaleNoteMax);
            const qsizetype over = text.size() - kSaleNoteMax;
            // Newly entered text ends at the cursor, so the surplus is cut from just before it and
            // not from the end of the note. Pasting 3 characters at position 10 of a full note
            // gives size 503 and cursor 13, so characters 10 to 12 are removed.
            text.remove(std::max<qsizetype>(0, cursor.position() - over), over);
            // setPlainText() would otherwise emit textChanged and run this handler again from
            // within itself.
            QSignalBlocker block(m_edit);
            m_edit->setPlainText(text);
            cursor = m_edit->textCursor();
            cursor.setPosition(std::min<int>(at, int(text.size())));
            m_edit->setTextCursor(cursor);
        }
        m_counter->setText(QStringLiteral("%1/%2").arg(text.size()).arg(kSaleNoteMax));
    };
    connect(m_edit, &QPlainTextEdit::textChanged, this, update);
    // The starting text was set before the connection existed, so the counter needs this first
    // run.
    update();
    // Sentences start with a capital as the user types.
    connect(m_edit, &QPlainTextEdit::textChanged, this, [this] {
        QTextCursor c = m_edit->textCursor();
        const int at = c.position();
        const QString text = m_edit->toPlainText();
        // Only a lowercase letter directly before the cursor is looked at. This slot is connected
        // after the length check and so runs after it, on text already cut to the limit.
        if (at < 1 || at > text.size() || !text.at(at - 1).isLower()) {
            return;
        }
        qsizetype back = at - 2;
        while (back >= 0 && text.at(back) == QLatin1Char(' ')) {
            --back;
        }
        // A letter starts a sentence at the beginning of the text or a line, or after ".", "!" or
        // "?" with at least one space between. In "a. b" the b becomes B; in "a.b" it stays, which
        // leaves web addresses and the like alone.
        const bool starts = back < 0 || text.at(back) == QLatin1Char('\n') ||
                            ((text.at(back) == QLatin1Char('.') || text.at(back) == QLatin1Char('!') ||
                              text.at(back) == QLatin1Char('?')) &&
                             back < at - 2);
        if (starts) {
            // One character replaces one, so the length and the counter still hold although
            // textChanged is held back.
            QSignalBlocker block(m_edit);
            c.setPosition(at - 1);
            c.setPosition(at, QTextCursor::KeepAnchor);
            c.insertText(text.at(at - 1).toUpper());
        }
    });
    m_edit->moveCursor(QTextCursor::End);
    QTimer::singleShot(0, m_edit, [e = m_edit] { e->setFocus(Qt::OtherFocusReason); });
}

void SaleNoteDialog::submit()
{
    docdialog::close(this, QVariant(m_edit->toPlainText().trimmed()));
}

QCoro::Task<std::optional<QString>> showSaleNoteDialog(QWidget* context, QString note)
{
    auto* content = new SaleNoteDialog(note);
    QWidget* title = docdialog::titleBlock(
        QStringLiteral("Invoice note"), QStringLiteral("Printed on the document the customer receives"));
    const std::function<void()> submit = [content] { content->submit(); };
    const QVariant v = co_await docdialog::show(context, title, content, submit, 420);
    // An empty string is a valid answer that lets the user clear the note; only a missing or
    // non-string value means none.
    if (!v.isValid() || v.typeId() != QMetaType::QString) {
        co_return std::nullopt;
    }
    const QString out = v.toString();
    co_return out;
}
