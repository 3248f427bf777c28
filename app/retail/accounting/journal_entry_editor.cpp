/*
 * Runs the form in which a general journal entry is written or edited. The constructor shows a
 * loading label and starts two loads; once the chart of accounts has answered, _bootstrap copies
 * the entry or the prefill into the state, pads it to two lines and builds the frame. From then on
 * the inputs write into that state and call _rebuild, which works out the totals again and updates
 * the existing widgets in place. The same totals gate the save buttons and F9, and a coroutine
 * that resumes checks that the editor still exists before it touches it.
 */
#include "retail/accounting/journal_entry_editor.h"

#include "retail/accounting/journal_lines.h"
#include "retail/accounting/qb_forms/qb_line_keys.h"
#include "retail/nav/retail_nav.h"
#include "retail/sales/invoice_customer_rules.h"
#include "retail/services/attachment_pending.h"
#include "retail/services/business_currencies.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/attachment_strip.h"
#include "retail/widgets/class_picker.h"
#include "retail/widgets/currency_dropdown.h"
#include "retail/widgets/enter_moves_focus.h"
#include "retail/widgets/escape_steps.h"
#include "retail/widgets/f9_saves_form.h"
#include "retail/widgets/r_date_field.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/overlay_layer.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QColor kJeGreen(0x0B, 0x8A, 0x5C);
const QColor kJeRed(0xC2, 0x2F, 0x2F);
const QColor kJeAmber(0xB4, 0x6A, 0x00);
const QColor kJeGrey(0x6B, 0x72, 0x80);
// A control character that is not ordinarily typed, so text in a memo or reference does not blur
// where one part of the signature ends and the next begins.
const QChar kSignatureSep(0x0001);

// A map value as text: missing and null give "".
QString jeText(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        return {};
    }
    return v.toString();
}

// A map value read as an integer id; none when it is not one.
std::optional<qint64> jeInt(const QVariant& v)
{
    bool ok = false;
    // Whole numbers are read directly first, which keeps large ids exact; the detour through a
    // double below is for ids that arrive written as decimals.
    const qint64 n = jeText(v).trimmed().toLongLong(&ok);
    if (ok) {
        return n;
    }
    const double d = jeText(v).trimmed().toDouble(&ok);
    // "12.0" gives 12, while "12.5" gives none. The bound of 9e15 lies below 2^53, so a double
    // within it still holds each whole number exactly and the cast cannot overflow.
    if (ok && std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e15) {
        return static_cast<qint64>(d);
    }
    return std::nullopt;
}

// A map value read as a number; none when it does not read.
std::optional<double> jeNumber(const QVariant& v)
{
    bool ok = false;
    const double d = jeText(v).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d)) {
        return std::nullopt;
    }
    return d;
}

// True only for a real boolean: the text "true" or the number 1 reads as false.
bool jeIsTrue(const QVariant& v)
{
    return v.typeId() == QMetaType::Bool && v.toBool();
}

// The date of a date-time text ("2025-12-31", "2025-12-31 10:00:00", ISO with a time zone).
std::optional<QDate> jeDateOf(const QString& text)
{
    const QString t = text.trimmed();
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!dt.isValid()) {
        dt = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    if (dt.isValid()) {
        // The day is taken as written, with no shift to local time: "2025-12-31T23:30:00Z" stays
        // 31 December wherever the form is opened.
        return dt.date();
    }
    // Last resort for text with a tail neither format reads: the first ten characters alone must
    // name a real day.
    const QDate d = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

// An unset id becomes empty text, which keeps it distinct from an id of 0 in the signature.
QString jeOptText(std::optional<qint64> v)
{
    return v ? QString::number(*v) : QString();
}

// Word wrap is on for these labels, so a caller that needs a single line has to turn it off again.
QLabel* jeLabel(const QString& text, const QString& name, QWidget* parent = nullptr)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    return l;
}

} // namespace

// ---- state ------------------------------------------------------------------------------------

QString _JournalEntryEditorState::_currency() const
{
    return currencyText.trimmed().toUpper();
}

// The test is the length alone: " usd" becomes "USD" and counts, an empty choice does not. The
// code is not looked up in a list of currencies.
bool _JournalEntryEditorState::_foreign() const
{
    return _currency().size() == 3;
}

// Tells whether the typed amounts are in the foreign currency. A home currency adjustment names a
// currency too, but its amounts are in home currency.
bool _JournalEntryEditorState::_shownForeign() const
{
    return _foreign() && !homeAdjust;
}

