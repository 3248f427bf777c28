/*
 * Builds the option list for choosing a document's customer and runs the text field that shows it.
 * The rows are loaded into m_rows at construction and again after a new customer is created; a
 * query filters that copy in memory, so typing does not wait on a load. A pick goes through _pick,
 * which turns the option into a customer, finishes it and hands it to the callback. The field does
 * not adopt the choice itself: after construction, m_customer changes only through setCustomer.
 * Both member coroutines check m_alive after an await, because the widget may be destroyed
 * meanwhile.
 */
#include "retail/sales/retail_customer_search_field.h"

#include "retail/contacts/create_customer_sheet.h"
#include "services/master_rows.h"
#include "retail/services/retail_contact_resolver.h"
#include "retail/services/search_match.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/contact_option_tile.h"
#include "retail/widgets/enter_moves_focus.h"
#include "retail/widgets/master_data_status.h"
#include "retail/widgets/r_wide_autocomplete.h"
#include "retail/widgets/search_list_size.h"
#include "ui_widgets/asset_icon.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QFocusEvent>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace customer_search {

namespace {
// These keys mark the two fixed entries, which travel as JSON objects in the same list as the
// customer rows. The builders write them and the tests below read them, so both sides must use the
// same spelling.
const QString kWalkInKey = QStringLiteral("__walkin");
const QString kNewKey = QStringLiteral("__new");

QString rowText(const QJsonObject& row, const char* key)
{
    return contactText(row.value(QLatin1String(key)));
}
} // namespace

QJsonObject walkInOption()
{
    return QJsonObject{{kWalkInKey, true}};
}

QJsonObject newCustomerOption()
{
    return QJsonObject{{kNewKey, true}};
}

bool isWalkInOption(const QJsonObject& option)
{
    // A customer row lacks the key, and a missing value reads as false, so it falls through to the
    // ordinary row handling.
    return option.value(kWalkInKey).toBool();
}

bool isNewCustomerOption(const QJsonObject& option)
{
    return option.value(kNewKey).toBool();
}

QString shownFor(const RetailCustomer& customer)
{
    // An empty field lets the placeholder from hintFor show, and that is where the walk-in name
    // appears.
    if (customer.isWalkIn()) {
        return {};
    }
    return contactDisplayName(customer.businessName, customer.isCompany, customer.name);
}

QString optionText(const QJsonObject& option)
{
    if (isWalkInOption(option) || isNewCustomerOption(option)) {
        return {};
    }
    return contactDisplayName(rowText(option, "supplier_business_name"),
                              RetailCustomer::flag(option.value(QStringLiteral("is_company"))
                                                       .toVariant()),
                              rowText(option, "name"));
}

QList<QJsonObject> options(const QString& text, const QString& shown,
                           const QList<QVariantMap>& rows)
{
    QString query = text.trimmed().toLower();
    // Text equal to the resting name means nothing new was typed. With "Ann Lee" shown, " ann lee
    // " clears the query and lists everyone, while "ann l" filters.
    if (query == shown.trimmed().toLower()) {
        query.clear();
    }
    const QStringList words = searchWords(query);
    const QStringList compact = compactWords(words);
    QList<QJsonObject> out{walkInOption()};
    for (const QVariantMap& row : rows) {
        // The list already holds the walk-in entry, so the loop stops at size 61: the walk-in plus
        // 60 rows. The new-customer entry follows, giving at most 62 options.
        if (out.size() > kMaxMatches) {
            break;
        }
        // With no words to match, rows are taken in their order and no haystack is built.
        if (!words.isEmpty()) {
            const QJsonObject o = QJsonObject::fromVariantMap(row);
            // Only these six fields can be matched, so a column left out here cannot be found by
            // typing.
            const QVariantList values{rowText(o, "name"),  rowText(o, "mobile"),
                                      rowText(o, "supplier_business_name"),
                                      rowText(o, "email"), rowText(o, "address_line_1"),
                                      rowText(o, "city")};
            if (!matchesHaystack(words, compact, searchHaystack(values))) {
                continue;
            }
        }
        out.append(QJsonObject::fromVariantMap(row));
    }
    out.append(newCustomerOption());
    return out;
}

QString hintFor(const RetailCustomer& customer)
{
    return customer.isWalkIn()
               ? QStringLiteral("Walk-In Customer — search name, phone, email or company…")
               : QStringLiteral("Search customer…");
}

} // namespace customer_search

