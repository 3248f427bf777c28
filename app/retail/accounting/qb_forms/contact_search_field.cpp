/*
 * A search box over the local contacts that hands the form a chosen contact. Loading reads the
 * active contacts once, prepares each row's id text and search text, and moves a revision number
 * so the list is made again; typing is then answered from memory. The choice has two layers: the
 * contact the form has set, and a local pick that overrides it until the form catches up. Picking,
 * adding and editing are coroutines that copy a shared alive flag before they wait and test it
 * before touching the field again, because the field can be destroyed while a dialog or a read is
 * open.
 */
#include "retail/accounting/qb_forms/contact_search_field.h"

#include "Local_db/local_db.h"
#include "retail/accounting/qb_forms/qb_name_dialogs.h"
#include "retail/contacts/create_customer_sheet.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/contact_option_tile.h"
#include "retail/widgets/enter_moves_focus.h"
#include "retail/widgets/master_data_status.h"
#include "retail/widgets/party_balance_chip.h"
#include "retail/widgets/r_wide_autocomplete.h"
#include "retail/widgets/search_list_size.h"
#include "ui_widgets/asset_icon.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QJsonValue>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

// The business name wins when there is one; the plain name is the fallback. The box, the tiles and
// the picked contact all use this label, so they agree.
QString contactLabelOf(const QJsonObject& row)
{
    const QString business = contactText(row.value(QStringLiteral("supplier_business_name")));
    return business.isEmpty() ? contactText(row.value(QStringLiteral("name"))) : business;
}

// Accepts a whole number or the text of one: 7.0 gives 7 and " 42 " gives 42, while 7.5, "4a" and
// null give none.
std::optional<qint64> contactIdOf(const QJsonValue& id)
{
    if (id.isDouble()) {
        const double d = id.toDouble();
        const qint64 n = id.toInteger();
        // Comparing back as a double rejects fractions, since no integer equals 7.5.
        return double(n) == d ? std::optional<qint64>(n) : std::nullopt;
    }
    if (id.isString()) {
        bool whole = false;
        const qint64 n = id.toString().trimmed().toLongLong(&whole);
        return whole ? std::optional<qint64>(n) : std::nullopt;
    }
    return std::nullopt;
}

