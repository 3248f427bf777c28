/*
 * Lists cheques received and paid out over a chosen period, with total tiles, filter chips and a
 * table. The chips, the refresh button and the constructor all lead to _load, which shows the
 * cached copy or a spinner, asks the server, and then repaints through build. build remakes the
 * tiles and chips from the member state and refills the lasting table, so state has to be set
 * before it is called. m_loadSeq ties an answer to the load that asked for it, so a slow answer
 * cannot overwrite a newer choice.
 */
#include "retail/payments/cheques_screen.h"

#include "diagnostics/safe_run.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/payments/ageing_screen_parts.h"
#include "retail/payments/payment_list_parts.h"
#include "retail/services/list_cache.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "themes/theme_style.h"
#include "widgets/kit_widgets.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QVBoxLayout>

namespace {

using paylist::numberOf;
using paylist::textOf;

const QColor kGreen(0x15, 0x80, 0x3D);
const QColor kAmberClock(0xB4, 0x53, 0x09);

// A value that is not an array gives an empty list, and entries that are not objects are skipped,
// so the tiles and table can read fields from each row without checking its type.
QList<QJsonObject> mapRows(const QJsonValue& rows)
{
    QList<QJsonObject> out;
    for (const QJsonValue& v : rows.toArray()) {
        if (v.isObject()) {
            out.append(v.toObject());
        }
    }
    return out;
}

QString orDash(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("—") : text;
}

} // namespace

ChequesScreen::ChequesScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ChequesScreen"));
    setMinimumSize(360, 300);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 12);
    layout->setSpacing(10);
    m_body = new QWidget(this);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(10);
    layout->addWidget(m_body);
    m_spinner = ageingui::spinnerRow(QStringLiteral("chequesSpinner"), this);
    // Spinner and table have the same stretch and build shows one of them at a time, so whichever
    // is visible takes the free height.
    layout->addWidget(m_spinner, 1);
    RDataTableOptions options;
    m_table = new RDataTable(options, this);
    m_table->setObjectName(QStringLiteral("chequesTable"));
    layout->addWidget(m_table, 1);
    QLabel* note = paylist::roleLabel(
        QStringLiteral("A clock icon marks a cheque dated in the future — recorded, but not "
                       "money in the bank yet."),
        [](const ThemeTextRoles& r) { return r.onSurfaceMuted; }, 11, 400, this);
    layout->addWidget(note);

    // Painted once before loading so the body is filled from the start; _load then repaints with
    // the cached rows or the spinner.
    build();
    QPointer<ChequesScreen> self(this);
    diagnostics::safeRun([self] { return self->_load(); });
}

// Keeps cached lists of different choices apart: 90 days of received cheques give
// "cheques|d=90|dir=in", and all directions leave the end empty, "cheques|d=90|dir=". A new filter
// has to be added here too, or its choices would share one cached list.
QString ChequesScreen::signatureFor(int days, const QString& direction)
{
    return QStringLiteral("cheques|d=") + QString::number(days) + QStringLiteral("|dir=") +
           direction;
}

// Strictly later than now: at 15:00 on Mar 9 a cheque dated Mar 10, 00:00 is post-dated, and at
// that midnight it no longer is. A row without a readable date does not count.
bool ChequesScreen::_isPostDated(const QJsonObject& row, const QDateTime& now)
{
    const std::optional<QDateTime> paidOn = paylist::paidOnOf(row.value(QStringLiteral("paid_on")));
    return paidOn && *paidOn > now;
}

