/*
 * Lists the currencies a business has turned on with today's rate of each against the home
 * currency, and edits one currency's dated rates in a dialog. The panel loads the shared
 * `BusinessCurrencies` list, then asks for the foreign rates one by one; each answer goes into
 * `m_rates` and rebuilds the card. Turning a currency on or off ends in a forced load, and closing
 * the rates dialog in an ordinary one, so the card catches up with the change. The dialog keeps
 * its entry widgets and rebuilds only its list of rates. Coroutines check that their widget still
 * exists after an await before using it.
 */
#include "retail/accounting/currency_list_panel.h"

#include "diagnostics/safe_run.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/accounting/accounting_shared.h"
#include "retail/services/business_currencies.h"
#include "retail/services/retail_api.h"
#include "retail/widgets/currency_dropdown.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_date_field.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Below this width a currency's buttons go under its rate.
constexpr int kNarrowPanel = 520;

const QString kExplanation = QStringLiteral(
    "The currencies this business deals in. A customer or supplier is kept in one of them, and "
    "every invoice, bill and journal takes the rate for its own date from here.");

QLabel* currencyLabel(const QString& text, const QString& css, QWidget* parent = nullptr)
{
    auto* l = new QLabel(text, parent);
    l->setStyleSheet(css);
    return l;
}

// The rate of a record as a number; none when it is missing or does not read.
std::optional<double> recordRate(const QJsonObject& record)
{
    // The rate may come as a number or as text: 1.365 and "1.3650" read the same. Booleans, null,
    // lists, maps and a missing field give none.
    const QJsonValue v = record.value(QStringLiteral("rate"));
    if (v.isDouble()) {
        return std::isfinite(v.toDouble()) ? std::optional<double>(v.toDouble()) : std::nullopt;
    }
    if (!v.isString()) {
        return std::nullopt;
    }
    bool read = false;
    const double d = v.toString().trimmed().toDouble(&read);
    return read && std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

// The red snack bar of a refused turn on or off.
void tellTurnRefused(QWidget* panel, const std::optional<QString>& msg, const QString& code,
                     bool on)
{
    // The server's own message wins; a missing or empty one falls back to a sentence such as
    // "Could not turn USD on."
    const QString given = msg.value_or(QString());
    showSnackBar(panel,
                 given.isEmpty() ? QStringLiteral("Could not turn ") + code +
                                       (on ? QStringLiteral(" on.") : QStringLiteral(" off."))
                                 : given,
                 std::chrono::seconds(4), r_kit::danger());
}

// The date picker of the rates dialog; the answer lands only while the dialog is open.
QCoro::Task<void> pickRateDate(QPointer<ExchangeRatesDialog> dialog)
{
    // The dialog is used here before the first await, so the caller must pass one that is still
    // alive; the click handler checks that.
    QWidget* context = dialog.data();
    auto* picker = new RDatePickerDialog(dialog->chosenDate(), dialog->firstDate(),
                                         dialog->lastDate(), QStringLiteral("Rate date"));
    const QVariant picked = co_await showOverlayDialog(context, picker, ModalOptions());
    // An invalid value means the picker closed without a choice. A valid one still has to pass the
    // range check in `setChosenDate`.
    if (dialog && picked.isValid()) {
        dialog->setChosenDate(picked.toDate());
    }
}

} // namespace

QString currencySentText(const QJsonValue& value)
{
    if (value.isString()) {
        return value.toString();
    }
    if (value.isNull() || value.isUndefined()) {
        return QString();
    }
    // Numbers keep their short form, so 1.5 stays "1.5" in the dialog's list, while
    // `currencyRateText` pads the panel's figure to "1.5000".
    return value.toVariant().toString();
}

QString currencyRateText(const QString& code, const QString& home, const CurrencyRateState& rate)
{
    // Three cases are kept apart: "…" while no answer has come, "—" alone when the answer holds no
    // record, and "1 USD = — CAD" when there is a record whose rate does not read.
    if (!rate.answered) {
        return QStringLiteral("…");
    }
    if (!rate.record) {
        return QStringLiteral("—");
    }
    const std::optional<double> n = recordRate(*rate.record);
    // Four decimals, whatever the system's locale: 1.36504 shows as "1.3650".
    const QString figure = n ? QString::number(*n, 'f', 4) : QStringLiteral("—");
    return QStringLiteral("1 ") + code + QStringLiteral(" = ") + figure + QLatin1Char(' ') + home;
}

