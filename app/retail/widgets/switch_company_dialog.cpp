/*
 * Builds the company chooser and carries out the change of company. knownCompanies merges the
 * registry with the server's answer, companyList turns the result into cards, and
 * showSwitchCompany waits for the user's pick. A pick comes back as a QVariant: an int is a
 * position in the merged list, the text kOther means a company not listed, and an invalid value
 * means cancel. openCompany then runs its two checks before signing out, so stopping at either one
 * leaves the session as it was. Widgets may be destroyed during any co_await, so they are held in
 * QPointer and tested again afterwards.
 */
#include "retail/widgets/switch_company_dialog.h"

#include "functions/common_functions.h"
#include "functions/payment_outbox.h"
#include "retail/services/books_session.h"
#include "retail/services/retail_api.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/windows/r_window_manager.h"
#include "retail/windows/r_windows.h"
#include "screens/login.h"
#include "security/device_identity.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/app_modal.h"
#include "widgets/overlay_layer.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace switch_company {

QString title(const CompanyEntry& entry)
{
    return entry.name.isEmpty() ? QStringLiteral("Company ") + QString::number(entry.businessId)
                                : entry.name;
}

// Joins the parts that apply with a spaced middle dot, for example "ann  ·  Last opened Mar 5,
// 2027 2:07 PM". An empty user name adds no part, so the line never starts with a stray dot.
QString detailLine(const CompanyEntry& entry)
{
    QStringList parts;
    if (!entry.username.isEmpty()) {
        parts << entry.username;
    }
    // Tested before the date, so a company that came only from the server never shows an opening
    // time.
    if (!entry.onThisComputer) {
        parts << QStringLiteral("Not opened on this computer yet");
    } else if (entry.lastOpened) {
        // A fixed US English locale keeps month names and AM/PM the same whatever the system
        // language; the time itself is shown in the computer's own zone.
        const QLocale en(QLocale::English, QLocale::UnitedStates);
        parts << QStringLiteral("Last opened ") +
                     en.toString(entry.lastOpened->toLocalTime(),
                                 QStringLiteral("MMM d, yyyy h:mm AP"));
    } else {
        parts << QStringLiteral("On this computer");
    }
    return parts.join(QStringLiteral("  \u00B7  "));
}

void sortNewestFirst(QList<CompanyEntry>& entries)
{
    // Stands in for a missing time, which puts such companies below any opened since then. The
    // sort is stable, so companies with equal times keep the order they came in, registry entries
    // ahead of server ones.
    const QDateTime floor(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const CompanyEntry& a, const CompanyEntry& b) {
                         return a.lastOpened.value_or(floor) > b.lastOpened.value_or(floor);
                     });
}

} // namespace switch_company

QCoro::Task<QList<CompanyEntry>> knownCompanies()
{
    QList<CompanyEntry> entries = co_await CompanyRegistry::list();
    // Ids already in the list. It starts with the registry's and grows with each server row taken,
    // so a company listed twice by the server is added once.
    QSet<qint64> known;
    for (const CompanyEntry& e : entries) {
        known.insert(e.businessId);
    }
    const RetailResult<QJsonArray> server = co_await RetailApi::instance().myCompanies();
    if (server.ok()) {
        const QJsonArray rows = server.data().value_or(QJsonArray());
        for (const QJsonValue& v : rows) {
            const QJsonObject row = v.toObject();
            // The id read as text, so 12, "12" and "12.0" agree; anything else is 0.
            const QJsonValue raw = row.value(QStringLiteral("business_id"));
            // Format 'f' with no decimals writes a large numeric id in full digits; an exponent
            // form such as "1.2e+07" would not parse as an integer. toString gives an empty text
            // for null, a bool or an object, which fails to parse below and ends as 0.
            QString text =
                raw.isDouble() ? QString::number(raw.toDouble(), 'f', 0) : raw.toString();
            bool ok = false;
            qint64 id = text.trimmed().toLongLong(&ok);
            if (!ok) {
                id = 0;
            }
            // The registry's entry wins over the server's row for the same id, which keeps its
            // last-opened time.
            if (id < 1 || known.contains(id)) {
                continue;
            }
            known.insert(id);
            CompanyEntry e;
            e.businessId = id;
            const QString name = row.value(QStringLiteral("name")).toString();
            e.name = name.isEmpty() ? QStringLiteral("Company ") + QString::number(id) : name;
            e.username = row.value(QStringLiteral("username")).toString();
            // Makes detailLine say that the company has not been opened here; lastOpened stays
            // unset, so the entry sorts with the undated ones.
            e.onThisComputer = false;
            entries.append(e);
        }
        // Counts every row of the answer, including those skipped above: three rows of which two
        // were already known store 3, not 1.
        const int count = int(rows.size());
        co_await CompanyRegistry::rememberServerCount(count);
    }
    // Sorting comes after the merge because the positions in this final order are what the cards
    // hand back.
    switch_company::sortNewestFirst(entries);
    co_return entries;
}

