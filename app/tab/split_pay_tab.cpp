/*
 * Draws the split payment screen and runs the terminal charges, the stored record and the sale or
 * hold around a SplitModel. As a rule, handlers change the model and then call rebuild(), which
 * copies it back into the widgets. payPressed() sends the chosen leg to the coroutine for cash or
 * for the enabled terminal; payFunction() finishes through finishSale(), as a sale when the legs
 * are paid in full and as a held order when some are. `m_busy` keeps these two from overlapping.
 * The screen may close during a wait, hence the QPointer tests after waits.
 */
#include "tab/split_pay_tab.h"

#include "Local_db/local_db.h"
#include "cart/services/cart_runtime.h"
#include "dialog/gravity_pay_dialog.h"
#include "dialog/moneris_pay_dialog.h"
#include "dialog/split_selected_product.h"
#include "functions/card_terminal_router.h"
#include "functions/cloud_tenders.h"
#include "functions/common_functions.h"
#include "functions/gravity_requests.h"
#include "functions/hold_sale.h"
#include "functions/local_invoice_no.h"
#include "functions/moneris_cloud_service.h"
#include "functions/payment_functions.h"
#include "functions/payment_outbox.h"
#include "navigator.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "provider/theme_provider.h"
#include "tab/pay_tab.h"
#include "tab/tab_navigator.h"
#include "tab/waiter_picker.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/app_bar_widget.h"
#include "ui_widgets/asset_icon.h"
#include "utils/money.h"

#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

PreferenceStore& prefs()
{
    return platform::preferences();
}

QString prefText(const QString& key)
{
    return prefs().getString(key).value_or(QString());
}

// A number kept either as a number or as text.
double prefAmount(const QString& key)
{
    // A missing or unreadable value ends as 0: the number form is tried first, then the text goes
    // through parseOrZero().
    return prefs().getDouble(key).value_or(money::parseOrZero(prefText(key)));
}

SplitPayTab::GlobalLeg& globalLegSeam()
{
    // A static inside the function exists from the first call on, so setGlobalLeg() works whatever
    // order the program's statics start in. Empty means that globalLeg() opens the real dialog.
    static SplitPayTab::GlobalLeg leg;
    return leg;
}

// The constant exists for its initialiser, which registers the reset at program start; a platform
// reset then drops a function set through setGlobalLeg().
const bool g_globalLegReset = [] {
    platform::onReset([] { globalLegSeam() = nullptr; });
    return true;
}();

QJsonObject storedObject(const QString& key)
{
    // Absent or malformed text gives an empty object, so the callers' value() lookups yield
    // undefined values and valueText() turns those into empty text.
    return QJsonDocument::fromJson(prefText(key).toUtf8()).object();
}

// A terminal value as text: numbers as whole numbers or with their decimals as given.
QString valueText(const QJsonValue& v)
{
    if (v.isString()) {
        return v.toString();
    }
    if (v.isDouble()) {
        // Fifteen significant digits drop binary noise: 12.5 stays "12.5" and 100 becomes "100".
        return QString::number(v.toDouble(), 'g', 15);
    }
    return QString();
}

QString compact(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QLabel* title(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QStringLiteral("splitTitle"));
    QFont f = l->font();
    f.setBold(true);
    // Starts at the smallest size; applySizes() sets the real one once the window's width is
    // known.
    f.setPointSize(SplitPayTab::titlePointSize(0));
    l->setFont(f);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

const AppTheme& splitTheme()
{
    return ThemeProvider::instance().currentTheme();
}

// A button filled with `fill`, its text in the readable colour on it.
QString filled(const QColor& fill, const QColor& text)
{
    return QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 8px; padding: 6px 10px; }")
        .arg(fill.name(), labelOnFill(fill, text).name());
}

// The three looks the screen's buttons take: the primary colour, the secondary colour (the
// chosen leg's "Select") and muted (a control not yet in play, or a paid leg's chooser).
enum class Tone { Primary, Secondary, Muted };

QColor toneFill(Tone tone)
{
    const AppTheme& t = splitTheme();
    return tone == Tone::Primary ? t.primary : tone == Tone::Secondary ? t.secondary : t.surfaceVariant;
}

QColor toneText(Tone tone)
{
    const AppTheme& t = splitTheme();
    return labelOnFill(toneFill(tone), tone == Tone::Primary     ? t.onPrimary
                                       : tone == Tone::Secondary ? t.onSecondary
                                                                 : t.onSurfaceVariant);
}

void paint(QAbstractButton* b, Tone tone)
{
    // The properties repeat the tone in plain form, so it can be read from the widget without
    // taking the style sheet apart.
    b->setProperty("muted", tone == Tone::Muted);
    b->setProperty("tone", tone == Tone::Primary ? QStringLiteral("primary")
                           : tone == Tone::Secondary ? QStringLiteral("secondary")
                                                     : QStringLiteral("muted"));
    b->setStyleSheet(filled(toneFill(tone), toneText(tone)));
}

// A chip: the primary fill when chosen, the plain surface with an outline when not.
void paintChip(QAbstractButton* b, bool chosen)
{
    const AppTheme& t = splitTheme();
    if (chosen) {
        b->setStyleSheet(filled(t.primary, t.onPrimary));
        return;
    }
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; "
                                    "border-radius: 8px; padding: 6px 10px; }")
                         .arg(t.surface.name(), labelOnFill(t.surface, t.onSurface).name(),
                              t.outlineVariant.name()));
}

// A read-only amount filled with `fill`.
void paintFilled(QLineEdit* e, const QColor& fill, const QColor& text)
{
    e->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border-radius: 6px; padding: 4px; }")
                         .arg(fill.name(), labelOnFill(fill, text).name()));
}

QLineEdit* entry(const QString& name, const QString& placeholder, QWidget* parent, bool readOnly = false)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setPlaceholderText(placeholder);
    e->setReadOnly(readOnly);
    return e;
}

QPushButton* button(const QString& text, const QString& name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

QWidget* labelled(const QString& label, QWidget* field, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* l = new QVBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new QLabel(label, row));
    l->addWidget(field);
    return row;
}

} // namespace

void SplitPayTab::setGlobalLeg(GlobalLeg leg)
{
    globalLegSeam() = std::move(leg);
}

