/*
 * Shows a searchable list of accounts grouped by type and answers with the one picked. The
 * account_picker functions hold the rules for filtering, order, headings and keys without touching
 * widgets; AccountPickerDialog holds the query, the highlight and the current matches. Typing and
 * the arrow keys change that state and call rebuildList, which filters again and makes new rows. A
 * click, Enter and Clear all end in finish, which takes the first answer and closes the route with
 * it. showAccountPicker waits for that and tells three outcomes apart: an account id, 0 for Clear,
 * and nothing when no account was answered.
 */
#include "retail/accounting/account_picker.h"

#include "retail/accounting/account_types.h"
#include "retail/accounting/accounting_shared.h"
#include "retail/services/search_match.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/r_widgets.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/app_modal.h"
#include "widgets/overlay_layer.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace account_picker {

QString _type(const QJsonObject& row)
{
    return accountFieldText(row.value(QStringLiteral("account_primary_type")));
}

// Singular and plural spellings share a rank, as do income and revenue, so they end up in one
// group. The comparison is case-sensitive.
int _rank(const QString& type)
{
    if (type == QLatin1String("asset") || type == QLatin1String("assets")) {
        return 0;
    }
    if (type == QLatin1String("liability") || type == QLatin1String("liabilities")) {
        return 1;
    }
    if (type == QLatin1String("equity")) {
        return 2;
    }
    if (type == QLatin1String("income") || type == QLatin1String("revenue")) {
        return 3;
    }
    if (type == QLatin1String("expense") || type == QLatin1String("expenses")) {
        return 4;
    }
    // Other types come after expenses and among themselves by name alone.
    return 99;
}

QString _typeLabel(const QString& type)
{
    // Going by rank gives synonyms the same heading: "income" and "revenue" both read "Income". A
    // type outside the five is its own heading.
    switch (_rank(type)) {
    case 0:
        return QStringLiteral("Assets");
    case 1:
        return QStringLiteral("Liabilities");
    case 2:
        return QStringLiteral("Equity");
    case 3:
        return QStringLiteral("Income");
    case 4:
        return QStringLiteral("Expenses");
    default:
        return type.isEmpty() ? QStringLiteral("Other") : type;
    }
}

// Filters, then sorts by rank and name. The position in the returned list is the index that the
// highlight, the headings and pickMatch all use, so the three must work from the same result.
QList<QJsonObject> _matches(const QJsonArray& accounts, const QString& query)
{
    const QString q = query.trimmed().toLower();
    const QStringList words = searchWords(q);
    const QStringList compact = compactWords(words);
    struct Keyed {
        int rank;
        QString name;
        QJsonObject row;
    };
    // Rank and name are worked out once per row here, so the sort does not read the JSON again at
    // every comparison.
    QList<Keyed> kept;
    for (const QJsonValue& v : accounts) {
        if (!v.isObject()) {
            continue;
        }
        const QJsonObject row = v.toObject();
        const QString name = accountFieldText(row.value(QStringLiteral("name")));
        const QString type = _type(row);
        // A blank query has no words and keeps every account.
        if (!words.isEmpty()) {
            const QVariantList fields{name, accountFieldText(row.value(QStringLiteral("gl_code"))),
                                      type};
            if (!matchesHaystack(words, compact, searchHaystack(fields))) {
                continue;
            }
        }
        kept.append(Keyed{_rank(type), name, row});
    }
    // Stable, so accounts with the same rank and name stay in the order they were given. Names
    // compare by character code, which puts "Zinc" before "apple".
    std::stable_sort(kept.begin(), kept.end(), [](const Keyed& a, const Keyed& b) {
        if (a.rank != b.rank) {
            return a.rank < b.rank;
        }
        return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
    });
    QList<QJsonObject> out;
    out.reserve(kept.size());
    for (const Keyed& k : kept) {
        out.append(k.row);
    }
    return out;
}

