/*
 * Shows the sales report of a chosen period: it loads the figures through the shared
 * DrawerProvider and builds the whole page from the provider's report. A preset or the custom
 * range sets m_period, getDATA turns that into request strings and awaits the provider, showState
 * picks the loading, report or message page, and rebuild lays the report out anew. m_loadSerial
 * lets the newest load win over older ones still waiting. rebuild skips its work while the window
 * width equals m_builtWidth, so code that changes anything else shown on the page first sets
 * m_builtWidth to -1.
 */
#include "drawer/daily_sales_report.h"

#include "Local_db/local_db.h"
#include "cart/qty.h"
#include "diagnostics/safe_run.h"
#include "functions/common_functions.h"
#include "functions/printing/dsr_print.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "provider/drawer_provider.h"
#include "provider/theme_provider.h"
#include "retail/services/books_session.h"
#include "services/terminal_identity.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/app_bar_widget.h"
#include "ui_widgets/asset_icon.h"
#include "utils/retail_pos.h"
#include "widgets/kit_widgets.h"

#include <QAbstractTableModel>
#include <QCalendarWidget>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTableView>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace dsr_screen {

// Reads the hour and minute and ignores what follows a second colon, so "22:30:00" gives 22:30.
// Text without a colon, with a part that is not a number, or with an impossible time such as
// "25:10" gives midnight, so callers get a valid QTime in every case.
QTime parseClosingTime(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() < 2) {
        return QTime(0, 0);
    }
    bool okH = false;
    bool okM = false;
    const int h = parts[0].toInt(&okH);
    const int m = parts[1].toInt(&okM);
    if (!okH || !okM || !QTime::isValid(h, m, 0)) {
        return QTime(0, 0);
    }
    return QTime(h, m);
}

// Turns a preset key into dates and times. Finished periods run from one closing time to another:
// with closing at 02:00, "yesterday" goes from 02:00 yesterday to 02:00 today. The running week
// and month start at closing time on their first day and have no end time. "today", "custom" and
// unknown keys match no branch and return an empty period, which getDATA sends as empty strings.
DsrPeriod periodFor(const QString& key, const QDateTime& now, const QTime& closing)
{
    DsrPeriod p;
    const QDate today = now.date();
    // dayOfWeek() counts from Monday as 1, so on a Wednesday (3) this goes back two days, and on a
    // Monday it stays on today.
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    const QDate firstOfMonth(today.year(), today.month(), 1);
    if (key == QLatin1String("yesterday")) {
        p = {today.addDays(-1), today, closing, closing};
    } else if (key == QLatin1String("thisWeek")) {
        p = {monday, today, closing, std::nullopt};
    } else if (key == QLatin1String("lastWeek")) {
        p = {monday.addDays(-7), monday, closing, closing};
    } else if (key == QLatin1String("thisMonth")) {
        p = {firstOfMonth, today, closing, std::nullopt};
    } else if (key == QLatin1String("lastMonth")) {
        // Going back from the first of the month avoids any trouble with month lengths: from the
        // first of March this lands on the first of February.
        p = {firstOfMonth.addMonths(-1), firstOfMonth, closing, closing};
    }
    return p;
}

// The font size in pixels for a window width. It does not simply grow: below 300 it is 14, from
// 300 to 599 it drops to 12, and from 600 it rises again. The upper bounds at 1100 and 1400 are
// inclusive, so 1100 gives 14 and 1101 gives 15.
int textSize(int width)
{
    if (width < 300) {
        return 14;
    }
    if (width < 600) {
        return 12;
    }
    if (width <= 1100) {
        return 14;
    }
    if (width <= 1400) {
        return 15;
    }
    return 16;
}

// The part of the window width a block takes. From 650 on, the period card is slightly wider than
// the other blocks; below that the flag makes no difference and both take 0.92. statCardsPerLine
// changes at the same width, so both switch layout together.
double blockShare(int width, bool periodCard)
{
    if (width >= 650) {
        return periodCard ? 0.80 : 0.75;
    }
    return 0.92;
}

int statCardsPerLine(int width)
{
    return width >= 650 ? 5 : 3;
}

// Parses the text and formats it again, so amounts that arrive in different spellings come out
// alike. The symbol goes straight in front of the number with no space.
QString money(const QString& symbol, const QString& value)
{
    return symbol + dsr::fixed(dsr::numberOf(value));
}

// A null value is passed on as an empty string, so a missing percentage takes the same path
// through numberOf as an empty text.
QString pctStr(const QVariant& value)
{
    return dsr::fixed(dsr::numberOf(value.isNull() ? QString() : value.toString()), 1) +
           QLatin1Char('%');
}

} // namespace dsr_screen

namespace {

using dsr_screen::money;

// The keys and the labels below are matched by position: rebuild walks the keys and takes the
// label with the same index, so an entry must be added, removed or moved in both lists. The keys
// are also what periodFor compares, what printReport passes on and what the chips' object names
// end in.
const QStringList kPresetKeys{"today",     "yesterday", "thisWeek", "lastWeek",
                              "thisMonth", "lastMonth", "custom"};
const QStringList kPresetLabels{"Today",      "Yesterday",  "This Week", "Last Week",
                                "This Month", "Last Month", "Custom"};

// The rows of one table, drawn by a view so that thousands of rows cost one widget.
class RowsModel final : public QAbstractTableModel {
public:
    // Takes its lists by value and moves them in, so the model owns its data and does not depend
    // on the report, which a later load may replace. rightAligned holds one flag per column.
    RowsModel(QStringList headers, QList<QStringList> rows, QList<bool> rightAligned,
              QObject* parent)
        : QAbstractTableModel(parent), m_headers(std::move(headers)), m_rows(std::move(rows)),
          m_right(std::move(rightAligned))
    {
    }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        // The table is flat. Qt asks for the children of a cell by passing a valid parent, and the
        // answer must be 0 there or the cells would seem to have rows of their own.
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_headers.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::DisplayRole) {
            // The row must exist, but value() gives an empty string for a missing column, so a row
            // shorter than the headers shows blank cells.
            return m_rows.at(index.row()).value(index.column());
        }
        if (role == Qt::TextAlignmentRole) {
            return int(Qt::AlignVCenter |
                       (m_right.value(index.column()) ? Qt::AlignRight : Qt::AlignLeft));
        }
        return {};
    }
    // The view in table() hides its own header and strip() draws the visible one, so these answers
    // serve only a view that does show its header.
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o == Qt::Horizontal && role == Qt::DisplayRole) {
            return m_headers.value(section);
        }
        if (o == Qt::Horizontal && role == Qt::TextAlignmentRole) {
            return int(Qt::AlignVCenter | (m_right.value(section) ? Qt::AlignRight : Qt::AlignLeft));
        }
        return {};
    }

private:
    QStringList m_headers;
    QList<QStringList> m_rows;
    QList<bool> m_right;
};