// Builds the widgets once, in the order form, legs and payments, then draws the waiting state and
// starts load() without awaiting it. The products are kept for checkSplit(), which turns them into
// Items sources.
SplitPayTab::SplitPayTab(QVariantList products, double totalAmount, double subTotal,
                         QStringList paymentMethods, QWidget* parent)
    : QWidget(parent)
    , m_products(std::move(products))
{
    setObjectName(QStringLiteral("SplitPayTab"));
    // Recovery replays no stored card approval while a split is open.
    PaymentOutbox::splitInProgress = true;
    m_model.total = totalAmount;
    m_model.subTotal = subTotal;
    m_model.methods = SplitModel::legMethods(paymentMethods);
    for (int i = 0; i < m_model.methods.size(); ++i) {
        m_model.methodSelected << (i == 0);
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    if (AppBarWidget* bar = AppBarWidget::widget(this)) {
        column->addWidget(bar);
        if (QAbstractButton* back = bar->backButton()) {
            // The back button's other click handlers are dropped first, so a tap on it goes
            // through backPressed() alone, which refuses while a leg is paid.
            QObject::disconnect(back, &QAbstractButton::clicked, nullptr, nullptr);
            connect(back, &QAbstractButton::clicked, this, [this] { backPressed(); });
        }
    }
    auto* spinner = new QProgressBar(this);
    spinner->setObjectName(QStringLiteral("splitLoading"));
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: transparent; max-height: 6px; } "
                                          "QProgressBar::chunk { background: %1; }")
                               .arg(splitTheme().primary.name()));
    m_spinner = spinner;
    column->addWidget(spinner, 0, Qt::AlignTop);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    m_body = scroll;
    auto* body = new QWidget(scroll);
    auto* panels = new QHBoxLayout(body);
    // The three panels sit in one centred row.
    panels->setContentsMargins(4, 4, 4, 4);
    panels->setSpacing(4);
    panels->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    // 1. "CREATE SPLIT".
    auto* form = new QWidget(body);
    form->setObjectName(QStringLiteral("splitForm"));
    m_formPanel = form;
    auto* formLayout = new QVBoxLayout(form);
    m_titles << title(QStringLiteral("CREATE SPLIT"), form);
    formLayout->addWidget(m_titles.last());
    m_totalLabel = new QLabel(form);
    m_totalLabel->setObjectName(QStringLiteral("splitTotal"));
    formLayout->addWidget(labelled(QStringLiteral("Total Amount"), m_totalLabel, form));
    m_type = new QComboBox(form);
    m_type->setObjectName(QStringLiteral("splitType"));
    // The second argument is the value the model compares and stores; the first is the label, so
    // "Item Wise" stands for "Items". rebuild() finds the entry again by that value.
    m_type->addItem(QStringLiteral("Select Type"), SplitModel::kSelectType);
    m_type->addItem(QStringLiteral("Even"), QStringLiteral("Even"));
    m_type->addItem(QStringLiteral("Percent"), QStringLiteral("Percent"));
    m_type->addItem(QStringLiteral("Item Wise"), QStringLiteral("Items"));
    m_type->addItem(QStringLiteral("Custom"), QStringLiteral("Custom"));
    // `activated` comes from the user's choice and not from setCurrentIndex(), so rebuild() can
    // set the index without starting typeChosen() again.
    connect(m_type, &QComboBox::activated, this, [this](int i) { typeChosen(m_type->itemData(i).toString()); });
    formLayout->addWidget(labelled(QStringLiteral("Split Type"), m_type, form));
    m_number = entry(QStringLiteral("splitNumbers"), QStringLiteral("Ex. 1,2,3,.."), form);
    // At most two digits, which caps a typed split at 99 legs; a part approval may add more later.
    m_number->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,2}")), m_number));
    connect(m_number, &QLineEdit::textEdited, this, [this](const QString& t) { m_model.splitNumberText = t; });
    formLayout->addWidget(labelled(QStringLiteral("Split Numbers"), m_number, form));
    auto* formButtons = new QHBoxLayout;
    QPushButton* clear = button(QStringLiteral("Clear"), QStringLiteral("splitClear"), form);
    connect(clear, &QPushButton::clicked, this, [this] { clearPressed(); });
    QPushButton* create = button(QStringLiteral("Continue"), QStringLiteral("splitCreate"), form);
    connect(create, &QPushButton::clicked, this, [this] { createPressed(); });
    m_create = create;
    formButtons->addWidget(clear);
    formButtons->addWidget(create);
    formLayout->addLayout(formButtons);
    formLayout->addStretch(1);
    panels->addWidget(form, 0, Qt::AlignTop);

    // 2. "SPLIT ROWS".
    auto* rowsPanel = new QWidget(body);
    rowsPanel->setObjectName(QStringLiteral("splitLegsPanel"));
    m_legsPanel = rowsPanel;
    auto* rowsColumn = new QVBoxLayout(rowsPanel);
    m_titles << title(QStringLiteral("SPLIT ROWS"), rowsPanel);
    rowsColumn->addWidget(m_titles.last());
    m_rows = new QWidget(rowsPanel);
    m_rows->setObjectName(QStringLiteral("splitRows"));
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsColumn->addWidget(m_rows);
    rowsColumn->addStretch(1);
    panels->addWidget(rowsPanel, 0, Qt::AlignTop);

    // 3. "SPLIT PAYMENTS".
    auto* pay = new QWidget(body);
    pay->setObjectName(QStringLiteral("splitPaymentsPanel"));
    m_paymentsPanel = pay;
    auto* payColumn = new QVBoxLayout(pay);
    m_titles << title(QStringLiteral("SPLIT PAYMENTS"), pay);
    payColumn->addWidget(m_titles.last());
    m_methods = new QWidget(pay);
    auto* methodRow = new QHBoxLayout(m_methods);
    methodRow->setContentsMargins(0, 0, 0, 0);
    for (const QString& method : m_model.methods) {
        // rebuild() asks methodChosen() with the chip's text, so the text must stay the exact
        // method name.
        QPushButton* chip = button(method, QStringLiteral("splitMethod_") + method, m_methods);
        chip->setCheckable(true);
        connect(chip, &QPushButton::clicked, this, [this, method] { methodTapped(method); });
        methodRow->addWidget(chip);
        m_methodButtons << chip;
    }
    payColumn->addWidget(m_methods);
    m_cardTypes = new QWidget(pay);
    auto* cardColumn = new QVBoxLayout(m_cardTypes);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->addWidget(new QLabel(QStringLiteral("CARD TYPE"), m_cardTypes));
    auto* cardRow = new QHBoxLayout;
    for (const QString& type : {QStringLiteral("Debit"), QStringLiteral("Credit")}) {
        QPushButton* chip = button(type, QStringLiteral("splitCardType_") + type, m_cardTypes);
        // A checkable chip flips on the tap itself; rebuild() then sets it from `cardType`, which
        // is what lets a second tap switch it off.
        chip->setCheckable(true);
        connect(chip, &QPushButton::clicked, this, [this, type] { cardTypeTapped(type); });
        cardRow->addWidget(chip);
        m_cardTypeButtons << chip;
    }
    cardColumn->addLayout(cardRow);
    payColumn->addWidget(m_cardTypes);
    m_tipRow = new QWidget(pay);
    auto* tipRow = new QHBoxLayout(m_tipRow);
    tipRow->setContentsMargins(0, 0, 0, 0);
    m_tip = entry(QStringLiteral("splitTip"), QStringLiteral("0.0"), m_tipRow);
    m_due = entry(QStringLiteral("splitDue"), QStringLiteral("0.0"), m_tipRow, true);
    // Editing the tip also changes the due amount, the payment and the change, so the panel is
    // redrawn on each edit. `textEdited` is not sent for setText(), so rebuild() cannot loop back
    // here.
    connect(m_tip, &QLineEdit::textEdited, this, [this](const QString& t) {
        m_model.setTip(t);
        rebuild();
    });
    tipRow->addWidget(labelled(QStringLiteral("Tip Amount"), m_tip, m_tipRow));
    tipRow->addWidget(labelled(QStringLiteral("Due Amount"), m_due, m_tipRow));
    payColumn->addWidget(m_tipRow);
    m_payRow = new QWidget(pay);
    auto* payRow = new QVBoxLayout(m_payRow);
    payRow->setContentsMargins(0, 0, 0, 0);
    auto* amounts = new QHBoxLayout;
    m_payment = entry(QStringLiteral("splitPayment"), QStringLiteral("0.0"), m_payRow);
    m_change = entry(QStringLiteral("splitChange"), QStringLiteral("0.0"), m_payRow, true);
    connect(m_payment, &QLineEdit::textEdited, this, [this](const QString& t) {
        m_model.setPayment(t);
        rebuild();
    });
    amounts->addWidget(labelled(QStringLiteral("Payment Amount"), m_payment, m_payRow));
    amounts->addWidget(labelled(QStringLiteral("Change Return"), m_change, m_payRow));
    payRow->addLayout(amounts);
    m_pay = button(QStringLiteral("Pay"), QStringLiteral("splitPay"), m_payRow);
    connect(m_pay, &QAbstractButton::clicked, this, [this] { payPressed(); });
    payRow->addWidget(m_pay);
    payColumn->addWidget(m_payRow);
    payColumn->addStretch(1);
    auto* finishRow = new QHBoxLayout;
    m_finish = button(QStringLiteral("Hold"), QStringLiteral("splitFinish"), pay);
    // One button serves as "Hold" and "Continue": finishSale() picks the path from the legs, not
    // from the label.
    connect(m_finish, &QAbstractButton::clicked, this, [this] { payFunction(false); });
    m_print = button(QStringLiteral(" Print"), QStringLiteral("splitPrint"), pay);
    connect(m_print, &QAbstractButton::clicked, this, [this] { payFunction(true); });
    finishRow->addWidget(m_finish);
    finishRow->addWidget(m_print);
    payColumn->addLayout(finishRow);
    panels->addWidget(pay, 0, Qt::AlignTop);
    panels->addStretch(1);
    // "Due Amount" is filled with the primary colour, "Change Return" with the muted fill.
    paintFilled(m_due, splitTheme().primary, splitTheme().onPrimary);
    paintFilled(m_change, splitTheme().surfaceVariant, splitTheme().onSurfaceVariant);

    // Drawn before load() so that the spinner shows and the panels stay hidden until `m_ready` is
    // set.
    rebuild();
    load();
}