// Stops at both ends instead of wrapping: among 5 rows, a step down from 4 stays at 4 and a step
// up from 0 stays at 0. The empty case must return first, because std::clamp is undefined when its
// upper bound, here -1, lies below the lower one.
int _move(int highlight, int step, int count)
{
    if (count <= 0) {
        return highlight;
    }
    return std::clamp(highlight + step, 0, count - 1);
}

// Guards against picking the first account by an idle Enter. With a blank search, row 0
// highlighted and no arrow key used it answers false; typing something that matches, or pressing
// an arrow, makes Enter count.
bool enterPicks(const QString& query, int highlight, bool navigated, int count)
{
    if (count <= 0) {
        return false;
    }
    return !(query.trimmed().isEmpty() && highlight == 0 && !navigated);
}

// Gives one entry per match, empty where the heading above still applies, so index i fits both
// lists. Types outside the five are mixed by name, so a heading can return: types x, y, x give
// "X", "Y", "X".
QStringList headings(const QList<QJsonObject>& matches)
{
    QStringList out;
    QString above;
    for (int i = 0; i < matches.size(); ++i) {
        const QString label = _typeLabel(_type(matches.at(i)));
        out.append(i == 0 || label != above ? label.toUpper() : QString());
        above = label;
    }
    return out;
}

} // namespace account_picker

namespace {

constexpr int kMaxWidth = 560;
// The scrolling list may use 620 - 200 = 420 of this.
constexpr int kMaxHeight = 620;

// One account of the list: a click picks it.
class PickerRow : public QWidget {
public:
    // onPick must hold a callable, since it is invoked without a check.
    PickerRow(std::function<void()> onPick, QWidget* parent = nullptr)
        : QWidget(parent), m_onPick(std::move(onPick))
    {
        setCursor(Qt::PointingHandCursor);
        // Without this attribute a QWidget subclass does not paint a style sheet background, and
        // the highlight would not show.
        setAttribute(Qt::WA_StyledBackground);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Releasing outside the row cancels the click. The callback can end the dialog, so it
        // stays the last thing done here.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            m_onPick();
        }
    }

private:
    std::function<void()> m_onPick;
};

QString tinted(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    // HexArgb writes the alpha into the text; the default form would drop it and give a solid
    // colour.
    return color.name(QColor::HexArgb);
}

} // namespace

// Builds the fixed parts once: search field, scrolling list and footer. The list layout and the
// count label must exist before rebuildList runs, since it writes to both.
AccountPickerDialog::AccountPickerDialog(QJsonArray accounts, std::optional<qint64> currentId,
                                         QString title, QWidget* parent)
    : QWidget(parent), m_accounts(std::move(accounts)), m_currentId(currentId),
      m_title(std::move(title))
{
    setObjectName(QStringLiteral("account_picker"));
    setMaximumWidth(kMaxWidth);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);

    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("account_picker_search"));
    m_search->setPlaceholderText(QStringLiteral("Search name, code or type…"));
    m_search->addAction(asset_icons::icon(QStringLiteral("search"), RetailTheme::mutedText(), 16),
                        QLineEdit::LeadingPosition);
    // Focus stays in the search field, so the dialog has to catch the arrow keys and Enter there.
    m_search->installEventFilter(this);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& t) { setQuery(t); });
    col->addWidget(m_search);

    m_listHost = new QWidget;
    m_list = new QVBoxLayout(m_listHost);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("account_picker_list"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(m_listHost);
    scroll->setMinimumHeight(240);
    // The frame's title, search and footer take the rest of the dialog's height.
    scroll->setMaximumHeight(kMaxHeight - 200);
    col->addWidget(scroll, 1);

    auto* footer = new QHBoxLayout;
    m_count = new QLabel;
    m_count->setObjectName(QStringLiteral("account_picker_count"));
    m_count->setStyleSheet(QStringLiteral("color: %1;").arg(RetailTheme::mutedText().name()));
    footer->addWidget(m_count, 1);
    auto* clearButton = new RButton(QStringLiteral("Clear"));
    clearButton->setObjectName(QStringLiteral("account_picker_clear"));
    connect(clearButton, &QPushButton::clicked, this, [this] { clear(); });
    footer->addWidget(clearButton);
    col->addLayout(footer);

    rebuildList();
    // Focus once the dialog has been drawn.
    QPointer<QLineEdit> search(m_search);
    // With the dialog as context, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, this, [search] {
        if (search) {
            search->setFocus(Qt::OtherFocusReason);
        }
    });
}