// The sizes of one build of the page, in pixels. rebuild works them out once from the window and
// passes them down, so the blocks agree on width, font and row height. First columns are measured
// from the window's width, the rest from the block's.
struct Frame {
    int width = 0;   // the window's
    int height = 0;
    int block = 0;   // the blocks' width
    int font = 14;
    int rowH = 30;
};

QLabel* label(const QString& text, QWidget* parent, int size, int weight = QFont::Normal,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(size);
    f.setWeight(QFont::Weight(weight));
    l->setFont(f);
    l->setAlignment(align);
    return l;
}

// A row of three or more cells: the first `firstShare` of the window wide, the rest equal.
QWidget* strip(const QStringList& cells, const Frame& fr, double firstShare, int weight,
               const QString& background, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("dsrStrip"));
    row->setAttribute(Qt::WA_StyledBackground, true);
    row->setStyleSheet(QStringLiteral("#dsrStrip { background: %1; border-radius: 10px; }").arg(background));
    row->setFixedSize(fr.block, fr.rowH);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(8, 0, 8, 0);
    for (int i = 0; i < cells.size(); ++i) {
        // The last cell is right-aligned, the others left-aligned. The test for i > 0 keeps a
        // strip with a single cell on the left.
        QLabel* l = label(cells[i], row, fr.font, weight,
                          Qt::AlignVCenter | (i > 0 && i == cells.size() - 1 ? Qt::AlignRight
                                                                              : Qt::AlignLeft));
        if (i == 0) {
            l->setFixedWidth(int(fr.width * firstShare));
            h->addWidget(l);
        } else {
            h->addWidget(l, 1);
        }
    }
    return row;
}

// One of the report's tables: header, note, rows (one view), total.
QWidget* table(const QStringList& headers, const QList<QStringList>& rows, const QString& note,
               const QStringList& total, const Frame& fr, QWidget* parent)
{
    const AppTheme& t = ThemeProvider::instance().currentTheme();
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("dsrTable"));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    // The headers are drawn as a strip of their own because the view's header is hidden further
    // down; the total row uses the same helper.
    v->addWidget(strip(headers, fr, 0.35, QFont::DemiBold, t.primaryContainer.name(), box));
    if (!note.isEmpty()) {
        QLabel* n = label(note, box, fr.font - 2);
        n->setStyleSheet(QStringLiteral("color: %1; font-style: italic;").arg(t.onSurfaceVariant.name()));
        v->addWidget(n);
    }
    // Follows the alignment rule of strip(), so that the figures in the last column stand under
    // their right-aligned heading and above the right-aligned total.
    QList<bool> right;
    for (int i = 0; i < headers.size(); ++i) {
        right << (i > 0 && i == headers.size() - 1);
    }
    auto* view = new QTableView(box);
    view->setObjectName(QStringLiteral("dsrRows"));
    // setModel does not take ownership, so the model gets the view as its parent and is deleted
    // with it on the next rebuild.
    view->setModel(new RowsModel(headers, rows, right, view));
    view->horizontalHeader()->hide();
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Fixed sections of exactly rowH are what make the height calculated for the view below come
    // out right.
    view->verticalHeader()->setDefaultSectionSize(fr.rowH);
    view->setShowGrid(false);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setFocusPolicy(Qt::NoFocus);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setFrameShape(QFrame::NoFrame);
    view->setTextElideMode(Qt::ElideRight);
    view->setAlternatingRowColors(true);
    QFont f = view->font();
    f.setPixelSize(fr.font);
    view->setFont(f);
    // The view is as tall as all its rows, 40 rows of 30 pixels making 1200, and has no scroll
    // bars of its own; the page's scroll area moves the table together with everything else. The
    // view still paints only the cells in sight.
    view->setFixedSize(fr.block, int(rows.size()) * fr.rowH);
    // In a window 1000 wide with a block of 750 and three columns, the first gets 370 and the
    // others (750 - 370) / 2 = 190 each. Whole-number division may leave a few pixels unused at
    // the right. With a single header there is nothing to share out, and the test also prevents a
    // division by zero.
    const int first = int(fr.width * 0.37);
    view->setColumnWidth(0, first);
    const int rest = headers.size() > 1 ? (fr.block - first) / int(headers.size() - 1) : 0;
    for (int i = 1; i < headers.size(); ++i) {
        view->setColumnWidth(i, rest);
    }
    v->addWidget(view);
    if (!total.isEmpty()) {
        v->addWidget(strip(total, fr, 0.37, QFont::Bold, t.surfaceVariant.name(), box));
    }
    return box;
}

QString nameOf(const dsr::ReportRow& r)
{
    return r.name.value_or(QString());
}

// Makes the three cells name, quantity and amount for each row; missing values become empty text
// before they are formatted. With quantityText the quantity is parsed and written out again by the
// qty helpers, otherwise it is shown as it came. amountPrefix stands before the currency symbol,
// so returns read "- $" and then the number.
template <typename Row>
QList<QStringList> rowsOf(const QList<Row>& list, const QString& symbol, bool quantityText,
                          const QString& amountPrefix = {})
{
    QList<QStringList> out;
    out.reserve(list.size());
    for (const dsr::ReportRow& r : list) {
        const QString middle = quantityText
                                   ? qtyToString(qtyParse(r.quantity.value_or(QString())))
                                   : r.quantity.value_or(QString());
        out.append({nameOf(r), middle, amountPrefix + money(symbol, r.amount.value_or(QString()))});
    }
    return out;
}

// The name serves twice, as the object name and as the selector in the style sheet. The selector
// keeps the border and background on the card itself and off the labels inside it; renaming the
// returned widget would take its style away.
QWidget* card(QWidget* parent, const QString& name)
{
    const AppTheme& t = ThemeProvider::instance().currentTheme();
    auto* c = new QWidget(parent);
    c->setObjectName(name);
    c->setAttribute(Qt::WA_StyledBackground, true);
    c->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                         .arg(name, t.surface.name(), t.outlineVariant.name()));
    return c;
}

// A labelled figure: small muted label over a larger bold value.
QWidget* figureCard(const QString& title, const QString& value, int width, int font,
                    QWidget* parent)
{
    QWidget* c = card(parent, QStringLiteral("dsrFigure"));
    c->setFixedWidth(width);
    auto* v = new QVBoxLayout(c);
    // Both sizes derive from the page font: at 14 the title is drawn at 12 and the value at 18.
    QLabel* l = label(title, c, font - 2, QFont::DemiBold);
    l->setObjectName(QStringLiteral("dsrFigureLabel"));
    v->addWidget(l);
    QLabel* val = label(value, c, font + 4, QFont::Bold);
    val->setObjectName(QStringLiteral("dsrFigureValue"));
    v->addWidget(val);
    return c;
}

// Fills a grid row by row. With perLine 5, card number 7 counted from 0 goes to row 7 / 5 = 1 and
// column 7 % 5 = 2. perLine must be at least 1, since it is used as a divisor. The cards are moved
// under the new box, so they live and die with it.
QWidget* flow(const QList<QWidget*>& cards, int perLine, int gap, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* g = new QGridLayout(box);
    g->setContentsMargins(0, 0, 0, 0);
    g->setSpacing(gap);
    for (int i = 0; i < cards.size(); ++i) {
        cards[i]->setParent(box);
        g->addWidget(cards[i], i / perLine, i % perLine);
    }
    return box;
}

