/*
 * Shows what a whole company sold in one UTC day and what each store put into it. The chosen day
 * lives in `_date`; `_load` turns it into a request and hands that to the loader, which was given
 * the state members and a callback to `build`. `build` then throws the page away and makes a new
 * one from those members, so no widget is updated in place. The request, the cache signature and
 * the headings take their day text from one function and so agree. Coroutines started from the
 * constructor, a click or `setDay` go through `safeRun`.
 */
#include "retail/accounting/consolidated_day_screen.h"

#include "diagnostics/safe_run.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/accounting/accounting_page.h"
#include "retail/accounting/accounting_shared.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_date_field.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/app_modal.h"

#include <QColor>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTimeZone>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr const char* kConsolidatedCacheKey = "acct_consolidated";
constexpr const char* kConsolidatedTitle = "Consolidated Day";

// The stores of an answer: a `by_location` that is not a list counts as empty, entries that are
// not maps are skipped.
QList<QJsonObject> storesOf(const QJsonObject& data)
{
    QList<QJsonObject> stores;
    for (const QJsonValue& v : data.value(QStringLiteral("by_location")).toArray()) {
        if (v.isObject()) {
            stores.append(v.toObject());
        }
    }
    return stores;
}

// A store's documents as a whole number; 0 when it does not read as one.
qint64 documentCount(const QJsonValue& value)
{
    // The finite check comes before the cast, because casting NaN or infinity to an integer is
    // undefined in C++. Fractions are cut towards zero, so 3.9 counts as 3.
    const double n = asNum(value);
    return std::isfinite(n) ? static_cast<qint64>(std::trunc(n)) : 0;
}

QString plural(qint64 n, const QString& noun)
{
    // Only exactly 1 drops the "s": 0 gives "0 stores" and 1 gives "1 store".
    return QString::number(n) + QLatin1Char(' ') + noun +
           (n == 1 ? QString() : QStringLiteral("s"));
}

QString textOf(const QJsonValue& value)
{
    // Numbers go through QVariant, so 12 reads as "12". Booleans, null, lists, maps and missing
    // values give an empty text, which callers treat as nothing sent.
    return value.isString()   ? value.toString()
           : value.isDouble() ? value.toVariant().toString()
                              : QString();
}

QLabel* smallGrey(const QString& text, int pixels, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(
        QStringLiteral("color:%1; font-size:%2px;").arg(r_kit::mutedText().name()).arg(pixels));
    return label;
}

} // namespace

QDate consolidatedOpeningDay(const QDateTime& now)
{
    // The day is subtracted in UTC, which has no 23 or 25 hour days, so the result is the previous
    // UTC date. At UTC-5, 20:00 on the 10th is already 01:00 on the 11th in UTC, and the screen
    // opens on the 10th.
    return now.toUTC().addSecs(-86400).date();
}

QString consolidatedDayKey(const QDate& day)
{
    return ledgerYmd(day);
}

QString consolidatedDaySignature(const QDate& day)
{
    // The cache key is one constant for every day, so the day has to be in the signature to tell
    // one day's answer from another's.
    return QStringLiteral("consolidated|") + consolidatedDayKey(day);
}

QString consolidatedDayCounts(const QJsonObject& data)
{
    const QList<QJsonObject> stores = storesOf(data);
    // Each store is cut to a whole number before it is added: 2.9 and 3.9 give 5, not 6. A store
    // without `documents` adds 0 but still counts as a store.
    qint64 documents = 0;
    for (const QJsonObject& store : stores) {
        documents += documentCount(store.value(QStringLiteral("documents")));
    }
    return plural(documents, QStringLiteral("document")) + QStringLiteral(" · ") +
           plural(stores.size(), QStringLiteral("store"));
}