// Paints twice: at once from the cache or as loading, then again with the answer. Up to the
// co_await members are used directly; after it they go through `self`, since the screen may have
// been closed meanwhile.
QCoro::Task<void> ChequesScreen::_load()
{
    QPointer<ChequesScreen> self(this);
    // Each load takes a new number, and `current` holds only for the latest. Pressing "90 d" and
    // then "1 yr" makes loads 5 and 6, say; if 5 answers last it is dropped, cache write included.
    const int seq = ++m_loadSeq;
    const auto current = [self, seq] { return self && self->m_loadSeq == seq; };

    const QString key = QString::fromLatin1(kCacheKey);
    const QString signature = signatureFor(_days, _direction);
    const std::optional<QJsonObject> cached = ListCache::getMap(key, signature);
    // With a cached copy the table stays visible while the refresh runs, because _loading is
    // false.
    if (cached) {
        _rows = mapRows(cached->value(QStringLiteral("rows")));
        _totals = cached->value(QStringLiteral("totals")).toObject();
        _loading = false;
        m_hasList = true;
    } else {
        // Another choice's rows never stand under these chips.
        _rows.clear();
        _totals = QJsonObject();
        _loading = true;
        m_hasList = false;
    }
    // Clears the failure of an earlier load, so its notice goes away as soon as a new attempt
    // starts.
    _error.reset();
    build();

    const QDateTime now = platform::clock().now();
    // The window runs from the chosen days back to 365 days ahead (31,536,000 seconds), so cheques
    // dated in the future are fetched too. At noon on Mar 31, 2026 with 90 days, it spans Dec 31,
    // 2025 to Mar 31, 2027.
    const QDate start = now.addSecs(-qint64(_days) * 24 * 3600).date();
    const QDate end = now.addSecs(31'536'000).date();
    // The "All" chip stands for an empty direction, which is sent as no filter rather than as an
    // empty text.
    const std::optional<QString> direction =
        _direction.isEmpty() ? std::nullopt : std::optional<QString>(_direction);
    auto task = RetailApi::instance().cheques(direction, end, start);
    const RetailResult<QJsonObject> result = co_await std::move(task);
    if (!current()) {
        co_return;
    }
    self->_loading = false;
    // A successful answer without data is handled as a failure, so it does not wipe the rows on
    // screen.
    if (result.ok() && result.data()) {
        const QJsonObject data = *result.data();
        self->_rows = mapRows(data.value(QStringLiteral("rows")));
        self->_totals = data.value(QStringLiteral("totals")).toObject();
        self->m_hasList = true;
        // The answer is cached whole, so reading it back goes through the same `rows` and `totals`
        // parsing as a fresh one.
        ListCache::put(key, signature, data);
    } else {
        // What is shown (the cached copy, or nothing) stays; the notice says so.
        self->_error = result.msg().value_or(QStringLiteral("The cheques could not be loaded."));
    }
    self->build();
}

// The choice is stored first because _load reads it for the signature and the request. A load
// still under way is overtaken by the new number.
void ChequesScreen::_setDirection(const QString& direction)
{
    _direction = direction;
    QPointer<ChequesScreen> self(this);
    diagnostics::safeRun([self] { return self->_load(); });
}

void ChequesScreen::_setDays(int days)
{
    _days = days;
    QPointer<ChequesScreen> self(this);
    diagnostics::safeRun([self] { return self->_load(); });
}

// Received and paid out are the server's totals, while the post-dated figure is added up here from
// the rows. It mixes both directions: a received 500 and a paid-out 200, both dated ahead, show
// 700 with "2 not yet due".
QWidget* ChequesScreen::tiles()
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("chequesTiles"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    const QDateTime now = platform::clock().now();
    double postDated = 0;
    int postDatedCount = 0;
    for (const QJsonObject& r : _rows) {
        if (_isPostDated(r, now)) {
            postDated += numberOf(r.value(QStringLiteral("amount")));
            ++postDatedCount;
        }
    }
    const auto add = [&](const char* name, const QString& label, double value,
                         std::optional<QString> sub) {
        RStatTile::Fields f;
        f.label = label;
        f.value = RetailFmt::money(value);
        f.sub = std::move(sub);
        auto* tile = new RStatTile(f, row);
        tile->setObjectName(QString::fromLatin1(name));
        tile->setFixedWidth(178);
        line->addWidget(tile);
    };
    add("chequesReceived", QStringLiteral("Received"),
        numberOf(_totals.value(QStringLiteral("in"))), std::nullopt);
    add("chequesPaidOut", QStringLiteral("Paid out"),
        numberOf(_totals.value(QStringLiteral("out"))), std::nullopt);
    add("chequesPostDated", QStringLiteral("Post-dated"), postDated,
        postDatedCount > 0 ? std::optional<QString>(QString::number(postDatedCount) +
                                                    QStringLiteral(" not yet due"))
                           : std::nullopt);
    line->addStretch(1);
    // The refresh callback holds the screen weakly and tests it at the press, as it is kept by the
    // button and not by the screen itself.
    QPointer<ChequesScreen> self(this);
    line->addWidget(ageingui::refreshButton(
        QStringLiteral("chequesRefresh"),
        [self] {
            if (self) {
                diagnostics::safeRun([self] { return self->_load(); });
            }
        },
        row));
    return row;
}

// Chip values are text: directions are the codes sent to the server, and days are turned back with
// toInt, so "1 yr" arrives as 365. The current choice is passed in, which is why the chips are
// made again after each change.
QWidget* ChequesScreen::chips()
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("chequesChips"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    QPointer<ChequesScreen> self(this);
    paylist::addChoiceChips(
        line, {{"All", ""}, {"Received", "in"}, {"Paid out", "out"}}, _direction,
        QStringLiteral("chequesChip_"),
        [self](const QString& v) {
            if (self) {
                self->_setDirection(v);
            }
        },
        row);
    line->addSpacing(18);
    paylist::addChoiceChips(
        line, {{"30 d", "30"}, {"90 d", "90"}, {"1 yr", "365"}}, QString::number(_days),
        QStringLiteral("chequesChip_"),
        [self](const QString& v) {
            if (self) {
                self->_setDays(v.toInt());
            }
        },
        row);
    line->addStretch(1);
    return row;
}

