/*
 * Builds a payment screen of three panels (tenders, details and amount) and keeps its widgets in
 * step with one model, m_model. The panel builders create the widgets once, and rebuild then
 * writes the model into them, so buildLayout has to run before the first rebuild. A handler that
 * changes what is shown does so through refresh, which applies the change and ends in rebuild;
 * typing in the tip and amount fields only stores the text in the model. The tender buttons are
 * the exception to building once: they are recreated when the list of methods or the button scale
 * changes. The tab can start from a given model or show a spinner while a queued load runs.
 */
#include "tab/pay_tab.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "provider/theme_provider.h"
#include "screens/home_parts.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/app_bar_widget.h"
#include "ui_widgets/asset_icon.h"
#include "utils/money.h"

#include <QDoubleValidator>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Asks the provider at each call, so the styles that rebuild sets take the theme current at that
// moment, while those set during buildLayout are computed once.
const AppTheme& payTheme()
{
    return ThemeProvider::instance().currentTheme();
}

// The icon of a tender by its label.
QString tenderIcon(const QString& label)
{
    // Case is ignored but the whole label has to match: "PAYTM QR" gives the QR icon, while "Cash
    // " with a trailing space falls through to the tag, as does a method not listed here.
    const QString l = label.toLower();
    if (l == QLatin1String("cash")) {
        return QStringLiteral("money");
    }
    if (l == QLatin1String("card")) {
        return QStringLiteral("credit_card");
    }
    if (l == QLatin1String("cheque")) {
        return QStringLiteral("note");
    }
    if (l == QLatin1String("bank transfer")) {
        return QStringLiteral("till");
    }
    if (l == QLatin1String("paytm") || l == QLatin1String("paytm link") ||
        l == QLatin1String("paytm qr")) {
        return QStringLiteral("qr_scan");
    }
    if (l == QLatin1String("credit")) {
        return QStringLiteral("clock");
    }
    return QStringLiteral("tag");
}

// Bold and one point larger than the default label font. This counts on a font sized in points,
// because pointSizeF is -1 for a font sized in pixels.
QLabel* panelHeading(const QString& text, QWidget* parent)
{
    auto* heading = new QLabel(text, parent);
    QFont f = heading->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() + 1);
    heading->setFont(f);
    return heading;
}

QFrame* verticalDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

// Offers readableOn the preferred colour first, then white and near-black as alternatives, so that
// text is not tied to a theme colour that is hard to read on this background.
QColor textOn(const QColor& bg, const QColor& preferred)
{
    return readableOn(bg, {preferred, QColor(Qt::white), QColor(0x1F, 0x1F, 0x1F)});
}

// The selector names both button classes because the tenders are QToolButtons while the tiles and
// card types are QPushButtons. A selected button takes the primary colour and a thicker, darker
// border.
QString buttonStyle(bool selected, double radius = 8)
{
    const AppTheme& t = payTheme();
    if (selected) {
        return QStringLiteral("QPushButton, QToolButton { background: %1; color: %2; border: 2px solid %3; "
                              "border-radius: %4px; }")
            .arg(t.primary.name(), textOn(t.primary, t.onPrimary).name(), t.primary.darker(130).name())
            .arg(radius);
    }
    return QStringLiteral("QPushButton, QToolButton { background: %1; color: %2; border: 1px solid %3; "
                          "border-radius: %4px; }")
        .arg(t.surface.name(), textOn(t.surface, t.onSurface).name(), t.outlineVariant.name())
        .arg(radius);
}

// The panels' height factor by window width.
double detailsHeightFactor(double width)
{
    // The bounds are not alike: 650 already gives 0.72 and 1100 gives 0.75, but 1400 itself still
    // belongs to 0.75 and only a greater width reaches 0.8.
    if (width < 650) {
        return 0.7;
    }
    if (width < 1100) {
        return 0.72;
    }
    if (width <= 1400) {
        return 0.75;
    }
    return 0.8;
}

} // namespace

// Makes a tab from a ready model without starting a load. With a null parent the caller owns the
// result.
PayTab* PayTab::preview(PayTabModel model, QWidget* parent)
{
    auto* tab = new PayTab(parent, std::move(model));
    return tab;
}