// The loader is a child of the screen, so Qt deletes it along with the screen and nothing here
// frees it.
ConsolidatedDayScreen::ConsolidatedDayScreen(QWidget* parent)
    : QWidget(parent), m_loader(new AccountingLoader(this))
{
    setObjectName(QStringLiteral("ConsolidatedDayScreen"));
    // Must be set before `build` and `_load`, which both read it through `_iso`. Midnight is taken
    // in UTC so that `_date.date()` gives the same day back.
    _date = consolidatedOpeningDay(platform::clock().now()).startOfDay(QTimeZone::utc());
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The loader is connected to the state before the first load starts, so that load's changes
    // have somewhere to land. The direct `build` after it paints the loading page, as `_loading`
    // starts true.
    m_loader->follow(this, _loading, _error, _stale, _data, [this] { build(); });
    build();
    diagnostics::safeRun([this] { return _load(); });
}

ConsolidatedDayScreen::~ConsolidatedDayScreen() = default;

QString ConsolidatedDayScreen::_iso() const
{
    return consolidatedDayKey(_date.date());
}

QDate ConsolidatedDayScreen::firstPickableDay()
{
    return QDate(2020, 1, 1);
}

QDate ConsolidatedDayScreen::lastPickableDay(const QDateTime& now)
{
    // Today by the UTC calendar, which can be a day ahead of or behind the user's own. The running
    // day can be picked even though the screen opens on the day before.
    return now.toUTC().date();
}

void ConsolidatedDayScreen::setDay(const QDate& day)
{
    // The new day goes in first, because `_load` reads `_date` for both the request and the
    // signature. Choosing the day already shown loads it again.
    _date = day.startOfDay(QTimeZone::utc());
    diagnostics::safeRun([this] { return _load(); });
}

QCoro::Task<void> ConsolidatedDayScreen::_load()
{
    // Copied into the fetch below, so a request keeps the day it was started for even when `_date`
    // changes while it waits.
    const QString day = _iso();
    AccountingLoader::Fetch fetch = [day]() -> QCoro::Task<LedgerFetch> {
        const RetailResult<QJsonObject> r = co_await RetailApi::instance().consolidatedDay(day);
        co_return LedgerFetch::from(r);
    };
    // The loader belongs to this screen: only the latest day's answer is shown and cached, and
    // once the screen is gone nothing changes.
    AccountingLoader* loader = m_loader;
    const QString key = QString::fromUtf8(kConsolidatedCacheKey);
    const QString sig = consolidatedDaySignature(_date.date());
    co_await loader->load(key, sig, fetch);
}

QCoro::Task<void> ConsolidatedDayScreen::_pickDate()
{
    // The screen can be destroyed while the picker is open, so after the await `self` is tested
    // before any member is used.
    QPointer<ConsolidatedDayScreen> self(this);
    auto* picker = new RDatePickerDialog(_date.date(), firstPickableDay(),
                                         lastPickableDay(platform::clock().now()),
                                         QStringLiteral("Pick a UTC day"));
    const ModalOptions options;
    QWidget* host = this;
    const QVariant picked = co_await showOverlayDialog(host, picker, options);
    // A picker closed without a choice gives an invalid value; the day then stays as it was and
    // nothing is loaded.
    if (!self || !picked.isValid() || !picked.canConvert<QDate>() || !picked.toDate().isValid()) {
        co_return;
    }
    self->setDay(picked.toDate());
}

