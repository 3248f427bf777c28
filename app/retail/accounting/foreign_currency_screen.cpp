/*
 * Shows what the business owes and is owed in foreign currencies and posts the home currency
 * adjustment for it. Loading runs in two steps: the balances come through the shared loader, then
 * today's revaluation is asked for separately, so the balances can be read while the second answer
 * is pending. Members hold the whole state, and build() discards the old frame and draws a new one
 * from them after each change; the currencies panel alone is carried over. Recording goes through
 * a permission check, a dialog and a keyed write, then loads again. The waiting steps check that
 * the screen still exists before touching it.
 */
#include "retail/accounting/foreign_currency_screen.h"

#include "diagnostics/safe_run.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/accounting/accounting_page.h"
#include "retail/accounting/accounting_shared.h"
#include "retail/accounting/cash_flow_screen.h"
#include "retail/accounting/currency_list_panel.h"
#include "retail/services/books_access.h"
#include "retail/services/books_country.h"
#include "retail/services/ledger_changes.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_date_field.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantMap>

namespace {

constexpr const char* kFxCacheKey = "acct_fx";
constexpr const char* kFxSignature = "fx";
constexpr const char* kFxTitle = "Foreign Currency";

// A missing key or a value that is not an array gives an empty array, so callers can loop or test
// isEmpty() without checking the type first.
QJsonArray fxList(const QJsonObject& data, const char* key)
{
    const QJsonValue v = data.value(QLatin1String(key));
    return v.isArray() ? v.toArray() : QJsonArray();
}

double fxAmount(const QJsonObject& entry, const char* key)
{
    return asNum(entry.value(QLatin1String(key)));
}

// A gain green, a loss red, anything within half a cent of nothing in the normal text colour.
QColor fxToneColour(CashFlowTone tone)
{
    switch (tone) {
    case CashFlowTone::up:
        return r_kit::success();
    case CashFlowTone::down:
        return r_kit::danger();
    case CashFlowTone::neutral:
        // Leaves the switch for the return below, which also gives a colour to a value outside the
        // enum.
        break;
    }
    return r_kit::mainText();
}

// The label starts without a parent. Adding it to a layout that is installed on a widget makes it
// that widget's child, and that is what later deletes it.
QLabel* fxLabel(const QString& text, const QString& css)
{
    auto* l = new QLabel(text);
    l->setStyleSheet(css);
    return l;
}

// A full-width grey box with an information icon.
QWidget* fxNote(const QString& objectName, const QString& text)
{
    auto* box = new QFrame;
    box->setObjectName(objectName);
    // The rule is tied to the object name because QLabel is itself a QFrame: a plain QFrame
    // selector would give the icon and the text their own grey rounded boxes too. The name
    // therefore has to be usable as a style sheet selector, without spaces for instance.
    box->setStyleSheet(
        QStringLiteral("QFrame#%1 { background:#F3F4F7; border-radius:8px; }").arg(objectName));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto* icon = new QLabel;
    icon->setPixmap(
        asset_icons::icon(QStringLiteral("info"), r_kit::mutedText(), 18).pixmap(18, 18));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* label = fxLabel(text, QStringLiteral("color:%1;").arg(r_kit::bodyText().name()));
    label->setObjectName(objectName + QStringLiteral("Text"));
    label->setWordWrap(true);
    row->addWidget(label, 1);
    return box;
}

QWidget* fxSection(const QString& text)
{
    auto* title = fxLabel(
        text,
        QStringLiteral("font-weight:700; font-size:14px; color:%1;").arg(r_kit::mainText().name()));
    title->setContentsMargins(0, 8, 0, 0);
    return title;
}

} // namespace

// Zero and gains get a plus sign in front, so 12.5 becomes "+" followed by the money text of 12.5.
// Nothing is added for a loss; its sign is left to RetailFmt::money.
QString fxAdjustmentText(double adjustment)
{
    return (adjustment >= 0 ? QStringLiteral("+") : QString()) + RetailFmt::money(adjustment);
}