// Nothing is queued here, so m_loadsDone is set to 1 at once. The page first shown follows the
// loading flag of the model passed in.
PayTab::PayTab(QWidget* parent, PayTabModel model) : QWidget(parent), m_model(std::move(model))
{
    setObjectName(QStringLiteral("PayTab"));
    m_loadsDone = 1;
    buildLayout();
    rebuild();
}

PayTab::PayTab(PayTabModel::Args args, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PayTab"));
    m_model.args = std::move(args);
    // Must be set before the rebuild below, which picks the spinner page from it.
    m_model.loading = true;
    buildLayout();
    rebuild();
    // The load is queued so that it starts from the event loop, after the constructor has
    // returned. If the tab is deleted before then, Qt drops the call, and the QPointer guards the
    // same case inside the lambda.
    QPointer<PayTab> self(this);
    // The first frame's load; the screen is drawn meanwhile with its spinner.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) {
                self->initializePaymentData();
            }
        },
        Qt::QueuedConnection);
}

PayTab::~PayTab() = default;

// Runs once per tab. rebuild uses the stack, the fields and the buttons made here without null
// checks, so each of them has to exist when this returns. Only the app bar may be absent, in which
// case the notice comes first in the column.
void PayTab::buildLayout()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = AppBarWidget::widget(this);
    if (m_bar) {
        column->addWidget(m_bar);
    }

    m_notice = new QFrame(this);
    m_notice->setObjectName(QStringLiteral("refusedNotice"));
    // The #refusedNotice selector keeps the border on the frame itself. A plain QFrame rule would
    // also match the label inside, since QLabel derives from QFrame.
    m_notice->setStyleSheet(QStringLiteral("#refusedNotice { background: %1; border: 2px solid %2; }")
                                .arg(payTheme().errorContainer.name(), payTheme().error.name()));
    auto* noticeRow = new QHBoxLayout(m_notice);
    m_noticeText = new QLabel(m_notice);
    m_noticeText->setObjectName(QStringLiteral("refusedNoticeText"));
    m_noticeText->setWordWrap(true);
    m_noticeText->setStyleSheet(QStringLiteral("color: %1;").arg(
        textOn(payTheme().errorContainer, payTheme().onErrorContainer).name()));
    noticeRow->addWidget(m_noticeText, 1);
    auto* voided = new QPushButton(kVoidedLabel, m_notice);
    voided->setObjectName(QStringLiteral("voidedOnTerminal"));
    voided->setMinimumHeight(44);
    m_voided = voided;
    connect(voided, &QPushButton::clicked, this, [this] { voidedOnTerminal(); });
    noticeRow->addWidget(voided);
    m_notice->hide();
    column->addWidget(m_notice);

    // The order of the pages matters: rebuild selects index 0 for the spinner and index 1 for the
    // panels.
    m_stack = new QStackedWidget(this);
    m_stack->addWidget(home_parts::progressPage(m_stack));
    auto* scroll = new QScrollArea(m_stack);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    // Kept in m_panels because rebuild switches its direction between a row and a stack.
    auto* row = new QBoxLayout(QBoxLayout::LeftToRight, body);
    m_panels = row;
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    // The equal stretch of 1 shares the space evenly among the panels, while the dividers have no
    // stretch and stay thin.
    row->addWidget(buildTenderPanel(), 1);
    row->addWidget(verticalDivider(body));
    row->addWidget(buildDetailsPanel(), 1);
    row->addWidget(verticalDivider(body));
    row->addWidget(buildAmountPanel(), 1);
    scroll->setWidget(body);
    m_stack->addWidget(scroll);
    column->addWidget(m_stack, 1);
}