QString currencyRateSource(const CurrencyRateState& rate)
{
    // A rate that is still awaited has no record either, so the caller has to check `answered`
    // first, as `build` does.
    if (!rate.record) {
        return QStringLiteral("no rate yet — enter one");
    }
    const QString source = rate.record->value(QStringLiteral("source")).toString();
    if (source == QLatin1String("entered")) {
        return QStringLiteral("entered for today");
    }
    if (source == QLatin1String("bank_of_canada")) {
        return QStringLiteral("Bank of Canada");
    }
    if (source == QLatin1String("entered_earlier")) {
        return QStringLiteral("last entered ") +
               currencySentText(rate.record->value(QStringLiteral("date")));
    }
    // A source not known here gives an empty text, and `build` then leaves the source line out.
    return QString();
}

std::optional<double> typedExchangeRate(const QString& text)
{
    QString t = text;
    t.remove(QLatin1Char(','));
    bool read = false;
    const double d = t.trimmed().toDouble(&read);
    // Turns away unreadable text, zero, negative numbers, and "inf" or "nan", which do read as
    // numbers. `save` depends on this to send only finite rates above zero.
    if (!read || !std::isfinite(d) || d <= 0) {
        return std::nullopt;
    }
    return d;
}

CurrencyListPanel::CurrencyListPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CurrencyListPanel"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Painted before the load so that the panel is not blank while it waits.
    build();
    diagnostics::safeRun([this] { return _load(false); });
}

CurrencyListPanel::~CurrencyListPanel() = default;

QCoro::Task<void> CurrencyListPanel::_load(bool force)
{
    QPointer<CurrencyListPanel> self(this);
    co_await BusinessCurrencies::load(force);
    if (!self) {
        co_return;
    }
    // The rows appear before their rates: a currency without an answer shows "…", and on a later
    // load the rate already in `m_rates` stays up until the new one lands.
    build();
    // Read once for the whole round, so all the rates asked for here are for the same day even
    // when midnight passes during the loop.
    const QDate today = platform::clock().now().date();
    const QString home = BusinessCurrencies::home();
    for (const QString& code : BusinessCurrencies::active()) {
        // The home currency is worth 1 of itself, which `build` writes as a fixed "1.00", so no
        // rate is asked for.
        if (code == home) {
            continue;
        }
        // Side by side; each lands on its own.
        diagnostics::safeRun([this, code, today] { return fetchRate(code, today); });
    }
}

// Code and day are taken by value, because the request goes on after the loop that started it has
// moved to the next code.
QCoro::Task<void> CurrencyListPanel::fetchRate(QString code, QDate day)
{
    QPointer<CurrencyListPanel> self(this);
    const RetailResult<std::optional<QJsonObject>> r =
        co_await RetailApi::instance().exchangeRate(code, day);
    if (!self) {
        co_return;
    }
    CurrencyRateState state;
    state.answered = true;
    // There are two layers to look through: whether the result carries data at all, and whether
    // that data holds a rate. If either is missing, the state is answered without a record.
    if (r.ok() && r.data() && *r.data()) {
        state.record = **r.data();
    }
    // Replaces any earlier state of this currency. Each answer rebuilds on its own, so a slow one
    // does not hold up the others.
    m_rates.insert(code, state);
    build();
}

QCoro::Task<void> CurrencyListPanel::_turnOn()
{
    QPointer<CurrencyListPanel> self(this);
    const std::optional<QString> code = co_await showCurrencyPicker(this);
    // `m_busy` is tested after the picker and not before it, since another change may have started
    // while the picker was open. No code means it closed without a choice.
    if (!code || !self || m_busy) {
        co_return;
    }
    // Set before the rebuild, which turns the on and off buttons off so that only one change runs
    // at a time.
    m_busy = true;
    build();
    const RetailResult<QJsonObject> r =
        co_await RetailApi::instance().setCurrencyActive(*code, true);
    if (!self) {
        co_return;
    }
    // Cleared before the answer is looked at, so the buttons work again after a refusal too.
    m_busy = false;
    build();
    if (!r.ok()) {
        tellTurnRefused(this, r.msg(), *code, true);
        co_return;
    }
    // Forced, because the backend's set of currencies has just changed and the list held in
    // `BusinessCurrencies` dates from before that.
    co_await _load(true);
}