SplitPayTab::~SplitPayTab()
{
    // Pairs with the constructor: stored card approvals may be replayed again once the screen is
    // gone.
    PaymentOutbox::splitInProgress = false;
}

// Runs in a fixed order: the currency symbol, then the stored split, then the first full draw. The
// screen can be closed during a wait, and since the constructor does not hold the task, the
// QPointer is what tells.
QCoro::Task<void> SplitPayTab::load()
{
    QPointer<SplitPayTab> self(this);
    LocalDB db;
    const QVariantList args{prefs().getInt(QStringLiteral("bid")).value_or(0)};
    const QString sql =
        QStringLiteral("SELECT currencies.symbol FROM business JOIN currencies ON business.currency_id = "
                       "currencies.id WHERE business.id = ? AND business.is_active = 1");
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    if (!self) {
        co_return;
    }
    // Without an active business row the stored symbol stands, else "$".
    QString symbol = rows.value.isEmpty() ? prefText(QStringLiteral("currency_symbol"))
                                          : rows.value.first().value(QStringLiteral("symbol")).toString();
    if (symbol.isEmpty()) {
        symbol = QStringLiteral("$");
    }
    m_model.currencySymbol = symbol;
    const QString symbolKey = QStringLiteral("currency_symbol");
    // The resolved symbol is stored again, so the fallback above finds it when a later query
    // returns no active row.
    co_await prefs().setString(symbolKey, symbol);
    if (!self) {
        co_return;
    }
    co_await checkSplit();
    if (!self) {
        co_return;
    }
    // Until here rebuild() hides the panels, so no entry can be made before the sources, units and
    // stored legs are in place.
    m_ready = true;
    rebuild();
}

// Fills the model from the preferences and the cart. The units are built fresh first, then
// restore() lays a stored split over them; the other order would wipe the saved leg assignments.
QCoro::Task<void> SplitPayTab::checkSplit()
{
    m_model.discountType = prefText(QStringLiteral("DiscountType"));
    m_model.discountValue = prefAmount(QStringLiteral("Discountt_for_db"));
    m_model.redeemedPointsAmount = prefAmount(QStringLiteral("Redeemed Points Amount"));
    const std::optional<CartState>& cart = CartRuntime::currentState();
    const QList<CartLine> lines = cart ? cart->lines : QList<CartLine>();
    m_model.lineSources = SplitModel::sources(m_products, lines);
    m_model.units = SplitModel::unitsFor(m_model.lineSources);
    // `gravitySplitData` is read when `splitData` holds no usable record; with neither, the split
    // starts empty.
    if (!m_model.restore(prefText(QStringLiteral("splitData")))) {
        m_model.restore(prefText(QStringLiteral("gravitySplitData")));
    }
    co_return;
}