QWidget* PayTab::buildTenderPanel()
{
    // Created without a parent; adding it to the row layout in buildLayout hands it to the body
    // widget, which then owns it. The other two panels work the same way.
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("tenderPanel"));
    auto* column = new QVBoxLayout(panel);
    column->addWidget(panelHeading(QStringLiteral("PAYMENT MODE"), panel));
    auto* scroll = new QScrollArea(panel);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_tenderArea = new QWidget(scroll);
    m_tenderGrid = new QGridLayout(m_tenderArea);
    m_tenderGrid->setSpacing(15);
    // Without this alignment the grid would spread the fixed-size buttons over the whole area
    // instead of packing them in the top left corner.
    m_tenderGrid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // setWidget places the area inside the scroll area's viewport. rebuildTenders climbs these two
    // parents to set the height, so wrapping the area in another widget would break that.
    scroll->setWidget(m_tenderArea);
    column->addWidget(scroll);

    m_cardTypeBox = new QFrame(panel);
    m_cardTypeBox->setObjectName(QStringLiteral("cardTypeBox"));
    auto* box = new QVBoxLayout(m_cardTypeBox);
    box->addWidget(panelHeading(QStringLiteral("CARD TYPE"), m_cardTypeBox));
    auto* toggles = new QHBoxLayout;
    for (const QString& type : {QStringLiteral("Debit"), QStringLiteral("Credit")}) {
        auto* b = new QPushButton(type, m_cardTypeBox);
        b->setObjectName(QStringLiteral("cardType") + type);
        b->setFixedSize(100, 50);
        // A second tap on the chosen type clears it: with "Debit" chosen, tapping Debit leaves an
        // empty string and tapping Credit leaves "Credit". Going through refresh redraws both
        // buttons, so the two never look selected together.
        connect(b, &QPushButton::clicked, this, [this, type] {
            refresh([this, type] {
                m_model.cardType = m_model.cardType == type ? QString() : type;
            });
        });
        toggles->addWidget(b);
        (type == QLatin1String("Debit") ? m_debit : m_credit) = b;
    }
    toggles->addStretch(1);
    box->addLayout(toggles);
    column->addWidget(m_cardTypeBox);
    column->addStretch(1);
    return panel;
}

QWidget* PayTab::buildDetailsPanel()
{
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("paymentDetails"));
    auto* column = new QVBoxLayout(panel);
    column->addWidget(panelHeading(QStringLiteral("PAYMENT DETAILS"), panel));

    m_tiles = new QWidget(panel);
    auto* tiles = new QHBoxLayout(m_tiles);
    tiles->setContentsMargins(0, 0, 0, 0);
    // Each name serves both as the caption and as the end of the object name, such as
    // "tileDiscount", which tile() searches for. Renaming an entry therefore changes the lookup
    // too.
    const QList<std::pair<QString, std::function<void()>>> tileActions{
        {QStringLiteral("Discount"), [this] { discountPressed(); }},
        {QStringLiteral("Split"), [this] { splitPressed(); }},
        {QStringLiteral("Points"), [this] { pointsPressed(); }},
        {QStringLiteral("Shipping"), [this] { shippingPressed(); }}};
    for (const auto& [name, action] : tileActions) {
        auto* b = new QPushButton(name, m_tiles);
        b->setObjectName(QStringLiteral("tile") + name);
        b->setMinimumHeight(56);
        b->setStyleSheet(buttonStyle(false));
        // connect keeps its own copy of the function, so the local list can go out of scope.
        connect(b, &QPushButton::clicked, this, action);
        tiles->addWidget(b);
        m_tileButtons << b;
    }
    column->addWidget(m_tiles);

    auto* grid = new QGridLayout;
    grid->setSpacing(8);
    // Frames a value under its caption and takes ownership of the value widget by reparenting it.
    const auto valueBox = [this, panel](const QString& caption, QWidget* value) {
        auto* box = new QFrame(panel);
        box->setObjectName(QStringLiteral("valueBox"));
        box->setStyleSheet(QStringLiteral("#valueBox { border: 1px solid %1; border-radius: 6px; }")
                               .arg(payTheme().outlineVariant.name()));
        box->setMinimumHeight(50);
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(8, 4, 8, 4);
        v->addWidget(new QLabel(caption, box));
        value->setParent(box);
        v->addWidget(value);
        // Only labels are registered, so the tip field is not in m_values. The caption is the key
        // that refreshDetails looks up and dereferences unchecked, so a caption changed here has
        // to be changed there as well.
        if (auto* label = qobject_cast<QLabel*>(value)) {
            m_values.insert(caption, label);
        }
        return box;
    };
    m_tipField = new QLineEdit;
    m_tipField->setObjectName(QStringLiteral("tipField"));
    // The validator limits what can be typed but lets unfinished input through, so tipText can be
    // empty or incomplete while the user is typing.
    m_tipField->setValidator(new QDoubleValidator(0, 1e9, 2, m_tipField));
    // textEdited fires for user input only, not for setText, so the text that refreshDetails
    // writes back does not return here as an edit.
    connect(m_tipField, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_model.tipText = text; });
    grid->addWidget(valueBox(QStringLiteral("Discount Amount"), new QLabel), 0, 0);
    grid->addWidget(valueBox(QStringLiteral("Redeemed Points"), new QLabel), 0, 1);
    grid->addWidget(valueBox(QStringLiteral("Tip Amount"), m_tipField), 1, 0);
    grid->addWidget(valueBox(QStringLiteral("Change Return"), new QLabel), 1, 1);
    grid->addWidget(valueBox(QStringLiteral("Final Amount"), new QLabel), 2, 0, 1, 2);
    column->addLayout(grid);

    auto* calculate = new QPushButton(panel);
    calculate->setObjectName(QStringLiteral("calculateFinalAmount"));
    calculate->setMinimumHeight(50);
    connect(calculate, &QPushButton::clicked, this, [this] { calculatePressed(); });
    m_calculate = calculate;
    column->addWidget(calculate);
    column->addStretch(1);
    return panel;
}