void ConsolidatedDayScreen::build()
{
    // The old page goes first. `m_dayButton` and `m_refresh` are set to new buttons further down,
    // so a pointer to either one must not be kept across a build.
    dropLedgerFrame(m_layout, m_frame);
    QPointer<ConsolidatedDayScreen> self(this);
    const auto reload = ledgerReload(this, &ConsolidatedDayScreen::_load);
    const QString day = _iso();

    RButton::Options dayOptions;
    dayOptions.icon = QStringLiteral("calendar");
    // The handler holds a QPointer and not `this`, so a click that arrives after the screen is
    // gone does nothing.
    m_dayButton = new RButton(
        day,
        [self] {
            if (self) {
                diagnostics::safeRun([self] { return self->_pickDate(); });
            }
        },
        dayOptions);
    m_dayButton->setObjectName(QStringLiteral("consolidatedDayButton"));
    // Both buttons are off during a load and come back through the rebuild that follows it, so
    // neither can start a second load meanwhile.
    m_dayButton->setEnabled(!_loading);
    RButton::Options refreshOptions;
    refreshOptions.icon = QStringLiteral("refresh");
    m_refresh = new RButton(QStringLiteral("Refresh"), reload, refreshOptions);
    m_refresh->setObjectName(QStringLiteral("consolidatedDayRefresh"));
    m_refresh->setEnabled(!_loading);

    AccountingPage::Params params;
    params.title = QString::fromUtf8(kConsolidatedTitle);
    params.subtitle = QStringLiteral("Every store, one clock · ") + day + QStringLiteral(" UTC");
    params.intro = QStringLiteral("The only figure here derived from UTC. Every other report still "
                                  "reads store-local time and is unchanged.");
    params.actions = {m_dayButton, m_refresh};
    params.body = bodyWidget();
    // A failed refresh over the cached copy says the figures are an earlier read.
    params.showLoad(_loading, _error, _stale, reload);
    // `params` is moved into the page, so everything, `showLoad` included, has to be set on it
    // before this line.
    m_frame = new AccountingPage(std::move(params), this);
    m_layout->addWidget(m_frame);
}