// Starts from the table's present options and replaces columns, title, empty text and rows, so
// other settings stay as they are. The old rows must be cleared first, or each repaint would
// append the list again.
void ChequesScreen::fillTable()
{
    RDataTableOptions options = m_table->options();
    options.columns = {
        RColumn::of(QStringLiteral("Cheque #"), 140),
        RColumn::of(QStringLiteral("Date"), 120),
        RColumn::of(QStringLiteral("Party"), std::nullopt, 3),
        RColumn::of(QStringLiteral("Against"), std::nullopt, 2),
        RColumn::of(QStringLiteral("Location"), std::nullopt, 2),
        RColumn::of(QStringLiteral("Direction"), 110),
        RColumn::of(QStringLiteral("Amount"), 120, 1, true),
    };
    options.title = std::nullopt;
    options.emptyText = QStringLiteral("No cheques in this period. Cheques appear here "
                                       "automatically whenever a payment is taken or made with "
                                       "the Cheque method.");
    options.rows.clear();
    const QLocale c = QLocale::c();
    // One moment serves all rows, so two cheques with the same date cannot be judged differently
    // within one repaint.
    const QDateTime now = platform::clock().now();
    const QColor muted = r_kit::bodyText();
    for (const QJsonObject& row : _rows) {
        // Anything other than "in", a missing direction included, is shown as paid out.
        const bool in = textOf(row.value(QStringLiteral("direction"))) == QStringLiteral("in");
        const bool postDated = _isPostDated(row, now);
        const std::optional<QDateTime> paidOn =
            paylist::paidOnOf(row.value(QStringLiteral("paid_on")));
        // The invoice number comes first, then the reference number; with neither, the cell shows
        // a dash.
        QString against = textOf(row.value(QStringLiteral("invoice_no")));
        if (against.isEmpty()) {
            against = textOf(row.value(QStringLiteral("ref_no")));
        }
        RCell date = rCellText(paidOn ? c.toString(paidOn->date(), QStringLiteral("MMM d, yyyy"))
                                      : QStringLiteral("—"));
        // The clock is put beside the date in the same cell, so the row keeps its seven cells
        // matching the seven columns.
        if (postDated) {
            RCell clock = RCell::icon(QStringLiteral("clock"));
            clock.color = kAmberClock;
            date = RCell::row({date, clock});
        }
        RCell againstCell = rCellText(orDash(against));
        againstCell.color = muted;
        RCell location = rCellText(orDash(textOf(row.value(QStringLiteral("location_name")))));
        location.color = muted;
        RRow r;
        r.cells = {
            rCellText(orDash(textOf(row.value(QStringLiteral("cheque_number")))), true),
            date,
            rCellText(orDash(textOf(row.value(QStringLiteral("party"))))),
            againstCell,
            location,
            RCell::pill(in ? QStringLiteral("Received") : QStringLiteral("Paid out"),
                        pillColors(in ? RPillKind::paid : RPillKind::unpaid).text),
            rCellNum(RetailFmt::money(numberOf(row.value(QStringLiteral("amount")))),
                     in ? kGreen : r_kit::danger()),
        };
        r.dimmed = postDated;
        options.rows.append(r);
    }
    m_table->setOptions(options);
}

// Safe to repeat: the body is emptied before new parts go in, while the spinner and table live
// outside it and are only shown, hidden or refilled.
void ChequesScreen::build()
{
    ageingui::clearBody(m_bodyLayout);
    m_bodyLayout->addWidget(tiles());
    m_bodyLayout->addWidget(chips());
    if (_error) {
        // m_hasList, not the row count, decides the wording. A list that loaded with no rows is
        // still a list, so a failed refresh then gives the amber notice; the red error appears
        // when nothing was loaded for this choice.
        if (m_hasList) {
            m_bodyLayout->addWidget(
                ageingui::amberNotice(QStringLiteral("chequesStaleNotice"),
                                      QStringLiteral("Could not refresh the cheques — ") + *_error +
                                          QStringLiteral(" The list below is the last one loaded."),
                                      m_body));
        } else {
            QLabel* failed = paylist::roleLabel(
                *_error, [](const ThemeTextRoles& r) { return r.errorText; }, 13, 400, m_body);
            failed->setObjectName(QStringLiteral("chequesError"));
            failed->setWordWrap(true);
            m_bodyLayout->addWidget(failed);
        }
    }
    m_spinner->setVisible(_loading);
    m_table->setVisible(!_loading);
    // Refilled even while hidden, so rows of the previous choice are gone before the table is
    // shown again.
    fillTable();
}