QWidget* PayTab::buildAmountPanel()
{
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("amountPanel"));
    auto* column = new QVBoxLayout(panel);
    column->addWidget(panelHeading(QStringLiteral("PAYMENT AMOUNT"), panel));
    column->addWidget(new QLabel(QStringLiteral("Enter Amount"), panel));
    m_amountField = new QLineEdit(panel);
    m_amountField->setObjectName(QStringLiteral("amountField"));
    m_amountField->setAlignment(Qt::AlignCenter);
    m_amountField->setMinimumHeight(48);
    connect(m_amountField, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_model.amountText = text; });
    // Return first copies the field into the model, then submits it. Both happen inside refresh,
    // so whatever amountSubmitted changes is drawn straight away.
    connect(m_amountField, &QLineEdit::returnPressed, this, [this] {
        refresh([this] {
            m_model.amountText = m_amountField->text();
            m_model.amountSubmitted();
        });
    });
    column->addWidget(m_amountField);

    m_printQr = new QPushButton(QStringLiteral("Print QR"), panel);
    m_printQr->setObjectName(QStringLiteral("printQr"));
    connect(m_printQr, &QPushButton::clicked, this, [this] { printQrPressed(); });
    column->addWidget(m_printQr);
    m_qrImage = new QLabel(panel);
    m_qrImage->setObjectName(QStringLiteral("paytmQr"));
    m_qrImage->setFixedHeight(240);
    column->addWidget(m_qrImage);
    column->addStretch(1);

    auto* actions = new QHBoxLayout;
    // Makes one button of the bottom row, all with equal stretch. The object name is passed
    // separately because the caption may hold characters such as the ampersand.
    const auto action = [this, panel, actions](const QString& text, const QString& name) {
        auto* b = new QPushButton(text, panel);
        b->setObjectName(name);
        b->setMinimumHeight(54);
        actions->addWidget(b, 1);
        return b;
    };
    m_pay = action(QStringLiteral("Pay"), QStringLiteral("pay"));
    // The doubled ampersand shows as a single one; a lone "&" would be taken as a keyboard
    // shortcut marker.
    m_payPrint = action(QStringLiteral("Pay && Print"), QStringLiteral("payAndPrint"));
    m_print = action(QStringLiteral("Print"), QStringLiteral("print"));
    // The argument tells the two pay buttons apart: true is pay and print. rebuild only recolours
    // these buttons and does not disable them, so payPressed can also be called while they look
    // inactive.
    connect(m_pay, &QAbstractButton::clicked, this, [this] { payPressed(false); });
    connect(m_payPrint, &QAbstractButton::clicked, this, [this] { payPressed(true); });
    connect(m_print, &QAbstractButton::clicked, this, [this] { printPressed(); });
    column->addLayout(actions);
    return panel;
}

