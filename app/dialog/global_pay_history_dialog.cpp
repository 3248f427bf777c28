/*
 * Draws the list of logged card attempts as a page that is thrown away and built again on each
 * change. The usual constructor first draws a loading indicator, then starts load, which reads the
 * card log in a coroutine, stores rows and currency and calls rebuild. The other constructor is
 * given its rows and draws them at once. showMore only raises the shown count and rebuilds.
 * rebuild reads the loading flag, rows, shown count and currency from the members, so these must
 * be set before it is called.
 */
#include "dialog/global_pay_history_dialog.h"

#include "dialog/card_printouts.h"
#include "dialog/dialog_colors.h"
#include "diagnostics/safe_run.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/app_modal.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Decides a row's text colours, its status wording and whether the amount is struck through.
enum class RowTone { approved, declined, voided };

// Only the exact words VOIDED and APPROVED are recognised. Every other status, an empty one
// included, counts as declined, so an unclear outcome never shows as approved.
RowTone toneOf(const CardLogEntry& row)
{
    const QString status = GlobalCardLog::text(row.value(QStringLiteral("status")));
    if (status == QLatin1String("VOIDED")) {
        return RowTone::voided;
    }
    return status == QLatin1String("APPROVED") ? RowTone::approved : RowTone::declined;
}

QColor toneColour(const AppTheme& theme, RowTone tone)
{
    switch (tone) {
    case RowTone::approved:
        return toneTextOnSurfaces(theme, QColor(0x2E, 0x7D, 0x32));
    case RowTone::voided:
        return textRoles(theme).onSurfaceMuted;
    case RowTone::declined:
        break;
    }
    return textRoles(theme).errorText;
}

// Returns a function of the theme instead of a finished style, so the colour is worked out from
// the theme passed in at the time. Everything is captured by value because the function outlives
// this call.
TextStyleFn historyText(double px, int weight, std::function<QColor(const AppTheme&)> colour,
                        bool struck = false)
{
    return [px, weight, colour, struck](const AppTheme& theme) {
        TextStyle s;
        s.font = kitFont(QString(), px, weight);
        s.font.setStrikeOut(struck);
        s.color = colour(theme);
        return s;
    };
}

QColor bodyColour(const AppTheme& theme)
{
    return textRoles(theme).onSurface;
}

QColor mutedColour(const AppTheme& theme)
{
    return textRoles(theme).onSurfaceMuted;
}

} // namespace

GlobalPayHistoryDialog::GlobalPayHistoryDialog(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("kb_card_history"));
    // Stands in until load has read the preference.
    m_currency = CardPrintouts::currencySymbol();
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(0, 0, 0, 0);
    rebuild();
    // Started but not waited for, as a constructor cannot suspend. The guarded pointer lets load
    // notice that the dialog was closed while the log was being read.
    diagnostics::safeRun([self = QPointer<GlobalPayHistoryDialog>(this)] { return load(self); });
}

