/*
 * Shows open customer invoices as an ageing: a total with a bar, five bucket tiles, notices, and a
 * table whose rows lead to a payment or a statement. `_load` fetches in steps, `_apply` turns an
 * invoice list into the figures of the shared state, and `build` paints that state, so a change of
 * state is seen after the next `build`. Callbacks and coroutines hold a QPointer and test it
 * before touching the screen again, and `_load` also compares its sequence number to drop late
 * answers. The constructor finishes the header and the frame before the first `build`, which sets
 * directions and widths on them.
 */
#include "retail/payments/receivables_screen.h"

#include "diagnostics/safe_run.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/accounting/accounting_shared.h"
#include "retail/accounting/qb_forms/contact_search_field.h"
#include "retail/nav/retail_nav.h"
#include "retail/payments/ageing_screen_parts.h"
#include "retail/payments/customer_statement.h"
#include "retail/payments/receive_payment_page.h"
#include "retail/sales/walk_in_contact.h"
#include "retail/services/ledger_changes.h"
#include "retail/services/list_cache.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// `_load` reads and writes the cache under this same pair, so the next load finds what the last
// successful one stored.
const QString kCacheKey = QStringLiteral("receivables");
const QString kCacheSig = QStringLiteral("receivables");

const QColor kGrey(0x98, 0xA0, 0xB8);
using ageingui::amberNotice;
using ageingui::kRed;
using ageingui::label;
const QColor kDark(0x3A, 0x42, 0x58);
// The index is the bucket number, the same as in `_buckets`, `kTileLabels` and `kBucketColumns`;
// the four must stay in one order.
const QColor kSegments[kAgeBuckets] = {QColor(0x0B, 0x8A, 0x5C), QColor(0xF2, 0xC8, 0x79),
                                       QColor(0xE0, 0xA0, 0x30), QColor(0xB4, 0x66, 0x1B),
                                       QColor(0x7C, 0x3A, 0x12)};
// These are narrow strings holding an en dash, so they go through `QString::fromUtf8` where they
// are used.
const char* const kTileLabels[kAgeBuckets] = {"Current", "1–30 days", "31–60 days", "61–90 days",
                                              "Over 90"};
const char* const kBucketColumns[kAgeBuckets] = {"Current", "1–30", "31–60", "61–90", "90+"};

// The bar of the buckets: one segment per bucket with money in it, 8 points high, round ends.
class AgeBar : public QWidget {
public:
    // Each pair is a weight and its colour, drawn from left to right in list order. The weights
    // need not add up to 1000.
    explicit AgeBar(QList<std::pair<int, QColor>> segments, QWidget* parent = nullptr)
        : QWidget(parent), m_segments(std::move(segments))
    {
        setFixedHeight(8);
        setMinimumWidth(120);
    }

protected:
    // Widths are taken from the sum of the shares and not from 1000, because `ageBarShare` lifts a
    // tiny bucket to at least 1 and the shares may then miss 1000. Shares of 600, 300 and 100 on a
    // bar 200 wide give 120, 60 and 20.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        // The radius of 4 is half the fixed height of 8, which makes the ends half circles; change
        // the two together.
        clip.addRoundedRect(QRectF(rect()), 4, 4);
        p.setClipPath(clip);
        int sum = 0;
        for (const auto& s : m_segments) {
            sum += s.first;
        }
        // The position stays a double, so fractions of a point carry over and the last segment
        // ends at the right edge.
        double x = 0;
        for (const auto& [share, colour] : m_segments) {
            const double w = sum > 0 ? width() * double(share) / sum : 0;
            p.fillRect(QRectF(x, 0, w, height()), colour);
            x += w;
        }
    }

private:
    QList<std::pair<int, QColor>> m_segments;
};

QString noticeText(const QStringList& notes)
{
    return QStringLiteral("Account balance differs from the open invoices for: ") +
           notes.join(QStringLiteral(" · ")) +
           QStringLiteral(". The difference is unapplied credit notes or a brought-forward "
                          "balance — statements, credit checks and payment runs use the ACCOUNT "
                          "figure.");
}

// Zero and negative amounts both show as a grey dash. Red starts at bucket 3, so 61–90 and 90+
// stand out from the younger debt.
RCell bucketCell(double amount, int bucket)
{
    if (amount > 0) {
        return rCellNum(RetailFmt::amount(amount), bucket >= 3 ? kRed : kDark);
    }
    return rCellNum(QStringLiteral("—"), kGrey);
}

} // namespace

