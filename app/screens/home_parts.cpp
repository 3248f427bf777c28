/*
 * Builds the widgets, colours, icons and tour texts that a home screen puts together. The
 * functions keep no state of their own: each builds its result from its arguments, and the spinner
 * and the customer lookup also call on the theme provider and the customer API. Widgets are
 * created under the given parent, which then owns them through Qt's parent-child rule. Customer
 * search runs as a coroutine, so the field's typed text goes in and a list of labelled suggestions
 * comes back later.
 */
#include "screens/home_parts.h"

#include "services/customer_api.h"
#include "themes/app_themes.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/kit_widgets.h"

#include "provider/theme_provider.h"

#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace home_parts {

// The match is case-sensitive, so "dine-in" gets the theme's primary colour instead of orange. A
// renamed service type has to be changed here and in serviceIcon together.
QColor serviceColour(const QString& name, const AppTheme& theme)
{
    if (name == QLatin1String("Dine-in")) {
        return QColor(0xEF, 0x8A, 0x17);
    }
    if (name == QLatin1String("Take Away")) {
        return QColor(0x1E, 0x88, 0xE5);
    }
    if (name == QLatin1String("Delivery")) {
        return QColor(0x43, 0xA0, 0x47);
    }
    return theme.primary;
}

QString serviceIcon(const QString& name)
{
    if (name == QLatin1String("Take Away")) {
        return QStringLiteral("shopping_bag");
    }
    if (name == QLatin1String("Delivery")) {
        return QStringLiteral("scooter");
    }
    // Dine-in has no branch of its own: it shares this icon with every unknown name.
    return QStringLiteral("restaurant");
}

QToolButton* barButton(const QString& objectName, const QString& icon, const QString& tooltip,
                       const QColor& colour, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setToolTip(tooltip);
    b->setIcon(asset_icons::icon(icon, colour, 24));
    b->setIconSize(QSize(24, 24));
    b->setAutoRaise(true);
    // The touch area is kept at least this large even though the icon is only 24 pixels wide.
    b->setMinimumSize(kMinTouchHeight, kMinTouchHeight);
    // Only the icon shows, on whatever the bar or box behind it is.
    b->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; }"));
    return b;
}

QWidget* progressPage(QWidget* parent)
{
    auto* progress = new QWidget(parent);
    progress->setObjectName(QStringLiteral("homeProgress"));
    auto* layout = new QVBoxLayout(progress);
    // The colour is passed as a function, so the theme is read when the spinner calls it, not
    // while the page is built.
    layout->addWidget(new Spinner(36, 3.5,
                                  [] { return ThemeProvider::instance().currentTheme().primary; },
                                  progress),
                      0, Qt::AlignCenter);
    return progress;
}

QScrollArea* homeScrollArea(QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("homeScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    return scroll;
}

namespace {
// The text is taken by value so that the coroutine holds its own copy across the co_await; a
// reference could dangle by then.
QCoro::Task<TypeAheadResult> lookUpCustomers(QString text)
{
    const QList<Customer> found = co_await CustomerApi::getUserSuggestion(text);
    TypeAheadResult result;
    for (const Customer& c : found) {
        // A customer "Ann" with mobile "555" reads "Ann  (555)"; an empty mobile still leaves the
        // brackets. Storing the Customer in a QVariant relies on the metatype declaration in the
        // header.
        result.items.append(TypeAheadItem{c.name + QStringLiteral("  (") + c.mobile +
                                              QLatin1Char(')'),
                                          QVariant::fromValue(c)});
    }
    co_return result;
}
} // namespace

TypeAheadField::Source customerSource()
{
    return [](QString text) { return lookUpCustomers(std::move(text)); };
}

QList<CoachStep> tourSteps(bool retail, bool phone, QWidget* customer, QWidget* start,
                           QWidget* quickActions)
{
    QList<CoachStep> steps;
    steps.append(CoachStep{customer, QStringLiteral("Find or add customers"),
                           QStringLiteral("Search existing customers or add a new one to attach "
                                          "them to a sale. You can also sell without picking a "
                                          "customer \u2014 just walk-in."),
                           CoachStep::Placement::Below, false});
    // The phone flag matters only for retail, where it picks between "New sale" and "New Sale".
    QString startText;
    if (retail) {
        startText = phone ? QStringLiteral("Tap New sale to open the POS and start adding items.")
                          : QStringLiteral("Tap New Sale to open the POS and start adding items.");
    } else {
        startText = QStringLiteral("Tap Dine-in, Take Away or Delivery to open the POS and start "
                                   "adding items. This is where every sale begins.");
    }
    steps.append(CoachStep{start,
                           retail ? QStringLiteral("Start a sale") : QStringLiteral("Start an order"),
                           startText, CoachStep::Placement::Below, false});
    // The leading space separates this text from the sentence it is appended to.
    const QString rest = QStringLiteral(" Everything else \u2014 products, printers, reports, "
                                        "settings \u2014 lives in the \u2630 menu at the top left.");
    // The brackets around the choice are needed: + binds tighter than ?:, so without them only the
    // non-retail text would get the menu hint.
    steps.append(CoachStep{
        quickActions, QStringLiteral("Quick actions"),
        (retail ? QStringLiteral("Open held sales, open the cash drawer and more.")
                : QStringLiteral("Resume held orders, view tables, open the cash drawer and more.")) +
            rest,
        CoachStep::Placement::Above, false});
    return steps;
}

} // namespace home_parts