namespace contact_search {

namespace {

// Marks the entry for adding a name, which travels in the same option list as the contact rows and
// is told apart by this key alone.
const QString kNewKey = QStringLiteral("__new");

// The form in which ids are compared. A number such as 42.0 becomes "42", the same text
// QString::number() gives for a chosen contact's id, so the two can be matched as strings.
QString idText(const QJsonValue& id)
{
    if (id.isDouble()) {
        const std::optional<qint64> n = contactIdOf(id);
        return n ? QString::number(*n) : QString::number(id.toDouble(), 'g', 17);
    }
    return id.isString() ? id.toString() : QString();
}

} // namespace

QJsonObject newNameOption()
{
    return QJsonObject{{kNewKey, true}};
}

bool isNewNameOption(const QJsonObject& option)
{
    return option.value(kNewKey).toBool();
}

QString newNameText(bool customers, bool anyName)
{
    if (anyName) {
        return QStringLiteral("New name…");
    }
    return customers ? QStringLiteral("New customer…") : QStringLiteral("New supplier…");
}

QString hintFor(bool customers)
{
    return customers ? QStringLiteral("Search customer…") : QStringLiteral("Search supplier…");
}

QString editLinkText(bool customers)
{
    return customers ? QStringLiteral("Edit customer") : QStringLiteral("Edit vendor");
}

// A contact of type "both" is offered to customer and supplier fields alike. With `anyName` the
// `customers` flag has no effect.
QStringList typesFor(bool customers, bool anyName)
{
    if (anyName) {
        return {QStringLiteral("customer"), QStringLiteral("supplier"), QStringLiteral("both"),
                QStringLiteral("employee"), QStringLiteral("other")};
    }
    return customers ? QStringList{QStringLiteral("customer"), QStringLiteral("both")}
                     : QStringList{QStringLiteral("supplier"), QStringLiteral("both")};
}

QString activeContactsSql(const QString& columns, const QStringList& types)
{
    // The types are the callers' own constants; nothing typed ever reaches the statement.
    QStringList quoted;
    for (const QString& type : types) {
        quoted << QLatin1Char('\'') + type + QLatin1Char('\'');
    }
    // An empty deleted_at and the text 'null' count as not deleted, just like a real NULL.
    // COALESCE keeps rows without a status: NULL <> 'inactive' is itself NULL and would drop them.
    // The limit cuts after sorting by name, so the rows left out are the last ones in that order.
    return QStringLiteral("SELECT %1 FROM contacts WHERE type IN (%2)"
                          " AND (deleted_at IS NULL OR deleted_at = '' OR deleted_at = 'null')"
                          " AND COALESCE(contact_status, '') <> 'inactive'"
                          " ORDER BY name LIMIT %3")
        .arg(columns, quoted.join(QStringLiteral(", ")))
        .arg(kMaxRows);
}

QString loadSql(bool customers, bool anyName)
{
    return activeContactsSql(QStringLiteral("*"), typesFor(customers, anyName));
}

// The second line of a tile. Employees and other names show their kind. For the rest, name N with
// business name B has the title B and N beneath it; without a business name the title is N and the
// second line is empty.
QString secondaryOf(const QJsonObject& row)
{
    const QString type = contactText(row.value(QStringLiteral("type")));
    if (type == QStringLiteral("employee")) {
        return QStringLiteral("Employee");
    }
    if (type == QStringLiteral("other")) {
        return QStringLiteral("Other name");
    }
    const QString name = contactText(row.value(QStringLiteral("name")));
    return contactLabelOf(row) == name
               ? contactText(row.value(QStringLiteral("supplier_business_name")))
               : name;
}

// The search text is worked out here, once per load, so that each keystroke only has to compare
// against it.
OfferedRow offeredRow(const QJsonObject& row)
{
    return OfferedRow{row, idText(row.value(QStringLiteral("id"))),
                      searchHaystack(contactSearchFields(row))};
}

QList<OfferedRow> offeredRows(const QList<QJsonObject>& rows)
{
    QList<OfferedRow> out;
    out.reserve(rows.size());
    for (const QJsonObject& row : rows) {
        out.append(offeredRow(row));
    }
    return out;
}

// Answers one state of the box from the loaded rows. The text of the current choice is not treated
// as a search: it lists everything, with the chosen contact first. Other text filters the rows,
// and an empty box matches them all.
QList<QJsonObject> options(const QString& text, const std::optional<PickedContact>& current,
                           const QList<OfferedRow>& rows)
{
    QString query = text.trimmed().toLower();
    const bool sameAsChosen = current && query == current->name.trimmed().toLower();
    // Without this, opening the list on a chosen contact would filter by its own name and offer
    // little else.
    if (sameAsChosen) {
        query.clear();
    }
    const QString chosenId = sameAsChosen ? QString::number(current->id) : QString();
    QList<QJsonObject> out;
    if (sameAsChosen) {
        // The chosen row is looked up among all rows, so it is shown even if it stands beyond the
        // first kMaxOptions.
        for (const OfferedRow& r : rows) {
            if (r.idText == chosenId) {
                out.append(r.row);
                break;
            }
        }
    }
    const QStringList words = searchWords(query);
    const QStringList compact = compactWords(words);
    for (const OfferedRow& r : rows) {
        // The limit counts contacts only. The new-name entry is added afterwards, so the list can
        // hold kMaxOptions + 1 options.
        if (out.size() >= kMaxOptions) {
            break;
        }
        // Already placed at the top, so it is not listed twice.
        if (sameAsChosen && r.idText == chosenId) {
            continue;
        }
        if (words.isEmpty() || matchesHaystack(words, compact, r.haystack)) {
            out.append(r.row);
        }
    }
    // The new-name entry goes below the matches of a search and below a list led by the chosen
    // contact. It comes first only when nothing is typed and the text is not the chosen name.
    if (!query.isEmpty() || sameAsChosen) {
        out.append(newNameOption());
    } else {
        out.prepend(newNameOption());
    }
    return out;
}

} // namespace contact_search