// The left text takes the spare width, which pushes the amount to the right edge. strong makes
// both texts bold and two pixels larger; a colour, when given, applies to both.
QWidget* summaryLine(const QString& left, const QString& right, QWidget* parent, int font,
                     const QString& color = {}, bool strong = false)
{
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    QLabel* a = label(left, row, strong ? font + 2 : font, strong ? QFont::Bold : QFont::Normal);
    QLabel* b = label(right, row, strong ? font + 2 : font, strong ? QFont::Bold : QFont::Normal,
                      Qt::AlignRight | Qt::AlignVCenter);
    if (!color.isEmpty()) {
        a->setStyleSheet(QStringLiteral("color: %1;").arg(color));
        b->setStyleSheet(QStringLiteral("color: %1;").arg(color));
    }
    h->addWidget(a, 1);
    h->addWidget(b);
    return row;
}

// No statistics at all, an absent key and a null value all end as an empty string, so callers need
// no checks of their own before they print or parse the result.
QString statText(const dsr::Report& r, const char* key)
{
    if (!r.stats) {
        return {};
    }
    const QVariant v = r.stats->value(QLatin1String(key));
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

// Date and time pickers of the custom period: OK and Cancel under the picker; true on OK.
bool confirmed(QDialog& dialog, QVBoxLayout* column)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    column->addWidget(buttons);
    // exec() runs its own event loop until the user answers, so the caller waits here while
    // timers, network replies and paints go on. The dialogs live on their caller's stack, and the
    // chosen value is read from the picker after this returns.
    return dialog.exec() == QDialog::Accepted;
}

// Returns no value on Cancel, which callers treat as "leave the period as it is". last is the
// latest day offered; the range is set before the starting day is selected.
std::optional<QDate> askDate(QWidget* parent, const QDate& start, const QDate& last)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Select date"));
    auto* v = new QVBoxLayout(&dialog);
    auto* calendar = new QCalendarWidget(&dialog);
    calendar->setDateRange(QDate(2020, 1, 1), last);
    calendar->setSelectedDate(start);
    v->addWidget(calendar);
    if (!confirmed(dialog, v)) {
        return std::nullopt;
    }
    return calendar->selectedDate();
}

std::optional<QTime> askTime(QWidget* parent, const QTime& start)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Select time"));
    auto* v = new QVBoxLayout(&dialog);
    auto* edit = new QTimeEdit(start, &dialog);
    edit->setDisplayFormat(QStringLiteral("hh:mm AP"));
    v->addWidget(edit);
    if (!confirmed(dialog, v)) {
        return std::nullopt;
    }
    // Only hour and minute are kept. getDATA adds the seconds itself, and adds different ones for
    // the start and for the end of the period.
    return QTime(edit->time().hour(), edit->time().minute());
}

// A label that acts when clicked.
class ClickLabel final : public QLabel {
public:
    using QLabel::QLabel;
    // Set by the owner after construction; an empty function means that a click does nothing. A
    // plain callback is enough here, so the class needs no signal and no Q_OBJECT.
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && onClick) {
            onClick();
        }
    }
};

} // namespace

// ---- the custom period's tile ----

_DateTimePickerTile::_DateTimePickerTile(const QString& text, QWidget* parent) : QWidget(parent)
{
    // The tile keeps no date or time. It only emits signals; the screen changes its own m_period
    // and hands the values back through display() when it builds a new tile.
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(new QLabel(text, this));
    auto* date = new ClickLabel(this);
    date->onClick = [this] { emit pickDate(); };
    date->setObjectName(QStringLiteral("dsrTileDate"));
    m_date = date;
    v->addWidget(m_date);
    auto* row = new QHBoxLayout;
    auto* time = new ClickLabel(this);
    time->onClick = [this] { emit pickTime(); };
    time->setObjectName(QStringLiteral("dsrTileTime"));
    m_time = time;
    row->addWidget(m_time, 1);
    auto* clear = new QPushButton(QStringLiteral("\u2715"), this);
    clear->setObjectName(QStringLiteral("dsrTileClear"));
    clear->setFlat(true);
    connect(clear, &QPushButton::clicked, this, &_DateTimePickerTile::clearTime);
    m_clear = clear;
    row->addWidget(clear);
    v->addLayout(row);
}

void _DateTimePickerTile::display(const std::optional<QDate>& date, const std::optional<QTime>& time)
{
    // A fixed English locale keeps the month names and AM/PM in the language of the other texts on
    // the page, whatever the system's language is.
    const QLocale en(QLocale::English);
    m_date->setText(date ? en.toString(*date, QStringLiteral("MMM d, yy")) : QStringLiteral("Select date"));
    m_date->setEnabled(date.has_value());
    m_time->setText(time ? en.toString(*time, QStringLiteral("h:mm AP")) : QStringLiteral("Any time"));
    m_time->setEnabled(time.has_value());
    m_clear->setVisible(time.has_value());
}

QString _DateTimePickerTile::dateText() const
{
    return m_date->text();
}

QString _DateTimePickerTile::timeText() const
{
    return m_time->text();
}

// ---- the screen ----

DailySalesReport::DailySalesReport(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DailySalesReport"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The bar can be null, in which case the pages fill the whole screen.
    m_bar = AppBarWidget::widget(this, QStringLiteral("dsr"));
    if (m_bar) {
        column->addWidget(m_bar);
    }
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack, 1);

    // The order in which the pages are added sets the indexes that showState uses: loading is 0,
    // the report 1 and the message 2.
    auto* loading = new QWidget(m_stack);
    auto* lv = new QVBoxLayout(loading);
    auto* spinner = new QProgressBar(loading);
    spinner->setObjectName(QStringLiteral("dsrLoading"));
    // A range from 0 to 0 turns the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(200);
    lv->addStretch(1);
    lv->addWidget(spinner, 0, Qt::AlignCenter);
    lv->addStretch(1);
    m_stack->addWidget(loading);

    auto* scroll = new QScrollArea(m_stack);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_content = new QWidget(scroll);
    m_content->setObjectName(QStringLiteral("dsrReport"));
    m_contentColumn = new QVBoxLayout(m_content);
    m_contentColumn->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll->setWidget(m_content);
    m_stack->addWidget(scroll);

    auto* messagePage = new QWidget(m_stack);
    auto* mv = new QVBoxLayout(messagePage);
    mv->addStretch(1);
    // The message page paints the theme's page background, and its texts take the theme's text
    // colour on it.
    const AppTheme& pageTheme = ThemeApplier::current();
    QPalette pagePalette = messagePage->palette();
    pagePalette.setColor(QPalette::Window, pageTheme.pageBackground);
    messagePage->setPalette(pagePalette);
    messagePage->setAutoFillBackground(true);
    const QColor onPage = textRoles(pageTheme).onSurface;
    QLabel* messageTitle = label(QStringLiteral("DAILY SALES REPORT"), messagePage, 22, QFont::Bold,
                                 Qt::AlignCenter);
    setTextColour(messageTitle, onPage);
    mv->addWidget(messageTitle);
    m_messageLabel = label(m_message, messagePage, 16, QFont::Normal, Qt::AlignCenter);
    m_messageLabel->setObjectName(QStringLiteral("dsrMessage"));
    setTextColour(m_messageLabel, onPage);
    mv->addWidget(m_messageLabel);
    mv->addStretch(1);
    m_stack->addWidget(messagePage);

    // The desktop's pull-down: F5 reloads the period last set.
    auto* reload = new QShortcut(QKeySequence::Refresh, this);
    connect(reload, &QShortcut::activated, this,
            [this] { diagnostics::safeRun([this] { return getDATA(); }); });

    // The provider's report has changed but the window has not, so the remembered width must be
    // dropped or rebuild would return at once. During a load rebuild returns anyway, and the page
    // is built when getDATA finishes.
    connect(&DrawerProvider::instance(), &DrawerProvider::changed, this, [this] {
        m_builtWidth = -1;
        rebuild();
    });
    showState();
    // Neither coroutine waits for the other. The closing time is only read when a preset is
    // chosen, so the first load does not need it.
    diagnostics::safeRun([this] { return loadClosingTimeFromDb(); });
    diagnostics::safeRun([this] { return getDATA(); });
}