namespace {

// One company's card; the current one is tinted and cannot be picked.
class CompanyCard : public QWidget {
public:
    // `index` is the card's position in the list given to companyList and is the value the dialog
    // returns. The current company's card gets "Open now" in place of the chevron and keeps the
    // normal cursor.
    CompanyCard(const CompanyEntry& entry, bool current, int index, QWidget* parent = nullptr)
        : QWidget(parent), m_current(current), m_index(index)
    {
        setObjectName(QStringLiteral("company_card"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(12);
        const QColor iconColour = current ? RetailTheme::primary() : r_kit::mutedText();
        auto* icon = new QLabel;
        icon->setPixmap(
            asset_icons::icon(QStringLiteral("business"), iconColour, 22).pixmap(22, 22));
        row->addWidget(icon);
        auto* col = new QVBoxLayout;
        col->setSpacing(2);
        auto* name = new QLabel(switch_company::title(entry));
        name->setObjectName(QStringLiteral("company_name"));
        name->setStyleSheet(
            QStringLiteral("font-weight:700;color:%1;").arg(r_kit::mainText().name()));
        auto* detail = new QLabel(switch_company::detailLine(entry));
        detail->setObjectName(QStringLiteral("company_detail"));
        detail->setStyleSheet(
            QStringLiteral("font-size:12px;color:%1;").arg(r_kit::mutedText().name()));
        col->addWidget(name);
        col->addWidget(detail);
        row->addLayout(col, 1);
        if (current) {
            auto* now = new QLabel(QStringLiteral("Open now"));
            now->setStyleSheet(QStringLiteral("font-size:12px;font-weight:600;color:%1;")
                                   .arg(RetailTheme::primary().name()));
            row->addWidget(now);
        } else {
            auto* chevron = new QLabel;
            chevron->setPixmap(
                asset_icons::icon(QStringLiteral("chevron_right"), r_kit::mutedText(), 18)
                    .pixmap(18, 18));
            row->addWidget(chevron);
            setCursor(Qt::PointingHandCursor);
        }
    }

    bool isCurrent() const { return m_current; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The half-pixel inset centres the 1-pixel border on whole pixels, so it stays sharp and
        // is not cut off at the widget's edge. The current card uses the primary colour for both
        // parts, thinned to 8% for the fill and 45% for the border.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_current ? RetailTheme::primary() : QColor(Qt::white);
        if (m_current) {
            fill.setAlphaF(0.08);
        }
        QColor border = m_current ? RetailTheme::primary() : r_kit::line();
        if (m_current) {
            border.setAlphaF(0.45);
        }
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // Acts on release and only inside the card, so pressing and then dragging off it cancels
        // the pick.
        if (m_current || e->button() != Qt::LeftButton ||
            !rect().contains(e->position().toPoint())) {
            return;
        }
        if (auto* route = ModalRoute::of(this)) {
            // Closes the dialog with an int, the type by which showSwitchCompany tells a card from
            // the kOther button.
            route->pop(m_index);
        }
    }

private:
    bool m_current;
    int m_index;
};

QWidget* companyList(const QList<CompanyEntry>& entries, qint64 current)
{
    auto* body = new QWidget;
    body->setFixedWidth(520);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    auto* intro = new QLabel(QStringLiteral(
        "Each company opens with its own sign-in and keeps its own books on this computer."));
    intro->setWordWrap(true);
    intro->setStyleSheet(QStringLiteral("color:%1;").arg(r_kit::bodyText().name()));
    col->addWidget(intro);
    auto* list = new QWidget;
    auto* cards = new QVBoxLayout(list);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(8);
    for (int i = 0; i < entries.size(); ++i) {
        // With no company open `current` is 0, which matches no server row since those ids start
        // at 1. The index must follow `entries` unchanged, because the pick is looked up in that
        // same list.
        cards->addWidget(new CompanyCard(entries[i], entries[i].businessId == current, i));
    }
    // Takes up spare height, so a short list keeps its cards together at the top.
    cards->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("company_list"));
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(420);
    // Read after the cards are added, since the hint depends on them. A list wanting 196 pixels
    // gets at least 196 and needs no scrolling; one wanting 900 is held to 420 and scrolls.
    scroll->setMinimumHeight(std::min(420, list->sizeHint().height()));
    col->addWidget(scroll);
    return body;
}

} // namespace

QCoro::Task<void> showSwitchCompany(QWidget* context)
{
    QPointer<QWidget> screen(context);
    const qint64 current = BooksSession::businessId().value_or(0);
    const QList<CompanyEntry> entries = co_await knownCompanies();
    if (!screen) {
        co_return;
    }
    // The window outlives the dialog and the calling screen's part in it.
    QPointer<QWidget> root(screen->window());

    RAlertDialog::Fields f;
    f.title = rAlertTitle(QStringLiteral("Open Company"));
    f.content = companyList(entries, current);
    f.backgroundColor = QColor(Qt::white);
    f.radius = 14;
    auto* other =
        rPopButton(QStringLiteral("Sign in to another company\u2026"), KitButton::Variant::Text,
                   KitButton::Tone::Primary, switch_company::kOther);
    other->setLeadingIcon(asset_icons::icon(QStringLiteral("login"), RetailTheme::primary(), 18));
    // Cancel returns an invalid QVariant, which ends the function below without a switch.
    f.actions = {other, rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                                   KitButton::Tone::Primary, QVariant())};
    const ModalOptions options;
    auto* dialog = new RAlertDialog(f);
    dialog->setObjectName(QStringLiteral("switch_company_dialog"));
    QWidget* over = screen.data();
    const QVariant picked = co_await showOverlayDialog(over, dialog, options);
    // Without the window there is nothing left to host the notices and questions of openCompany,
    // so a valid pick is dropped too.
    if (!picked.isValid() || !root) {
        co_return;
    }
    // Stays empty for kOther, which openCompany takes as a sign-in with no company filled in.
    std::optional<CompanyEntry> entry;
    if (picked.typeId() == QMetaType::Int) {
        const int index = picked.toInt();
        if (index < 0 || index >= entries.size()) {
            co_return;
        }
        entry = entries[index];
    } else if (picked.toString() != switch_company::kOther) {
        co_return;
    }
    QWidget* kept = root.data();
    co_await switch_company::openCompany(kept, entry);
}

