/*
 * Finds the service staff in the local database, shows them as cards and stores the one tapped.
 * Rows come from serviceStaff(), may gain a `total_order` value in withOrderCounts(), and go to
 * the WaiterPicker constructor, which draws a card per row. A tap runs choose(), which writes the
 * preferences before it touches the two shared flags, so a listener of `changed` can already read
 * the new waiter. Card text, stored name and the match against held orders all use the format of
 * displayName().
 */
#include "tab/waiter_picker.h"

#include "Local_db/local_db.h"
#include "Local_db/local_table.h"
#include "platform/assets.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"

#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

// Created on the first call and never deleted, so the pointer that the reset hook keeps stays
// valid. The hook clears the fields directly and not through the setters, so a reset emits no
// `changed`.
WaiterPickerState& WaiterPickerState::instance()
{
    static WaiterPickerState* state = [] {
        auto* s = new WaiterPickerState;
        platform::onReset([s] {
            s->m_due = false;
            s->m_chosen = false;
        });
        return s;
    }();
    return *state;
}

void WaiterPickerState::setWaiterPickerDue(bool on)
{
    // An unchanged value returns early, so `changed` stands for a real change and a listener that
    // sets the same value again starts no loop.
    if (m_due == on) {
        return;
    }
    m_due = on;
    emit changed();
}

void WaiterPickerState::setWaiterChosen(bool on)
{
    if (m_chosen == on) {
        return;
    }
    m_chosen = on;
    emit changed();
}

namespace waiter_picker {

namespace {

// Takes a database NULL, an empty text and the literal word "null" alike as absent. The comparison
// is case-sensitive, so "Null" counts as a name.
bool isNullText(const QVariant& v)
{
    if (v.isNull()) {
        return true;
    }
    const QString text = v.toString();
    return text.isEmpty() || text == QLatin1String("null");
}

} // namespace

// Both conditions are tested on the same role, since the permission and the staff mark are each
// joined through model_has_roles.role_id. A user who gets permission 49 from one role and the mark
// from another is not found.
QCoro::Task<DbRows> serviceStaff()
{
    LocalDB db;
    const QString sql = QStringLiteral(
        "SELECT users.id, users.username, users.first_name, users.last_name, "
        "model_has_roles.model_id, permissions.id AS permission_id, "
        "permissions.name AS permissions_name FROM users "
        "JOIN model_has_roles ON model_has_roles.model_id = users.id "
        "JOIN role_has_permissions ON role_has_permissions.role_id = model_has_roles.role_id "
        "JOIN permissions ON permissions.id = role_has_permissions.permission_id "
        "JOIN roles ON roles.id = model_has_roles.role_id "
        "WHERE permissions.id = 49 AND roles.is_service_staff = 1");
    const QVariantList noArgs;
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, noArgs);
    if (rows.failed) {
        co_return DbRows{};
    }
    const DbRows found = rows.value;
    co_return found;
}

// Takes the rows by value and edits its own copy. A row without held orders gets no `total_order`
// at all rather than 0, and its card then has no count line.
QCoro::Task<DbRows> withOrderCounts(DbRows waiters)
{
    const QString heldTable = QStringLiteral("hold_sales_local");
    const bool hasHolds = co_await localTableExists(heldTable);
    if (!hasHolds) {
        const DbRows unchanged = waiters;
        co_return unchanged;
    }
    LocalDB db;
    // The display name built in SQL the way displayName() builds it, so a user without a last
    // name (NULL, empty or "null") is matched on the first name alone.
    const QString sql = QStringLiteral(
        "SELECT h.waiter_name, users.username, COUNT(*) AS count FROM hold_sales_local h "
        "JOIN users ON h.waiter_name = "
        "(CASE WHEN users.first_name IS NULL OR users.first_name = 'null' THEN '' "
        "ELSE users.first_name END) || "
        "(CASE WHEN users.last_name IS NULL OR users.last_name IN ('', 'null') THEN '' "
        "ELSE ' ' || users.last_name END) "
        "WHERE h.waiter_name IS NOT NULL AND h.waiter_name != '' "
        "GROUP BY h.waiter_name, users.username");
    const QVariantList noArgs;
    const DbResult<DbRows> counts = co_await db.getDataTable(sql, noArgs);
    if (!counts.failed) {
        // Counts are matched back by `username`, so a person listed twice through two roles gets
        // the count on both rows.
        for (DbRow& waiter : waiters) {
            const QString username = waiter.value(QStringLiteral("username")).toString();
            for (const DbRow& count : counts.value) {
                if (count.value(QStringLiteral("username")).toString() == username) {
                    waiter.insert(QStringLiteral("total_order"),
                                  count.value(QStringLiteral("count")).toInt());
                }
            }
        }
    }
    const DbRows out = waiters;
    co_return out;
}