namespace {

// One source shared by all fields. While it is empty, readRows() goes to the local database.
ContactSearchField::LoadRows& rowSource()
{
    static ContactSearchField::LoadRows load;
    return load;
}

// The statement is taken by value so that the coroutine owns it across its waits.
QCoro::Task<QList<QJsonObject>> readRows(QString sql)
{
    if (rowSource()) {
        QList<QJsonObject> given = co_await rowSource()(sql);
        co_return given;
    }
    LocalDB db;
    const auto result = co_await db.getDataTable(sql);
    QList<QJsonObject> rows;
    rows.reserve(result.value.size());
    for (const QVariantMap& row : result.value) {
        rows.append(QJsonObject::fromVariantMap(row));
    }
    co_return rows;
}

// The new-name entry: a person-add icon and the text in the theme's primary colour.
QWidget* newNameRow(const QString& text, bool highlighted, std::function<void()> pick)
{
    return new PickOnMouseDown(std::move(pick), [text, highlighted](std::function<void()>) {
        auto* w = new QWidget;
        w->setObjectName(QStringLiteral("contact_new_name"));
        auto* row = new QHBoxLayout(w);
        row->setContentsMargins(12, 6, 12, 6);
        row->setSpacing(10);
        auto* glyph = new QLabel;
        glyph->setPixmap(asset_icons::icon(QStringLiteral("person_add"), RetailTheme::primary(), 18)
                             .pixmap(18, 18));
        row->addWidget(glyph);
        auto* label = new QLabel(text);
        label->setTextFormat(Qt::PlainText);
        label->setStyleSheet(
            QStringLiteral("font-weight: 600; color: %1;").arg(RetailTheme::primary().name()));
        row->addWidget(label, 1);
        if (highlighted) {
            QColor fill = RetailTheme::primary();
            fill.setAlphaF(0.10f);
            w->setAttribute(Qt::WA_StyledBackground);
            // HexArgb keeps the 10% alpha in the colour's text; the plain form has no alpha and
            // would paint a solid fill.
            w->setStyleSheet(QStringLiteral("#contact_new_name { background: %1; }")
                                 .arg(fill.name(QColor::HexArgb)));
        }
        return w;
    });
}

} // namespace

void ContactSearchField::setRowSourceForTest(LoadRows load)
{
    rowSource() = std::move(load);
}