// The count may arrive as a number or as text, and a missing or null one reads as 0. So 1 and "1"
// both give "1 open document", while 0 gives "0 open documents" and "3" gives "3 open documents".
QString fxDocumentsText(const QJsonObject& byCurrency)
{
    const QJsonValue count = byCurrency.value(QStringLiteral("documents"));
    const QString shown =
        count.isNull() || count.isUndefined() ? QStringLiteral("0") : currencySentText(count);
    const bool one = count.isDouble() ? count.toDouble() == 1 : shown == QLatin1String("1");
    QString text =
        shown + QStringLiteral(" open document") + (one ? QString() : QStringLiteral("s"));
    // Only a JSON true counts. The text "true" or the number 1 is of another type and compares
    // unequal, so neither adds the remark.
    if (byCurrency.value(QStringLiteral("estimated")) == QJsonValue(true)) {
        text += QStringLiteral(" · one or more settlements had to be inferred");
    }
    return text;
}

// Finishes the sentence that body() starts with "What a period-end entry would come to ", which is
// why it begins in lower case and ends with a full stop. Any code other than "US", an empty one
// included, gets the Canadian wording.
QString fxCountryPart(const QString& countryCode)
{
    if (countryCode == QLatin1String("US")) {
        return QStringLiteral("at the Bank of Canada rate, which is the only feed connected here. "
                              "The IRS expects a Treasury or consistently-applied spot rate, so "
                              "check this against your own source before you post it.");
    }
    return QStringLiteral("at the Bank of Canada rate — the source CRA itself points at.");
}

// A message from the backend wins over the text made here. Without one, the journal is named from
// `reference`, or from `ref_no` when the first is missing or null: a ref_no of "J-12" gives "Home
// currency adjustment recorded as journal J-12."
QString fxRecordedText(const QJsonObject& result)
{
    const QString msg = result.value(QStringLiteral("msg")).toString().trimmed();
    if (!msg.isEmpty()) {
        return msg;
    }
    const QJsonObject data = result.value(QStringLiteral("data")).toObject();
    QJsonValue reference = data.value(QStringLiteral("reference"));
    if (reference.isUndefined() || reference.isNull()) {
        reference = data.value(QStringLiteral("ref_no"));
    }
    const QString ref = currencySentText(reference).trimmed();
    // The word "null" sent as text is treated like an absent reference, so the user does not read
    // "as journal null".
    const QString middle = ref.isEmpty() || ref == QLatin1String("null")
                               ? QString()
                               : QStringLiteral(" as journal ") + ref;
    return QStringLiteral("Home currency adjustment recorded") + middle + QStringLiteral(".");
}

// The answer travels as the value the dialog's route is popped with: Record pops a map with the
// date and the checkbox, Cancel pops an empty QVariant. The caller gets a choice only for a map
// holding a valid date. Nothing is posted here; the caller does the write.
QCoro::Task<std::optional<FxRecordChoice>> askForeignRevaluation(QWidget* context, QDate today)
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* text = new QLabel(QStringLiteral(
        "Revalues every open foreign invoice and bill at the rate for the date below and posts "
        "the unrealised gain or loss as a journal entry."));
    text->setWordWrap(true);
    column->addWidget(text);
    auto* date = new RDateField(today.startOfDay(), nullptr);
    date->setObjectName(QStringLiteral("fx-record-date"));
    date->setLabel(QStringLiteral("As of"));
    date->setFieldWidth(160);
    // The last date offered is today, so the picker's range leaves out an adjustment dated in the
    // future.
    date->setRange(QDate(2000, 1, 1), today);
    column->addWidget(date);
    auto* reverse = new QCheckBox(QStringLiteral("Reverse it on the next day"));
    reverse->setObjectName(QStringLiteral("fx-record-reverse"));
    // Ticked to begin with, in line with the explanation in body(), which says the entry is
    // reversed by default.
    reverse->setChecked(true);
    column->addWidget(reverse);
    auto* why = new QLabel(QStringLiteral("An unrealised gain is not income; reversing keeps the "
                                          "next period's payments booking the real one."));
    why->setWordWrap(true);
    why->setStyleSheet(QStringLiteral("color:%1; font-size:12px;").arg(r_kit::mutedText().name()));
    column->addWidget(why);

    auto* record = new KitButton(QStringLiteral("Record"), KitButton::Variant::Filled,
                                 KitButton::Tone::Primary);
    record->setObjectName(QStringLiteral("fx-record-confirm"));
    record->setProperty("kbAutofocus", true);
    // Date and checkbox are read at the moment of the press and copied into the map, so the code
    // after the wait does not need the dialog's widgets, which may be gone by then.
    record->setAction([record, date, reverse] {
        if (ModalRoute* route = ModalRoute::of(record)) {
            route->pop(QVariantMap{{QStringLiteral("as_of"), date->value().date()},
                                   {QStringLiteral("reverse"), reverse->isChecked()}});
        }
    });
    RAlertDialog::Fields f;
    f.title = rAlertTitle(QStringLiteral("Record home currency adjustment"));
    f.content = content;
    f.actions = {rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                            KitButton::Tone::Primary, QVariant()),
                 record};
    f.backgroundColor = QColor(Qt::white);
    f.radius = 14;
    auto* dialog = new SizedAlertDialog(f, 420);
    dialog->setObjectName(QStringLiteral("fx-record-dialog"));
    const QVariant v = co_await showOverlayDialog(context, dialog, ModalOptions());
    // Any result that is not a map means the user did not confirm, whichever way the dialog was
    // closed.
    if (v.typeId() != QMetaType::QVariantMap) {
        co_return std::nullopt;
    }
    const QVariantMap answer = v.toMap();
    FxRecordChoice choice;
    choice.asOf = answer.value(QStringLiteral("as_of")).toDate();
    choice.reverseNextDay = answer.value(QStringLiteral("reverse")).toBool();
    // toDate() gives an invalid date for a missing or unreadable entry. That counts as no choice,
    // so no write goes out without a date.
    if (!choice.asOf.isValid()) {
        co_return std::nullopt;
    }
    co_return choice;
}