// Stores the whole record under the key checkSplit() reads, so paid legs return when the screen
// opens again. It runs after a leg is paid; edits between two payments are not written by
// themselves.
QCoro::Task<void> SplitPayTab::saveSplit()
{
    const QString key = QStringLiteral("splitData");
    const QString record = compact(m_model.record());
    co_await prefs().setString(key, record);
}

void SplitPayTab::toast(const QString& text)
{
    CommonFunctions::toastMsg(text, this);
}

// rebuild() runs after a refusal too, since the combo box already shows the tapped entry and has
// to go back to the model's type.
void SplitPayTab::typeChosen(const QString& type)
{
    if (const std::optional<QString> refused = m_model.setType(type)) {
        toast(*refused);
    }
    rebuild();
}

void SplitPayTab::clearPressed()
{
    if (const std::optional<QString> refused = m_model.clear()) {
        toast(*refused);
    }
    rebuild();
}

void SplitPayTab::createPressed()
{
    if (const std::optional<QString> refused = m_model.createLegs()) {
        toast(*refused);
    }
    rebuild();
}

// A refused choice, such as a paid leg or an index past the end, changes nothing, so its result
// can be ignored.
void SplitPayTab::selectPressed(int leg)
{
    m_model.selectLeg(leg);
    rebuild();
}

// Lets the cashier assign units to a leg in the chooser. It works on a copy of the items, and the
// model takes the result in one step through setUnits() after the wait.
QCoro::Task<void> SplitPayTab::selectProductPressed(int leg)
{
    QPointer<SplitPayTab> self(this);
    if (leg < 0 || leg >= m_model.legs.size() ||
        m_model.legs[leg].value(QStringLiteral("splitPayStatus")).toBool()) {
        co_return;
    }
    auto items = std::make_shared<QList<SelectedProducts>>();
    for (const SplitModel::Unit& u : m_model.units) {
        items->append(u.item);
    }
    // The chooser gets the leg's id, not its position. They differ after a part approval: legs 1
    // and 2 become 1, 3, 2 when the first is split.
    const int number = m_model.legs[leg].value(QStringLiteral("id")).toInt();
    const QList<SelectedProducts> chosen = co_await SplitSelectProduct::open(this, items, number);
    if (!self) {
        co_return;
    }
    m_model.setUnits(chosen);
    rebuild();
}

void SplitPayTab::methodTapped(const QString& name)
{
    for (const QString& m : m_model.methods) {
        Q_UNUSED(m);
        qDebug().noquote() << QStringLiteral("METHODS");
    }
    qDebug().noquote() << QStringLiteral("NAME=") + name;
    m_model.selectMethod(name);
    // `method` is stored in lower case for these two names; other tenders leave the preference as
    // it was. The write is started and not waited for.
    if (name == QLatin1String("Cash") || name == QLatin1String("Card")) {
        prefs().setString(QStringLiteral("method"), name.toLower());
    }
    rebuild();
}

void SplitPayTab::cardTypeTapped(const QString& type)
{
    m_model.toggleCardType(type);
    rebuild();
}

void SplitPayTab::backPressed()
{
    // A paid leg is money already taken, so leaving is refused as soon as one exists.
    if (m_model.anyPaid()) {
        toast(SplitModel::kCompleteFirst);
        return;
    }
    Navigator& nav = TabNavigator::nearestNavigator(this);
    // Popping is right just when this tab is on top, otherwise another screen would be removed; a
    // tab shown as its own window is closed instead.
    if (nav.screens().contains(this) && nav.currentScreen() == this) {
        nav.pop();
    } else if (isWindow()) {
        close();
    }
}

// ---------------------------------------------------------------- a leg

QCoro::Task<void> SplitPayTab::payPressed()
{
    // Checks the chosen leg, charges it and redraws. `m_busy` is set after the last refusal and
    // before the first wait, so a second tap during a charge returns at once and a refusal does
    // not lock the screen.
    QPointer<SplitPayTab> self(this);
    if (m_busy) {
        co_return;
    }
    m_model.paymentText = m_payment->text();
    if (const std::optional<QString> refused = m_model.payRefusal()) {
        if (!refused->isEmpty()) {
            toast(*refused);
        }
        co_return;
    }
    m_busy = true;
    // The order is the precedence when several terminals are switched on: `isGravityEnabled`, then
    // either global flag, then `isMonerisEnabled`. With none on, a card leg stays unpaid.
    if (!m_model.cardMethod) {
        co_await cashLeg();
    } else if (prefs().getBool(QStringLiteral("isGravityEnabled")).value_or(false)) {
        co_await gravityLeg();
    } else if (prefs().getBool(QStringLiteral("isGlobalEnabled")).value_or(false) ||
               prefs().getBool(QStringLiteral("isGlobalCloudEnabled")).value_or(false)) {
        co_await globalLeg();
    } else if (prefs().getBool(QStringLiteral("isMonerisEnabled")).value_or(false)) {
        co_await monerisLeg();
    }
    // `m_busy` is a member, so it must not be touched when the screen went away during the charge.
    if (!self) {
        co_return;
    }
    m_busy = false;
    rebuild();
}

// No terminal is involved, so the leg is marked paid first and the record stored right after.
QCoro::Task<void> SplitPayTab::cashLeg()
{
    m_model.payCash();
    co_await saveSplit();
}