// Finds the closing time that applyPreset uses when the report brings none. On a failed query, an
// empty table or a blank value m_storeClosingTime keeps what it had.
QCoro::Task<void> DailySalesReport::loadClosingTimeFromDb()
{
    QPointer<DailySalesReport> self(this);
    LocalDB db;
    // The till's own location first; the first row only when that one is missing.
    const QVariantList args{BooksSession::tillLocationId()};
    const QString own = QStringLiteral("SELECT time FROM business_locations WHERE id = ? LIMIT 1");
    const QString first = QStringLiteral("SELECT time FROM business_locations LIMIT 1");
    DbResult<DbRows> rows = co_await db.getDataTable(own, args);
    if (rows.failed || rows.value.isEmpty()) {
        rows = co_await db.getDataTable(first);
    }
    // self is checked before the member is written, as the screen may have gone while either query
    // ran. Until then the coroutine works only with its locals.
    if (rows.failed || rows.value.isEmpty() || !self) {
        co_return;
    }
    const QVariant time = rows.value.first().value(QStringLiteral("time"));
    const QString text = time.isNull() ? QString() : time.toString().trimmed();
    if (!text.isEmpty()) {
        m_storeClosingTime = text;
    }
}

// Loads the report for m_period. It runs again for every preset, Apply, Clear and F5, possibly
// while an earlier load is still waiting, and therefore checks after each co_await that the screen
// exists and that no newer load has begun.
QCoro::Task<void> DailySalesReport::getDATA()
{
    QPointer<DailySalesReport> self(this);
    // If load 4 is waiting when load 5 starts, load 4 finds m_loadSerial at 5 on resuming and
    // returns. It must not touch m_isLoading then, because the flag belongs to load 5.
    const quint64 serial = ++m_loadSerial;
    const QString role = co_await AppTypeDetector::instance().getAppType();
    if (!self || serial != m_loadSerial) {
        co_return;
    }
    // In the "client" role nothing is requested; the page shows the message as it stands.
    if (role == QLatin1String("client")) {
        m_hasReport = false;
        showState();
        co_return;
    }
    // m_hasReport is set before there is an answer. That does no harm because showState and
    // rebuild look at m_isLoading as well, and an error sets it back below.
    m_hasReport = true;
    m_isLoading = true;
    showState();
    m_currencySymbol =
        platform::preferences().getString(QStringLiteral("currency_symbol")).value_or(QString());
    // Unset parts are sent as empty strings. A start time of 22:30 becomes 22:30:00 and an end
    // time of 22:30 becomes 22:30:59, so the last minute counts in full.
    const QString startDate = m_period.fromDate ? m_period.fromDate->toString(QStringLiteral("yyyy-MM-dd")) : QString();
    const QString endDate = m_period.toDate ? m_period.toDate->toString(QStringLiteral("yyyy-MM-dd")) : QString();
    const QString startTime = m_period.fromTime ? m_period.fromTime->toString(QStringLiteral("HH:mm")) + QStringLiteral(":00") : QString();
    const QString endTime = m_period.toTime ? m_period.toTime->toString(QStringLiteral("HH:mm")) + QStringLiteral(":59") : QString();
    const std::optional<QString> error =
        co_await DrawerProvider::instance().dailySalesReport(startDate, endDate, startTime, endTime);
    // A later load owns the page: this one's answer (already dropped by the provider) says
    // nothing more.
    if (!self || serial != m_loadSerial) {
        co_return;
    }
    m_isLoading = false;
    if (error) {
        qWarning().noquote() << "DSR load error: " + *error;
        m_hasReport = false;
        // The only clue to the kind of failure is the text: an error containing "status" is shown
        // as a server error, any other as missing internet. A change to the wording of the
        // provider's errors would change this choice.
        m_message = error->contains(QLatin1String("status")) ? kServerError : kNoInternet;
    }
    // The figures are new while the width is most likely the same, so the remembered width is
    // dropped before showState calls rebuild.
    m_builtWidth = -1;
    showState();
}

// The closing time that came with the last report takes precedence over the one read from the
// database. The period is worked out once, from the clock at this moment; F5 later asks for the
// same dates again, even after midnight.
void DailySalesReport::applyPreset(const QString& key)
{
    const QString provided = DrawerProvider::instance().report().closingTime;
    const QTime closing =
        dsr_screen::parseClosingTime(provided.isEmpty() ? m_storeClosingTime : provided);
    m_preset = key;
    m_period = dsr_screen::periodFor(key, platform::clock().now(), closing);
    m_showCustomRange = false;
    m_builtWidth = -1;
    // Drawn before the load starts, so that the chosen chip is marked and the custom range gone at
    // once. When no report is on show this does nothing.
    rebuild();
    diagnostics::safeRun([this] { return getDATA(); });
}

// Opens the range editor without loading anything. m_period is left alone, so the tiles start from
// the dates of the preset that was active before; new figures come only with Apply.
void DailySalesReport::showCustom()
{
    if (m_preset == QLatin1String("custom")) {
        return;
    }
    m_preset = QStringLiteral("custom");
    m_showCustomRange = true;
    m_builtWidth = -1;
    rebuild();
}

// Stores and redraws only, so that several parts of a range can be changed before one load.
void DailySalesReport::setPeriod(const DsrPeriod& period)
{
    m_period = period;
    m_builtWidth = -1;
    rebuild();
}