ReceivablesScreen::ReceivablesScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ReceivablesScreen"));
    // The wide layout must not hold the screen wide: below kNarrowWidth it stacks instead.
    setMinimumSize(360, 300);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(16, 14, 16, 12);
    m_layout->setSpacing(10);

    // The header line: title and count at the left, the customer search and Refresh at the right
    // (stacked on a narrow screen).
    auto* header = new QWidget(this);
    m_header = new QBoxLayout(QBoxLayout::LeftToRight, header);
    m_header->setContentsMargins(0, 0, 0, 0);
    m_header->setSpacing(8);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    titleRow->addWidget(label(
        QStringLiteral("Receivables"),
        QStringLiteral("font-size:18px;font-weight:700;color:%1;").arg(r_kit::mainText().name()),
        header));
    m_count = label(QString(), QStringLiteral("color:%1;").arg(r_kit::mutedText().name()), header);
    m_count->setObjectName(QStringLiteral("receivablesCount"));
    titleRow->addWidget(m_count);
    titleRow->addStretch(1);
    m_header->addLayout(titleRow, 1);
    auto* headRow = new QHBoxLayout;
    headRow->setSpacing(10);
    headRow->addStretch(1);
    headRow->addWidget(label(
        QStringLiteral("RECEIVED FROM"),
        QStringLiteral("font-size:11px;font-weight:700;color:%1;").arg(r_kit::mutedText().name()),
        header));
    // The slot stays empty here; `rebuildPicker` puts the search field in, and swaps it after a
    // pick.
    m_pickerSlot = new QHBoxLayout;
    m_pickerSlot->setContentsMargins(0, 0, 0, 0);
    headRow->addLayout(m_pickerSlot);
    // The callbacks below may fire once the screen is destroyed, so they capture this guarded
    // pointer instead of `this`.
    QPointer<ReceivablesScreen> self(this);
    m_refresh = ageingui::refreshButton(
        QStringLiteral("receivablesRefresh"),
        [self] {
            if (self) {
                diagnostics::safeRun([self] { return self->_load(); });
            }
        },
        header);
    headRow->addWidget(m_refresh);
    m_header->addLayout(headRow);
    m_layout->addWidget(header);

    m_frame = ageingui::addScreenFrame(
        this, m_layout, QStringLiteral("receivables"), QStringLiteral("Receivables"),
        QStringLiteral("Aged by DUE date (credit terms applied) · live from server"),
        QStringLiteral("Enter or double-click a customer to receive payment"));
    m_body = m_frame.body;
    m_bodyLayout = m_frame.bodyLayout;
    m_table = m_frame.table;
    m_footRow = m_frame.footRow;

    // A hidden screen ignores the change, so no requests are made for figures nobody is looking
    // at.
    m_reload = std::make_unique<LedgerReloadDebouncer>([self] {
        if (self && self->isVisible()) {
            diagnostics::safeRun([self] { return self->_load(); });
        }
    });
    // This first paint shows the loading state, as `_loading` starts true; `_load` comes last
    // because it may call `build` itself.
    build();
    diagnostics::safeRun([self] { return self->_load(); });
}

// Defined here, where `LedgerReloadDebouncer` is a complete type; the header only declares it, and
// the unique_ptr needs the full type to delete it.
ReceivablesScreen::~ReceivablesScreen() = default;