// Starts the charge, waits in the status dialog, records the approval in the outbox, marks the leg
// paid, and last removes the response and saves the split. The early returns before the approval
// leave the leg unpaid and still chosen.
QCoro::Task<void> SplitPayTab::gravityLeg()
{
    QPointer<SplitPayTab> self(this);
    const double charge = money::roundCents(money::parseOrZero(m_model.paymentText));
    // The token names this charge at the terminal and is also the id for the outbox and the leg
    // when the response brings none.
    const GravityRequests::Charge request{money::wire(charge), QStringLiteral("CreditSale"),
                                          ExternalTransToken::generateV4()};
    // Old terminal data is removed before the start, so that the response read below belongs to
    // this charge.
    co_await CommonFunctions::clearStoredTerminalPaymentData();
    GravityRequests::Started started = co_await GravityRequests::startOnTerminal(request);
    if (!self) {
        co_return;
    }
    if (started.outcome == GravityRequests::Started::Outcome::NotSetUp ||
        started.outcome == GravityRequests::Started::Outcome::StartRefused) {
        toast(GravityRequests::kErrorText);
        co_return;
    }
    if (!started.onTerminal()) {
        co_return;
    }
    started.inputs.currencySymbol = m_model.currencySymbol;
    started.inputs.transactionType = QStringLiteral("Credit");
    const bool approved = co_await GravityPaymentStatus::open(this, started.inputs);
    if (!self) {
        co_return;
    }
    if (!approved) {
        co_await CommonFunctions::clearStoredTerminalPaymentData();
        co_return;
    }
    qInfo().noquote() << QStringLiteral("Gravity Success");
    const QString stored = prefText(GravityPaymentStatus::kStoredKey);
    const QJsonObject r = storedObject(GravityPaymentStatus::kStoredKey).value(QStringLiteral("transactionResponse")).toObject();
    const QString processedText = valueText(r.value(QStringLiteral("amountProcessed")));
    // A response without a processed amount counts as approved for the full charge.
    const double processed = processedText.isEmpty() ? charge : money::parseOrZero(processedText);
    const double tip = money::parseOrZero(valueText(r.value(QStringLiteral("amountTipped"))));
    const QString reqId = valueText(r.value(QStringLiteral("externalTransactionId"))).isEmpty()
                              ? request.externalId
                              : valueText(r.value(QStringLiteral("externalTransactionId")));
    // The money is on record before the leg reads "Paid".
    OutboxApproval approval;
    approval.cardJson = stored;
    approval.isSplitLeg = true;
    approval.provider = QStringLiteral("Gravity");
    const QString processedAmount = money::wire(processed);
    co_await PaymentOutbox::recordApproved(processedAmount, false, reqId, approval);
    if (!self) {
        co_return;
    }
    const QJsonObject keys{{QStringLiteral("credit_card_no"), valueText(r.value(QStringLiteral("maskedAccount")))},
                           {QStringLiteral("credit_card_type"), valueText(r.value(QStringLiteral("accountCardType")))},
                           {QStringLiteral("account_type"), QStringLiteral("Credit")},
                           {QStringLiteral("approval_code"), valueText(r.value(QStringLiteral("approvalNumberResult")))},
                           {QStringLiteral("credit_transaction_id"), reqId},
                           {QStringLiteral("response_id"), reqId},
                           {QStringLiteral("payment_response_id"), valueText(r.value(QStringLiteral("uniqueTransId")))},
                           {QStringLiteral("bank_account_number"), QStringLiteral("Gravity")}};
    // The processed amount decides whether the leg is divided: 40.00 asked and 25.00 processed
    // without a tip pays 25.00 and adds an unpaid leg of 15.00.
    m_model.payCard(keys, tip, 0, processed);
    // The response is dropped after its values are on the leg and its text in the outbox;
    // saveSplit() then keeps the paid leg.
    co_await prefs().remove(GravityPaymentStatus::kStoredKey);
    co_await saveSplit();
}

// Charges the leg's share from the model, plus any surcharge, and not the text of the payment
// field as the other two card legs do.
QCoro::Task<void> SplitPayTab::globalLeg()
{
    QPointer<SplitPayTab> self(this);
    LocalDB db;
    const QString settingsSql = QStringLiteral("SELECT * FROM global_payment_setting LIMIT 1");
    const DbResult<DbRows> rows = co_await db.getDataTable(settingsSql);
    const DbRow row = rows.value.isEmpty() ? DbRow() : rows.value.first();
    const double share = m_model.chosenShare();
    const double percent = money::parseOrZero(prefText(QStringLiteral("surchargePercent")));
    const bool surchargeOn = prefs().getBool(QStringLiteral("surchargeEnabled")).value_or(false) && percent > 0;
    // With a share of 50.00 and 3 percent, the surcharge is 1.50 and the terminal is asked for
    // 51.50. A missing or zero percent switches it off even when the flag is on.
    const double surcharge = surchargeOn ? money::roundCents(share * percent / 100.0) : 0.0;
    const QString amount = money::wire(share + surcharge);
    const QString requestId = LocalInvoiceNo().generateReqId();
    co_await CommonFunctions::clearStoredTerminalPaymentData();
    if (!self) {
        co_return;
    }
    QVariant result;
    // A function set through setGlobalLeg() stands in for the dialog and must hand back the same
    // kind of result.
    if (globalLegSeam()) {
        result = co_await globalLegSeam()(this, amount, requestId);
    } else {
        CardDialogExtras extras;
        extras.isSplitLeg = true;
        CardPaymentDialogSwitch* dialog = CardTerminalRouter::paymentDialog(
            amount, row.value(QStringLiteral("ecrId")).toString(), requestId,
            row.value(QStringLiteral("ipAddress")).toString(), false,
            row.value(QStringLiteral("port")).toString(), m_model.currencySymbol, QStringLiteral("Credit"), extras);
        result = co_await CardTerminalRouter::show(this, dialog);
    }
    if (!self) {
        co_return;
    }
    // The type is tested as well as the value, because QVariant would also turn a non-zero number
    // or an ordinary text into true.
    if (!(result.typeId() == QMetaType::Bool && result.toBool())) {
        co_await CommonFunctions::clearStoredTerminalPaymentData();
        co_return;
    }
    qInfo().noquote() << QStringLiteral("Global Success");
    // The dialog has written the charge's outbox row as a split leg.
    const QJsonObject g = storedObject(QStringLiteral("Global_payment_data"));
    const QJsonObject keys{{QStringLiteral("credit_card_no"), valueText(g.value(QStringLiteral("cardNum")))},
                           {QStringLiteral("credit_card_type"), valueText(g.value(QStringLiteral("cardType")))},
                           {QStringLiteral("account_type"), QStringLiteral("Credit")},
                           {QStringLiteral("approval_code"), valueText(g.value(QStringLiteral("approvalCode")))},
                           {QStringLiteral("credit_transaction_id"), valueText(g.value(QStringLiteral("paymentResponseId")))},
                           {QStringLiteral("response_id"), valueText(g.value(QStringLiteral("creditTransactionId")))},
                           {QStringLiteral("payment_response_id"), valueText(g.value(QStringLiteral("responseId")))},
                           {QStringLiteral("bank_account_number"), QStringLiteral("Global")}};
    const double tip = money::parseOrZero(valueText(g.value(QStringLiteral("tip_amount"))));
    // The index is kept before payCard(), which ends the choice of the leg; the tenders below must
    // go onto this same leg.
    const int leg = m_model.selectedLeg;
    m_model.payCard(keys, tip, surcharge);
    const CloudTenders::List tenders = CloudTenders::takeFrom(prefs());
    // One tender is already described by the card keys. Two or more are attached to the leg, where
    // finishLines() expands them into separate payment lines.
    if (tenders.size() >= 2 && leg < m_model.legs.size()) {
        m_model.legs[leg].insert(QStringLiteral("cloud_tenders"),
                                 QJsonValue::fromVariant(OrderedJson::array(tenders).toVariant()));
    }
    const QString globalKey = QStringLiteral("Global_payment_data");
    co_await prefs().remove(globalKey);
    co_await saveSplit();
}