// Holds at most kMaxRows rows: of 60 given, the first 50 stay. The loading flag starts false, so
// rebuild draws the rows directly and no log is read.
GlobalPayHistoryDialog::GlobalPayHistoryDialog(CardLogEntries rows, QWidget* parent)
    : QWidget(parent), m_loading(false), m_rows(rows.mid(0, kMaxRows))
{
    setObjectName(QStringLiteral("kb_card_history"));
    m_currency = CardPrintouts::currencySymbol();
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

QWidget* GlobalPayHistoryDialog::frame()
{
    return new ResponsiveDialog(new GlobalPayHistoryDialog, QStringLiteral("Card Transaction History"),
                                560.0, true);
}

QCoro::Task<void> GlobalPayHistoryDialog::open(QWidget* context)
{
    const QVariant closed = co_await showResponsiveModalValue(context, &GlobalPayHistoryDialog::frame);
    (void)closed;
}

// Static, with a guarded pointer in place of `this`, because the dialog can be destroyed while the
// coroutine is suspended.
QCoro::Task<void> GlobalPayHistoryDialog::load(QPointer<GlobalPayHistoryDialog> self)
{
    const QString code =
        platform::preferences().getString(QStringLiteral("currencyCode")).value_or(QString());
    const CardLogEntries rows = co_await GlobalCardLog::all();
    // The dialog is gone, so no member may be touched from here on.
    if (!self) {
        co_return;
    }
    self->m_currency = code.isEmpty() ? CardPrintouts::currencySymbol() : code;
    // Nothing is sorted here: the rows show in the order the log returns them, and those after the
    // first 50 are dropped.
    self->m_rows = rows.mid(0, kMaxRows);
    // Must be cleared before rebuild, which would otherwise draw the loading indicator again and
    // return.
    self->m_loading = false;
    self->rebuild();
}

int GlobalPayHistoryDialog::shownCount() const
{
    // m_shown starts at a full page whatever the log holds, so with 7 rows this gives min(10, 7) =
    // 7 and keeps the row loop within the list.
    return std::min(m_shown, heldCount());
}

void GlobalPayHistoryDialog::showMore()
{
    // With 23 rows held, the count goes from 10 to 20 and then to 23, after which rebuild adds no
    // button.
    m_shown = std::min(m_shown + kPage, heldCount());
    rebuild();
}

QString GlobalPayHistoryDialog::cardText(const CardLogEntry& row)
{
    // Trimming drops the two joining spaces when either part is missing. When both are missing
    // nothing is left, and the fallback text is used.
    const QString card = (GlobalCardLog::text(row.value(QStringLiteral("cardType"))) +
                          QStringLiteral("  ") +
                          GlobalCardLog::text(row.value(QStringLiteral("maskedPan"))))
                             .trimmed();
    return card.isEmpty() ? QStringLiteral("Card unknown") : card;
}

QString GlobalPayHistoryDialog::statusText(const CardLogEntry& row)
{
    switch (toneOf(row)) {
    case RowTone::voided:
        return QStringLiteral("VOIDED — sale reversed");
    case RowTone::approved: {
        const QString code = GlobalCardLog::text(row.value(QStringLiteral("approvalCode")));
        // An approval code of 123456 gives "APPROVED  Appr: 123456"; without a code the word
        // stands alone.
        return code.isEmpty() ? QStringLiteral("APPROVED") : QStringLiteral("APPROVED  Appr: ") + code;
    }
    case RowTone::declined:
        break;
    }
    // A row that was not approved shows the logged response text, and the plain word only when
    // there is none.
    const QString text = GlobalCardLog::text(row.value(QStringLiteral("responseText")));
    return text.isEmpty() ? QStringLiteral("DECLINED") : text;
}

QWidget* GlobalPayHistoryDialog::rowWidget(const CardLogEntry& row) const
{
    const RowTone tone = toneOf(row);
    // Shared by the amount and the status line, so both carry the same colour.
    auto colour = [tone](const AppTheme& theme) { return toneColour(theme, tone); };
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("kb_card_history_row"));
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(4, 8, 4, 8);
    column->setSpacing(2);

    auto* first = new QHBoxLayout;
    QString type = GlobalCardLog::text(row.value(QStringLiteral("transactionType")));
    if (type.isEmpty()) {
        type = QStringLiteral("Transaction");
    }
    first->addWidget(new ThemedLabel(type, historyText(15, 600, bodyColour)), 1);
    // The total is preferred; the plain amount is used only when no total was logged.
    QString total = GlobalCardLog::text(row.value(QStringLiteral("totalAmount")));
    if (total.isEmpty()) {
        total = GlobalCardLog::text(row.value(QStringLiteral("amount")));
    }
    auto* money = new ThemedLabel(CardPrintouts::money(total, m_currency),
                                  historyText(15, 700, colour, tone == RowTone::voided));
    money->setObjectName(QStringLiteral("kb_card_history_amount"));
    first->addWidget(money);
    column->addLayout(first);

    column->addWidget(new ThemedLabel(cardText(row), historyText(13, 400, bodyColour)));

    auto* third = new QHBoxLayout;
    third->addWidget(new ThemedLabel(CardPrintouts::logTime(row.value(QStringLiteral("ts"))),
                                     historyText(12, 400, mutedColour)));
    auto* status = new ThemedLabel(statusText(row), historyText(12, 400, colour));
    status->setObjectName(QStringLiteral("kb_card_history_status"));
    status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    status->setMinimumWidth(0);
    // The label's own text width no longer counts in the layout, so a long response is cut off
    // instead of widening the row. The stretch given below hands it the space left beside the
    // time, and the tooltip holds the full text.
    status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    const QString full = statusText(row);
    status->setToolTip(full);
    third->addWidget(status, 1);
    column->addLayout(third);
    // One line each: a row is as tall as its three lines, whatever the width.
    for (QLabel* label : w->findChildren<QLabel*>()) {
        label->setWordWrap(false);
    }
    return w;
}