QCoro::Task<void> CurrencyListPanel::_turnOff(QString code)
{
    // Nothing is awaited before the request here, so one check at the start is enough, unlike in
    // `_turnOn`.
    if (m_busy) {
        co_return;
    }
    QPointer<CurrencyListPanel> self(this);
    m_busy = true;
    build();
    const RetailResult<QJsonObject> r =
        co_await RetailApi::instance().setCurrencyActive(code, false);
    if (!self) {
        co_return;
    }
    m_busy = false;
    build();
    if (!r.ok()) {
        tellTurnRefused(this, r.msg(), code, false);
        co_return;
    }
    co_await _load(true);
}

QCoro::Task<void> CurrencyListPanel::_openRates(QString code)
{
    QPointer<CurrencyListPanel> self(this);
    co_await showExchangeRates(this, code);
    if (!self) {
        co_return;
    }
    // Unforced: the dialog changes rates and not which currencies are on. `_load` asks for the
    // rates again in either case.
    co_await _load(false);
}

void CurrencyListPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A width of exactly 520 still counts as wide. The card is rebuilt only when the limit is
    // crossed, not on every step of a resize.
    const bool narrow = width() < kNarrowPanel;
    if (narrow != m_narrow) {
        m_narrow = narrow;
        build();
    }
}

void CurrencyListPanel::build()
{
    // `build` can run from a click on a button inside this very card, so the card is deleted later
    // and not on the spot. Until then it is hidden and out of the layout, so the old and new cards
    // do not show together.
    if (m_card) {
        m_card->hide();
        m_layout->removeWidget(m_card);
        m_card->deleteLater();
    }
    QPointer<CurrencyListPanel> self(this);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->addWidget(currencyLabel(QStringLiteral("Currency list"),
                                    QStringLiteral("font-weight:700; font-size:15px; color:%1;")
                                        .arg(r_kit::mainText().name())));
    header->addStretch(1);
    RButton::Options addOptions;
    addOptions.icon = QStringLiteral("plus");
    auto* turnOn = new RButton(
        QStringLiteral("Turn on a currency"),
        [self] {
            if (self) {
                diagnostics::safeRun([self] { return self->_turnOn(); });
            }
        },
        addOptions);
    turnOn->setObjectName(QStringLiteral("currency-turn-on"));
    turnOn->setEnabled(!m_busy);
    header->addWidget(turnOn);
    column->addLayout(header);

    QLabel* explanation = currencyLabel(
        kExplanation, QStringLiteral("color:%1; font-size:12px;").arg(r_kit::mutedText().name()));
    explanation->setWordWrap(true);
    column->addWidget(explanation);

    const QString home = BusinessCurrencies::home();
    // Makes one row and returns its inner line, to which the caller adds the rate and the buttons.
    // The line sits inside a vertical stack so that a narrow panel can put a second line under it.
    const auto row = [column](QWidget* codeCell, const QString& name) {
        auto* line = new QWidget;
        auto* stack = new QVBoxLayout(line);
        stack->setContentsMargins(0, 6, 0, 6);
        stack->setSpacing(6);
        auto* h = new QHBoxLayout;
        h->setSpacing(12);
        // Done before the caller gets `h`, because `h->parentWidget()` finds the row's widget only
        // through the layout it was added to.
        stack->addLayout(h);
        // One fixed width for the codes makes the names start at the same place in every row.
        codeCell->setFixedWidth(48);
        h->addWidget(codeCell);
        auto* nameLabel =
            currencyLabel(name, QStringLiteral("color:%1;").arg(r_kit::bodyText().name()));
        nameLabel->setWordWrap(true);
        h->addWidget(nameLabel, 1);
        column->addWidget(line);
        return h;
    };
    const QString bold = QStringLiteral("font-weight:700; color:%1;").arg(r_kit::mainText().name());

    // The home row gets no buttons, so the home currency cannot be turned off from here. A dash
    // stands in while no home currency is known.
    QHBoxLayout* homeRow =
        row(currencyLabel(home.isEmpty() ? QStringLiteral("—") : home, bold),
            BusinessCurrencies::nameOf(home) + QStringLiteral(" · home currency"));
    homeRow->parentWidget()->setObjectName(QStringLiteral("currency-home-row"));
    QLabel* homeRate = currencyLabel(QStringLiteral("1.00"),
                                     QStringLiteral("color:%1;").arg(r_kit::bodyText().name()));
    homeRate->setObjectName(QStringLiteral("currency-rate-home"));
    homeRow->addWidget(homeRate);

    for (const QString& code : BusinessCurrencies::active()) {
        if (code == home) {
            continue;
        }
        QHBoxLayout* h = row(currencyLabel(code, bold), BusinessCurrencies::nameOf(code));
        h->parentWidget()->setObjectName(QStringLiteral("currency-row-") + code);
        // A code without an entry in the map gives a default-built state, so a row can be drawn
        // before its rate has been asked for.
        const CurrencyRateState state = m_rates.value(code);
        auto* rateColumn = new QVBoxLayout;
        rateColumn->setSpacing(0);
        QLabel* rate = currencyLabel(currencyRateText(code, home, state),
                                     QStringLiteral("color:%1;").arg(r_kit::mainText().name()));
        rate->setObjectName(QStringLiteral("currency-rate-") + code);
        rate->setAlignment(Qt::AlignRight);
        rateColumn->addWidget(rate);
        // Asked only after an answer; otherwise a rate still on its way would be labelled "no rate
        // yet — enter one".
        const QString source = state.answered ? currencyRateSource(state) : QString();
        if (!source.isEmpty()) {
            QLabel* sourceLabel = currencyLabel(
                source, QStringLiteral("color:%1; font-size:11px;").arg(r_kit::mutedText().name()));
            sourceLabel->setObjectName(QStringLiteral("currency-source-") + code);
            sourceLabel->setAlignment(Qt::AlignRight);
            rateColumn->addWidget(sourceLabel);
        }
        h->addLayout(rateColumn);
        RButton::Options ratesOptions;
        ratesOptions.icon = QStringLiteral("date_range");
        // `code` is copied into the handler, because the loop's reference is gone by the time of a
        // click.
        auto* rates = new RButton(
            QStringLiteral("Rates"),
            [self, code] {
                if (self) {
                    diagnostics::safeRun([self, code] { return self->_openRates(code); });
                }
            },
            ratesOptions);
        rates->setObjectName(QStringLiteral("currency-rates-") + code);
        // On a narrow panel the buttons take a line of their own under the rate.
        QHBoxLayout* buttons = h;
        if (m_narrow) {
            buttons = new QHBoxLayout;
            buttons->setSpacing(12);
            buttons->addStretch(1);
            // The row's outer layout is the vertical stack made in `row`. Changing its type there
            // would make this cast give null.
            qobject_cast<QVBoxLayout*>(h->parentWidget()->layout())->addLayout(buttons);
        }
        buttons->addWidget(rates);
        auto* off = new RButton(
            QStringLiteral("Turn off"),
            [self, code] {
                if (self) {
                    diagnostics::safeRun([self, code] { return self->_turnOff(code); });
                }
            },
            RButton::Options());
        off->setObjectName(QStringLiteral("currency-off-") + code);
        // Only turning on and off wait for each other. "Rates" stays enabled during a change, as
        // it does not touch `m_busy`.
        off->setEnabled(!m_busy);
        buttons->addWidget(off);
    }

    m_card = new RCard(content, 16);
    m_card->setObjectName(QStringLiteral("currency-card"));
    m_layout->addWidget(m_card);
}