// Runs in the order walk-in customer, cached list, invoices, balances. After each wait `current()`
// must hold before any member is touched, since the screen may be gone or a newer load may have
// started.
QCoro::Task<void> ReceivablesScreen::_load()
{
    QPointer<ReceivablesScreen> self(this);
    // Raising the number makes older loads stale at once: if load 2 starts while load 1 waits,
    // load 1 finds 2 instead of 1 and ends without painting.
    const int seq = ++m_loadSeq;
    // Only the latest load may change what is shown, and nothing once the screen is gone.
    const auto current = [self, seq] { return self && self->m_loadSeq == seq; };

    auto walkInTask = WalkInContact::load();
    const std::optional<qint64> walkIn = co_await std::move(walkInTask);
    if (!current()) {
        co_return;
    }
    // Set before the first `_apply`, which passes it on so that the walk-in customer's invoices
    // are left out.
    self->m_walkIn = walkIn;
    const std::optional<QJsonArray> cached = ListCache::get(kCacheKey, kCacheSig);
    if (cached) {
        // The cache holds the raw invoices, not the figures, so the cached list is aged afresh
        // against the current time.
        self->_apply(*cached);
        self->_loading = false;
    } else {
        self->_loading = true;
    }
    // Clearing the error before painting lets a retry replace the failure card with the loading
    // state or the cached figures.
    self->_error.reset();
    self->build();

    auto invoicesTask = RetailApi::instance().openInvoices(QString());
    const RetailResult<QJsonArray> invoices = co_await std::move(invoicesTask);
    if (!current()) {
        co_return;
    }
    // Read ahead of the failure check, so the flag is also refreshed when the fetch failed and
    // cached figures stay on screen.
    self->_capped = RetailApi::instance().openInvoicesCapped();
    if (!invoices.ok()) {
        self->_loading = false;
        // Over a cached list the figures stay, without a notice.
        if (!cached) {
            // A failure without a message still stores an empty string: `build` asks whether
            // `_error` has a value, not whether it has text.
            self->_error = invoices.msg().value_or(QString());
        }
        self->build();
        co_return;
    }
    const QJsonArray list = invoices.data().value_or(QJsonArray());
    ListCache::put(kCacheKey, kCacheSig, list);
    // The new rows must be in place before the notes are made, because these compare the balances
    // with `_rows`.
    self->_apply(list);

    auto balancesTask = RetailApi::instance().contactBalances(false);
    const RetailResult<QMap<QString, double>> balances = co_await std::move(balancesTask);
    if (!current()) {
        co_return;
    }
    // Balances that fail to load leave the notes empty and the list is still shown; the old notes
    // would describe earlier rows.
    self->_balanceNotes.clear();
    if (balances.ok()) {
        self->_balanceNotes =
            receivablesBalanceNotes(self->_rows, balances.data().value_or(QMap<QString, double>()));
    }
    self->_loading = false;
    self->build();
}

// Changes the state without painting; the caller runs `build`. It relies on `m_walkIn` already
// being set by the same load.
void ReceivablesScreen::_apply(const QJsonArray& list)
{
    const ReceivablesAgeing ageing = ageReceivables(list, m_walkIn, platform::clock().now());
    _rows = ageing.rows;
    _buckets = ageing.buckets;
    _total = ageing.total;
}

// The customer is taken by value because the coroutine outlives the click that started it, and a
// reload may replace `_rows` meanwhile.
QCoro::Task<void> ReceivablesScreen::_receive(_AgedCustomer customer)
{
    QPointer<ReceivablesScreen> self(this);
    auto opening = ageingui::mayOpenForm(QPointer<QWidget>(this), QStringLiteral("receive_payment"),
                                         QStringLiteral("Receive \u00b7 ") + customer.name);
    const ageingui::FormOpening open = co_await std::move(opening);
    // Both conditions matter: opening may be declined, and the screen may have closed during the
    // question.
    if (!open.go || !self) {
        co_return;
    }
    // A recorded payment changes what is owed, so the list is loaded again rather than adjusted in
    // place.
    const std::function<void()> onRecorded = [self] {
        if (self) {
            diagnostics::safeRun([self] { return self->_load(); });
        }
    };
    openReceivePayment(self.data(), customer.contactId, customer.name, std::nullopt, onRecorded,
                       open.nav);
}

QCoro::Task<void> ReceivablesScreen::_statement(_AgedCustomer customer)
{
    QPointer<ReceivablesScreen> self(this);
    const auto toast = [self](const QString& text) {
        if (self) {
            showSnackBar(self.data(), text, std::chrono::seconds(4), r_kit::danger());
        }
    };
    auto flow = customer_statement::run(self.data(), customer.contactId, customer.name, toast);
    co_await std::move(flow);
}

// The generation is raised and the screen rebuilt first, so the search field comes back empty even
// when the pick is refused below.
void ReceivablesScreen::_receiveFrom(qint64 contactId, const QString& name)
{
    ++_pickerGen;
    build();
    if (contactId <= 0) {
        return;
    }
    // Walk-in invoices are kept out of the ageing, and a payment picked for that customer is
    // turned away here too.
    if (WalkInContact::matches(QString::number(contactId))) {
        showSnackBar(this,
                     QStringLiteral("The walk-in customer has no account to receive a payment "
                                    "into."),
                     std::chrono::seconds(4), r_kit::danger());
        return;
    }
    // Just the id and the name are filled in, which is all `_receive` reads; the figures stay
    // zero.
    _AgedCustomer picked;
    picked.contactId = QString::number(contactId);
    picked.name = name;
    QPointer<ReceivablesScreen> self(this);
    diagnostics::safeRun([self, picked] { return self->_receive(picked); });
}