void PayTab::rebuildTenders()
{
    // Holds everything the buttons are built from: Cash and Card at scale 1 give "Cash", a line
    // break, then "Card1". When it is unchanged the buttons stay, so an ordinary refresh or a
    // resize does not destroy one in the middle of a press. Anything new that shapes a button has
    // to be added here, or a change to it will not show.
    const QString signature = m_model.paymentMethods.join(QLatin1Char('\n')) +
                              QString::number(m_model.payButtonScale);
    if (signature == m_tenderSignature) {
        return;
    }
    m_tenderSignature = signature;
    // Deleting a button also takes it out of the grid, so the new ones can start again from row 0.
    qDeleteAll(m_tenderButtons);
    m_tenderButtons.clear();
    const double scale = m_model.payButtonScale;
    // Two a row fit a third of a tablet's width at the largest button size.
    const int perRow = 2;
    for (int i = 0; i < m_model.paymentMethods.size(); ++i) {
        const QString label = m_model.paymentMethods.at(i);
        auto* b = new QToolButton(m_tenderArea);
        b->setText(label);
        b->setObjectName(QStringLiteral("tender_") + label);
        // tenderButton and rebuild read the label from this property, not from the visible text.
        b->setProperty("tenderLabel", label);
        // All measures grow with the scale: at 1.5 a button is 123 by 89 with an icon of 30.
        b->setFixedSize(qRound(82 * scale), qRound(59 * scale));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setIconSize(QSize(qRound(20 * scale), qRound(20 * scale)));
        QFont f = b->font();
        f.setPointSizeF(10 * scale);
        b->setFont(f);
        // A long press picks the size of the tender buttons instead.
        auto* hold = new QTimer(b);
        hold->setSingleShot(true);
        hold->setInterval(kLongPressMs);
        // Each press clears the mark and starts the timer, and release stops it. Only a button
        // held for the full interval gets the mark. The timer is a child of the button and goes
        // with it.
        connect(b, &QToolButton::pressed, hold, [b, hold] {
            b->setProperty("longPressed", false);
            hold->start();
        });
        connect(b, &QToolButton::released, hold, &QTimer::stop);
        connect(hold, &QTimer::timeout, this, [this, b] {
            b->setProperty("longPressed", true);
            buttonSizePressed();
        });
        connect(b, &QToolButton::clicked, this, [this, i, label, b] {
            // Qt emits clicked after released, also at the end of a long press. The mark set by
            // the timer keeps that click from selecting the tender as well.
            if (b->property("longPressed").toBool()) {
                return;
            }
            // The index and the label were captured when the button was made. They stay right
            // because a changed list of methods changes the signature and so replaces the buttons.
            m_model.selectTile(i);
            select(label);
        });
        // Fills row by row: the fourth method, index 3, lands in row 1, column 1.
        m_tenderGrid->addWidget(b, i / perRow, i % perRow);
        m_tenderButtons << b;
    }
    // The area is 50 points a tender (at the button scale) and scrolls when the buttons need more.
    if (QWidget* viewport = m_tenderArea->parentWidget()) {
        // The first parent is the viewport and the second the scroll area, whose height is fixed
        // here. Five methods at scale 1 make it 250 high; an empty list makes it 0.
        if (QWidget* area = viewport->parentWidget()) {
            area->setFixedHeight(qRound(m_model.paymentMethods.size() * 50 * scale));
        }
    }
}