AccountPickerDialog::~AccountPickerDialog() = default;

QString AccountPickerDialog::countText() const
{
    return QStringLiteral("%1 of %2").arg(m_matches.size()).arg(m_accounts.size());
}

// The highlight returns to the first row because the old index belonged to the previous matches.
void AccountPickerDialog::setQuery(const QString& text)
{
    m_query = text;
    m_highlight = 0;
    rebuildList();
}

void AccountPickerDialog::moveHighlight(int step)
{
    if (m_matches.isEmpty()) {
        return;
    }
    // Set even when the highlight cannot move, so pressing Up on the first row is enough to let
    // Enter pick it.
    m_navigated = true;
    m_highlight = account_picker::_move(m_highlight, step, int(m_matches.size()));
    // The highlight is painted while the rows are made, so moving it means making them again.
    rebuildList();
}

void AccountPickerDialog::enter()
{
    const int count = int(m_matches.size());
    if (!account_picker::enterPicks(m_query, m_highlight, m_navigated, count)) {
        return;
    }
    // enterPicks has already refused a count of 0, so the upper bound here is never below zero.
    pickMatch(std::clamp(m_highlight, 0, count - 1));
}

void AccountPickerDialog::pickMatch(int index)
{
    if (index < 0 || index >= m_matches.size()) {
        return;
    }
    // A row without a readable id answers nothing, as closing does.
    const std::optional<qint64> id = ledgerId(m_matches.at(index).value(QStringLiteral("id")));
    finish(id ? QVariant(*id) : QVariant());
}

void AccountPickerDialog::clear()
{
    // A valid 0 and not an empty value, so that clearing the account can be told from closing the
    // dialog.
    finish(QVariant(qint64(0)));
}

// Only the first answer counts. m_answer is set before the callback and the pop, so a call made
// from within either of them returns at once.
void AccountPickerDialog::finish(const QVariant& value)
{
    if (m_answer) {
        return;
    }
    m_answer = value;
    // The callback must leave the dialog alive, because the route is looked up from it afterwards.
    // Outside a modal route, the callback alone carries the answer.
    if (m_onDone) {
        m_onDone(value);
    }
    if (ModalRoute* route = ModalRoute::of(this)) {
        route->pop(value);
    }
}

// Returning true keeps a handled key from the line edit. Other keys, typed letters and Escape
// among them, pass through untouched.
bool AccountPickerDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Down:
            moveHighlight(1);
            return true;
        case Qt::Key_Up:
            moveHighlight(-1);
            return true;
        // Return is the main key and Enter the one on the keypad.
        case Qt::Key_Return:
        case Qt::Key_Enter:
            enter();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Runs for each change of query or highlight. Matches come first, since the count text, the