// Makes a new field when the generation moved, else keeps the old one with its typed text. The
// built generation starts at -1 against 0, so the first `build` creates the field; a pick raises 0
// to 1 and the next `build` replaces it.
void ReceivablesScreen::rebuildPicker()
{
    if (m_builtPickerGen == _pickerGen && m_picker) {
        return;
    }
    if (m_picker) {
        m_pickerSlot->removeWidget(m_picker);
        m_picker->hide();
        // The pick that leads here is reported by this very field, so it is hidden now and deleted
        // later, once its own call has returned.
        m_picker->deleteLater();
    }
    QPointer<ReceivablesScreen> self(this);
    ContactSearchField::Params params;
    params.customers = true;
    params.anyName = false;
    params.showBalance = false;
    params.enabled = true;
    params.onPicked = [self](const PickedContact& contact) {
        if (self) {
            self->_receiveFrom(contact.id, contact.name);
        }
    };
    m_picker = new ContactSearchField(params);
    m_picker->setObjectName(QStringLiteral("received-from-") + QString::number(_pickerGen));
    m_pickerSlot->addWidget(m_picker, 1);
    m_builtPickerGen = _pickerGen;
}

QWidget* ReceivablesScreen::summary()
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("receivablesSummary"));
    // One line when wide; on a narrow screen the card over the tiles, three to a line.
    auto* line = new QGridLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);

    auto* card = new QFrame(row);
    card->setObjectName(QStringLiteral("receivablesTotalCard"));
    card->setStyleSheet(QStringLiteral("#receivablesTotalCard{background:%1;border:1px solid %2;"
                                       "border-radius:10px;}")
                            .arg(QStringLiteral("#FFFFFF"), r_kit::line().name()));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(14, 10, 14, 10);
    col->setSpacing(4);
    col->addWidget(label(
        QStringLiteral("TOTAL RECEIVABLE"),
        QStringLiteral("font-size:11px;font-weight:700;color:%1;").arg(r_kit::mutedText().name())));
    QLabel* total = label(
        RetailFmt::money(_total),
        QStringLiteral("font-size:24px;font-weight:800;color:%1;").arg(r_kit::mainText().name()));
    total->setObjectName(QStringLiteral("receivablesTotal"));
    col->addWidget(total);
    // With a zero total there are no shares to draw, so the bar is left out altogether.
    if (_total > 0) {
        QList<std::pair<int, QColor>> segments;
        for (int b = 0; b < kAgeBuckets; ++b) {
            // An empty bucket gives no share and so no segment; the colour is taken by bucket
            // number, so the others keep theirs.
            if (const std::optional<int> share = ageBarShare(_buckets[b], _total)) {
                segments.append({*share, kSegments[b]});
            }
        }
        auto* bar = new AgeBar(segments, card);
        bar->setObjectName(QStringLiteral("receivablesBar"));
        col->addWidget(bar);
    }
    if (m_narrow) {
        line->addWidget(card, 0, 0, 1, 3);
    } else {
        line->addWidget(card, 0, 0);
        line->setColumnStretch(0, 2);
    }

    for (int b = 0; b < kAgeBuckets; ++b) {
        RStatTile::Fields f;
        f.label = QString::fromUtf8(kTileLabels[b]);
        f.value = RetailFmt::money(_buckets[b]);
        f.sub = ageTileHint(_buckets[b], _total);
        f.subColor = b >= 3 ? kRed : kGrey;
        auto* tile = new RStatTile(f, row);
        tile->setObjectName(QStringLiteral("receivablesTile%1").arg(b));
        if (m_narrow) {
            // Three tiles to a line below the card in row 0: bucket 4 lands in row 1 + 4 / 3 = 2,
            // column 4 % 3 = 1.
            line->addWidget(tile, 1 + b / 3, b % 3);
        } else {
            line->addWidget(tile, 0, b + 1);
            line->setColumnStretch(b + 1, 1);
        }
    }
    return row;
}

QWidget* ReceivablesScreen::failureCard()
{
    QPointer<ReceivablesScreen> self(this);
    return ageingui::failureCard(QStringLiteral("receivables"),
                                 QStringLiteral("Could not load receivables"),
                                 _error.value_or(QString()), [self] {
                                     if (self) {
                                         diagnostics::safeRun([self] { return self->_load(); });
                                     }
                                 });
}