namespace {

RetailCustomerSearchField::LoadRows& rowSource()
{
    // Created on first use and shared by all fields in the process; it stays empty, which selects
    // the real customer query, until setRowSourceForTest fills it.
    static RetailCustomerSearchField::LoadRows load;
    return load;
}

QCoro::Task<QList<QVariantMap>> loadCustomerRows()
{
    if (rowSource()) {
        QList<QVariantMap> rows = co_await rowSource()();
        co_return rows;
    }
    QList<QVariantMap> rows = co_await retail_customer::customerRows();
    co_return rows;
}

// A fixed entry of the list (walk-in or new customer).
QWidget* fixedRow(const QString& icon, const QString& title, const QString& subtitle,
                  bool primary, bool highlighted, std::function<void()> pick)
{
    // The builder copies what it captures, because the icon, title and subtitle references may end
    // before it runs. It ignores its own argument, as the pick is handed to PickOnMouseDown
    // directly.
    return new PickOnMouseDown(std::move(pick), [=](std::function<void()>) {
        auto* w = new QWidget;
        auto* row = new QHBoxLayout(w);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(10);
        auto* glyph = new QLabel;
        const QColor tint = primary ? RetailTheme::primary() : RetailTheme::mutedText();
        glyph->setPixmap(asset_icons::icon(icon, tint, 18).pixmap(18, 18));
        row->addWidget(glyph, 0, Qt::AlignTop);
        auto* col = new QVBoxLayout;
        col->setSpacing(2);
        row->addLayout(col, 1);
        auto* head = new QLabel(title);
        head->setTextFormat(Qt::PlainText);
        QString style = QStringLiteral("font-weight: 600;");
        if (primary) {
            style += QStringLiteral("color: %1;").arg(RetailTheme::primary().name());
        }
        head->setStyleSheet(style);
        col->addWidget(head);
        if (!subtitle.isEmpty()) {
            auto* sub = new QLabel(subtitle);
            sub->setTextFormat(Qt::PlainText);
            sub->setStyleSheet(QStringLiteral("color: #6b7280; font-size: 11px;"));
            col->addWidget(sub);
        }
        if (highlighted) {
            QColor fill = RetailTheme::primary();
            fill.setAlphaF(0.10f);
            w->setAttribute(Qt::WA_StyledBackground);
            // HexArgb writes the alpha into the colour text; the default form would drop it and
            // paint the row in the solid primary colour.
            w->setStyleSheet(w->styleSheet() + QStringLiteral("background: %1;")
                                                   .arg(fill.name(QColor::HexArgb)));
        }
        return w;
    });
}

QWidget* optionRow(const QJsonObject& option, bool highlighted, std::function<void()> pick)
{
    using namespace customer_search;
    if (isWalkInOption(option)) {
        return fixedRow(QStringLiteral("shopping_bag"), RetailCustomer::kWalkInName,
                        QStringLiteral("No account — cash & carry"), false, highlighted,
                        std::move(pick));
    }
    if (isNewCustomerOption(option)) {
        return fixedRow(QStringLiteral("person_add"), QStringLiteral("New customer…"), QString(), true,
                        highlighted, std::move(pick));
    }
    const RetailCustomer c = retail_customer::fromRow(option.toVariantMap());
    ContactOptionTile::Inputs in;
    in.balanceSide = false;
    in.title = optionText(option);
    in.subtitle = c.otherName();
    in.contact = option;
    in.highlighted = highlighted;
    in.onPick = std::move(pick);
    in.leading = QStringLiteral("person");
    return new ContactOptionTile(in);
}

} // namespace

void RetailCustomerSearchField::setRowSourceForTest(LoadRows load)
{
    rowSource() = std::move(load);
}