namespace switch_company {

QCoro::Task<void> openCompany(QWidget* context, std::optional<CompanyEntry> entry)
{
    QPointer<QWidget> screen(context);
    // Checked first, before any question about unsaved work, so the user is not asked to discard
    // something for a switch that cannot go ahead yet. If the widget is gone the switch still
    // stops, only without the notice.
    const DbRows pending = co_await PaymentOutbox::pending();
    if (!pending.isEmpty()) {
        if (screen) {
            QWidget* over = screen.data();
            const QString message =
                QStringLiteral("Wait a minute for it to finish, then open the other company.");
            const QString title = QStringLiteral("A card payment is still being recorded");
            co_await rNotice(over, message, title);
        }
        co_return;
    }
    // Only in-app windows are asked about unsaved work.
    bool dirty = false;
    for (const std::shared_ptr<RWindowEntry>& window : RWindowManager::instance().windows()) {
        dirty = dirty || window->isDirty();
    }
    if (dirty) {
        // Unsaved work is never dropped unasked: with no widget to show the question over, the
        // switch stops.
        if (!screen) {
            co_return;
        }
        QWidget* over = screen.data();
        const QString detail = QStringLiteral(
            "Opening another company closes this one. Save what you are working on first, or "
            "discard it and switch now.");
        const bool discard = co_await confirmDiscardChanges(over, detail);
        if (!discard) {
            co_return;
        }
    }
    // Reached only when no payment is pending and unsaved work is absent or given up. It finishes
    // before the sign-out begins.
    co_await CompanySwitchProof::take();
    const QString signedOut = co_await CommonFunctions::logoutFunc(false);
    // The returned text is not examined, so the sign-in screen opens whatever it says.
    Q_UNUSED(signedOut);
    if (!screen) {
        co_return;
    }
    // Only the entry's id and user name go to the sign-in screen; the saved password stays in the
    // secure store, where the sign-in reads it.
    Login::Company company;
    // Without an entry, `company` keeps its default values.
    if (entry) {
        company.businessId = entry->businessId;
        company.username = entry->username;
    }
    Login::openAsOnlyRoute(QString(), company);
}

} // namespace switch_company