// The drafts are lent as raw pointers for this one call; the shared pointers in lines keep owning
// them.
JournalTotals _JournalEntryEditorState::_totals() const
{
    QList<const JournalLineDraft*> drafts;
    drafts.reserve(lines.size());
    for (const auto& line : lines) {
        drafts.append(line.get());
    }
    return JournalTotals::of(drafts);
}

// Flattens what the user can change into one text, so that two states can be compared with a plain
// string comparison. Values are trimmed, so added outer spaces are no change, but the comparison
// is textual: "100" and "100.00" differ. Line order counts as well.
QString _JournalEntryEditorState::_signature() const
{
    const auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    QStringList parts{entryDate.toString(QStringLiteral("yyyy-MM-dd")),
                      memoText.trimmed(),
                      refNoText.trimmed(),
                      _currency(),
                      rateText.trimmed(),
                      flag(homeAdjust),
                      flag(isAdjusting),
                      flag(autoReverse),
                      jeOptText(jobId)};
    for (const auto& line : lines) {
        // Six fields in fixed order: account 12 with a debit of 50.00 and nothing else gives
        // "12|50.00||||". Account and contact names are left out because the ids stand for them.
        parts.append(QStringList{jeOptText(line->accountId), line->debitText.trimmed(),
                                 line->creditText.trimmed(), line->noteText.trimmed(),
                                 jeOptText(line->contactId), jeOptText(line->classId)}
                         .join(QLatin1Char('|')));
    }
    return parts.join(kSignatureSep);
}

bool _JournalEntryEditorState::_hasUnsavedWork() const
{
    // During and after a save there is nothing left to warn about, even though the fields still
    // hold their text.
    if (saving || saved) {
        return false;
    }
    if (!_editing()) {
        // Only typed amounts count: an account or a memo alone is not worth a warning.
        for (const auto& line : lines) {
            if (!line->debitText.trimmed().isEmpty() || !line->creditText.trimmed().isEmpty()) {
                return true;
            }
        }
        return false;
    }
    // Until _bootstrap has taken the first signature there is nothing to compare with, and the
    // entry counts as unchanged.
    return loadedSignature && _signature() != *loadedSignature;
}

// ---- the screen -------------------------------------------------------------------------------

JournalEntryEditor::JournalEntryEditor(Params params, QWidget* parent) : QWidget(parent)
{
    entry = std::move(params.entry);
    prefill = std::move(params.prefill);
    keepPrefillDate = params.keepPrefillDate;
    onSaved = std::move(params.onSaved);
    // Held by the editor rather than by the attachment strip, because the strip is replaced when
    // the entry number changes.
    pendingAttachments = std::make_shared<AttachmentPending>();
    setObjectName(QStringLiteral("journal-entry-editor"));

    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    auto* spinner = jeLabel(QStringLiteral("Loading…"), QStringLiteral("je-loading"));
    spinner->setAlignment(Qt::AlignCenter);
    m_root->addWidget(spinner);
    // buildFrame removes whatever m_body points to, so the loading label is registered here to be
    // swapped for the real form.
    m_body = spinner;

    m_f9 = new F9SavesForm(this, [this] { saveFromF9(); });
    m_unsaved = new RUnsavedWork(this);
    const std::weak_ptr<bool> alive = m_alive;
    // The weak pointer is tested before the state is read, so a question asked after m_alive has
    // been released answers false without touching the editor.
    m_unsaved->watchUnsavedWork([this, alive] { return !alive.expired() && _hasUnsavedWork(); });

    // Both coroutines start last because they run inside the constructor up to their first wait,
    // and what follows that wait needs the layout and m_body in place.
    loadLookups();
    _bootstrap();
}

JournalEntryEditor::~JournalEntryEditor()
{
    // Set before the lines are disposed, so that a call reaching _rebuild or _toast during the
    // teardown returns at once.
    m_gone = true;
    *m_alive = false;
    for (const auto& line : lines) {
        line->dispose();
    }
}

RetailDrillPage JournalEntryEditor::page(const QString& title, Params params)
{
    // The parameters are captured by copy, so the page can build its editor later, after the
    // caller's own have gone.
    return RetailDrillPage(title, [params]() -> QWidget* { return new JournalEntryEditor(params); });
}