// The layout has to exist before the first build(), which adds the frame to it. The loader is
// handed the state members that build() reads, with build() as its callback. The screen is drawn
// once before the load starts, and the load then runs on its own, since a constructor cannot wait
// for it.
ForeignCurrencyScreen::ForeignCurrencyScreen(QWidget* parent)
    : QWidget(parent), m_loader(new AccountingLoader(this))
{
    setObjectName(QStringLiteral("ForeignCurrencyScreen"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_loader->follow(this, _loading, _error, _stale, _balances, [this] { build(); });
    build();
    diagnostics::safeRun([this] { return _load(); });
}

ForeignCurrencyScreen::~ForeignCurrencyScreen() = default;

// Each call takes the next number from m_loadSeq and gives up after a wait if a newer call has
// raised it. If load 1 is still waiting when Refresh starts load 2, load 1 finds 1 against 2 and
// stops without touching the revaluation. It may leave _revaluing set; load 2 sets and clears that
// flag itself.
QCoro::Task<void> ForeignCurrencyScreen::_load()
{
    // The screen can be destroyed while a request is pending. The QPointer then turns null,
    // whereas a plain `this` would dangle.
    QPointer<ForeignCurrencyScreen> self(this);
    // Only the latest load goes on to the revaluation and shows it.
    const quint64 mine = ++m_loadSeq;
    // The lambda captures nothing on purpose: a coroutine lambda reads its captures from the
    // closure object, which may be gone by the time it resumes.
    AccountingLoader::Fetch fetch = []() -> QCoro::Task<LedgerFetch> {
        const RetailResult<QJsonObject> r = co_await RetailApi::instance().foreignBalances();
        co_return LedgerFetch::from(r);
    };
    AccountingLoader* loader = m_loader;
    // Key and signature are named locals, so they stay alive in this coroutine's frame for the
    // whole wait below.
    const QString key = QString::fromUtf8(kFxCacheKey);
    const QString sig = QString::fromUtf8(kFxSignature);
    co_await loader->load(key, sig, fetch);
    // The order of the two tests matters: m_loadSeq is a member and may be read only once `self`
    // is known to be alive.
    if (!self || mine != m_loadSeq) {
        co_return;
    }
    // Set only after the balances step has ended, so the rebuilt page can show the balances with a
    // spinner where the revaluation will go.
    _revaluing = true;
    build();
    const RetailResult<QJsonObject> r = co_await RetailApi::instance().foreignRevaluation();
    if (!self || mine != m_loadSeq) {
        co_return;
    }
    _revaluing = false;
    // A failed answer is stored as an empty object. It replaces the earlier figures, so
    // adjustments from a previous load do not stay beside newer balances; the card then has no
    // currency lines.
    _revaluation = r.ok() ? r.data().value_or(QJsonObject()) : QJsonObject();
    build();
}

// The choice is remembered as its date plus "|r" or "|k", so unticking the reversal for the same
// date already counts as another choice and gets a new key. _recordAdjustment() clears both
// members after a success, so recording the same choice again later is a new write.
QString ForeignCurrencyScreen::keyFor(const FxRecordChoice& choice)
{
    // The same choice after a failed try is the same write: it keeps its key. Another choice is
    // another write, which the books would refuse under a used key.
    const QString what = ledgerYmd(choice.asOf) +
                         (choice.reverseNextDay ? QStringLiteral("|r") : QStringLiteral("|k"));
    if (m_recordKey.isEmpty() || m_recordKeyFor != what) {
        m_recordKey = RetailApi::newWriteKey();
        m_recordKeyFor = what;
    }
    return m_recordKey;
}

// Permission comes first, then the dialog, then the write. _recording is set only once a choice
// has been made, so the check at the top does not stop a second call while the first still waits
// for permission or for the dialog.
QCoro::Task<void> ForeignCurrencyScreen::_recordAdjustment()
{
    if (_recording) {
        co_return;
    }
    QPointer<ForeignCurrencyScreen> self(this);
    const QPointer<QWidget> context(this);
    const bool allowed = co_await BooksAccess::instance().ensureAction(
        context, QStringLiteral("accounting"), QStringLiteral("journal"), QStringLiteral("create"));
    if (!allowed || !self) {
        co_return;
    }
    const QDate today = platform::clock().now().date();
    const std::optional<FxRecordChoice> choice = co_await askForeignRevaluation(this, today);
    // _recording is tested again because another call may have begun its write while this dialog
    // was open. Without the test both would send an adjustment.
    if (!choice || !self || _recording) {
        co_return;
    }
    const QString writeKey = keyFor(*choice);
    _recording = true;
    // Redraws with _recording set, which turns the Record button off while the write is pending.
    build();
    const RetailResult<QJsonObject> sent = co_await RetailApi::instance().recordForeignRevaluation(
        ledgerYmd(choice->asOf), choice->reverseNextDay, writeKey);
    // The books moved whether or not this screen is still open.
    const RetailResult<QJsonObject> r = RetailApi::moved(sent);
    if (!self) {
        co_return;
    }
    _recording = false;
    // The key is kept on this path. Trying the same date and reversal again sends the same key, so
    // a first try that did reach the books can be recognised as the same write.
    if (!r.ok()) {
        showSnackBar(
            this, QStringLiteral("The adjustment was NOT recorded: ") + r.msg().value_or(QString()),
            std::chrono::seconds(6), r_kit::danger());
        build();
        co_return;
    }
    // This write is finished. Keeping its key would make a later adjustment with the same choice
    // look like a repeat of this one.
    m_recordKey.clear();
    m_recordKeyFor.clear();
    showSnackBar(this, fxRecordedText(r.data().value_or(QJsonObject())), std::chrono::seconds(4),
                 r_kit::success());
    // Brings the Record button back from its disabled state before the reload, which then fetches
    // the balances as they stand after the posting.
    build();
    co_await _load();
}

// Rebuilds the whole page from the current members, so any change to them needs a call here to
// become visible. Pointers into the old frame, such as m_record and m_refresh, are replaced on
// each run and should not be held across one.
void ForeignCurrencyScreen::build()
{
    // The currencies panel keeps its state across rebuilds; it leaves the old frame first.
    if (m_panel) {
        // A widget deletes its children, so a panel left inside the frame would be deleted along
        // with it. Hiding it matters as well: while loading or after an error no body is built,
        // and the panel then waits unseen as a direct child of the screen.
        m_panel->hide();
        m_panel->setParent(this);
    }
    dropLedgerFrame(m_layout, m_frame);
    QPointer<ForeignCurrencyScreen> self(this);
    const auto reload = ledgerReload(this, &ForeignCurrencyScreen::_load);
    QList<QWidget*> actions;
    // The previous button belonged to the dropped frame. The pointer stays null when the
    // conditions below do not offer a new one.
    m_record = nullptr;
    // Recording is offered only when the server reports the migration as a JSON true and at least
    // one currency has open balances, since otherwise there is nothing to revalue.
    if (_balances.value(QStringLiteral("migrated")) == QJsonValue(true) &&
        !fxList(_balances, "by_currency").isEmpty()) {
        RButton::Options recordOptions;
        recordOptions.icon = QStringLiteral("note");
        m_record = new RButton(
            QStringLiteral("Record adjustment"),
            [self] {
                if (self) {
                    diagnostics::safeRun([self] { return self->_recordAdjustment(); });
                }
            },
            recordOptions);
        m_record->setObjectName(QStringLiteral("fx-record"));
        // Off while the balances load or a write is pending. It does not wait for the revaluation
        // preview, because the write sends only the date, the reversal and the key.
        m_record->setEnabled(!_loading && !_recording);
        actions.append(m_record);
    }
    RButton::Options refreshOptions;
    refreshOptions.icon = QStringLiteral("refresh");
    m_refresh = new RButton(QStringLiteral("Refresh"), reload, refreshOptions);
    m_refresh->setObjectName(QStringLiteral("fx-refresh"));
    m_refresh->setEnabled(!_loading);
    actions.append(m_refresh);

    AccountingPage::Params params;
    params.title = QString::fromUtf8(kFxTitle);
    params.subtitle = QStringLiteral("Open balances in the currency they were invoiced in");
    params.intro =
        QStringLiteral("The face value the supplier stated, beside what the books carry.");
    params.actions = actions;
    // A failed refresh over the cached copy says the figures are an earlier read.
    params.showLoad(_loading, _error, _stale, reload);
    // The frame shows a body only without loading or error; it deletes one it does not show.
    if (!_loading && !_error) {
        params.body = body();
    }
    m_frame = new AccountingPage(std::move(params), this);
    m_layout->addWidget(m_frame);
}

// Builds the scrolling content from top to bottom: the currencies panel, a note if one applies,
// then the numbered sections. Sections 1 and 2 appear only when by_currency has entries, while the
// document table is always there and shows its own empty text. The result has no parent yet;
// build() passes it to the page.
QWidget* ForeignCurrencyScreen::body()
{
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // Made the first time a body is needed and reused after that, so the rates it has already
    // fetched survive a rebuild.
    if (!m_panel) {
        m_panel = new CurrencyListPanel;
    }
    m_panel->setParent(inner);
    // build() hid the panel explicitly, and Qt does not show an explicitly hidden child together
    // with its parent, so it has to be shown again here.
    m_panel->show();
    column->addWidget(m_panel);
    column->addSpacing(6);

    const bool migrated = _balances.value(QStringLiteral("migrated")) == QJsonValue(true);
    const QJsonArray byCurrency = fxList(_balances, "by_currency");
    const QJsonArray rows = fxList(_balances, "rows");
    if (!migrated && !_loading) {
        column->addWidget(fxNote(
            QStringLiteral("fxNotMigrated"),
            QStringLiteral("This server has not been migrated for foreign-currency bills yet. "
                           "Until it is, a bill entered in a supplier's own currency records only "
                           "the converted amount.")));
    }
    // Requires the migrated state, so this note and the one above cannot appear together.
    if (migrated && rows.isEmpty() && !_loading) {
        column->addWidget(fxNote(
            QStringLiteral("fxNothingOpen"),
            QStringLiteral("No open foreign-currency documents. A bill records a face value when "
                           "\"Invoiced in another currency\" is used on the purchase screen.")));
    }
    const QString bold = QStringLiteral("font-weight:700; color:%1;").arg(r_kit::mainText().name());
    const QString plain = QStringLiteral("color:%1;").arg(r_kit::bodyText().name());
    if (!byCurrency.isEmpty()) {
        column->addWidget(fxSection(QStringLiteral("1 · What is owed, by currency")));
        auto* owed = new QWidget;
        auto* owedColumn = new QVBoxLayout(owed);
        owedColumn->setContentsMargins(0, 0, 0, 0);
        for (const QJsonValue& v : byCurrency) {
            if (!v.isObject()) {
                continue;
            }
            const QJsonObject e = v.toObject();
            const QString code = currencySentText(e.value(QStringLiteral("currency")));
            auto* line = new QWidget;
            line->setObjectName(QStringLiteral("fx-owed-") + code);
            auto* h = new QHBoxLayout(line);
            h->setContentsMargins(0, 4, 0, 4);
            h->setSpacing(12);
            QLabel* codeLabel = fxLabel(code, bold);
            codeLabel->setFixedWidth(48);
            h->addWidget(codeLabel);
            QLabel* count = fxLabel(fxDocumentsText(e), plain);
            count->setObjectName(QStringLiteral("fx-owed-count"));
            count->setWordWrap(true);
            h->addWidget(count, 1);
            // The foreign amount has two decimals, no thousands separators and its code behind it:
            // 1234.5 in EUR reads "1234.50 EUR". The home amount beside it goes through
            // RetailFmt::money instead.
            h->addWidget(fxLabel(QString::number(fxAmount(e, "due_foreign"), 'f', 2) +
                                     QLatin1Char(' ') + code,
                                 bold));
            QLabel* home = fxLabel(RetailFmt::money(fxAmount(e, "due_home")), plain);
            home->setMinimumWidth(110);
            home->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            h->addWidget(home);
            owedColumn->addWidget(line);
        }
        column->addWidget(new RCard(owed, 14));

        column->addWidget(fxSection(QStringLiteral("2 · If these were revalued today")));
        QLabel* explain = fxLabel(
            QStringLiteral("What a period-end entry would come to ") +
                fxCountryPart(CountryVocabulary::current().code) +
                QStringLiteral(" Nothing here is posted until you choose Record adjustment, which "
                               "writes the journal as at the date you give and, by default, "
                               "reverses it on the next day."),
            QStringLiteral("color:%1; font-size:12px;").arg(r_kit::mutedText().name()));
        explain->setObjectName(QStringLiteral("fx-revalue-explain"));
        explain->setWordWrap(true);
        column->addWidget(explain);
        if (_revaluing) {
            column->addWidget(ledgerSpinner());
        } else {
            auto* card = new QWidget;
            card->setObjectName(QStringLiteral("fx-revaluation"));
            auto* cardColumn = new QVBoxLayout(card);
            cardColumn->setContentsMargins(0, 0, 0, 0);
            for (const QJsonValue& v : fxList(_revaluation, "currencies")) {
                if (!v.isObject()) {
                    continue;
                }
                const QJsonObject e = v.toObject();
                const QString code = currencySentText(e.value(QStringLiteral("currency")));
                auto* line = new QWidget;
                line->setObjectName(QStringLiteral("fx-revalued-") + code);
                auto* h = new QHBoxLayout(line);
                h->setContentsMargins(0, 4, 0, 4);
                h->setSpacing(12);
                const QJsonValue closing = e.value(QStringLiteral("closing_rate"));
                // Without a closing rate there is nothing to revalue at, so the line shows the
                // backend's note in place of figures. Only a missing or null rate counts; a rate
                // of 0 would go on to the normal line.
                if (closing.isUndefined() || closing.isNull()) {
                    auto* icon = new QLabel;
                    icon->setPixmap(asset_icons::icon(QStringLiteral("help"), r_kit::amber(), 18)
                                        .pixmap(18, 18));
                    h->addWidget(icon);
                    QLabel* note =
                        fxLabel(currencySentText(e.value(QStringLiteral("note"))), plain);
                    note->setObjectName(QStringLiteral("fx-revalued-note"));
                    note->setWordWrap(true);
                    h->addWidget(note, 1);
                    cardColumn->addWidget(line);
                    continue;
                }
                QLabel* codeLabel = fxLabel(code, bold);
                codeLabel->setFixedWidth(48);
                h->addWidget(codeLabel);
                QLabel* carried = fxLabel(
                    QStringLiteral("carried at ") + RetailFmt::money(fxAmount(e, "carrying_home")) +
                        QStringLiteral(" · today ") + currencySentText(closing),
                    plain);
                carried->setWordWrap(true);
                h->addWidget(carried, 1);
                h->addWidget(fxLabel(RetailFmt::money(fxAmount(e, "revalued_home")), plain));
                // The adjustment is shown as the backend sent it, not worked out here from the
                // revalued and carried amounts.
                const double adjustment = fxAmount(e, "adjustment");
                // Sign and colour are decided separately: 0.003 gets a plus sign from
                // fxAdjustmentText() but the normal text colour, being within half a cent of
                // nothing.
                QLabel* adjust = fxLabel(fxAdjustmentText(adjustment),
                                         QStringLiteral("font-weight:700; color:%1;")
                                             .arg(fxToneColour(cashFlowTone(adjustment)).name()));
                adjust->setObjectName(QStringLiteral("fx-adjustment"));
                adjust->setMinimumWidth(100);
                adjust->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                h->addWidget(adjust);
                cardColumn->addWidget(line);
            }
            column->addWidget(new RCard(card, 14));
        }
    }

    column->addWidget(fxSection(QStringLiteral("3 · Every open foreign document")));
    RDataTableOptions options;
    // The cells of each row below are listed in this same order, so a column added, removed or
    // moved here needs the same change there.
    options.columns = {RColumn::of(QStringLiteral("Reference"), std::nullopt, 2),
                       RColumn::of(QStringLiteral("Party"), std::nullopt, 2),
                       RColumn::of(QStringLiteral("Date"), 110),
                       RColumn::of(QStringLiteral("Cur"), 60),
                       RColumn::of(QStringLiteral("Invoiced"), 120, 1, true),
                       RColumn::of(QStringLiteral("Rate"), 100, 1, true),
                       RColumn::of(QStringLiteral("Still owed"), 120, 1, true),
                       RColumn::of(QStringLiteral("Carried at"), 130, 1, true)};
    options.title = QStringLiteral("Open foreign balances");
    options.subtitle = QString();
    options.autofocusSearch = true;
    options.emptyText = QStringLiteral("Nothing open in another currency.");
    for (const QJsonValue& v : rows) {
        if (!v.isObject()) {
            continue;
        }
        const QJsonObject d = v.toObject();
        const bool estimated = d.value(QStringLiteral("estimated")) == QJsonValue(true);
        RRow row;
        // The field names do not follow the headings: `carried_at` is the rate and goes under
        // "Rate", while the "Carried at" column shows `due_home`, the home currency amount.
        row.cells = {rCellText(currencySentText(d.value(QStringLiteral("reference"))), true),
                     rCellText(currencySentText(d.value(QStringLiteral("contact")))),
                     rCellText(currencySentText(d.value(QStringLiteral("date")))),
                     rCellText(currencySentText(d.value(QStringLiteral("currency")))),
                     rCellNum(QString::number(fxAmount(d, "face_value"), 'f', 2)),
                     rCellNum(currencySentText(d.value(QStringLiteral("carried_at")))),
                     rCellNum(QString::number(fxAmount(d, "due_foreign"), 'f', 2),
                              estimated ? std::optional<QColor>(r_kit::amber()) : std::nullopt,
                              true),
                     rCellNum(RetailFmt::money(fxAmount(d, "due_home")))};
        options.rows.append(row);
    }
    auto* table = new RDataTable(options);
    table->setObjectName(QStringLiteral("fx-table"));
    table->setFixedHeight(380);
    column->addWidget(table);

    QLabel* foot = fxLabel(
        QStringLiteral("A figure shown in amber had part of its settlement inferred: a payment was "
                       "recorded against the bill without saying what it came to in the "
                       "supplier's currency, so it was converted at the rate the bill is carried "
                       "at. It is the best available reading, and it is the one most likely not "
                       "to match their statement."),
        QStringLiteral("color:%1; font-size:10px;").arg(r_kit::mutedText().name()));
    foot->setWordWrap(true);
    column->addWidget(foot);
    // Takes up any spare height, so on a tall window the content stays together at the top.
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("fx-scroll"));
    // Lets the content follow the width of the view, which the word-wrapped notes need in order to
    // wrap to the window. The scroll area takes ownership of the content in setWidget().
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(inner);
    return scroll;
}