void PayTab::refreshDetails()
{
    // A reference to m_model, not a copy, so values that changeReturned alters below are also seen
    // through m.
    const PayTabModel& m = m_model;
    const QString sym = m.currencySymbol;
    m_tiles->setVisible(!m.paytmLinkMode && !m.paytmQrMode);
    m_values.value(QStringLiteral("Discount Amount"))->setText(sym + money::wire(m.discountAmount));
    m_values.value(QStringLiteral("Redeemed Points"))->setText(QString::number(m.redeemedPoints));
    m_values.value(QStringLiteral("Final Amount"))->setText(sym + money::wire(m.balance));
    // Has to run before the next line, which shows changeText, so that the label gets the change
    // for the current amounts.
    m_model.changeReturned();
    m_values.value(QStringLiteral("Change Return"))->setText(sym + m_model.changeText);
    m_tipField->setPlaceholderText(sym);
    // Once the final amount is calculated the tip can no longer be typed over, so it stays the one
    // shown with that amount.
    m_tipField->setReadOnly(m.amountCalculated);
    // setText moves the cursor to the end, so it is called only when the texts differ; otherwise
    // each refresh would disturb someone typing.
    if (m_tipField->text() != m.tipText) {
        m_tipField->setText(m.tipText);
    }
    m_calculate->setText(m.amountCalculated ? QStringLiteral("Final Amount Calculated")
                                            : QStringLiteral("Calculate Final Amount"));
    const QColor green = m.amountCalculated ? QColor(0x1B, 0x5E, 0x20) : QColor(0x2E, 0x7D, 0x32);
    m_calculate->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 8px; }")
            .arg(green.name(), textOn(green, QColor(Qt::white)).name()));
}

void PayTab::rebuild()
{
    // Comes first because it may replace the amount text, which is written to the field further
    // down.
    getSplit();
    const PayTabModel& m = m_model;
    m_stack->setCurrentIndex(m.loading ? 0 : 1);
    rebuildTenders();
    for (QAbstractButton* b : std::as_const(m_tenderButtons)) {
        const QString label = b->property("tenderLabel").toString();
        const bool selected = m_model.func(label);
        b->setStyleSheet(buttonStyle(selected));
        const AppTheme& theme = payTheme();
        // Works out the same colour that buttonStyle gives the text. The style sheet does not
        // recolour an icon, so it has to be drawn in that colour to match the label.
        const QColor fg = selected ? textOn(theme.primary, theme.onPrimary) : textOn(theme.surface, theme.onSurface);
        b->setIcon(asset_icons::icon(tenderIcon(label), fg, qRound(20 * m_model.payButtonScale)));
    }
    m_cardTypeBox->setVisible(m.cardMode);
    m_debit->setStyleSheet(buttonStyle(m.cardType == QLatin1String("Debit")));
    m_credit->setStyleSheet(buttonStyle(m.cardType == QLatin1String("Credit")));
    refreshDetails();
    // The same test as for the tip field, so a refresh or a resize leaves the cursor where it was.
    if (m_amountField->text() != m.amountText) {
        m_amountField->setText(m.amountText);
    }
    m_amountField->setPlaceholderText(m.currencySymbol + QStringLiteral("00.00"));
    // An empty paytmQR hides the button and the label together.
    m_printQr->setVisible(!m.paytmQR.isEmpty());
    m_qrImage->setVisible(!m.paytmQR.isEmpty());
    m_qrImage->setText(m.paytmQR);
    // Both conditions are needed: before the calculation, or while a tender is busy, the pay
    // buttons take the muted surface colours.
    const bool active = m.amountCalculated && !m.tenderBusy;
    const AppTheme& t = payTheme();
    for (QAbstractButton* b : {m_pay, m_payPrint}) {
        b->setProperty("active", active);
        const QColor bg = active ? t.primary : t.surfaceVariant;
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 8px; }")
                             .arg(bg.name(), textOn(bg, active ? t.onPrimary : t.onSurfaceVariant).name()));
    }
    m_print->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 8px; }")
                               .arg(t.primary.name(), textOn(t.primary, t.onPrimary).name()));
    // Button icons from a width of 900 on.
    const bool icons = (window() ? window()->width() : 1280) >= 900;
    // Repeats the colour choice made for the captions of the pay buttons, so icon and text match
    // in both states. Print has no inactive look and keeps the primary colours.
    const QColor onPay = textOn(active ? t.primary : t.surfaceVariant, active ? t.onPrimary : t.onSurfaceVariant);
    for (QAbstractButton* b : {m_pay, m_payPrint}) {
        b->setIcon(icons ? asset_icons::icon(QStringLiteral("credit_card"), onPay, 20) : QIcon());
    }
    m_print->setIcon(icons ? asset_icons::icon(QStringLiteral("note"), textOn(t.primary, t.onPrimary), 20) : QIcon());
    m_calculate->setIcon(icons ? asset_icons::icon(m.amountCalculated ? QStringLiteral("check_circle")
                                                                      : QStringLiteral("percent"),
                                                   QColor(Qt::white), 20)
                               : QIcon());
    const double width = window() ? window()->width() : 1280;
    // A narrow window stacks the three panels.
    m_panels->setDirection(width < 650 ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    const double height = window() ? window()->height() : 800;
    if (QWidget* details = findChild<QWidget*>(QStringLiteral("paymentDetails"))) {
        // Half of the window height times the factor: a window of 1280 by 800 gives 800 × 0.75 ×
        // 0.5 = 300.
        details->setMinimumHeight(qRound(height * detailsHeightFactor(width) * 0.5));
    }
    // Sent last, so listeners find every widget up to date. A directly connected slot that calls
    // refresh would enter rebuild again.
    emit rebuilt();
}

