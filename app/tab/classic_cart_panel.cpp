/*
 * Draws an order cart as one column: title and count badge, customer row, line list, totals and a
 * row of action buttons. The constructor builds the fixed widgets once, and present() then fills
 * them from a RegisterState, which is not stored. Button presses and the double tap on the
 * customer row leave as signals, so what they lead to is up to the receiver. Between two calls of
 * present() the panel remembers which of two signals the pay button has to send.
 */
#include "tab/classic_cart_panel.h"

#include "tab/register_state.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "utils/food_category_icons.h"
#include "utils/money.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

ClassicCartPanel::ClassicCartPanel(QWidget* parent)
    : QWidget(parent)
    , m_title(new QLabel(this))
    , m_table(new QLabel(this))
    , m_badge(new QLabel(this))
    , m_customer(new QLabel(this))
    , m_lines(new QListWidget(this))
    , m_items(new QLabel(this))
    , m_total(new QLabel(this))
    , m_hold(new QPushButton(QStringLiteral("HOLD"), this))
    , m_kot(new QPushButton(QStringLiteral("KOT"), this))
    , m_pay(new QPushButton(this))
{
    setObjectName(QStringLiteral("classicCartPanel"));
    // A QWidget subclass does not paint its style sheet background unless this attribute is set.
    setAttribute(Qt::WA_StyledBackground);
    const AppTheme& theme = ThemeApplier::current();
    // The id selector keeps the rule to the panel itself; a bare rule would cascade to the labels
    // and buttons inside.
    setStyleSheet(QStringLiteral("#classicCartPanel { background: %1; border-radius: 12px; }")
                      .arg(theme.surface.name()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    m_title->setFont(kitFont(QString(), 18, 700));
    titles->addWidget(m_title);
    titles->addWidget(m_table);
    header->addLayout(titles, 1);
    m_badge->setObjectName(QStringLiteral("cartBadge"));
    m_badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 10px; "
                                          "padding: 2px 10px; }")
                               .arg(theme.primary.name(), textRoles(theme).onPrimary.name()));
    header->addWidget(m_badge, 0, Qt::AlignTop);
    layout->addLayout(header);
    // The customer row: a person mark, the name and an edit mark; a double tap edits it.
    m_customerRow = new QWidget(this);
    m_customerRow->setObjectName(QStringLiteral("cartCustomerRow"));
    m_customerRow->setToolTip(QStringLiteral("Double-tap to change the customer"));
    // A plain QWidget has no double-click signal, so the row's events are watched in
    // eventFilter(). A double click on one of its labels is not handled there and travels up to
    // the row.
    m_customerRow->installEventFilter(this);
    auto* customerLayout = new QHBoxLayout(m_customerRow);
    customerLayout->setContentsMargins(0, 4, 0, 4);
    const QColor mark = toneTextOnSurfaces(theme, theme.primary);
    // The name is added during the first pass, so the row reads person mark, name, edit mark, and
    // the name's stretch of 1 takes the spare width.
    for (const char* name : {"person", "edit"}) {
        auto* glyph = new QLabel(m_customerRow);
        glyph->setPixmap(FoodCategoryIcons::icon(QString::fromLatin1(name), mark, 18).pixmap(18, 18));
        customerLayout->addWidget(glyph);
        if (QLatin1String(name) == QLatin1String("person")) {
            m_customer->setParent(m_customerRow);
            m_customer->setObjectName(QStringLiteral("cartCustomer"));
            customerLayout->addWidget(m_customer, 1);
        }
    }
    layout->addWidget(m_customerRow);
    m_lines->setObjectName(QStringLiteral("cartLines"));
    m_lines->setFrameShape(QFrame::NoFrame);
    m_lines->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(m_lines, 1);
    auto* itemsRow = new QHBoxLayout;
    itemsRow->addWidget(new QLabel(QStringLiteral("Items in Cart:"), this));
    itemsRow->addStretch(1);
    itemsRow->addWidget(m_items);
    layout->addLayout(itemsRow);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);
    auto* totalRow = new QHBoxLayout;
    auto* totalLabel = new QLabel(QStringLiteral("Total Amount:"), this);
    totalLabel->setFont(kitFont(QString(), 16, 700));
    totalRow->addWidget(totalLabel);
    totalRow->addStretch(1);
    m_total->setFont(kitFont(QString(), 16, 700));
    totalRow->addWidget(m_total);
    layout->addLayout(totalRow);
    auto* actions = new QHBoxLayout;
    for (QPushButton* b : {m_hold, m_kot, m_pay}) {
        b->setMinimumHeight(48);
        // Pay has stretch 2 against 1 for the others: about half of the row with three buttons,
        // about two thirds when KOT is hidden.
        actions->addWidget(b, b == m_pay ? 2 : 1);
    }
    m_pay->setObjectName(QStringLiteral("payButton"));
    layout->addLayout(actions);
    connect(m_hold, &QPushButton::clicked, this, &ClassicCartPanel::holdPressed);
    connect(m_kot, &QPushButton::clicked, this, &ClassicCartPanel::kotPressed);
    // The flag is read at the time of the press, so this one connection follows whatever present()
    // set last.
    connect(m_pay, &QPushButton::clicked, this, [this] {
        if (m_payIsBill) {
            emit billPressed();
        } else {
            emit payPressed();
        }
    });
}