// With neither an entry nor a prefill, _bootstrap has nothing to copy and the form opens with two
// blank lines.
RetailDrillPage JournalEntryEditor::newEntryPage(std::function<void()> onSaved)
{
    Params params;
    params.onSaved = std::move(onSaved);
    return page(QStringLiteral("Make General Journal Entries"), std::move(params));
}

RetailNavState* JournalEntryEditor::_nav() const
{
    return RetailNavScope::maybeOf(this);
}

// Loads jobs, then classes, apart from _bootstrap, so the form does not wait for them. An empty
// answer leaves the list and the grid as they are.
QCoro::Task<void> JournalEntryEditor::loadLookups()
{
    const QPointer<JournalEntryEditor> self(this);
    const QList<RetailProject> jobs = co_await RetailProjects::load();
    if (self && !jobs.isEmpty()) {
        self->projects = jobs;
        self->_rebuildStructure();
    }
    // The editor may be closed during either wait, so the guard is tested after each one before a
    // member is used.
    if (!self) {
        co_return;
    }
    const QList<RetailClass> found = co_await RetailClasses::load();
    if (!self) {
        co_return;
    }
    if (!found.isEmpty()) {
        classes = found;
        _rebuildStructure();
    }
    // Set once both loads have answered, whether or not they brought anything.
    m_lookupsSettled = true;
}

// Fills the state and swaps the loading label for the form. A failed load of the accounts does not
// stop this: the form is still built, with an empty chart and a banner.
QCoro::Task<void> JournalEntryEditor::_bootstrap()
{
    const QPointer<JournalEntryEditor> self(this);
    const RetailResult<QJsonObject> answer = co_await RetailApi::instance().postingMap();
    if (!self || m_gone) {
        co_return;
    }
    // Has to be cleared before buildFrame, whose closing _rebuild returns at once while loading is
    // set.
    loading = false;
    if (answer.ok()) {
        const QJsonValue rows = answer.data()->value(QStringLiteral("accounts"));
        chartRows = rows.isArray() ? rows.toArray() : QJsonArray();
    } else {
        // An error without a message still stores an empty text, because the banner depends on
        // loadError being set and not on what it says.
        loadError = answer.msg().value_or(QString());
    }
    // An entry being edited wins over a prefill when both were given.
    if (entry) {
        applySource(*entry);
    } else if (prefill) {
        applySource(*prefill);
    }
    // A journal entry needs at least a debit and a credit side, so a source with one line gets one
    // blank line and a new entry gets two.
    while (lines.size() < 2) {
        lines.append(std::make_shared<JournalLineDraft>());
    }
    if (_editing()) {
        // Taken after the padding, so the blank lines belong to the baseline. Taken earlier, an
        // entry with one line would count as changed as soon as it opened.
        loadedSignature = _signature();
    }
    buildFrame();
}