// Follows the order of gravityLeg(): charge, outbox, leg, clean-up, save. The receipt and response
// are read by PayTab's helpers, and a part approval is looked up separately because it decides
// both the recorded sum and the division of the leg.
QCoro::Task<void> SplitPayTab::monerisLeg()
{
    QPointer<SplitPayTab> self(this);
    const double charge = money::roundCents(money::parseOrZero(m_model.paymentText));
    co_await CommonFunctions::clearStoredTerminalPaymentData();
    const MonerisStart start = co_await MonerisCloudService::startPurchase(m_model.cardType, charge, false);
    if (!self) {
        co_return;
    }
    if (!start.ok) {
        toast(start.message);
        co_return;
    }
    MonerisPayInputs inputs;
    inputs.currencySymbol = m_model.currencySymbol;
    inputs.pollUrl = MonerisCloudService::pollUrl();
    inputs.dataId = start.dataId;
    inputs.amount = money::wire(charge);
    inputs.transactionType = m_model.cardType;
    inputs.receiptUrl = start.receiptUrl;
    const QVariant result = co_await MonerisPaymentStatus::open(this, inputs);
    if (!self) {
        co_return;
    }
    qInfo().noquote() << QStringLiteral("Moneris result: ") + result.toString();
    if (!(result.typeId() == QMetaType::Bool && result.toBool())) {
        co_await CommonFunctions::clearStoredTerminalPaymentData();
        co_return;
    }
    const QString stored = prefText(QStringLiteral("Moneris_payment_data"));
    const QJsonObject receipt = PayTab::monerisReceipt(stored);
    const QJsonObject r = PayTab::monerisResponse(receipt);
    // The tip is read as cents, so "250" becomes 2.50.
    const double tip = money::parseOrZero(valueText(r.value(QStringLiteral("tipAmount")))) / 100.0;
    std::optional<double> approved;
    if (const std::optional<PayTab::PartApproval> part = PayTab::monerisPartApproval(stored)) {
        approved = money::parseOrZero(part->amount);
    }
    QString reqId = valueText(receipt.value(QStringLiteral("CloudTicket")));
    // Without a ticket an id is made here, since the outbox row and the leg must carry the same
    // one.
    if (reqId.isEmpty()) {
        reqId = LocalInvoiceNo().generateReqId();
    }
    OutboxApproval approval;
    approval.cardJson = stored;
    approval.isSplitLeg = true;
    approval.provider = QStringLiteral("Moneris");
    // A full approval is recorded with its tip, 20.00 + 2.50 = 22.50; a part approval is recorded
    // as the approved sum alone.
    const double taken = approved ? *approved : charge + tip;
    const QString recorded = money::wire(taken);
    co_await PaymentOutbox::recordApproved(recorded, false, reqId, approval);
    if (!self) {
        co_return;
    }
    const QJsonObject keys{{QStringLiteral("credit_card_no"), valueText(r.value(QStringLiteral("maskedPan")))},
                           {QStringLiteral("credit_card_type"), valueText(r.value(QStringLiteral("cardName")))},
                           {QStringLiteral("account_type"), QStringLiteral("Credit")},
                           {QStringLiteral("approval_code"), valueText(r.value(QStringLiteral("authCode")))},
                           {QStringLiteral("credit_transaction_id"), valueText(r.value(QStringLiteral("orderId")))},
                           {QStringLiteral("response_id"), reqId},
                           {QStringLiteral("payment_response_id"), valueText(r.value(QStringLiteral("transactionId")))},
                           {QStringLiteral("bank_account_number"), QStringLiteral("Moneris")}};
    m_model.payCard(keys, tip, 0, approved);
    const QString monerisKey = QStringLiteral("Moneris_payment_data");
    co_await prefs().remove(monerisKey);
    co_await saveSplit();
}

// ---------------------------------------------------------------- finishing

receipt_steps::Finish SplitPayTab::receiptFinish()
{
    // Packs the settings and callbacks the receipt steps need for a split. `m_kotJson` is copied
    // now, so after a sale its result must be stored in the member before this is called.
    QPointer<SplitPayTab> self(this);
    receipt_steps::Finish f;
    f.context = this;
    f.label = QStringLiteral("SPLIT");
    f.addCashPayment = false;
    f.kitchenTickets = false;
    f.warrantyOnLocal = false;
    f.kotJson = m_kotJson;
    f.waiterDone = [] { WaiterPickerState::instance().setWaiterChosen(false); };
    // The callback may run after the screen is gone, so it holds a QPointer and does nothing then.
    f.reset = [self] {
        if (self) {
            CommonFunctions::refreshApp(QPointer<QWidget>(self.data()), [](const std::function<void()>& f) { f(); });
        }
    };
    return f;
}

// Goes on when one leg or more is paid. finishSale() has many early returns, so `m_busy` is set
// and cleared here around the whole call.
QCoro::Task<void> SplitPayTab::payFunction(bool print)
{
    if (m_busy || (!m_model.allPaid() && !m_model.partlyPaid())) {
        co_return;
    }
    m_busy = true;
    QPointer<SplitPayTab> self(this);
    co_await finishSale(print);
    if (self) {
        m_busy = false;
        rebuild();
    }
}