QWidget* ConsolidatedDayScreen::bodyWidget()
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("consolidatedDayBody"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    scroll->setWidget(body);

    const QString day = _iso();
    const QString note = textOf(_data.value(QStringLiteral("note")));
    // Only a real JSON true counts. A missing value, null, 1 or the text "true" all take the
    // explanation branch, and so does the empty `_data` before the first answer.
    const bool applies = _data.value(QStringLiteral("applies")) == QJsonValue(true);
    if (!applies) {
        // During the first load `_data` is empty and reads as not applying, so the explanation
        // waits for the load to end instead of flashing up and vanishing.
        if (!_loading) {
            const QColor grey = r_kit::mutedText();
            QColor border = grey;
            border.setAlphaF(0.45);
            // The backend's note, when there is one, replaces the built-in sentence; the grey
            // paragraph below it stays the same either way.
            const LedgerBox info = ledgerBox(
                QStringLiteral("consolidatedDayInfo"), QStringLiteral("info"), r_kit::bodyText(),
                QColor(0xF1, 0xF3, 0xF8), border,
                note.isEmpty() ? QStringLiteral("Every location in this business keeps the same "
                                                "clock, so the consolidated day is simply the sum "
                                                "of the daily reports you already run.")
                               : note,
                false, body);
            column->addWidget(info.box);
            column->addWidget(smallGrey(
                QStringLiteral("This screen exists for a company trading in more than one timezone "
                               "— a store in British Columbia and a store in Ontario, say, whose "
                               "Mondays are three hours apart. Until that is true, your daily "
                               "report already answers the question."),
                12, body));
        }
        column->addStretch(1);
        return scroll;
    }

    // The warning has no wording of its own, so it needs a note to show. As with `applies`,
    // anything but a real true counts as not covered.
    if (!_loading && _data.value(QStringLiteral("covered")) != QJsonValue(true) &&
        !note.isEmpty()) {
        const QColor amber = r_kit::amber();
        QColor border = amber;
        border.setAlphaF(0.45);
        const LedgerBox warning =
            ledgerBox(QStringLiteral("consolidatedDayWarning"), QStringLiteral("warning"), amber,
                      QColor(0xFD, 0xF3, 0xE4), border, note, false, body);
        column->addWidget(warning.box);
    }

    // The company's figure.
    auto* company = new QWidget;
    auto* companyColumn = new QVBoxLayout(company);
    companyColumn->setContentsMargins(0, 0, 0, 0);
    companyColumn->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    auto* heading = new QLabel(QStringLiteral("The company"), company);
    heading->setStyleSheet(
        QStringLiteral("font-weight:700; color:%1;").arg(r_kit::mainText().name()));
    top->addWidget(heading, 0, Qt::AlignBaseline);
    QLabel* counts = smallGrey(consolidatedDayCounts(_data), 12, company);
    counts->setObjectName(QStringLiteral("consolidatedDayCounts"));
    // `smallGrey` wraps by default; the counts have to stay on one line to share a baseline with
    // the heading and the total.
    counts->setWordWrap(false);
    top->addWidget(counts, 0, Qt::AlignBaseline);
    top->addStretch(1);
    // The figure is the answer's own `total`. The store rows are not added up here, so the
    // agreement between the two rests on the backend.
    auto* total =
        new QLabel(RetailFmt::money(asNum(_data.value(QStringLiteral("total")))), company);
    total->setObjectName(QStringLiteral("consolidatedDayTotal"));
    const RetailTextStyle grand = RetailTheme::grandTotal();
    total->setFont(grand.font);
    total->setStyleSheet(QStringLiteral("color:%1;").arg(grand.colour.name()));
    top->addWidget(total, 0, Qt::AlignBaseline);
    companyColumn->addLayout(top);
    companyColumn->addWidget(smallGrey(
        QStringLiteral("Midnight to midnight UTC. Each store contributed the sales it rang inside "
                       "that window, whatever its own clock said at the time."),
        11, company));
    auto* card = new RCard(company, 16);
    card->setObjectName(QStringLiteral("consolidatedDayCard"));
    column->addWidget(card);

    // The stores.
    auto* storesHeading = new QLabel(QStringLiteral("What each store contributed"), body);
    storesHeading->setStyleSheet(
        QStringLiteral("font-weight:700; font-size:15px; color:%1;").arg(r_kit::mainText().name()));
    column->addWidget(storesHeading);
    column->addWidget(smallGrey(
        QStringLiteral("These add up to the company figure above. They will NOT match each store's "
                       "own daily report, and are not meant to — a store's day and the company's "
                       "day are different windows, and the store's own report remains the one to "
                       "use for its takings, its float and its tax."),
        12, body));

    // The cells of each row below are given in this column order; a column added or moved here
    // needs the same change there.
    RDataTableOptions options;
    options.columns = {
        RColumn::of(QStringLiteral("Store"), std::nullopt, 2),
        RColumn::of(QStringLiteral("Timezone"), std::nullopt, 2),
        RColumn::of(QStringLiteral("Documents"), 120, 1, true),
        RColumn::of(QStringLiteral("Contributed"), 150, 1, true),
    };
    options.title = QStringLiteral("Consolidated day ") + day + QStringLiteral(" UTC");
    options.subtitle = QString();
    options.emptyText = QStringLiteral("Nothing was rung anywhere in the company on ") + day +
                        QStringLiteral(" UTC.");
    options.autofocusSearch = false;
    // The same filter feeds the counts in the card, so the number of stores named there equals the
    // number of rows here.
    for (const QJsonObject& store : storesOf(_data)) {
        // A missing or null count shows as "0"; a number or text shows as it was sent.
        const QJsonValue documents = store.value(QStringLiteral("documents"));
        const double contributed = asNum(store.value(QStringLiteral("total")));
        RRow row;
        row.cells = {rCellText(textOf(store.value(QStringLiteral("name"))), true),
                     rCellText(textOf(store.value(QStringLiteral("timezone")))),
                     rCellNum(documents.isUndefined() || documents.isNull() ? QStringLiteral("0")
                                                                            : textOf(documents)),
                     rCellNum(RetailFmt::money(contributed), std::nullopt, true)};
        options.rows.append(row);
    }
    auto* table = new RDataTable(options);
    table->setObjectName(QStringLiteral("consolidatedDayTable"));
    // The table stands in a scrolling column, which has no set height to share out, so it gets a
    // fixed one.
    table->setFixedHeight(360);
    column->addWidget(table);
    column->addStretch(1);
    return scroll;
}