// Copies a saved entry or a prefill into the state. It appends to lines and does not clear them,
// so it is meant to run once, on an empty form.
void JournalEntryEditor::applySource(const QVariantMap& source)
{
    // A prefill normally leaves the form's own date alone; its date is taken over only when
    // keepPrefillDate asks for it. A missing or unreadable date becomes today.
    if (_editing() || keepPrefillDate) {
        entryDate = jeDateOf(jeText(source.value(QStringLiteral("operation_date"))))
                        .value_or(QDate::currentDate());
    }
    // Any text here ticks the box. The date itself is not kept: accrualText works it out from the
    // entry date.
    autoReverse = !jeText(source.value(QStringLiteral("auto_reverse_on"))).isEmpty();
    isAdjusting = jeIsTrue(source.value(QStringLiteral("adjusting")));
    const QString code = jeText(source.value(QStringLiteral("currency"))).trimmed();
    // Without a three-letter code the adjustment flag and the rate are not read either, since both
    // have a meaning only beside a currency.
    if (code.size() == 3) {
        currencyText = code;
        homeAdjust = jeIsTrue(source.value(QStringLiteral("home_adjustment")));
        const std::optional<double> rate = jeNumber(source.value(QStringLiteral("exchange_rate")));
        // A rate of zero or less is treated as missing and leaves the field as it was.
        if (rate && *rate > 0) {
            rateText = customer_block::rateShown(*rate);
        }
    }
    const QString note = jeText(source.value(QStringLiteral("note")));
    // The word "null" as text is taken for an empty memo; the contact name below is handled the
    // same way.
    memoText = note == QStringLiteral("null") ? QString() : note;
    // The number is copied only when editing, so an entry started from a prefill does not repeat
    // the number of its source.
    if (_editing()) {
        refNoText = jeText(source.value(QStringLiteral("ref_no")));
    }
    // Depends on homeAdjust as set just above, so this has to follow the currency block.
    const bool amountsForeign = code.size() == 3 && !homeAdjust;
    for (const QVariant& item : source.value(QStringLiteral("lines")).toList()) {
        if (item.typeId() != QMetaType::QVariantMap) {
            continue;
        }
        const QVariantMap m = item.toMap();
        // The form has one job for the whole entry, while the source stores it on each line: the
        // first line with an id above 0 decides, and later ones are not looked at.
        if (!jobId) {
            const std::optional<qint64> job = jeInt(m.value(QStringLiteral("project_id")));
            if (job && *job > 0) {
                jobId = job;
            }
        }
        std::optional<double> amount;
        // For a USD line with fc_amount 100 and amount 370 the form shows 100; with the home
        // adjustment set it shows 370. A foreign line without a readable fc_amount falls back to
        // amount.
        if (amountsForeign) {
            amount = jeNumber(m.value(QStringLiteral("fc_amount")));
        }
        if (!amount) {
            amount = jeNumber(m.value(QStringLiteral("amount")));
        }
        JournalLineDraft::Init init;
        init.accountId = jeInt(m.value(QStringLiteral("accounting_account_id")));
        init.accountLabel = _label(QJsonValue::fromVariant(m.value(QStringLiteral("gl_code"))),
                                   QJsonValue::fromVariant(m.value(QStringLiteral("account_name"))));
        init.contactId = jeInt(m.value(QStringLiteral("contact_id")));
        const QString contactName = jeText(m.value(QStringLiteral("contact_name")));
        init.contactName = contactName == QStringLiteral("null") ? QString() : contactName;
        init.classId = jeInt(m.value(QStringLiteral("class_id")));
        init.note = jeText(m.value(QStringLiteral("note")));
        // Anything other than exactly "debit" lands on the credit side.
        if (jeText(m.value(QStringLiteral("type"))) == QStringLiteral("debit")) {
            init.debit = amount;
        } else {
            init.credit = amount;
        }
        lines.append(std::make_shared<JournalLineDraft>(init));
    }
}

void JournalEntryEditor::_toast(const QString& text, bool error)
{
    if (m_gone) {
        return;
    }
    m_lastToast = text;
    showSnackBar(this, text, std::chrono::seconds(4), error ? kJeRed : kJeGreen);
}

// The key does not pass through the buttons, so what disables them is tested again here, along
// with loading, when there is no form yet.
void JournalEntryEditor::saveFromF9()
{
    if (saving || loading || _totals().message) {
        return;
    }
    _post();
}

QCoro::Task<void> JournalEntryEditor::_onCurrencyChosen(QString code)
{
    currencyText = code;
    // Shows the rate row for the new currency at once, without waiting for the rate.
    _rebuild();
    const QString chosen = code.trimmed().toUpper();
    if (chosen.size() != 3) {
        co_return;
    }
    const QPointer<JournalEntryEditor> self(this);
    // Copied before the wait, so the request uses the date that stood when the currency was
    // chosen.
    const QDate on = entryDate;
    const std::optional<double> rate = co_await BusinessCurrencies::rateOn(chosen, on);
    // A rate that arrives after another currency was chosen belongs to that other currency.
    if (!self || m_gone || _currency() != chosen) {
        co_return;
    }
    if (rate && *rate > 0) {
        // Both the state and the field are set by hand: setText does not emit textEdited, so the
        // field would not pass the rate on.
        rateText = customer_block::rateShown(*rate);
        if (m_rate) {
            m_rate->setText(rateText);
        }
        _rebuild();
    }
}

// ---- the frame --------------------------------------------------------------------------------