// Code and home are moved into the members, so the body has to use `m_code` and `m_home`; the
// parameters no longer hold the text. The date starts at `today`.
ExchangeRatesDialog::ExchangeRatesDialog(QString code, QString home, QDate today, bool narrow,
                                         QWidget* parent)
    : QWidget(parent), m_code(std::move(code)), m_home(std::move(home)), m_today(today),
      m_date(today)
{
    setObjectName(QStringLiteral("ExchangeRatesDialog"));
    QPointer<ExchangeRatesDialog> self(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    QLabel* under = currencyLabel(QStringLiteral("1 ") + m_code + QStringLiteral(" = how many ") +
                                      m_home + QStringLiteral(", by date."),
                                  QStringLiteral("color:%1;").arg(r_kit::mutedText().name()));
    under->setWordWrap(true);
    column->addWidget(under);

    auto* entry = new QHBoxLayout;
    entry->setSpacing(8);
    m_dateButton = new QPushButton(
        asset_icons::icon(QStringLiteral("calendar"), r_kit::bodyText(), 16), QString());
    m_dateButton->setObjectName(QStringLiteral("rate-date"));
    connect(m_dateButton, &QPushButton::clicked, this, [self] {
        if (!self) {
            return;
        }
        diagnostics::safeRun([self] { return pickRateDate(self); });
    });
    if (narrow) {
        auto* dateLine = new QHBoxLayout;
        dateLine->addWidget(m_dateButton);
        dateLine->addStretch(1);
        column->addLayout(dateLine);
    } else {
        entry->addWidget(m_dateButton);
    }
    entry->addWidget(new QLabel(QStringLiteral("1 ") + m_code + QStringLiteral(" =")));
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("rate-entry"));
    m_field->setFixedWidth(110);
    // Only a hint for on-screen keyboards. It does not stop other characters from being typed, so
    // the check stays with `typedExchangeRate`.
    m_field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    entry->addWidget(m_field);
    entry->addWidget(new QLabel(m_home));
    entry->addStretch(1);
    auto* save =
        new KitButton(QStringLiteral("Save"), KitButton::Variant::Filled, KitButton::Tone::Primary);
    save->setObjectName(QStringLiteral("rate-save"));
    save->setAction([self] {
        if (self) {
            diagnostics::safeRun([self] { return self->save(); });
        }
    });
    m_save = save;
    entry->addWidget(save);
    column->addLayout(entry);
    // Enter reaches `save` even while the button is disabled, so it is the `m_saving` check inside
    // `save` that stops a second request.
    connect(m_field, &QLineEdit::returnPressed, this, [self] {
        if (self) {
            diagnostics::safeRun([self] { return self->save(); });
        }
    });

    m_messageLabel =
        currencyLabel(QString(), QStringLiteral("color:%1;").arg(r_kit::danger().name()));
    m_messageLabel->setObjectName(QStringLiteral("rate-message"));
    m_messageLabel->setWordWrap(true);
    column->addWidget(m_messageLabel);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color:%1;").arg(r_kit::line().name()));
    column->addWidget(divider);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_list = new QWidget;
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(6);
    scroll->setWidget(m_list);
    // The list takes all the spare height and scrolls within it, so a long history never pushes
    // the entry line out of view.
    column->addWidget(scroll, 1);

    // Fills in the date and shows "Loading…" before the first answer. It needs every widget made
    // above, so it has to come last.
    build();
    // Built before the first load finished: load.
    diagnostics::safeRun([this] { return reload(); });
}