ContactSearchField::ContactSearchField(Params params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params))
{
    setObjectName(QStringLiteral("contact_search_field"));
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("contact_search"));
    m_field->addAction(asset_icons::icon(QStringLiteral("search"), RetailTheme::mutedText(), 16),
                       QLineEdit::LeadingPosition);
    m_field->addAction(
        asset_icons::icon(QStringLiteral("expand_more"), RetailTheme::mutedText(), 16),
        QLineEdit::TrailingPosition);
    m_field->setPlaceholderText(contact_search::hintFor(m_params.customers));
    m_field->setEnabled(m_params.enabled);

    RWideAutocomplete::Inputs in;
    in.labelOf = [](const QJsonObject& o) {
        return contact_search::isNewNameOption(o) ? QString() : contactLabelOf(o);
    };
    in.findOptions = [this](const QString& text,
                            std::function<void(RWideAutocomplete::Options)> answer) {
        // The rows and the current choice are read at the moment of the call, so a list made after
        // a load or a pick uses the new ones.
        answer(contact_search::options(text, current(), m_rows));
    };
    // Copied out so that the list builder holds plain values and does not reach back into the
    // field.
    const bool customers = m_params.customers;
    const bool anyName = m_params.anyName;
    const bool showBalance = m_params.showBalance;
    in.buildOptions = [customers, anyName, showBalance](const RWideAutocomplete::Pick& pick,
                                                       const RWideAutocomplete::Options& options,
                                                       int highlighted) {
        auto* inner = new QWidget;
        auto* col = new QVBoxLayout(inner);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        col->addWidget(new MasterDataNotice({MasterTable::contacts}, true));
        for (int i = 0; i < options.size(); ++i) {
            const QJsonObject o = options.at(i);
            // Each entry keeps its own copy of the callback and its option, since a click comes
            // long after this loop has ended.
            std::function<void()> choose = [pick, o] { pick(o); };
            if (contact_search::isNewNameOption(o)) {
                col->addWidget(newNameRow(contact_search::newNameText(customers, anyName),
                                          i == highlighted, choose));
                continue;
            }
            ContactOptionTile::Inputs tile;
            // The balance side is set only when balances are wanted: true for suppliers, false for
            // customers. Otherwise the tile keeps its default.
            if (showBalance) {
                tile.balanceSide = !customers;
            }
            tile.title = contactLabelOf(o);
            tile.subtitle = contact_search::secondaryOf(o);
            tile.contact = o;
            tile.highlighted = i == highlighted;
            tile.onPick = choose;
            tile.leading = QStringLiteral("person");
            col->addWidget(new ContactOptionTile(tile));
        }
        col->addStretch(1);
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(inner);
        return static_cast<QWidget*>(new ResizableSearchList(SearchListSize::contacts(), scroll));
    };
    in.onPicked = [this](const QJsonObject& o) { _pick(o); };
    in.listWidth = &SearchListSize::contacts();
    m_auto = new RWideAutocomplete(m_field, std::move(in));
    // The list made before the names arrive is made again by every load that follows.
    m_auto->setOptionsRevision(m_revision);

    m_under = new QWidget;
    m_under->setObjectName(QStringLiteral("contact_under"));
    auto* under = new QHBoxLayout(m_under);
    under->setContentsMargins(0, 4, 0, 0);
    under->setSpacing(8);
    m_editLink = new QPushButton(contact_search::editLinkText(m_params.customers));
    m_editLink->setObjectName(QStringLiteral("contact_edit_link"));
    m_editLink->setFlat(true);
    m_editLink->setCursor(Qt::PointingHandCursor);
    m_editLink->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }")
                                  .arg(RetailTheme::primary().name()));
    connect(m_editLink, &QPushButton::clicked, this, [this] { _editChosen(); });
    under->addStretch(1);
    under->addWidget(m_editLink);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Enter belongs to the list; the form's Enter-moves-focus leaves it alone.
    layout->addWidget(new KeepsEnter(m_auto));
    layout->addWidget(m_under);
    // Giving focus to this widget puts it in the text box.
    setFocusProxy(m_field);

    m_field->setText(m_params.contact ? m_params.contact->name : QString());
    // After the autocomplete's own filter, so this one sees a key first.
    m_field->installEventFilter(this);
    refreshUnder();
    // Not awaited: the box can be used straight away, and until the rows arrive its list holds
    // just the new-name entry.
    _load();
}

// A coroutine still waiting holds its own share of the flag, so it can read false after the field
// is gone and stop.
ContactSearchField::~ContactSearchField()
{
    *m_alive = false;
}

// The local pick wins over the form's contact, which bridges the time between a pick and the
// form's answering setContact().
std::optional<PickedContact> ContactSearchField::current() const
{
    return m_local ? m_local : m_params.contact;
}

void ContactSearchField::setInputEnabled(bool enabled)
{
    m_params.enabled = enabled;
    m_field->setEnabled(enabled);
}

void ContactSearchField::setText(const QString& text)
{
    // An unchanged text is not set again, which would only reset the box's editing state; the
    // cursor moves to the end either way.
    if (m_field->text() != text) {
        m_field->setText(text);
    }
    m_field->setCursorPosition(int(m_field->text().size()));
}