void JournalEntryEditor::buildFrame()
{
    if (m_body) {
        m_body->deleteLater();
    }
    auto* frame = new QWidget;
    auto* outer = new QVBoxLayout(frame);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget;
    auto* centre = new QHBoxLayout(page);
    centre->addStretch(1);
    auto* column = new QWidget;
    column->setMaximumWidth(1000);
    auto* cards = new QVBoxLayout(column);
    cards->setSpacing(12);
    if (loadError) {
        auto* banner = jeLabel(
            QStringLiteral("Could not load the chart of accounts — ") + *loadError,
            QStringLiteral("je-load-error"));
        banner->setStyleSheet(QStringLiteral("color: #C22F2F; background: #FDECEC; padding: 8px;"));
        cards->addWidget(banner);
    }
    cards->addWidget(new RCard(headerCard()));
    cards->addWidget(new RCard(linesCard()));
    cards->addWidget(new RCard(attachmentCard()));
    cards->addStretch(1);
    // A stretch of 100 against 1 on each side gives the column nearly all the width until it
    // reaches its 1000 pixel limit; the rest then goes to both sides and centres it.
    centre->addWidget(column, 100);
    centre->addStretch(1);
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);
    // Added outside the scroll area, so the totals and the buttons stay in view however many lines
    // there are.
    outer->addWidget(footer());

    auto* body = new EnterMovesFocus(frame);
    m_root->addWidget(body);
    m_body = body;
    // Several labels are created empty, among them the accrual text, the currency texts and the
    // footer; this first pass fills them.
    _rebuild();
}

QWidget* JournalEntryEditor::headerCard()
{
    auto* card = new QWidget;
    auto* v = new QVBoxLayout(card);
    auto* title = jeLabel(_editing() ? QStringLiteral("Edit General Entry")
                                     : QStringLiteral("General Entry"),
                          QStringLiteral("je-title"));
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    title->setFont(big);
    v->addWidget(title);
    v->addWidget(jeLabel(
        QStringLiteral("Accruals, prepayments, depreciation, owner's draws and corrections. Debits "
                       "must equal credits — the difference is shown below and Post stays "
                       "locked until it is nil."),
        QStringLiteral("je-subtitle")));

    // Date and entry number.
    auto* dateRow = new QHBoxLayout;
    dateRow->addWidget(new QLabel(QStringLiteral("Date")));
    auto* date = new RDateField(QDateTime(entryDate, QTime(0, 0)), [this](const QDateTime& d) {
        entryDate = d.date();
        _rebuild();
    });
    date->setObjectName(QStringLiteral("je-date"));
    date->setRange(QDate(2015, 1, 1), QDate::currentDate().addDays(366));
    dateRow->addWidget(date);
    dateRow->addSpacing(16);
    dateRow->addWidget(new QLabel(QStringLiteral("Entry No.")));
    auto* refNo = new QLineEdit(refNoText);
    refNo->setObjectName(QStringLiteral("je-ref-no"));
    refNo->setPlaceholderText(QStringLiteral("Blank to auto-number"));
    connect(refNo, &QLineEdit::textEdited, this, [this](const QString& t) {
        refNoText = t;
        _rebuild();
    });
    // Waits for the end of editing because a changed label builds a new attachment strip, which
    // would be too much for each keystroke.
    connect(refNo, &QLineEdit::editingFinished, this, [this] { refreshAttachmentLabel(); });
    dateRow->addWidget(refNo);
    dateRow->addStretch(1);
    v->addLayout(dateRow);

    // Job.
    m_jobRow = new QWidget;
    auto* jobLayout = new QHBoxLayout(m_jobRow);
    jobLayout->setContentsMargins(0, 0, 0, 0);
    jobLayout->addWidget(new QLabel(QStringLiteral("Job")));
    RetailProjectPicker::Inputs jobInputs;
    jobInputs.projects = projects;
    jobInputs.projectId = jobId;
    jobInputs.noneLabel = QStringLiteral("No job — this entry is not job work");
    jobInputs.onChanged = [this](std::optional<qint64> id) {
        jobId = id;
        _rebuild();
    };
    auto* jobPicker = new RetailProjectPicker(jobInputs);
    m_jobPicker = jobPicker;
    jobPicker->setObjectName(QStringLiteral("je-job"));
    jobLayout->addWidget(jobPicker, 1);
    // Jobs may arrive after the form is built, so _rebuild sets this again; with no jobs the whole
    // row stays hidden.
    m_jobRow->setVisible(!projects.isEmpty());
    v->addWidget(m_jobRow);

    // Memo.
    auto* memoRow = new QHBoxLayout;
    memoRow->addWidget(new QLabel(QStringLiteral("Memo")));
    auto* memo = new QLineEdit(memoText);
    memo->setObjectName(QStringLiteral("je-memo"));
    memo->setPlaceholderText(
        QStringLiteral("Why this entry exists — the next person reading the books will need it"));
    connect(memo, &QLineEdit::textEdited, this, [this](const QString& t) {
        memoText = t;
        _rebuild();
    });
    memoRow->addWidget(memo, 1);
    v->addLayout(memoRow);

    // Adjusting.
    auto* adjusting = new QCheckBox(
        QStringLiteral("Adjusting entry — a period-end accrual, depreciation or reclassification"));
    adjusting->setObjectName(QStringLiteral("je-adjusting"));
    adjusting->setChecked(isAdjusting);
    connect(adjusting, &QCheckBox::toggled, this, [this](bool on) {
        isAdjusting = on;
        _rebuild();
    });
    v->addWidget(adjusting);

    // Accrual.
    m_accrual = new QCheckBox;
    m_accrual->setObjectName(QStringLiteral("je-accrual"));
    // Set before the signal is connected, so restoring a loaded value does not trigger a _rebuild
    // while the form is half built.
    m_accrual->setChecked(autoReverse);
    connect(m_accrual, &QCheckBox::toggled, this, [this](bool on) {
        autoReverse = on;
        _rebuild();
    });
    v->addWidget(m_accrual);
    m_accrualNote = jeLabel(QString(), QStringLiteral("je-accrual-note"));
    QFont small = m_accrualNote->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_accrualNote->setFont(small);
    v->addWidget(m_accrualNote);

    v->addWidget(currencyRow());
    return card;
}