QString ClassicCartPanel::payLabel(bool cashPermission, const QString& symbol, double amount)
{
    const QString figure = symbol + money::wire(amount);
    return cashPermission ? QStringLiteral("PAY:") + figure : QStringLiteral("BILL ") + figure;
}

void ClassicCartPanel::present(const RegisterState& s, bool retail)
{
    // Counts cart lines, not units: a single line with quantity 3 adds 1.
    const int count = static_cast<int>(s.cartLines.size());
    const QString items = QString::number(count) + QStringLiteral(" items");
    m_title->setText(retail ? QStringLiteral("Cart") : QStringLiteral("Order Cart"));
    m_table->setText(retail ? QString() : s.tableName);
    // Hidden as well as emptied, because a visible empty label would still take room under the
    // title.
    m_table->setVisible(!retail && !s.tableName.isEmpty());
    m_badge->setText(items);
    m_customer->setText(s.customerName);
    m_items->setText(items);
    m_total->setText(s.currencySymbol + money::wire(s.amountToPay));
    m_kot->setVisible(s.showKotButton && !retail);
    // The flag and the label come from the same permission, so the button's text and the signal it
    // sends agree. Change them together.
    m_payIsBill = !s.cashRegisterPermission;
    m_pay->setText(payLabel(s.cashRegisterPermission, s.currencySymbol, s.amountToPay));
    // The lines as the order holds them.
    m_lines->clear();
    for (int i = 0; i < s.cartLines.size(); ++i) {
        const CartLine& line = s.cartLines.at(i);
        // Giving the list to the constructor appends the item, so the row number equals the index
        // i in cartLines.
        auto* item = new QListWidgetItem(m_lines);
        if (m_rowBuilder) {
            QWidget* row = m_rowBuilder(i, m_lines);
            // An item does not take its height from its widget; without this hint the row would
            // get the height of an empty text item. The builder must therefore return a widget,
            // not null.
            item->setSizeHint(row->sizeHint());
            m_lines->setItemWidget(item, row);
        } else {
            // The 'g' format drops trailing zeros: a quantity of 2.0 reads "2" and 1.5 reads
            // "1.5".
            item->setText(line.productName + QStringLiteral("  × ") +
                          QString::number(line.quantity, 'g', 6));
        }
    }
}

bool ClassicCartPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_customerRow && event->type() == QEvent::MouseButtonDblClick) {
        emit customerDoubleTapped();
        // Returning true ends the event here; other events of the row go on as usual.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