ExchangeRatesDialog::~ExchangeRatesDialog() = default;

void ExchangeRatesDialog::setChosenDate(const QDate& date)
{
    // A day out of range is dropped without a message and the old one stays. A null date compares
    // lower than any valid one, so it is dropped as well.
    if (date < firstDate() || date > lastDate()) {
        return;
    }
    m_date = date;
    build();
}

QCoro::Task<void> ExchangeRatesDialog::reload()
{
    QPointer<ExchangeRatesDialog> self(this);
    const RetailResult<QJsonArray> r = co_await RetailApi::instance().exchangeRates(m_code);
    if (!self) {
        co_return;
    }
    m_rows = r.ok() ? r.data().value_or(QJsonArray()) : QJsonArray();
    // Tells an empty list from one still awaited: until this is set, `build` writes "Loading…"
    // instead of "None typed yet".
    m_loaded = true;
    build();
}

QCoro::Task<void> ExchangeRatesDialog::save()
{
    if (m_saving) {
        co_return;
    }
    // A rate that does not read ends here with a message: nothing is sent, and the typed text
    // stays for correction.
    const std::optional<double> rate = typedExchangeRate(m_field->text());
    if (!rate) {
        m_message = QStringLiteral("A rate is more than zero.");
        build();
        co_return;
    }
    QPointer<ExchangeRatesDialog> self(this);
    m_saving = true;
    build();
    // The day is turned into text as the request starts, so picking another date while it runs
    // does not change where this rate is saved.
    const RetailResult<bool> r =
        co_await RetailApi::instance().saveExchangeRate(m_code, ledgerYmd(m_date), *rate);
    if (!self) {
        co_return;
    }
    m_saving = false;
    if (r.ok()) {
        // Success clears the message and the field but keeps the date. After a failure the typed
        // text stays, so the user can try again without retyping it.
        m_message.reset();
        m_field->clear();
    } else {
        const QString msg = r.msg().value_or(QString());
        m_message = msg.isEmpty() ? QStringLiteral("Not saved.") : msg;
    }
    // Shows the outcome and frees the button at once, without waiting for the reload. The list is
    // read again after a failed save too.
    build();
    co_await reload();
}