// "Ana" and "Roy" give "Ana Roy"; "Ana" and "null" give "Ana". With the first name absent the
// blank stays in front, as in " Roy". The SQL in withOrderCounts() builds the same text, so a
// change here needs the same change there, or held orders no longer match.
QString displayName(const DbRow& row)
{
    const QVariant first = row.value(QStringLiteral("first_name"));
    const QVariant last = row.value(QStringLiteral("last_name"));
    QString name = isNullText(first) ? QString() : first.toString();
    if (!isNullText(last)) {
        name += QLatin1Char(' ') + last.toString();
    }
    return name;
}

} // namespace waiter_picker

WaiterPicker::WaiterPicker(DbRows waiters, bool retail, int windowHeight, QWidget* parent)
    : QWidget(parent), m_waiters(std::move(waiters))
{
    setObjectName(QStringLiteral("WaiterPicker"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("waiterPickerBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet(QStringLiteral("QWidget#waiterPickerBar { background: %1; }")
                           .arg(ThemeApplier::current().primary.name()));
    auto* barLayout = new QHBoxLayout(bar);
    auto* logo = new QLabel(bar);
    logo->setObjectName(QStringLiteral("waiterPickerLogo"));
    if (const auto bytes = platform::assets().read(QStringLiteral("images/logo.png"))) {
        QPixmap pix;
        pix.loadFromData(*bytes);
        // A 22nd of the window height, but at least 16: a height of 880 gives 40, while 300 would
        // give 13 and is raised to 16.
        const int h = std::max(16, windowHeight / 22);
        logo->setPixmap(pix.scaledToHeight(h, Qt::SmoothTransformation));
    }
    barLayout->addWidget(logo, 0, Qt::AlignCenter);
    outer->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    auto* pageLayout = new QVBoxLayout(page);
    auto* title = new QLabel(
        retail ? QStringLiteral("SELECT CASHIER") : QStringLiteral("SELECT WAITER"), page);
    title->setObjectName(QStringLiteral("waiterPickerTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.4);
    title->setFont(f);
    pageLayout->addWidget(title);

    auto* gridArea = new QWidget(page);
    gridArea->setMinimumHeight(550);
    auto* grid = new QGridLayout(gridArea);
    const QString countPrefix =
        retail ? QStringLiteral("Total Sales: ") : QStringLiteral("Total Orders: ");
    const ThemeTextRoles roles = textRoles(ThemeApplier::current());
    for (int i = 0; i < m_waiters.size(); ++i) {
        const DbRow row = m_waiters.at(i);
        QString text = waiter_picker::displayName(row);
        if (row.contains(QStringLiteral("total_order"))) {
            text += QLatin1Char('\n') + countPrefix +
                    QString::number(row.value(QStringLiteral("total_order")).toInt());
        }
        auto* card = new QToolButton(gridArea);
        card->setObjectName(QStringLiteral("waiterCard"));
        card->setText(text);
        card->setIcon(asset_icons::icon(QStringLiteral("person"), roles.accent, 40));
        card->setIconSize(QSize(40, 40));
        card->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        card->setMinimumSize(96, 110);
        card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The lambda holds its own copy of the row, since the loop variable is gone when the tap
        // comes.
        connect(card, &QToolButton::clicked, card, [row] { WaiterPicker::choose(row); });
        // Index 10 lands in row 1, column 2.
        grid->addWidget(card, i / 8, i % 8);
    }
    // Eight equal columns, however few cards there are.
    for (int column = 0; column < 8; ++column) {
        grid->setColumnStretch(column, 1);
    }
    // rowCount() is the index just past the last row; that empty row takes the spare height, so
    // the cards stay together at the top.
    grid->setRowStretch(grid->rowCount(), 1);
    pageLayout->addWidget(gridArea);
    pageLayout->addStretch(1);
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);
}

QString WaiterPicker::title() const
{
    const auto* label = findChild<QLabel*>(QStringLiteral("waiterPickerTitle"));
    return label ? label->text() : QString();
}

void WaiterPicker::choose(const DbRow& row)
{
    PreferenceStore& prefs = platform::preferences();
    prefs.setString(waiter_picker::kSelectedWaiterKey, waiter_picker::displayName(row));
    bool ok = false;
    // The id is read through its text, so a number and a numeric string both work; text that is
    // not a number is stored as 0.
    const qint64 id = row.value(QStringLiteral("id")).toString().toLongLong(&ok);
    prefs.setInt(waiter_picker::kSelectedWaiterIdKey, ok ? id : 0);
    WaiterPickerState& state = WaiterPickerState::instance();
    // One decision of the shell for both flags: the notifier's second signal sees both set.
    state.setWaiterPickerDue(!state.waiterPickerDue());
    state.setWaiterChosen(true);
}