QWidget* JournalEntryEditor::currencyRow()
{
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new QLabel(QStringLiteral("Currency")));
    m_currency = new CurrencyDropdown(currencyText, [this](const QString& code) {
        _onCurrencyChosen(code);
    }, true, 170);
    m_currency->setObjectName(QStringLiteral("je-currency"));
    h->addWidget(m_currency);

    // The rate, the home code and the adjustment box share one parent, so _rebuild can show or
    // hide them together.
    m_foreignPart = new QWidget;
    auto* f = new QHBoxLayout(m_foreignPart);
    f->setContentsMargins(0, 0, 0, 0);
    m_rateLead = new QLabel;
    m_rateLead->setObjectName(QStringLiteral("je-rate-lead"));
    f->addWidget(m_rateLead);
    m_rate = new QLineEdit(rateText);
    m_rate->setObjectName(QStringLiteral("je-rate"));
    m_rate->setPlaceholderText(QStringLiteral("Rate"));
    m_rate->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_rate->setMaximumWidth(120);
    connect(m_rate, &QLineEdit::textEdited, this, [this](const QString& t) {
        rateText = t;
        _rebuild();
    });
    f->addWidget(m_rate);
    m_homeCode = new QLabel;
    m_homeCode->setObjectName(QStringLiteral("je-home-code"));
    f->addWidget(m_homeCode);
    m_homeAdjust = new QCheckBox;
    m_homeAdjust->setObjectName(QStringLiteral("je-hca"));
    m_homeAdjust->setChecked(homeAdjust);
    connect(m_homeAdjust, &QCheckBox::toggled, this, [this](bool on) {
        homeAdjust = on;
        _rebuild();
    });
    f->addWidget(m_homeAdjust, 1);
    h->addWidget(m_foreignPart, 1);
    h->addStretch(0);
    return row;
}

QWidget* JournalEntryEditor::linesCard()
{
    auto* card = new QWidget;
    auto* v = new QVBoxLayout(card);
    m_headerHost = new QVBoxLayout;
    v->addLayout(m_headerHost);
    auto* rows = new QWidget;
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(4);
    m_grid = new QbLineGrid(rows);
    m_grid->setObjectName(QStringLiteral("je-grid"));
    v->addWidget(m_grid);
    auto* add = new RButton(QStringLiteral("Add line"), [this] { _addLine(); },
                            RButton::Options{QStringLiteral("+")});
    add->setObjectName(QStringLiteral("je-add-line"));
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(add);
    addRow->addStretch(1);
    v->addLayout(addRow);
    // Comes last because the header host, the row layout and the grid have to exist before lines
    // can be placed in them.
    _rebuildStructure();
    return card;
}

// An entry number of "JE-7" gives "General Journal Entry JE-7"; a blank number leaves the plain
// name.
QString JournalEntryEditor::attachmentLabel() const
{
    const QString number = refNoText.trimmed();
    return number.isEmpty() ? QStringLiteral("General Journal Entry")
                            : QStringLiteral("General Journal Entry ") + number;
}