// Starts from the table's present options and replaces the columns and rows. A row must supply
// nine cells and nine sort keys to match the nine columns: three fixed, five buckets and one for
// the buttons.
void ReceivablesScreen::fillTable()
{
    QPointer<ReceivablesScreen> self(this);
    RDataTableOptions options = m_table->options();
    options.columns = {
        RColumn::of(QStringLiteral("Customer"), std::nullopt, 3),
        RColumn::of(QStringLiteral("Open Inv"), 80, 1, true),
        RColumn::of(QStringLiteral("Balance"), 110, 1, true),
    };
    for (const char* name : kBucketColumns) {
        options.columns.append(RColumn::of(QString::fromUtf8(name), 95, 1, true));
    }
    options.columns.append(RColumn::of(QString(), 205));
    options.title = QStringLiteral("Receivables");
    options.autofocusSearch = true;
    options.sortColumn = std::nullopt;
    options.emptyText = QStringLiteral("Nothing outstanding — every invoice is paid 🎉");
    options.rows.clear();
    // The C locale keeps the month names in English, like the rest of the screen, whatever the
    // system language.
    const QLocale c = QLocale::c();
    for (const _AgedCustomer& customer : _rows) {
        QList<RCell> who{rCellText(customer.name, true)};
        if (customer.oldest) {
            RCell oldest = rCellText(QStringLiteral("oldest ") +
                                     c.toString(customer.oldest->date(), QStringLiteral("MMM d")));
            oldest.color = kGrey;
            who.append(oldest);
        }
        RRow r;
        r.cells = {RCell::column(who), rCellNum(QString::number(customer.count)),
                   rCellNum(RetailFmt::amount(customer.balance), std::nullopt, true)};
        // Sorting uses raw numbers and the lower-case name, so 1,000 does not sort before 200 as
        // text would. The button column gets an empty key to keep the positions aligned.
        QVariantList keys{customer.name.toLower(), customer.count, customer.balance};
        for (int b = 0; b < kAgeBuckets; ++b) {
            r.cells.append(bucketCell(customer.buckets[b], b));
            keys.append(customer.buckets[b]);
        }
        // The customer is captured as a copy, since `_rows` may be replaced while the table still
        // shows this row.
        const auto receive = [self, customer] {
            if (self) {
                diagnostics::safeRun([self, customer] { return self->_receive(customer); });
            }
        };
        const auto statement = [self, customer] {
            if (self) {
                diagnostics::safeRun([self, customer] { return self->_statement(customer); });
            }
        };
        r.cells.append(RCell::row({RCell::button(QStringLiteral("Statement"), statement),
                                   RCell::button(QStringLiteral("Receive"), receive)}));
        keys.append(QVariant());
        r.sortKeys = keys;
        r.onOpen = receive;
        options.rows.append(r);
    }
    m_table->setOptions(options);
}

void ReceivablesScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool narrow = width() < kNarrowWidth;
    // Rebuilds when the 760 threshold is crossed, not on each step of a drag. `m_narrow` is set
    // first because `build` reads it.
    if (narrow != m_narrow) {
        m_narrow = narrow;
        build();
    }
}

void ReceivablesScreen::build()
{
    // Must come first: the widths below are set on `m_picker`, which this call may have just
    // created or replaced.
    rebuildPicker();
    m_header->setDirection(m_narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_footRow->setDirection(m_narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // 280 points wide, narrower only where the screen is.
    if (m_narrow) {
        // A fixed width sets both limits to 280, so the narrow layout has to reset the minimum as
        // well as the maximum.
        m_picker->setMinimumWidth(120);
        m_picker->setMaximumWidth(280);
    } else {
        m_picker->setFixedWidth(280);
    }
    // The count and the notices wait for settled figures; during a first load or after a failure
    // they would describe nothing.
    const bool settled = !_loading && !_error;
    m_count->setText(settled
                         ? QString::number(_rows.size()) + QStringLiteral(" customers with balance")
                         : QString());

    // The notices and the summary are made again; the table keeps its sort and search.
    ageingui::clearBody(m_bodyLayout);
    if (settled && !_balanceNotes.isEmpty()) {
        m_bodyLayout->addWidget(amberNotice(QStringLiteral("receivablesBalanceNotice"),
                                            noticeText(_balanceNotes), m_body));
    }
    if (settled && _capped) {
        m_bodyLayout->addWidget(amberNotice(
            QStringLiteral("receivablesFloorNotice"),
            QStringLiteral("More open invoices than this screen loads. The totals below are a "
                           "FLOOR, not what is owed — use the A/R Ageing report for the whole "
                           "figure."),
            m_body));
    }
    m_bodyLayout->addWidget(summary());

    ageingui::showState(m_layout, m_frame, m_failure, _loading, _error.has_value(),
                        [this] { return failureCard(); });
    fillTable();
}