// Takes the form's contact and decides whether a local pick survives. Say the form had 5 and 9 was
// picked here: being given 9 confirms the pick, being given 5 again changes nothing and 9 stays,
// and being given 7 drops the pick and shows 7.
void ContactSearchField::setContact(std::optional<PickedContact> contact)
{
    const std::optional<PickedContact> old = m_params.contact;
    m_params.contact = contact;
    std::optional<PickedContact> dropped;
    if (m_local && contact && m_local->id == contact->id) {
        dropped = m_local; // the form has caught up
    } else if ((old ? std::optional<qint64>(old->id) : std::nullopt) ==
               (contact ? std::optional<qint64>(contact->id) : std::nullopt)) {
        refreshUnder();
        return;
    } else {
        dropped = m_local;
    }
    m_local.reset();
    const QString text = m_field->text();
    // The text may be replaced if it is empty or is a name that the old, dropped or new contact
    // accounts for. Anything else in a focused box is a search being typed, and that is left
    // alone.
    const bool replaceable = text.isEmpty() || (old && text == old->name) ||
                             (dropped && text == dropped->name) ||
                             (contact && text == contact->name);
    if (!(m_field->hasFocus() && !replaceable)) {
        const QString wanted = contact ? contact->name : QString();
        if (text != wanted) {
            m_field->setText(wanted);
        }
    }
    refreshUnder();
}

void ContactSearchField::refreshUnder()
{
    const std::optional<PickedContact> c = current();
    // Ids of zero or below get neither a balance nor an edit link, the same bound _editChosen()
    // keeps.
    const bool show = m_params.showBalance && c && c->id > 0;
    auto* layout = static_cast<QHBoxLayout*>(m_under->layout());
    auto* chip = m_under->findChild<PartyBalanceChip*>();
    if (show) {
        // The chip is made on first need and afterwards only pointed at another contact; hiding
        // the row hides it too.
        if (!chip) {
            chip = new PartyBalanceChip(QString::number(c->id), !m_params.customers, false);
            layout->insertWidget(0, chip);
        } else {
            chip->setParty(QString::number(c->id), !m_params.customers);
        }
    }
    m_under->setVisible(show);
}