QWidget* JournalEntryEditor::attachmentCard()
{
    m_attachHost = new QWidget;
    auto* v = new QVBoxLayout(m_attachHost);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(jeLabel(QStringLiteral("A manual journal has no document behind it, which is the "
                                        "first thing an auditor asks about. Attach the calculation "
                                        "or the statement it came from."),
                         QStringLiteral("je-attach-note")));
    refreshAttachmentLabel();
    return m_attachHost;
}

// The label is handed to the strip when it is created, so a new label means a new strip. The same
// pendingAttachments goes to each one, so that store is not tied to the strip being replaced.
void JournalEntryEditor::refreshAttachmentLabel()
{
    if (!m_attachHost) {
        return;
    }
    const QString label = attachmentLabel();
    // The first call has no strip yet and so builds one; later calls return early unless the label
    // differs.
    if (m_attach && m_attachLabel == label) {
        return;
    }
    if (m_attach) {
        m_attach->deleteLater();
    }
    m_attachLabel = label;
    AttachmentStrip::Inputs in;
    in.modelType = QStringLiteral("journal");
    // An entry not yet saved has no id and gets 0, in which case nothing is loaded for the strip
    // below.
    in.modelId = jeInt(entry ? entry->value(QStringLiteral("id")) : QVariant()).value_or(0);
    in.title = QStringLiteral("Supporting document");
    in.pending = pendingAttachments.get();
    in.noun = label;
    in.emptyText = QStringLiteral(
        "A manual journal has no document behind it, which is the first thing an auditor asks "
        "about. Attach the calculation or the statement it came from.");
    m_attach = new AttachmentStrip(in);
    m_attach->setObjectName(QStringLiteral("je-attachments"));
    // Inserted at the top, so a replacement strip takes the old one's place above the note.
    static_cast<QVBoxLayout*>(m_attachHost->layout())->insertWidget(0, m_attach);
    if (in.modelId > 0) {
        m_attach->load();
    }
}

QWidget* JournalEntryEditor::footer()
{
    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("je-footer"));
    bar->setFrameShape(QFrame::StyledPanel);
    auto* v = new QVBoxLayout(bar);
    auto* h = new QHBoxLayout;
    m_debits = jeLabel(QString(), QStringLiteral("je-debits"));
    m_credits = jeLabel(QString(), QStringLiteral("je-credits"));
    m_status = jeLabel(QString(), QStringLiteral("je-status"));
    // The status is drawn as a chip and has to stay on one line.
    m_status->setWordWrap(false);
    h->addWidget(m_debits);
    h->addSpacing(16);
    h->addWidget(m_credits);
    h->addSpacing(16);
    h->addWidget(m_status);
    h->addStretch(1);

    // The buttons capture a guarded pointer, so a press handled after the editor has gone does
    // nothing.
    const QPointer<JournalEntryEditor> self(this);
    m_duplicate = new RButton(QStringLiteral("Duplicate"), [self] {
        if (self) {
            self->_duplicatePressed();
        }
    }, RButton::Options{});
    m_duplicate->setObjectName(QStringLiteral("je-duplicate"));
    m_memorizeButton = new RButton(QStringLiteral("Memorize"), [self] {
        if (self) {
            self->_memorize();
        }
    }, RButton::Options{});
    m_memorizeButton->setObjectName(QStringLiteral("je-memorize"));
    m_saveNew = new RButton(QStringLiteral("Save & New"), [self] {
        if (self) {
            self->_post(true);
        }
    }, RButton::Options{});
    m_saveNew->setObjectName(QStringLiteral("je-save-new"));
    m_saveClose = new RButton(QStringLiteral("Save & Close"), [self] {
        if (self) {
            self->_post();
        }
    }, RButton::Options{.primary = true});
    m_saveClose->setObjectName(QStringLiteral("je-save-close"));
    for (RButton* b : {m_duplicate, m_memorizeButton, m_saveNew, m_saveClose}) {
        h->addWidget(b);
    }
    v->addLayout(h);
    m_message = jeLabel(QString(), QStringLiteral("je-message"));
    QFont small = m_message->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_message->setFont(small);
    m_message->setStyleSheet(QStringLiteral("color: #6B7280;"));
    v->addWidget(m_message);
    return bar;
}