void PayTab::getSplit()
{
    // A split in progress hands its amount to the amount field.
    const PreferenceStore& prefs = platform::preferences();
    // A missing flag counts as no split, and the model is left alone. While it is set, each
    // rebuild puts the stored sum over whatever amount was typed.
    if (!prefs.getBool(QStringLiteral("split")).value_or(false)) {
        return;
    }
    const double sum = prefs.getDouble(QStringLiteral("sum")).value_or(0);
    m_model.amountText = money::wire(sum);
    // With a sum of 50 and a balance of 30 the change is 20; a sum below the balance makes it
    // negative. changeReturned runs later in the same rebuild, before the label reads changeText.
    m_model.changeText = money::wire(sum - m_model.balance);
}

// Can run many times while a window is dragged. The signature keeps the tender buttons and equal
// texts are not rewritten, so typed input survives unless a split is set.
void PayTab::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The panels' direction and the buttons' icons follow the width.
    rebuild();
}

// Can be called again to replace the text. rebuild does not touch the notice, so it stays up
// through refreshes and over both the spinner and the panels.
void PayTab::showNotice(const QString& text, bool offerVoided)
{
    m_noticeText->setText(text);
    m_voided->setVisible(offerVoided);
    m_notice->show();
}

// The change runs before the redraw, in the same call. An empty function is allowed and just
// redraws. A change made to m_model outside this function is not visible until the next rebuild.
void PayTab::refresh(const std::function<void()>& change)
{
    if (change) {
        change();
    }
    rebuild();
}

// Gives out a callback that may outlive the tab. Once the tab is gone the change still runs, only
// without a redraw, so a change passed to it must not rely on the tab being alive.
std::function<void(const std::function<void()>&)> PayTab::refresher()
{
    QPointer<PayTab> self(this);
    return [self](const std::function<void()>& change) {
        if (self) {
            self->refresh(change);
        } else if (change) {
            change();
        }
    };
}

// Matches the label exactly, including case, and gives null when there is none. Do not keep the
// pointer: rebuildTenders deletes the buttons when the methods or the scale change.
QAbstractButton* PayTab::tenderButton(const QString& label) const
{
    for (QAbstractButton* b : m_tenderButtons) {
        if (b->property("tenderLabel").toString() == label) {
            return b;
        }
    }
    return nullptr;
}

// Takes the caption, so "Points" finds the button named "tilePoints". An unknown name gives null.
QAbstractButton* PayTab::tile(const QString& name) const
{
    for (QAbstractButton* b : m_tileButtons) {
        if (b->objectName() == QStringLiteral("tile") + name) {
            return b;
        }
    }
    return nullptr;
}

// Anything other than "Debit" gives the credit button, so an unknown type does not give null.
QAbstractButton* PayTab::cardTypeButton(const QString& type) const
{
    return type == QLatin1String("Debit") ? m_debit : m_credit;
}

// Gives null for an unknown caption and also for "Tip Amount", whose value is an input field and
// not a label.
QLabel* PayTab::valueLabel(const QString& caption) const
{
    return m_values.value(caption);
}