void DailySalesReport::apply()
{
    // Both dates are required, while the times may stay unset. The period is kept when the check
    // fails.
    if (!m_period.fromDate || !m_period.toDate) {
        CommonFunctions::toastMsg(kSelectDates, this);
        return;
    }
    diagnostics::safeRun([this] { return getDATA(); });
}

void DailySalesReport::clearFilter()
{
    m_preset = QStringLiteral("today");
    // An empty period is what periodFor returns for "today", so this matches a click on that chip.
    m_period = {};
    m_showCustomRange = false;
    m_builtWidth = -1;
    rebuild();
    diagnostics::safeRun([this] { return getDATA(); });
}

// The start can be today at the latest, the end tomorrow at the latest, which leaves room for a
// period that ends in the early hours of the next day. Without a date so far the calendar opens on
// today. Cancel changes nothing, and a chosen date leaves the time beside it as it was.
void DailySalesReport::pickDate(bool from)
{
    const QDate today = platform::clock().now().date();
    const std::optional<QDate> current = from ? m_period.fromDate : m_period.toDate;
    const QDate last = from ? today : platform::clock().now().addDays(1).date();
    const std::optional<QDate> picked = askDate(this, current.value_or(today), last);
    if (!picked) {
        return;
    }
    (from ? m_period.fromDate : m_period.toDate) = *picked;
    m_builtWidth = -1;
    rebuild();
}

// 00:00 and 23:59 are only the values the picker opens with when no time is set. They enter the
// period on OK; after Cancel the time stays unset.
void DailySalesReport::pickTime(bool from)
{
    const std::optional<QTime> current = from ? m_period.fromTime : m_period.toTime;
    const std::optional<QTime> picked =
        askTime(this, current.value_or(from ? QTime(0, 0) : QTime(23, 59)));
    if (!picked) {
        return;
    }
    (from ? m_period.fromTime : m_period.toTime) = *picked;
    m_builtWidth = -1;
    rebuild();
}

QCoro::Task<void> DailySalesReport::printReport()
{
    // The preset and the symbol are copied before the wait, and the page is passed as a guarded
    // pointer, so printing can go on when the page changes or closes. The figures are handed over
    // as the provider, not as what is drawn here.
    QPointer<QWidget> context(this);
    const QString preset = m_preset;
    const QString symbol = m_currencySymbol;
    co_await dsr_print::printDsrReport(&DrawerProvider::instance(), preset, symbol, context);
}

void DailySalesReport::showState()
{
    m_messageLabel->setText(m_message);
    // Loading comes first because m_hasReport is already true during a load. The report page is
    // brought to the front before rebuild fills it.
    if (m_isLoading) {
        m_stack->setCurrentIndex(0);
    } else if (m_hasReport) {
        m_stack->setCurrentIndex(1);
        rebuild();
    } else {
        m_stack->setCurrentIndex(2);
    }
}

// rebuild compares widths, so dragging only the height leaves the page as it is, with the row
// height from the last build.
void DailySalesReport::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_hasReport && !m_isLoading) {
        rebuild();
    }
}