RetailCustomerSearchField::RetailCustomerSearchField(RetailCustomer customer, OnPicked onPicked,
                                                     QWidget* parent)
    : QWidget(parent), m_customer(std::move(customer)), m_onPicked(std::move(onPicked))
{
    setObjectName(QStringLiteral("customer_search_field"));
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("customer_search"));
    QFont bold = m_field->font();
    bold.setBold(true);
    m_field->setFont(bold);
    m_field->addAction(asset_icons::icon(QStringLiteral("search"), RetailTheme::mutedText(), 16),
                       QLineEdit::LeadingPosition);
    m_field->addAction(
        asset_icons::icon(QStringLiteral("chevron_right"), RetailTheme::mutedText(), 16),
        QLineEdit::TrailingPosition);

    RWideAutocomplete::Inputs in;
    in.labelOf = [](const QJsonObject& o) { return customer_search::optionText(o); };
    in.findOptions = [this](const QString& text,
                            std::function<void(RWideAutocomplete::Options)> answer) {
        // Answers at once, reading the rows and the current customer at the time of the call.
        // Until the first load finishes, the list holds just the two fixed entries.
        answer(customer_search::options(text, _shown(), m_rows));
    };
    in.buildOptions = [](const RWideAutocomplete::Pick& pick,
                         const RWideAutocomplete::Options& options, int highlighted) {
        auto* inner = new QWidget;
        auto* col = new QVBoxLayout(inner);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        col->addWidget(new MasterDataNotice({MasterTable::contacts}, true));
        for (int i = 0; i < options.size(); ++i) {
            const QJsonObject o = options.at(i);
            // The callback and the option are copied into the lambda, since the loop variable and
            // the builder's references are gone by the time the user clicks.
            col->addWidget(optionRow(o, i == highlighted, [pick, o] { pick(o); }));
        }
        col->addStretch(1);
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(inner);
        return new ResizableSearchList(SearchListSize::contacts(), scroll);
    };
    in.onPicked = [this](const QJsonObject& o) { _pick(o); };
    // The autocomplete and the ResizableSearchList above are given the same size object, so both
    // work from one width.
    in.listWidth = &SearchListSize::contacts();
    m_auto = new RWideAutocomplete(m_field, std::move(in), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Enter picks the highlighted option; the form's Enter-moves-focus leaves it to the list.
    layout->addWidget(new KeepsEnter(m_auto));
    setFocusProxy(m_field);

    m_field->setText(_shown());
    m_field->setPlaceholderText(customer_search::hintFor(m_customer));
    m_field->installEventFilter(this);
    // Started last because the load may finish without suspending, and its final step uses m_auto.
    // The task is not awaited, so the constructor can return while it is still running.
    loadRows();
}

RetailCustomerSearchField::~RetailCustomerSearchField()
{
    *m_alive = false;
}

QString RetailCustomerSearchField::_shown() const
{
    return customer_search::shownFor(m_customer);
}

void RetailCustomerSearchField::setCustomer(const RetailCustomer& customer)
{
    m_customer = customer;
    m_field->setPlaceholderText(customer_search::hintFor(m_customer));
    // Text being typed is left alone; when the focus leaves, _onFocus puts in the name of the
    // customer stored here.
    if (!m_field->hasFocus() && m_field->text() != _shown()) {
        m_field->setText(_shown());
    }
}

bool RetailCustomerSearchField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        if (event->type() == QEvent::FocusIn) {
            _onFocus(true);
        } else if (event->type() == QEvent::FocusOut) {
            _onFocus(false);
        }
    }
    // The focus change is only observed; passing the event on lets the line edit still handle it.
    return QWidget::eventFilter(watched, event);
}

void RetailCustomerSearchField::_onFocus(bool gained)
{
    if (gained) {
        selectAllAfterFocus(m_field);
    } else {
        // Typed text that was not picked is dropped and the document's customer comes back.
        m_field->setText(_shown());
    }
}

QCoro::Task<void> RetailCustomerSearchField::loadRows()
{
    // The coroutine holds its own share of the flag, because reading m_alive after the await would
    // touch a widget that may be gone.
    std::shared_ptr<bool> alive = m_alive;
    QList<QVariantMap> rows = co_await loadCustomerRows();
    if (!*alive) {
        co_return;
    }
    m_rows = rows;
    m_auto->setOptionsRevision(int(m_rows.size()));
}

// The option is taken by value, since this coroutine can outlive the caller's object across its
// awaits.
QCoro::Task<void> RetailCustomerSearchField::_pick(QJsonObject option)
{
    std::shared_ptr<bool> alive = m_alive;
    RetailCustomer chosen;
    if (customer_search::isNewCustomerOption(option)) {
        std::optional<RetailCustomer> created =
            co_await create_customer_sheet::showCreateCustomer(this, std::nullopt, QStringLiteral("customer"));
        // Closing the creation dialog without a customer ends the pick here: no callback runs and
        // the document keeps its customer.
        if (!*alive || !created) {
            co_return;
        }
        // Not awaited: the list refreshes on its own while the pick goes on with the record
        // already in hand.
        loadRows();
        chosen = *created;
    } else if (customer_search::isWalkInOption(option)) {
        chosen = RetailCustomer::walkIn();
    } else {
        chosen = retail_customer::fromRow(option.toVariantMap());
    }
    // Losing the focus resets the text to the current customer. It also lets a following
    // setCustomer write the new name, which it does not do while the field is focused.
    if (m_field->hasFocus()) {
        m_field->clearFocus();
    }
    RetailCustomer finished = co_await retail_customer::finishPick(chosen);
    if (!*alive) {
        co_return;
    }
    if (m_onPicked) {
        m_onPicked(finished);
    }
}