// Stores the payment lines, then takes one of two paths: a sale when no leg is open, else a held
// order. A sale that fails returns with the legs as they are, so the button can be pressed again.
QCoro::Task<void> SplitPayTab::finishSale(bool print)
{
    QPointer<SplitPayTab> self(this);
    const SplitModel::Finish f = m_model.finishLines();
    m_model.paymentLines = f.lines;
    const QString linesKey = QStringLiteral("payment_lines");
    const QString linesText = QString::fromUtf8(QJsonDocument(f.lines).toJson(QJsonDocument::Compact));
    // The lines are in the preference before createSell() or the hold starts, as neither receives
    // them as an argument.
    co_await prefs().setString(linesKey, linesText);
    if (!self) {
        co_return;
    }
    const QString bid = QString::number(prefs().getInt(QStringLiteral("bid")).value_or(0));
    const QString location = QString::number(prefs().getInt(QStringLiteral("location_id")).value_or(0));
    if (m_model.allPaid()) {
        SellArgs args;
        // Tips are part of the balance: legs of 20.00 and 30.00 with one tip of 2.00 give 52.00.
        args.balance = f.amounts + f.tips;
        args.amountText = money::wire(f.amounts + f.tips);
        args.tip = f.tips;
        args.changeText = money::wire(f.change);
        args.hasInvoice = m_hasInvoice;
        args.kotJson = m_kotJson;
        args.refresh = [](const std::function<void()>& fn) { fn(); };
        args.context = this;
        args.accountType = m_model.cardType;
        PaySellClass seller;
        const SellResult r = co_await seller.createSell(args);
        if (!self) {
            co_return;
        }
        // A type other than these two is handled as a failed attempt. The refusal's own message
        // comes before the general error.
        if (r.sellType != QLatin1String("online") && r.sellType != QLatin1String("offline")) {
            if (r.refusedMessage && !r.refusedMessage->isEmpty()) {
                toast(*r.refusedMessage);
            } else if (r.error) {
                toast(*r.error);
            }
            // Remember the attempt so that the next one sends the same sale once.
            m_hasInvoice = r.hasInvoice.isEmpty() ? m_hasInvoice : r.hasInvoice;
            co_return;
        }
        m_kotJson = r.kotJson;
        m_hasInvoice = r.hasInvoice;
        if (print) {
            const receipt_steps::Finish finish = receiptFinish();
            // An offline sale's receipt goes by its invoice, an online one by its order id
            // together with business and location.
            if (r.sellType == QLatin1String("offline")) {
                co_await receipt_steps::localReceipt(finish, r.hasInvoice);
            } else {
                co_await receipt_steps::onlineReceipt(finish, bid, location, r.orderID);
            }
            co_return;
        }
        const QPointer<QWidget> context(this);
        // Without a print the drawer opens, the waiter choice is reset and five seconds pass
        // before the app is refreshed; the pause runs on the platform clock and is followed by a
        // check that the screen still exists.
        co_await CommonFunctions::openCashDrawer(context);
        WaiterPickerState::instance().setWaiterChosen(false);
        const std::chrono::seconds pause(5);
        co_await platform::clock().sleep(pause);
        if (self) {
            const CommonFunctions::Refresh redraw = [](const std::function<void()>& fn) { fn(); };
            co_await CommonFunctions::refreshApp(context, redraw);
        }
        co_return;
    }
    // Some legs paid: the order is held with its split, its paid legs parked with it.
    const std::optional<OrderedJson> cart = OrderedJson::parse(prefText(QStringLiteral("products")));
    const OrderedJson lines = cart && cart->isArray() ? *cart : OrderedJson::array();
    // The note carries the text form restore() can read, so it holds enough to bring the split
    // back with its paid legs.
    const QString note = compact(m_model.record());
    HoldSaleClass hold;
    const HoldSaleClass::Refresh refresh = [](const std::function<void()>& fn) { fn(); };
    const QPointer<QWidget> context(this);
    const double total = m_model.total;
    // The first argument separates the two calls: a print needs the outcome's number for the
    // receipt, a plain hold needs nothing back.
    if (!print) {
        co_await hold.holdSaleFunction(false, true, note, lines, context, total, refresh);
        co_return;
    }
    const HoldOutcome held = co_await hold.holdSaleFunction(true, true, note, lines, context, total, refresh);
    if (!self || !held.result) {
        co_return;
    }
    const receipt_steps::Finish finish = receiptFinish();
    if (held.result->status == QLatin1String("offline")) {
        co_await receipt_steps::localReceipt(finish, held.result->transNo);
    } else if (held.result->status == QLatin1String("online")) {
        co_await receipt_steps::onlineReceipt(finish, bid, location, held.result->transNo);
    }
}

// ---------------------------------------------------------------- drawing

void SplitPayTab::rebuild()
{
    // Copies the model to the widgets and changes nothing in the model, so it can run after a
    // refusal or a success alike.
    const SplitModel& m = m_model;
    m_spinner->setVisible(!m_ready);
    m_body->setVisible(m_ready);
    m_totalLabel->setText(m.currencySymbol + QLatin1Char(' ') + QString::number(m.total, 'g', 15));
    // A type from a restored record that the list does not know shows as "Select Type".
    const int typeIndex = m_type->findData(m.splitType);
    m_type->setCurrentIndex(typeIndex < 0 ? 0 : typeIndex);
    m_type->setEnabled(!m.anyPaid());
    // The text is set when it differs, because setText() moves the cursor to the end while the
    // cashier is typing.
    if (m_number->text() != m.splitNumberText) {
        m_number->setText(m.splitNumberText);
    }
    for (QAbstractButton* b : m_methodButtons) {
        b->setChecked(m.methodChosen(b->text()));
    }
    for (QAbstractButton* b : m_cardTypeButtons) {
        b->setChecked(b->text() == m.cardType);
    }
    m_cardTypes->setVisible(m.cardMethod);
    // Both entry rows need a chosen leg; payCash() and payCard() end the choice, so they disappear
    // after a payment.
    const bool entries = m.legSelected && !m.legs.isEmpty();
    // A card leg shows no tip entry, since its tip comes back from the terminal.
    m_tipRow->setVisible(entries && !m.cardMethod);
    m_payRow->setVisible(entries);
    const auto setIf = [](QLineEdit* e, const QString& t) {
        if (e->text() != t) {
            e->setText(t);
        }
    };
    setIf(m_tip, m.tipText);
    setIf(m_due, m.dueText);
    setIf(m_payment, m.paymentText);
    setIf(m_change, m.changeText);
    for (QLineEdit* e : {m_tip, m_payment}) {
        e->setPlaceholderText(QStringLiteral("0.0"));
    }
    for (QAbstractButton* b : std::as_const(m_methodButtons)) {
        paintChip(b, b->isChecked());
    }
    for (QAbstractButton* b : std::as_const(m_cardTypeButtons)) {
        paintChip(b, b->isChecked());
    }
    paint(m_pay, Tone::Primary);
    // The form's "Continue" is in play until a leg is paid; the finishing buttons from then on.
    paint(m_create, m.anyPaid() ? Tone::Muted : Tone::Primary);
    m_finish->setText(m.allPaid() ? QStringLiteral("Continue") : QStringLiteral("Hold"));
    paint(m_finish, m.anyPaid() ? Tone::Primary : Tone::Muted);
    paint(m_print, m.anyPaid() ? Tone::Primary : Tone::Muted);
    applySizes();
    rebuildRows();
}

namespace {

// The screen's four width classes: below 650, 650 up to 1100, above 1100 up to 1400, above 1400.
int widthClass(int width)
{
    // Upper bounds belong to the lower class: 1100 gives 1 and 1400 gives 2, but 650 already gives
    // 1.
    return width < 650 ? 0 : width <= 1100 ? 1 : width <= 1400 ? 2 : 3;
}

} // namespace