// The first day of the month after the entry date: 31 December 2025 goes to 1 December, then 1
// January 2026. The locale is fixed to English to match the rest of the sentence.
QString JournalEntryEditor::accrualText() const
{
    const QDate first = QDate(entryDate.year(), entryDate.month(), 1).addMonths(1);
    return QStringLiteral("Reverse this automatically on ") +
           QLocale(QLocale::English).toString(first, QStringLiteral("d MMMM yyyy"));
}

// Brings the widgets in line with the state after a change. It runs on each keystroke in the
// header fields, so the header and footer widgets are updated rather than recreated, which keeps
// the cursor where it is.
void JournalEntryEditor::_rebuild()
{
    if (m_gone || loading) {
        return;
    }
    const JournalTotals totals = _totals();

    // Header.
    if (m_accrual) {
        m_accrual->setText(accrualText());
        m_accrualNote->setText(
            autoReverse
                ? QStringLiteral("The mirror image posts by itself on the first of next month. "
                                 "Nobody has to remember, and it is a new entry rather than an "
                                 "edit — both stay in the books.")
                : QStringLiteral("For a month-end accrual, tick this. A reversal that depends on "
                                 "somebody remembering three weeks later is the one that gets "
                                 "forgotten, and the accrual then overstates the same figure "
                                 "every month afterwards."));
    }
    // Each group is tested for existence first, since a call can come before that part of the form
    // has been built.
    if (m_foreignPart) {
        m_foreignPart->setVisible(_foreign());
        m_rateLead->setText(QStringLiteral("1 ") + _currency() + QStringLiteral(" ="));
        // In a home currency adjustment the amounts are already in home currency, so the rate is
        // locked.
        m_rate->setEnabled(!homeAdjust);
        const QString home = BusinessCurrencies::home();
        m_homeCode->setText(home.isEmpty() ? QStringLiteral("in home currency") : home);
        m_homeAdjust->setText(QStringLiteral("Home currency adjustment — amounts in home currency; "
                                             "moves only the home value of ") +
                              _currency() + QStringLiteral(" balances"));
    }
    if (m_jobRow) {
        m_jobRow->setVisible(!projects.isEmpty());
    }

    // Grid.
    refreshHeader();
    refreshRows(totals);

    // Footer.
    if (m_status) {
        m_debits->setText(QStringLiteral("Debits ") + RetailFmt::money(totals.debits));
        m_credits->setText(QStringLiteral("Credits ") + RetailFmt::money(totals.credits));
        const double diff = totals.difference();
        QString chip;
        QColor fill = kJeAmber;
        // Half a cent is the limit, so rounding noise in the sums does not show as a difference:
        // 100.00 against 99.99 is out by 0.01, while a gap of 0.004 counts as balanced. The amount
        // is shown without its direction.
        if (std::fabs(diff) >= 0.005) {
            chip = QStringLiteral("Out by ") + RetailFmt::money(std::fabs(diff));
        } else if (totals.debits > 0) {
            // Two empty sides also differ by nothing, so a debit total above 0 is required before
            // the entry is called balanced.
            chip = QStringLiteral("Balanced");
            fill = kJeGreen;
        } else {
            chip = QStringLiteral("Nothing entered yet");
        }
        const bool good = totals.isBalanced() && totals.debits > 0;
        m_status->setText(chip);
        m_status->setStyleSheet(
            QStringLiteral("padding: 4px 10px; border-radius: 10px; background: %1; color: %2;")
                .arg(fill.lighter(170).name(), good ? kJeGreen.name() : kJeAmber.darker(130).name()));
        m_message->setText(totals.message.value_or(QString()));
        m_message->setVisible(totals.message.has_value());

        const bool clear = !totals.message && !saving;
        // An existing entry can be duplicated even while the totals carry a message; a new one
        // cannot, because it has to be posted first.
        m_duplicate->setEnabled(!saving && (_editing() || !totals.message));
        m_duplicate->setToolTip(
            _editing() ? QStringLiteral("A new journal entry with the same lines — changes made "
                                        "here are saved first")
                       : QStringLiteral("Post this entry, then start a new one with the same lines"));
        m_memorizeButton->setEnabled(clear);
        m_saveNew->setEnabled(clear);
        m_saveClose->setEnabled(clear);
        // "&" doubled: a button label is shown as written, never as a mnemonic.
        m_saveClose->setText(saving ? QStringLiteral("Saving…") : QStringLiteral("Save && Close"));
    }
}
