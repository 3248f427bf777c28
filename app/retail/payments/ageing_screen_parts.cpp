/*
 * Builds the shared pieces of a screen that loads a table, and checks whether a form may be opened
 * from it. addScreenFrame lays out body, spinner, table and footer once; showState then picks what
 * is visible each time loading starts, ends or fails, while the caller keeps the pointer to the
 * current failure card. Object names are formed from a prefix given by the screen.
 */
#include "retail/payments/ageing_screen_parts.h"

#include "retail/accounting/accounting_shared.h"
#include "retail/nav/retail_nav.h"
#include "retail/services/books_access.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/kit_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ageingui {

QLabel* label(const QString& text, const QString& style, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setStyleSheet(style);
    return l;
}

QWidget* amberNotice(const QString& objectName, const QString& text, QWidget* parent)
{
    QColor fill = kAmber;
    fill.setAlphaF(0.10);
    // The box is tinted with the amber at 10 percent opacity, while the full colour is passed for
    // the other parts.
    const LedgerBox box =
        ledgerBox(objectName, QStringLiteral("info"), kAmber, fill, kAmber, text, false, parent);
    return box.box;
}

QWidget* spinnerRow(const QString& objectName, QWidget* parent)
{
    auto* spinner = new Spinner(
        28, 3, [] { return RetailTheme::primary(); }, parent);
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->addStretch(1);
    // Adding the spinner to the row's layout makes the row its parent, so it is hidden and deleted
    // with the row.
    line->addWidget(spinner);
    line->addStretch(1);
    row->setObjectName(objectName);
    return row;
}

QWidget* failureCard(const QString& prefix, const QString& title, const QString& message,
                     std::function<void()> retry)
{
    // Created without a parent: the caller owns the card until it is put into a layout, as
    // showState does. A prefix of "x" gives the names "xFailure", "xFailureMessage" and
    // "xTryAgain".
    auto* card = new QWidget;
    card->setObjectName(prefix + QStringLiteral("Failure"));
    auto* col = new QVBoxLayout(card);
    col->addStretch(1);
    auto* icon = new QLabel(card);
    icon->setPixmap(asset_icons::icon(QStringLiteral("cloud"), kRed, 40).pixmap(40, 40));
    icon->setAlignment(Qt::AlignCenter);
    col->addWidget(icon);
    QLabel* heading = label(
        title,
        QStringLiteral("font-size:15px;font-weight:700;color:%1;").arg(r_kit::mainText().name()),
        card);
    heading->setAlignment(Qt::AlignCenter);
    col->addWidget(heading);
    QLabel* said = label(message, QStringLiteral("color:%1;").arg(r_kit::bodyText().name()), card);
    said->setObjectName(prefix + QStringLiteral("FailureMessage"));
    said->setAlignment(Qt::AlignCenter);
    said->setWordWrap(true);
    col->addWidget(said);
    RButton::Options look;
    look.icon = QStringLiteral("refresh");
    auto* again = new RButton(QStringLiteral("Try again"), std::move(retry), look, card);
    again->setObjectName(prefix + QStringLiteral("TryAgain"));
    auto* retryRow = new QHBoxLayout;
    retryRow->addStretch(1);
    retryRow->addWidget(again);
    retryRow->addStretch(1);
    col->addLayout(retryRow);
    col->addStretch(1);
    return card;
}

RButton* refreshButton(const QString& name, std::function<void()> run, QWidget* parent)
{
    RButton::Options look;
    look.icon = QStringLiteral("refresh");
    auto* button = new RButton(QStringLiteral("Refresh"), std::move(run), look, parent);
    button->setObjectName(name);
    return button;
}

// Leaves spinner, table and footer all unhidden, so call showState before the screen is shown.
ScreenFrame addScreenFrame(QWidget* screen, QVBoxLayout* layout, const QString& prefix,
                           const QString& title, const QString& leftNote, const QString& rightNote)
{
    ScreenFrame f;
    f.body = new QWidget(screen);
    f.bodyLayout = new QVBoxLayout(f.body);
    f.bodyLayout->setContentsMargins(0, 0, 0, 0);
    f.bodyLayout->setSpacing(10);
    layout->addWidget(f.body);

    f.spinner = spinnerRow(prefix + QStringLiteral("Spinner"), screen);
    // Spinner, table and failure card each get stretch 1 and showState shows one of them at a
    // time, so that one fills the height left by body and footer.
    layout->addWidget(f.spinner, 1);

    RDataTableOptions options;
    options.title = title;
    f.table = new RDataTable(options, screen);
    f.table->setObjectName(prefix + QStringLiteral("Table"));
    layout->addWidget(f.table, 1);

    f.footer = new QWidget(screen);
    f.footRow = new QBoxLayout(QBoxLayout::LeftToRight, f.footer);
    f.footRow->setContentsMargins(4, 0, 4, 0);
    const QString small = QStringLiteral("font-size:11px;color:%1;").arg(r_kit::bodyText().name());
    f.footRow->addWidget(label(leftNote, small));
    f.footRow->addStretch(1);
    f.footRow->addWidget(label(rightNote, small));
    layout->addWidget(f.footer);
    return f;
}

void clearBody(QVBoxLayout* bodyLayout)
{
    // takeAt passes ownership of the item to this loop, and deleting the item does not delete its
    // widget, so both need handling.
    while (QLayoutItem* item = bodyLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion waits for the event loop, since the call may come from a button inside the
            // body. Hiding it now keeps old content from showing beside the new.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

void showState(QVBoxLayout* layout, const ScreenFrame& frame, QWidget*& failure, bool loading,
               bool failed, const std::function<QWidget*()>& failureCard)
{
    // The old card goes on every call, so a repeated failure gets a fresh one. Clearing the
    // caller's pointer keeps it from referring to a deleted widget.
    if (failure) {
        layout->removeWidget(failure);
        failure->hide();
        failure->deleteLater();
        failure = nullptr;
    }
    frame.spinner->setVisible(loading);
    const bool settled = !loading && !failed;
    frame.table->setVisible(settled);
    frame.footer->setVisible(settled);
    // Loading outranks failure: with both flags set only the spinner shows.
    if (!loading && failed) {
        // Calls the factory passed in, which hides the function of the same name in this
        // namespace.
        failure = failureCard();
        // The hidden table still has its index in the layout, so the card takes its position above
        // the footer.
        layout->insertWidget(layout->indexOf(frame.table), failure, 1);
    }
}

// The arguments are taken by value because the coroutine outlives the caller's expression while it
// waits; references could dangle.
QCoro::Task<FormOpening> mayOpenForm(QPointer<QWidget> screen, QString subTab, QString title)
{
    auto allowed = BooksAccess::instance().ensureAction(screen, RetailModule::payments, subTab,
                                                        QStringLiteral("record"));
    const bool ok = co_await std::move(allowed);
    // The screen may have been closed during the wait, in which case the QPointer is null.
    if (!ok || !screen) {
        co_return FormOpening{};
    }
    RetailNavState* nav = RetailNavScope::maybeOf(screen.data());
    // Looks at the drill pages after the wait, so when two quick clicks both pass the check, the
    // second finds the form already on top and opens nothing. Titles are compared because a page
    // made anew has a different identity.
    if (nav && !nav->drill().isEmpty() && nav->drill().last().title() == title) {
        co_return FormOpening{};
    }
    // nav is null when the screen stands outside a workspace; opening is still allowed, so the
    // caller must handle that case.
    co_return FormOpening{true, nav};
}

} // namespace ageingui