// Throws the old page away and builds every block again from the provider's report. It returns
// early when the window width has not changed, when there is no report and while a load is
// running. It reads the window's width and not its own, because the breakpoints are set for the
// window.
void DailySalesReport::rebuild()
{
    const QWidget* win = window();
    const int w = win ? win->width() : width();
    if (w == m_builtWidth || !m_hasReport || m_isLoading) {
        return;
    }
    m_builtWidth = w;
    const int h = win ? win->height() : height();
    Frame fr;
    fr.width = w;
    fr.height = h;
    // A window of 1000 x 800 gives a block of 750, font 14 and rows of 5 % of the height, 40
    // pixels. The minimum of 24 takes over when the window is lower than 480.
    fr.block = int(w * dsr_screen::blockShare(w));
    fr.font = dsr_screen::textSize(w);
    fr.rowH = std::max(24, int(h * 0.05));

    // Drop the old page.
    while (QLayoutItem* item = m_contentColumn->takeAt(0)) {
        // takeAt gives the item to the caller, but deleting an item does not delete its widget.
        // The widget is removed with deleteLater and stays a child of m_content until then, so it
        // is hidden first to keep it from showing under the new page. The closing stretch has no
        // widget, and only its item is deleted.
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    // The button was one of the widgets just dropped, so the pointer must not outlive this loop; a
    // new one is made below.
    m_print = nullptr;
    const AppTheme& t = ThemeProvider::instance().currentTheme();
    const DrawerProvider& provider = DrawerProvider::instance();
    const dsr::Report& r = provider.report();
    const QString sym = m_currencySymbol;
    const bool retail = retail_pos::isRetailPos(this, false);
    QWidget* page = m_content;
    const auto add = [this](QWidget* block) { m_contentColumn->addWidget(block, 0, Qt::AlignHCenter); };

    add(label(QStringLiteral("DAILY SALES REPORT"), page, 22, QFont::Bold, Qt::AlignCenter));

    // 2. The period card.
    QWidget* period = card(page, QStringLiteral("dsrPeriod"));
    // The one block with a width of its own: in a window 1000 wide it is 800, against 750 for the
    // others.
    period->setFixedWidth(int(w * dsr_screen::blockShare(w, true)));
    auto* pv = new QVBoxLayout(period);
    auto* chipsScroll = new QScrollArea(period);
    chipsScroll->setFrameShape(QFrame::NoFrame);
    chipsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipsScroll->setWidgetResizable(true);
    chipsScroll->setFixedHeight(48);
    auto* chips = new QWidget(chipsScroll);
    auto* ch = new QHBoxLayout(chips);
    ch->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < kPresetKeys.size(); ++i) {
        auto* chip = new QPushButton(kPresetLabels[i], chips);
        chip->setObjectName(QStringLiteral("dsrChip_") + kPresetKeys[i]);
        chip->setCheckable(true);
        chip->setChecked(kPresetKeys[i] == m_preset);
        const QString key = kPresetKeys[i];
        connect(chip, &QPushButton::clicked, this, [this, key] {
            // Both choices lead to rebuild, which removes the chip that is still handling this
            // click. Queuing the call lets the click finish first. With this as context object the
            // call is dropped if the screen is destroyed in between.
            QMetaObject::invokeMethod(this, [this, key] {
                if (key == QLatin1String("custom")) {
                    showCustom();
                } else {
                    applyPreset(key);
                }
            }, Qt::QueuedConnection);
        });
        ch->addWidget(chip);
    }
    ch->addStretch(1);
    chipsScroll->setWidget(chips);
    pv->addWidget(chipsScroll);
    if (m_showCustomRange) {
        auto* tiles = new QHBoxLayout;
        auto* fromTile = new _DateTimePickerTile(QStringLiteral("From"), period);
        fromTile->setObjectName(QStringLiteral("dsrFromTile"));
        fromTile->display(m_period.fromDate, m_period.fromTime);
        auto* toTile = new _DateTimePickerTile(QStringLiteral("To"), period);
        toTile->setObjectName(QStringLiteral("dsrToTile"));
        toTile->display(m_period.toDate, m_period.toTime);
        // Does for the tiles and buttons what the queued call does for the chips: their handlers
        // rebuild the card they sit in, so they must run after the signal has returned.
        const auto later = [this](std::function<void()> f) {
            QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
        };
        connect(fromTile, &_DateTimePickerTile::pickDate, this, [this, later] { later([this] { pickDate(true); }); });
        connect(fromTile, &_DateTimePickerTile::pickTime, this, [this, later] { later([this] { pickTime(true); }); });
        connect(fromTile, &_DateTimePickerTile::clearTime, this, [this, later] {
            // Works on a copy of the period with just this time removed; setPeriod then stores it
            // and redraws, without a load.
            later([this] { DsrPeriod p = m_period; p.fromTime.reset(); setPeriod(p); });
        });
        connect(toTile, &_DateTimePickerTile::pickDate, this, [this, later] { later([this] { pickDate(false); }); });
        connect(toTile, &_DateTimePickerTile::pickTime, this, [this, later] { later([this] { pickTime(false); }); });
        connect(toTile, &_DateTimePickerTile::clearTime, this, [this, later] {
            later([this] { DsrPeriod p = m_period; p.toTime.reset(); setPeriod(p); });
        });
        tiles->addWidget(fromTile, 1);
        tiles->addWidget(new QLabel(QStringLiteral("\u2192"), period));
        tiles->addWidget(toTile, 1);
        pv->addLayout(tiles);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* clear = new QPushButton(QStringLiteral("Clear"), period);
        clear->setObjectName(QStringLiteral("dsrClear"));
        connect(clear, &QPushButton::clicked, this,
                [this, later] { later([this] { clearFilter(); }); });
        auto* applyButton = new QPushButton(QStringLiteral("Apply"), period);
        applyButton->setObjectName(QStringLiteral("dsrApply"));
        connect(applyButton, &QPushButton::clicked, this, [this, later] { later([this] { apply(); }); });
        buttons->addWidget(clear);
        buttons->addWidget(applyButton);
        pv->addLayout(buttons);
    }
    // This is the period the report itself states, not m_period. The two can differ while a custom
    // range is being edited and not yet applied.
    if (!r.periodStart.isEmpty()) {
        QLabel* shown = label(QStringLiteral("Showing: ") + dsr::formatPeriodStamp(r.periodStart) +
                                  QStringLiteral(" \u2013 ") + dsr::formatPeriodStamp(r.periodEnd),
                              period, 13);
        shown->setObjectName(QStringLiteral("dsrShowing"));
        pv->addWidget(shown);
    }
    add(period);

    // 3. PRINT.
    m_print = new KitButton(QStringLiteral("PRINT"), KitButton::Variant::Filled,
                            KitButton::Tone::Primary, page);
    m_print->setObjectName(QStringLiteral("dsrPrint"));
    m_print->setLeadingIcon(asset_icons::icon(QStringLiteral("ticket"), t.onPrimary, 20));
    m_print->setAction([this] { diagnostics::safeRun([this] { return printReport(); }); });
    add(m_print);

    // 4. Stat cards.
    const int perLine = dsr_screen::statCardsPerLine(w);
    // The gaps are taken off before dividing: five cards in a block of 750 get (750 - 32) / 5 =
    // 143 each, and with the gaps they fill 747. The 8 must stay the same as the gap given to
    // flow() below.
    const int cardW = (fr.block - 8 * (perLine - 1)) / perLine;
    // net_sale includes the tax, so the figure without tax is the difference of the two.
    const double net = dsr::numberOf(statText(r, "net_sale"));
    const double tax = dsr::numberOf(statText(r, "tax"));
    QList<QWidget*> stats{
        figureCard(QStringLiteral("Bills"), statText(r, "no_of_tickets"), cardW, fr.font, page),
        figureCard(QStringLiteral("Sales (excl. tax)"), sym + dsr::fixed(net - tax), cardW, fr.font, page),
        figureCard(QStringLiteral("Tax"), sym + dsr::fixed(tax), cardW, fr.font, page),
        figureCard(QStringLiteral("Net Sale (incl. tax)"), sym + dsr::fixed(net), cardW, fr.font, page),
        figureCard(QStringLiteral("APC"), money(sym, statText(r, "apc")), cardW, fr.font, page),
        figureCard(QStringLiteral("Discounts"), money(sym, r.discountSum), cardW, fr.font, page),
        figureCard(QStringLiteral("Returns"), money(sym, r.returnSum), cardW, fr.font, page),
        figureCard(QStringLiteral("Collected"), money(sym, r.paymentSum), cardW, fr.font, page),
        figureCard(QStringLiteral("Payouts"), money(sym, r.payoutSum), cardW, fr.font, page)};
    QWidget* statBox = flow(stats, perLine, 8, page);
    statBox->setObjectName(QStringLiteral("dsrStats"));
    statBox->setFixedWidth(fr.block);
    add(statBox);

    // 5. Sales summary.
    {
        QWidget* s = card(page, QStringLiteral("dsrSummary"));
        s->setFixedWidth(fr.block);
        auto* v = new QVBoxLayout(s);
        v->addWidget(label(QStringLiteral("SALES SUMMARY"), s, fr.font + 2, QFont::Bold));
        const double I = r.itemSalesValue();
        const double A = r.addonsValue();
        const double D = r.discountsValue();
        const double P = r.tipsValue();
        const double S = r.surchargeValue();
        const double V = r.deliveryValue();
        const double C = r.collectedValue();
        // U adds up what customers should have paid and R is the gap to what was collected. With I
        // 100, A 10, D 5, tax 8, P 2, S 1 and V 4, U is 120; if 120.50 was collected, R is 0.50. R
        // passes through fixed() so that it has the precision of the printed lines. The whole gap
        // lands there, however large it is.
        const double U = I + A - D + tax + P + S + V;
        const double R = dsr::numberOf(dsr::fixed(C - U));
        const auto m = [&sym](double x) { return sym + dsr::fixed(x); };
        v->addWidget(summaryLine(QStringLiteral("Item Sales"), m(I), s, fr.font));
        v->addWidget(summaryLine(retail ? QStringLiteral("Modifiers") : QStringLiteral("Add-ons (Modifiers)"),
                                 m(A), s, fr.font));
        // The optional lines appear only for amounts above zero. Their values are part of U in any
        // case, so hiding a line does not change the total.
        if (D > 0) {
            v->addWidget(summaryLine(QStringLiteral("Discounts"), QStringLiteral("\u2212 ") + m(D), s,
                                     fr.font, QStringLiteral("#c62828")));
        }
        // Net Sales here means items plus modifiers less discounts, before tax; the stat card "Net
        // Sale (incl. tax)" shows another figure.
        v->addWidget(summaryLine(QStringLiteral("Net Sales"), m(I + A - D), s, fr.font, {}, true));
        v->addWidget(summaryLine(QStringLiteral("Tax"), m(tax), s, fr.font));
        if (V > 0) {
            v->addWidget(summaryLine(QStringLiteral("Delivery Charges"), m(V), s, fr.font));
        }
        if (P > 0) {
            v->addWidget(summaryLine(QStringLiteral("Tips"), m(P), s, fr.font));
        }
        if (S > 0) {
            v->addWidget(summaryLine(QStringLiteral("Card Surcharge"), m(S), s, fr.font));
        }
        // The absolute value is tested because R is negative when less was collected than U. A gap
        // under one cent gets no line.
        if (std::fabs(R) >= 0.01) {
            v->addWidget(summaryLine(QStringLiteral("Rounding"), m(R), s, fr.font));
        }
        // With R added, the total agrees with the collected amount in the line below, apart from
        // what formatting rounds off.
        v->addWidget(summaryLine(QStringLiteral("Total"), m(U + R), s, fr.font, {}, true));
        v->addWidget(summaryLine(QStringLiteral("\u2714 Payments Collected"), m(C), s, fr.font,
                                 QStringLiteral("#2e7d32"), true));
        add(s);
    }

    // 6. The service-type table.
    const bool modesShown = !r.serviceModes.isEmpty() && !retail;
    // The same condition governs the section with each mode's payments further down, so the two
    // appear or stay away together: they need service modes in the report and a till that is not
    // retail.
    if (modesShown) {
        QList<QStringList> rows;
        for (const QVariantMap& mode : r.serviceModes) {
            // A missing or null order count is shown as "0", as an empty cell could be taken for
            // an error.
            const QVariant orders = mode.value(QStringLiteral("orders"));
            rows.append({mode.value(QStringLiteral("name")).toString(),
                         orders.isNull() || !orders.isValid() ? QStringLiteral("0") : orders.toString(),
                         money(sym, mode.value(QStringLiteral("food_sales")).toString()),
                         dsr_screen::pctStr(mode.value(QStringLiteral("pct"))),
                         money(sym, mode.value(QStringLiteral("tips")).toString()),
                         money(sym, mode.value(QStringLiteral("collected")).toString())});
        }
        // The totals come from the report and are not added up from the rows; the "100%" in the
        // total row is a fixed text.
        const QVariantMap& tot = r.serviceModeTotals;
        const QVariant orders = tot.value(QStringLiteral("orders"));
        QWidget* block = table(
            {"TYPE", "ORDERS", "SALE", "%", "TIPS", "COLLECTED"}, rows,
            QStringLiteral("Orders and amount collected by service type"),
            {"TOTAL", orders.isNull() || !orders.isValid() ? QStringLiteral("0") : orders.toString(),
             money(sym, tot.value(QStringLiteral("food_sales")).toString()), QStringLiteral("100%"),
             money(sym, tot.value(QStringLiteral("tips")).toString()),
             money(sym, tot.value(QStringLiteral("collected")).toString())},
            Frame{fr.width, fr.height, fr.block, fr.font, fr.rowH}, page);
        block->setObjectName(QStringLiteral("dsrServiceTypes"));
        add(block);
    }

    // 7. The nine tables.
    const QString count = retail ? QStringLiteral("NO OF SALES") : QStringLiteral("NO OF TICKETS");
    const QString itemNote =
        QStringLiteral("Item Sales in the summary above, split by category / product (pre-tax)");
    // A table without rows is left out completely, with its heading, note and total, so the page
    // shows only the tables that have something in them. The name becomes the block's object name
    // and replaces the general one set by table().
    const auto addTable = [&](const char* name, const QList<QStringList>& rows, QStringList headers,
                              const QString& note, QStringList total) {
        if (rows.isEmpty()) {
            return;
        }
        QWidget* block = table(headers, rows, note, total, fr, page);
        block->setObjectName(QLatin1String(name));
        add(block);
    };
    // The category, product and return tables pass true, so their quantities go through the qty
    // helpers. The others pass false and show the text as it came, which in most of them is a
    // count of sales or tickets.
    addTable("dsrCategory", rowsOf(r.categorySales, sym, true), {"CATEGORY", "QUANTITY", "SALE"},
             itemNote, {"TOTAL", r.categoryCount, money(sym, r.categorySum)});
    addTable("dsrProduct", rowsOf(r.productSales, sym, true), {"PRODUCT", "QUANTITY", "SALE"},
             itemNote, {"TOTAL", r.productCount, money(sym, r.productSum)});
    // The minus stands in front of the currency symbol in the rows and in the total, so the
    // report's return amounts are printed as deductions.
    addTable("dsrReturn", rowsOf(r.returnSales, sym, true, QStringLiteral("- ")),
             {"CATEGORY RETURN", "QUANTITY", "SALE"}, {},
             {"Total", r.returnCount, QStringLiteral("- ") + money(sym, r.returnSum)});
    addTable("dsrModifier", rowsOf(r.modifierSales, sym, false), {"MODIFIER", "QUANTITY", "SALE"},
             QStringLiteral("Add-ons in the summary above, by modifier (pre-tax)"),
             {"Total", r.addonCount, money(sym, r.addonSum)});
    addTable("dsrDiscount", rowsOf(r.discountRows, sym, false), {"DISCOUNT", count, "AMOUNT"}, {},
             {"TOTAL", r.discountCount, money(sym, r.discountSum)});
    addTable("dsrTax", rowsOf(r.taxRows, sym, false), {"TAX", count, "AMOUNT"}, {},
             {"TOTAL", r.taxCount, money(sym, r.taxSum)});
    addTable("dsrProductTax", rowsOf(r.productTaxRows, sym, false), {"PRODUCT TAX", count, "AMOUNT"},
             {}, {"TOTAL", r.productTaxCount, money(sym, r.productTaxSum)});
    // The row amounts go through money(), while the total is the report's own text with the symbol
    // in front; the payout table does the same.
    addTable("dsrPayment", rowsOf(r.paymentModes, sym, false), {"METHOD", count, "AMOUNT"},
             QStringLiteral("Payments collected, incl. tax"),
             {"TOTAL", r.paymentCount, sym + r.paymentSum});
    addTable("dsrPayout", rowsOf(r.payoutRows, sym, false), {"PAYOUT", count, "AMOUNT"}, {},
             {"TOTAL", r.payoutCount, sym + r.payoutSum});

    // 8. The Z-report card.
    {
        QWidget* z = card(page, QStringLiteral("dsrZCard"));
        z->setFixedWidth(fr.block);
        auto* v = new QVBoxLayout(z);
        v->addWidget(label(QStringLiteral("ENTERPRISE DSR / Z REPORT"), z, fr.font + 2, QFont::Bold));
        v->addWidget(label(QStringLiteral("Period: ") + r.reportPeriodLabel(), z, fr.font));
        if (!r.closingTime.isEmpty()) {
            v->addWidget(label(QStringLiteral("Closing time: ") + r.closingTime, z, fr.font));
        }
        const int metricW = int(w * 0.23);
        // Counts how many cards fit side by side. n cards need only n - 1 gaps, hence the 12 added
        // to the block: at a window width of 1000 this is 762 / 242 = 3, so the fourth card starts
        // a second line. The minimum of 1 keeps flow() from dividing by zero.
        const int perRow = std::max(1, (fr.block + 12) / (metricW + 12));
        v->addWidget(flow({figureCard(QStringLiteral("Bills"), r.billsDisplay(), metricW, fr.font, z),
                           figureCard(QStringLiteral("APC"), sym + r.apcDisplay(), metricW, fr.font, z),
                           figureCard(QStringLiteral("Gross Sales"), sym + r.grossSalesDisplay(), metricW,
                                      fr.font, z),
                           figureCard(QStringLiteral("Net Collection"), sym + r.netCollectionDisplay(),
                                      metricW, fr.font, z)},
                          perRow, 12, z));
        v->addWidget(label(QStringLiteral("RECONCILIATION"), z, fr.font + 1, QFont::Bold));
        // The amounts arrive as finished texts and only get the symbol, as do the Z report's money
        // figures above.
        for (const DsrMetric& m : r.reconciliationMetrics()) {
            QWidget* line = summaryLine(m.label, sym + m.amount, z, fr.font);
            line->setObjectName(QStringLiteral("dsrRecon"));
            v->addWidget(line);
        }
        add(z);
    }

    // 9. The service-mode section with each mode's payments.
    if (modesShown) {
        QWidget* s = card(page, QStringLiteral("dsrServiceModes"));
        s->setFixedWidth(fr.block);
        auto* g = new QGridLayout(s);
        // Relative widths, not pixels: a column with 3 gets half as much again of the shared-out
        // width as one with 2. There is one weight for each of the six headings.
        const int weights[] = {3, 2, 3, 2, 2, 3};
        for (int c = 0; c < 6; ++c) {
            g->setColumnStretch(c, weights[c]);
        }
        const QStringList head{"Type", "Orders", "Food Sales", "%", "Tips", "Collected"};
        for (int c = 0; c < 6; ++c) {
            QLabel* l = label(head[c], s, fr.font - 2, QFont::Bold,
                              Qt::AlignVCenter | (c ? Qt::AlignRight : Qt::AlignLeft));
            l->setStyleSheet(QStringLiteral("background: %1; color: %2; padding: 4px;")
                                 .arg(t.primary.name(), t.onPrimary.name()));
            g->addWidget(l, 0, c);
        }
        int row = 1;
        // Writes one line of the grid and moves row on. The payment blocks below go on counting
        // with the same variable, so the order of the calls is the order on the page. Column 5,
        // the collected amount, is bold in every line; boldAll extends that to the whole line for
        // the total.
        const auto cells = [&](const QStringList& texts, bool boldAll) {
            for (int c = 0; c < texts.size(); ++c) {
                g->addWidget(label(texts[c], s, fr.font,
                                   boldAll || c == 5 ? QFont::Bold : QFont::Normal,
                                   Qt::AlignVCenter | (c ? Qt::AlignRight : Qt::AlignLeft)),
                             row, c);
            }
            ++row;
        };
        for (const QVariantMap& mode : r.serviceModes) {
            const QVariant orders = mode.value(QStringLiteral("orders"));
            cells({mode.value(QStringLiteral("name")).toString(),
                   orders.isNull() || !orders.isValid() ? QStringLiteral("0") : orders.toString(),
                   money(sym, mode.value(QStringLiteral("food_sales")).toString()),
                   dsr_screen::pctStr(mode.value(QStringLiteral("pct"))),
                   money(sym, mode.value(QStringLiteral("tips")).toString()),
                   money(sym, mode.value(QStringLiteral("collected")).toString())},
                  false);
        }
        const QVariantMap& tot = r.serviceModeTotals;
        const QVariant orders = tot.value(QStringLiteral("orders"));
        cells({QStringLiteral("Total"),
               orders.isNull() || !orders.isValid() ? QStringLiteral("0") : orders.toString(),
               money(sym, tot.value(QStringLiteral("food_sales")).toString()), QStringLiteral("100%"),
               money(sym, tot.value(QStringLiteral("tips")).toString()),
               money(sym, tot.value(QStringLiteral("collected")).toString())},
              true);
        for (const QVariantMap& mode : r.serviceModes) {
            const QVariantList payments = mode.value(QStringLiteral("payments")).toList();
            // A mode without payments gets no heading either.
            if (payments.isEmpty()) {
                continue;
            }
            QLabel* heading = label(mode.value(QStringLiteral("name")).toString() +
                                        QStringLiteral(" \u2014 Payments"),
                                    s, fr.font, QFont::Bold);
            heading->setStyleSheet(QStringLiteral("color: %1;").arg(t.primary.name()));
            // The heading spans all six columns, and row moves on so that the first payment goes
            // beneath it.
            g->addWidget(heading, row++, 0, 1, 6);
            for (const QVariant& p : payments) {
                const QVariantMap pay = p.toMap();
                const QString method = pay.value(QStringLiteral("method")).toString();
                const QVariant n = pay.value(QStringLiteral("count"));
                // Raises only the first letter and leaves the rest: "cash" with a count of 3
                // becomes "Cash (3)". left() and mid() accept an empty method name, which leaves
                // just the count.
                const QString text = method.left(1).toUpper() + method.mid(1) + QStringLiteral(" (") +
                                     (n.isNull() || !n.isValid() ? QStringLiteral("0") : n.toString()) +
                                     QStringLiteral(")");
                QLabel* l = label(text, s, fr.font);
                l->setObjectName(QStringLiteral("dsrModePayment"));
                // The label covers columns 0 to 2 and the amount columns 3 to 5 of the same line,
                // so row may only be raised in the second call.
                g->addWidget(l, row, 0, 1, 3);
                g->addWidget(label(money(sym, pay.value(QStringLiteral("amount")).toString()), s,
                                   fr.font, QFont::DemiBold, Qt::AlignRight | Qt::AlignVCenter),
                             row++, 3, 1, 3);
            }
        }
        add(s);
    }

    // 10. The report sections with rows.
    for (const DsrSectionData& section : r.reportSections()) {
        // Sections without rows are dropped with their total, like the tables above.
        if (!section.hasRows()) {
            continue;
        }
        QList<QStringList> rows;
        rows.reserve(section.rows.size());
        for (const DsrSectionRow& row : section.rows) {
            rows.append({row.label, row.quantity, sym + row.amount});
        }
        QWidget* block = table({section.title, section.quantityLabel, section.amountLabel}, rows, {},
                               {section.total.label, section.total.quantity, sym + section.total.amount},
                               fr, page);
        // The section's key makes the object name distinct, so a single section can be found among
        // the blocks.
        block->setObjectName(QStringLiteral("dsrSection_") + section.key);
        add(block);
    }
    // Takes up the spare height below the last block. The clearing loop at the top removes this
    // stretch again on the next build, so stretches do not pile up.
    m_contentColumn->addStretch(1);
}