void ContactSearchField::focusNext()
{
    // Walks the window's focus chain to the next widget that takes Tab, skipping this field's own
    // children so that Enter does not stop at the edit link. Coming back round to the box means
    // there is no other, and then the focus is simply dropped.
    for (QWidget* w = m_field->nextInFocusChain(); w && w != m_field; w = w->nextInFocusChain()) {
        if (w->window() == window() && !isAncestorOf(w) && w->isVisibleTo(window()) &&
            w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    m_field->clearFocus();
}

// Focus changes are only observed and passed on. The one event swallowed is Enter in a blank box.
bool ContactSearchField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        switch (event->type()) {
        case QEvent::FocusIn:
            _onFocus(true);
            break;
        case QEvent::FocusOut:
            _onFocus(false);
            break;
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            if (enter && m_field->text().trimmed().isEmpty()) {
                // An empty box never adds a name: Enter moves on.
                focusNext();
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ContactSearchField::_onFocus(bool gained)
{
    if (gained) {
        selectAllAfterFocus(m_field);
        return;
    }
    if (m_adding) {
        return; // the name dialogs take the focus while a new name is being added
    }
    const std::optional<PickedContact> c = current();
    // Leaving a blank box clears the choice only if there is one and the form listens for it. In
    // other cases the code below puts the chosen name back.
    if (m_field->text().trimmed().isEmpty() && c && m_params.onCleared) {
        m_local.reset();
        m_params.onCleared();
        refreshUnder();
        return;
    }
    // Leaving with half-typed text restores the chosen name, or empties the box if there is none,
    // so the text never suggests a choice that was not made.
    const QString wanted = c ? c->name : QString();
    if (m_field->text() != wanted) {
        m_field->setText(wanted);
    }
}

QCoro::Task<void> ContactSearchField::_load()
{
    std::shared_ptr<bool> alive = m_alive;
    const QString sql = contact_search::loadSql(m_params.customers, m_params.anyName);
    QList<QJsonObject> rows = co_await readRows(sql);
    if (!*alive) {
        co_return;
    }
    m_rows = contact_search::offeredRows(rows);
    // Moved after m_rows is replaced, because the list made for the new revision is answered from
    // those rows.
    m_auto->setOptionsRevision(++m_revision);
}

// The option is taken by value: the caller does not wait for this coroutine, so a reference could
// dangle after the first suspension.
QCoro::Task<void> ContactSearchField::_pick(QJsonObject option)
{
    std::shared_ptr<bool> alive = m_alive;
    const bool isNew = contact_search::isNewNameOption(option);
    setText(isNew ? QString() : contactLabelOf(option));
    if (!isNew) {
        const std::optional<qint64> id = contactIdOf(option.value(QStringLiteral("id")));
        // A row whose id is not a whole number cannot be chosen; current() stays as it was.
        if (!id) {
            co_return;
        }
        const PickedContact picked{*id, contactLabelOf(option), option};
        // Set before the form is told, so that current() already answers with this contact if the
        // form calls back into the field.
        m_local = picked;
        setText(picked.name);
        refreshUnder();
        if (m_params.onPicked) {
            m_params.onPicked(picked);
        }
        // The form's callback may have destroyed the field, so the flag is tested even though
        // nothing was awaited here.
        if (*alive) {
            focusNext();
        }
        co_return;
    }

    // Raised before a dialog can take the focus. The box has just been emptied, so _onFocus()
    // would otherwise take the loss of focus as clearing the current contact.
    m_adding = true;
    QPointer<ContactSearchField> self(this);
    // Goes through a guarded pointer because it also runs on the path where the field was
    // destroyed during a dialog.
    const auto done = [self] {
        if (self) {
            self->m_adding = false;
        }
    };
    QString type;
    if (m_params.anyName) {
        const std::optional<QString> asked = co_await qb_name_dialogs::askNameType(this);
        if (!*alive || !asked) {
            done();
            co_return;
        }
        type = *asked;
    } else {
        type = m_params.customers ? QStringLiteral("customer") : QStringLiteral("supplier");
    }
    std::optional<PickedContact> created;
    // Employees and other names have a dialog of their own; customers, suppliers and "both" go
    // through the contact sheet, which is given the type.
    if (type == QStringLiteral("employee") || type == QStringLiteral("other")) {
        created = co_await qb_name_dialogs::showNewOtherName(this, type);
    } else {
        const std::optional<QString> noName;
        const std::optional<RetailCustomer> saved =
            co_await create_customer_sheet::showCreateCustomer(this, noName, type);
        if (saved) {
            if (const std::optional<qint64> id = contactIdOf(QJsonValue(saved->id))) {
                // This row carries just the id and the name. The reload further down brings the
                // full row into the list.
                created = PickedContact{*id, saved->name,
                                        QJsonObject{{QStringLiteral("id"), *id},
                                                    {QStringLiteral("name"), saved->name}}};
            }
        }
    }
    // Runs before the test for a result, so a cancelled dialog also ends the adding state.
    done();
    if (!*alive || !created) {
        co_return;
    }
    setText(created->name);
    m_local = created;
    refreshUnder();
    if (m_params.onPicked) {
        m_params.onPicked(*created);
    }
    if (!*alive) {
        co_return;
    }
    // Not awaited: the new contact is already chosen, and the focus can move on while the list
    // catches up.
    _load();
    focusNext();
}

QCoro::Task<void> ContactSearchField::_editChosen()
{
    std::shared_ptr<bool> alive = m_alive;
    const std::optional<PickedContact> chosen = current();
    if (!chosen || chosen->id <= 0) {
        co_return;
    }
    const QString id = QString::number(chosen->id);
    const std::optional<RetailCustomer> saved =
        co_await create_customer_sheet::showEditContactById(this, id);
    if (!*alive || !saved) {
        co_return;
    }
    // Awaited, unlike after adding a name, because the edited contact is read from the fresh rows
    // just below.
    co_await _load();
    if (!*alive) {
        co_return;
    }
    // The form is told again under the same id, so it receives the edited name and row. If the
    // contact is no longer among the rows, for instance because it became inactive, the earlier
    // choice stays untouched.
    for (const contact_search::OfferedRow& r : m_rows) {
        if (r.idText == id) {
            const PickedContact picked{chosen->id, contactLabelOf(r.row), r.row};
            m_local = picked;
            setText(picked.name);
            refreshUnder();
            if (m_params.onPicked) {
                m_params.onPicked(picked);
            }
            co_return;
        }
    }
}