void ExchangeRatesDialog::build()
{
    // The date, button and message are changed in place and the entry field is left alone, so
    // typed text and focus survive a rebuild. The fixed English locale gives "5 Mar 2024" on every
    // system.
    m_dateButton->setText(QLocale(QLocale::English).toString(m_date, QStringLiteral("d MMM yyyy")));
    m_save->setEnabled(!m_saving);
    m_messageLabel->setText(m_message.value_or(QString()));
    m_messageLabel->setVisible(m_message.has_value());

    // `takeAt` hands over the layout item but not its widget, so the two are deleted separately.
    // The stretch at the end is an item without a widget.
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the layout it would stay painted where it was until deleted.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (m_rows.isEmpty()) {
        QLabel* none = currencyLabel(
            m_loaded ? QStringLiteral("None typed yet. Days without one use the Bank of Canada "
                                      "rate, where it publishes ") +
                           m_code + QStringLiteral(".")
                     : QStringLiteral("Loading…"),
            QStringLiteral("color:%1;").arg(r_kit::mutedText().name()));
        none->setObjectName(QStringLiteral("rate-list-empty"));
        none->setWordWrap(true);
        m_listLayout->addWidget(none);
    }
    // An entry that is not a map reads as an empty one and gives a row without a date or a figure.
    for (const QJsonValue& v : m_rows) {
        const QJsonObject row = v.toObject();
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("rate-row"));
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        QLabel* date = new QLabel(currencySentText(row.value(QStringLiteral("date"))));
        date->setFixedWidth(140);
        h->addWidget(date);
        h->addWidget(new QLabel(QStringLiteral("1 ") + m_code + QStringLiteral(" = ") +
                                currencySentText(row.value(QStringLiteral("rate"))) +
                                QLatin1Char(' ') + m_home),
                     1);
        m_listLayout->addWidget(line);
    }
    // Keeps the rows at the top. The loop above took the previous stretch away, so each build adds
    // a new one.
    m_listLayout->addStretch(1);
}

SizedAlertDialog::SizedAlertDialog(const Fields& fields, int width, std::optional<int> height,
                                   QWidget* parent)
    : RAlertDialog(fields, parent), m_width(width), m_height(height)
{
}

QRect SizedAlertDialog::placeIn(const QSize& area)
{
    // Only the centre of the usual placement is kept; the size is worked out afresh below.
    const QRect kit = RAlertDialog::placeIn(area);
    // In an area 400 wide and 700 high the side margin is 16, so a dialog of 440 by 420 becomes
    // 368 wide and keeps its 420. In 1000 by 400 the width stays 440 and the height is cut to 352,
    // as the top and bottom margins are at most 24 each.
    const int side = area.width() < 600 ? 16 : 40;
    const int w = std::min(m_width, std::max(0, area.width() - 2 * side));
    const int most = std::max(0, area.height() - 2 * std::min(side, 24));
    // Without a set height the dialog takes the height its content prefers at the final width, so
    // `w` has to be known first. The room available caps both cases.
    const int h = std::min(most, m_height.value_or(preferredHeightFor(this, w)));
    const QPoint centre = kit.center();
    return QRect(centre.x() - w / 2, centre.y() - h / 2, w, h);
}

QCoro::Task<void> showExchangeRates(QWidget* context, QString code)
{
    // " usd " becomes "USD", and this one form is used for the title, the labels and the requests.
    const QString c = code.trimmed().toUpper();
    const QDate today = platform::clock().now().date();
    // On a phone's width the date takes a line of its own.
    const bool phone = isPhoneWidth(context);
    auto* content = new ExchangeRatesDialog(c, BusinessCurrencies::home(), today, phone);
    RAlertDialog::Fields f;
    f.title = rAlertTitle(c + QStringLiteral(" rates"));
    f.content = content;
    // "Close" carries no value, since each rate was already saved from inside the dialog and there
    // is nothing to hand back.
    f.actions = {rPopButton(QStringLiteral("Close"), KitButton::Variant::Text,
                            KitButton::Tone::Primary, QVariant())};
    f.backgroundColor = QColor(Qt::white);
    f.radius = 14;
    // With a fixed height the dialog does not jump when "Loading…" gives way to a long list.
    auto* dialog = new SizedAlertDialog(f, 440, 420);
    dialog->setObjectName(QStringLiteral("exchange-rates-dialog"));
    // Finishes only once the dialog has closed; `_openRates` relies on that to load the rates
    // again afterwards.
    co_await showOverlayDialog(context, dialog, ModalOptions());
}