// headings and the rows are all made from them.
void AccountPickerDialog::rebuildList()
{
    m_matches = account_picker::_matches(m_accounts, m_query);
    m_count->setText(countText());
    while (QLayoutItem* item = m_list->takeAt(0)) {
        // The stretch at the end of the list is an item without a widget.
        if (QWidget* w = item->widget()) {
            // Out of the dialog at once, deleted later: a row may be inside its own event.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt hands the layout item over to the caller but leaves the widget alone, so each
        // needs its own disposal.
        delete item;
    }
    if (m_matches.isEmpty()) {
        auto* none = new QLabel(QStringLiteral("No account matches “") + m_query +
                                QStringLiteral("”."));
        none->setObjectName(QStringLiteral("account_picker_none"));
        // Plain text keeps a typed "<b>" from being read as markup; the labels for headings, names
        // and codes do the same.
        none->setTextFormat(Qt::PlainText);
        none->setWordWrap(true);
        none->setAlignment(Qt::AlignCenter);
        none->setContentsMargins(12, 24, 12, 24);
        none->setStyleSheet(QStringLiteral("color: %1;").arg(RetailTheme::mutedText().name()));
        m_list->addWidget(none);
        m_list->addStretch(1);
        return;
    }
    const QStringList heads = account_picker::headings(m_matches);
    const QString grey = RetailTheme::mutedText().name();
    for (int i = 0; i < m_matches.size(); ++i) {
        if (!heads.at(i).isEmpty()) {
            auto* band = new QLabel(heads.at(i));
            band->setObjectName(QStringLiteral("account_picker_heading"));
            band->setTextFormat(Qt::PlainText);
            band->setAttribute(Qt::WA_StyledBackground);
            band->setStyleSheet(QStringLiteral("background: %1; color: %2; font-size: 11px; "
                                               "font-weight: 700; padding: 4px 12px;")
                                    .arg(RetailTheme::head().name(), grey));
            m_list->addWidget(band);
        }
        const QJsonObject row = m_matches.at(i);
        const std::optional<qint64> id = ledgerId(row.value(QStringLiteral("id")));
        // Needs both ids: a row without a readable id is never marked as current, nor is any row
        // when no current account was given.
        const bool current = m_currentId && id && *id == *m_currentId;
        // The row remembers its index and not the account. That holds because m_matches changes
        // only here, together with all the rows.
        auto* line = new PickerRow([this, i] { pickMatch(i); });
        line->setObjectName(QStringLiteral("account_picker_row"));
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(12, 7, 12, 7);
        h->setSpacing(8);
        auto* name = new QLabel(accountFieldText(row.value(QStringLiteral("name"))));
        name->setTextFormat(Qt::PlainText);
        name->setStyleSheet(current ? QStringLiteral("font-weight: 700;")
                                    : QStringLiteral("font-weight: 500;"));
        h->addWidget(name);
        const QString code = accountFieldText(row.value(QStringLiteral("gl_code"))).trimmed();
        if (!code.isEmpty()) {
            auto* codeLabel = new QLabel(code);
            codeLabel->setTextFormat(Qt::PlainText);
            codeLabel->setStyleSheet(QStringLiteral("color: %1;").arg(grey));
            h->addWidget(codeLabel);
        }
        h->addStretch(1);
        if (current) {
            auto* check = new QLabel;
            check->setObjectName(QStringLiteral("account_picker_current"));
            check->setPixmap(asset_icons::icon(QStringLiteral("check"), RetailTheme::primary(), 18)
                                 .pixmap(18, 18));
            h->addWidget(check);
        }
        // The highlight colour wins when the highlighted row is also the current one; bold text
        // and the check mark still show which account is current.
        if (i == m_highlight) {
            line->setStyleSheet(
                QStringLiteral("background: %1;").arg(tinted(RetailTheme::primary(), 0.14)));
        } else if (current) {
            line->setStyleSheet(
                QStringLiteral("background: %1;").arg(RetailTheme::primary50().name()));
        }
        m_list->addWidget(line);
    }
    // Takes up the spare height, so a short list stays at the top.
    m_list->addStretch(1);
}

// Picking account 17 answers 17, Clear answers 0, and closing without a choice answers nothing.
// Callers have to treat 0 as "no account" and an empty answer as "leave it as it was".
QCoro::Task<std::optional<qint64>> showAccountPicker(QWidget* context, QJsonArray accounts,
                                                     std::optional<qint64> currentId,
                                                     QString title)
{
    auto* body = new AccountPickerDialog(std::move(accounts), currentId, title);
    auto* frame = new ResponsiveDialog(body, title, double(kMaxWidth), true);
    frame->setMaximumHeight(kMaxHeight);
    const QVariant v = co_await showOverlayDialog(context, frame);
    std::optional<qint64> answer;
    // finish sends an invalid value for a row without a readable id, so that ends up as an empty
    // answer and not as 0.
    if (v.isValid()) {
        answer = v.toLongLong();
    }
    co_return answer;
}