void GlobalPayHistoryDialog::rebuild()
{
    while (QLayoutItem* item = m_body->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deferred, because showMore runs from a click on the button that this loop removes;
            // deleting it at once would destroy it in the middle of its own click.
            w->deleteLater();
        }
        // takeAt passes the layout item to the caller, and deleting the item does not delete its
        // widget, so both need freeing.
        delete item;
    }
    // The old button is on its way out. Clearing the pointer makes showMoreButton answer null
    // unless a new button is made below.
    m_more = nullptr;
    if (m_loading) {
        m_body->addWidget(DialogComponents::loadingIndicator());
        return;
    }
    auto* hint = new QWidget;
    auto* hintRow = new QHBoxLayout(hint);
    hintRow->setContentsMargins(0, 0, 0, 4);
    auto* check = new QLabel;
    check->setPixmap(asset_icons::icon(QStringLiteral("check_circle"),
                                       toneColour(ThemeApplier::current(), RowTone::approved), 16)
                         .pixmap(16, 16));
    hintRow->addWidget(check);
    hintRow->addWidget(new ThemedLabel(QStringLiteral("Every card tap on this POS — approved and "
                                                      "declined. Recorded instantly; no terminal "
                                                      "needed."),
                                       historyText(12, 400, mutedColour)),
                       1);
    m_body->addWidget(hint);

    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // With no rows the loop below adds nothing, so this label is the list's only item and the
    // height is measured from it.
    if (m_rows.isEmpty()) {
        auto* none = new ThemedLabel(QStringLiteral("No card attempts recorded on this POS yet."),
                                     historyText(14, 400, mutedColour));
        none->setObjectName(QStringLiteral("kb_card_history_empty"));
        none->setAlignment(Qt::AlignCenter);
        rows->addWidget(none);
    }
    for (int i = 0; i < shownCount(); ++i) {
        // Dividers go only between rows: three rows make five items in the layout.
        if (i > 0) {
            auto* divider = new QFrame;
            divider->setFrameShape(QFrame::HLine);
            divider->setFixedHeight(1);
            rows->addWidget(divider);
        }
        rows->addWidget(rowWidget(m_rows[i]));
    }
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(list);
    // No taller than 60% of the screen, ending between two rows so none shows cut in half.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // An available height of 1000 gives a limit of 600; without a screen, 800 is assumed and the
    // limit is 480.
    const int limit =
        static_cast<int>((screen ? screen->availableGeometry().height() : 800) * 0.6);
    list->ensurePolished(); // the themed fonts, which set the rows' heights
    // Drops sizes the layout may have cached before the fonts were applied.
    rows->invalidate();
    int height = 0;
    for (int i = 0; i < rows->count(); ++i) {
        // Rows keep the height they ask for, so the list ends exactly where a row does.
        QWidget* w = rows->itemAt(i)->widget();
        w->setFixedHeight(w->sizeHint().height());
        const int next = height + w->height() + (i > 0 ? rows->spacing() : 0);
        // Stops before the item that would pass the limit. With a limit of 480 and items of 200,
        // 3, 200, 3 and 200, the sum reaches 406 and the last item, which would make 606, is left
        // to scrolling. The test on height lets the first item in even when it alone is over the
        // limit, so the list does not collapse to nothing.
        if (next > limit && height > 0) {
            break;
        }
        height = next;
    }
    scroll->setFixedHeight(height);
    m_body->addWidget(scroll);

    // Counts held rows only: with 60 in the log, 50 held and 10 shown, the button offers 40 more.
    const int remaining = heldCount() - shownCount();
    if (remaining > 0) {
        ButtonOptions options;
        options.width = DialogComponents::kInfinite;
        options.icon = asset_icons::icon(QStringLiteral("chevron_right"),
                                         textRoles(ThemeApplier::current()).accent, 18);
        m_more = DialogComponents::button([this] { showMore(); },
                                          QStringLiteral("Show More (%1 more)").arg(remaining),
                                          options);
        m_body->addWidget(m_more);
    }
}
