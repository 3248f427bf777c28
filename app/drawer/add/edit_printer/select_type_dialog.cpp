/*
 * Shows one checkable card per connection type and hands the chosen type back to whoever awaits
 * `ask`. The choice lives in `m_selected`; the cards only mirror it, since a click goes through
 * `select`, which stores the value and redraws the check marks. Continue closes the modal route
 * with that value, while Cancel closes it without one. The cards are found again by object name,
 * so the names given in the constructor and the lookup must agree.
 */
#include "drawer/add/edit_printer/select_type_dialog.h"

#include "provider/theme_provider.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Built once on first use and shared, so the returned reference stays valid. The order here is the
// order of the cards.
const QList<PrinterTypeOption>& PrinterType::options()
{
    static const QList<PrinterTypeOption> list{
        {QStringLiteral("network"), QStringLiteral("Network Printer"),
         QStringLiteral("Wi-Fi / LAN printer reached by IP address."), QStringLiteral("wifi"), true},
        {QStringLiteral("bluetooth"), QStringLiteral("Bluetooth Printer"),
         QStringLiteral("Wireless printer paired over Bluetooth."), QStringLiteral("bluetooth"), false},
        {QStringLiteral("usb"), QStringLiteral("USB Printer"),
         QStringLiteral("Printer connected directly by USB cable."), QStringLiteral("usb"), false},
    };
    return list;
}

PrinterType::PrinterType(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("kb_printer_type"));
    const AppTheme& theme = ThemeApplier::current();
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 20, 20, 16);
    col->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("Add a Printer"), this);
    QFont f = title->font();
    f.setPointSizeF(16);
    f.setBold(true);
    title->setFont(f);
    col->addWidget(title);
    auto* subtitle = new QLabel(QStringLiteral("How does this printer connect?"), this);
    col->addWidget(subtitle);
    for (const PrinterTypeOption& o : options()) {
        auto* card = new QPushButton(this);
        card->setObjectName(QStringLiteral("type_") + o.value);
        card->setCheckable(true);
        card->setMinimumHeight(64);
        QString text = o.title + QStringLiteral("\n") + o.description;
        if (o.recommended) {
            text = o.title + QStringLiteral("  ·  Recommended\n") + o.description;
        }
        card->setText(text);
        // The multi-argument `arg` fills the placeholders in rising order of their numbers, so the
        // outline colour goes to %1 and the primary colour to %3, though there is no %2.
        card->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 8px 14px; "
                                           "border: 1px solid %1; border-radius: 10px; }"
                                           "QPushButton:checked { border: 2px solid %3; }")
                                .arg(theme.outline.name(), theme.primary.name()));
        const QString value = o.value;
        connect(card, &QPushButton::clicked, this, [this, value] { select(value); });
        col->addWidget(card);
    }
    auto* footer = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    auto* next = new QPushButton(QStringLiteral("Continue"), this);
    next->setObjectName(QStringLiteral("continue"));
    next->setDefault(true);
    footer->addStretch(1);
    footer->addWidget(cancel);
    footer->addWidget(next);
    col->addLayout(footer);
    m_cancel = cancel;
    m_continue = next;
    connect(cancel, &QPushButton::clicked, this, [this] {
        // With no route around this widget the click does nothing; the same holds for Continue.
        if (ModalRoute* route = ModalRoute::of(this)) {
            route->pop();
        }
    });
    connect(next, &QPushButton::clicked, this, [this] {
        if (ModalRoute* route = ModalRoute::of(this)) {
            route->pop(m_selected);
        }
    });
    // The cards must exist by now: this checks the one that matches the initial `m_selected`, so
    // Continue has a value even if no card is clicked.
    render();
}

// The value is not checked against `options()`: an unknown one is stored and leaves every card
// unchecked.
void PrinterType::select(const QString& value)
{
    m_selected = value;
    render();
}

// Gives null when no card carries the name, for example for a value outside `options()`.
QAbstractButton* PrinterType::optionButton(const QString& value) const
{
    return findChild<QAbstractButton*>(QStringLiteral("type_") + value);
}

void PrinterType::render()
{
    for (const PrinterTypeOption& o : options()) {
        if (QAbstractButton* b = optionButton(o.value)) {
            // The cards are in no exclusive group, so this loop is what keeps a single one
            // checked. Clicking the already chosen card makes Qt uncheck it, and this sets it
            // back. `setChecked` does not emit `clicked`, so `select` is not entered again.
            b->setChecked(o.value == m_selected);
        }
    }
}

QCoro::Task<std::optional<QString>> PrinterType::ask(QWidget* context)
{
    std::function<QWidget*()> builder = [] {
        // A fresh chooser for each call, so an earlier choice is not carried over.
        return new ResponsiveDialog(new PrinterType, std::nullopt, 460.0, false);
    };
    const std::optional<QString> chosen = co_await showResponsiveModal<QString>(context, builder, true);
    co_return chosen;
}