double SplitPayTab::panelHeightFactor(int width)
{
    static constexpr double shares[] = {0.70, 0.72, 0.75, 0.80};
    // At 1280 by 800 the class is 2 and the factor 0.75, so the panels are at least 600 high.
    return shares[widthClass(width)];
}

int SplitPayTab::titlePointSize(int width)
{
    static constexpr int points[] = {18, 20, 21, 22};
    return points[widthClass(width)];
}

void SplitPayTab::applySizes()
{
    const QWidget* win = window();
    const int width = win ? win->width() : 1280;
    const int height = win ? win->height() : 800;
    // The form and the payment panel a 3.3th of the width, the leg list a third; each at least
    // its share of the height (a long leg list grows its panel rather than being cut off).
    m_formPanel->setFixedWidth(qRound(width / 3.3));
    m_paymentsPanel->setFixedWidth(qRound(width / 3.3));
    // The three widths take about 94 percent of the window: 400 + 440 + 400 of 1320. The rest is
    // for margins and the stretches at the sides.
    m_legsPanel->setFixedWidth(qRound(width / 3.0));
    const int panelHeight = qRound(height * panelHeightFactor(width));
    for (QWidget* panel : {m_formPanel, m_legsPanel, m_paymentsPanel}) {
        panel->setMinimumHeight(panelHeight);
    }
    const int points = titlePointSize(width);
    for (QLabel* t : std::as_const(m_titles)) {
        // Setting an equal size is skipped, because this runs on each rebuild and resize and a
        // font change lays the title out again.
        if (t->font().pointSize() != points) {
            QFont f = t->font();
            f.setPointSize(points);
            t->setFont(f);
        }
    }
    // Play (every leg paid) or pause before "Continue"/"Hold", a printer before " Print", on
    // windows at least 900 wide; the icon takes the button's text colour.
    const bool icons = width >= kIconWidth;
    const SplitModel& m = m_model;
    // The same rule as in rebuild(), so the icon colour fits the fill painted there.
    const Tone tone = m.anyPaid() ? Tone::Primary : Tone::Muted;
    const QString finishIcon = m.allPaid() ? QStringLiteral("play_circle") : QStringLiteral("pause_circle");
    m_finish->setIcon(icons ? asset_icons::icon(finishIcon, toneText(tone), 20) : QIcon());
    m_finish->setProperty("iconName", icons ? finishIcon : QString());
    m_print->setIcon(icons ? asset_icons::icon(QStringLiteral("note"), toneText(tone), 20) : QIcon());
    m_print->setProperty("iconName", icons ? QStringLiteral("note") : QString());
}

void SplitPayTab::resizeEvent(QResizeEvent* event)
{
    // The base class handles the event first; the sizes are then taken from the window, not from
    // this widget's new size.
    QWidget::resizeEvent(event);
    applySizes();
}

// Throws the rows away and makes them new from the legs. Their handlers capture a position in the
// list, so the rows must be rebuilt whenever legs are added or removed.
void SplitPayTab::rebuildRows()
{
    while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // deleteLater() and not delete: a tap on a row's own "Select" leads here, and the
            // button must live until its signal has returned.
            w->deleteLater();
        }
        delete item;
    }
    for (int i = 0; i < m_model.splitCount && i < m_model.legs.size(); ++i) {
        const QJsonObject leg = m_model.legs[i];
        const bool paid = leg.value(QStringLiteral("splitPayStatus")).toBool();
        auto* row = new QWidget(m_rows);
        row->setObjectName(QStringLiteral("splitRow_%1").arg(i));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        if (m_model.splitType == QLatin1String("Items")) {
            h->addWidget(new QLabel(QStringLiteral("Products"), row));
            QPushButton* choose = button(QStringLiteral("Select Product"), QStringLiteral("splitSelectProduct"), row);
            choose->setEnabled(!paid);
            paint(choose, paid ? Tone::Muted : Tone::Primary);
            connect(choose, &QPushButton::clicked, this, [this, i] { selectProductPressed(i); });
            h->addWidget(choose);
        }
        if (m_model.splitType == QLatin1String("Percent")) {
            h->addWidget(new QLabel(QStringLiteral("Percentage"), row));
            // The stored percent is the placeholder, not the text, so the field is empty when
            // redrawn and typing starts from nothing.
            QLineEdit* percent = entry(QStringLiteral("splitPercent"), leg.value(QStringLiteral("percent")).toString(), row);
            percent->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,3}")), percent));
            percent->setReadOnly(paid);
            connect(percent, &QLineEdit::textEdited, this, [this, i, percent](const QString& t) {
                // The validator lets 101 to 999 through; setPercent() refuses them and the last
                // stored percent is put back.
                if (!m_model.setPercent(i, t)) {
                    percent->setText(m_model.legs.value(i).value(QStringLiteral("percent")).toString());
                    return;
                }
                // The redraw is queued, because rebuild() replaces this field while its own signal
                // is still being handled.
                QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
            });
            h->addWidget(percent);
            h->addWidget(new QLabel(QStringLiteral("%"), row));
        }
        h->addWidget(new QLabel(QStringLiteral("Payment Amount"), row));
        h->addWidget(new QLabel(m_model.currencySymbol, row));
        QLineEdit* amount = entry(QStringLiteral("splitLegAmount"), leg.value(QStringLiteral("amount")).toString(), row);
        amount->setReadOnly(paid);
        // No redraw here: it would replace the field and take the focus away in the middle of an
        // amount.
        connect(amount, &QLineEdit::textEdited, this, [this, i](const QString& t) { m_model.setLegAmount(i, t); });
        h->addWidget(amount);
        QPushButton* select = button(paid ? QStringLiteral("Paid") : QStringLiteral("Select"),
                                     QStringLiteral("splitSelect"), row);
        select->setCheckable(true);
        select->setChecked(paid || leg.value(QStringLiteral("isSelected")).toBool());
        // "Paid" in the primary colour; "Select" in the secondary colour on the chosen leg,
        // muted on the others.
        paint(select, paid ? Tone::Primary : select->isChecked() ? Tone::Secondary : Tone::Muted);
        // A paid leg's button gets no handler, so a tap on "Paid" has no effect on the model.
        if (!paid) {
            connect(select, &QPushButton::clicked, this, [this, i] { selectPressed(i); });
        }
        h->addWidget(select);
        m_rowsLayout->addWidget(row);
    }
}
