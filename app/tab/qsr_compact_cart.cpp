/*
 * Draws the order on the quick-service screen as a narrow panel: line rows above a bottom area
 * that shows a split panel, a keypad or the normal tip, total and pay controls. The shared
 * RegisterController holds the state, and refresh(screenWidth) copies it into the widgets. Taps
 * and typing write back through update() or start a coroutine with safeRun. Rows and utility
 * buttons are rebuilt only when a text signature of what they show has changed, because they take
 * their values at construction. Handlers copy the controller and a guarded window pointer into
 * locals, so their work doesn't depend on a row or button that may be replaced meanwhile.
 */
#include "tab/qsr_compact_cart.h"

#include "admin/services/pos_permissions.h"
#include "cart/qty.h"
#include "cart/repository/legacy_products_store.h"
#include "diagnostics/safe_run.h"
#include "functions/common_functions.h"
#include "services/beep_service.h"
#include "tab/qsr_charge.h"
#include "tab/qsr_keypad.h"
#include "tab/qsr_pay_area.h"
#include "tab/qsr_split_lock.h"
#include "tab/register_cart_actions.h"
#include "tab/register_controller.h"
#include "tab/register_seams.h"
#include "tab/tabscreen.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "utils/app_mode.h"

#include <QEasingCurve>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QPushButton>
#include <QScrollArea>
#include <QScroller>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace qsr_cart {

// Grows the text with a third of the screen width, between 1.0 and 1.35. A width of 1366 gives
// 450.78 - 380 = 70.78, then 70.78 / 260 * 0.35 + 1, about 1.10. Widths below about 1152 stay at
// 1.0, and widths from about 1940 stay at 1.35.
double textScale(int screenWidth)
{
    const double s = ((screenWidth * 0.33 - 380) / 260) * 0.35 + 1;
    return std::clamp(s, 1.0, 1.35);
}

// Asks for the permission first, then checks for a split leg, and only then hands over to the hard
// reset hook. The controller and the guarded context are taken by value because the coroutine
// outlives the click that started it.
QCoro::Task<void> qsrClearCart(std::shared_ptr<RegisterController> c, QPointer<QWidget> context)
{
    const QString key = QStringLiteral("pos.checkout_clear");
    const bool granted = co_await PosPermissions::ensure(context, key);
    // The permission request can suspend for a while, so the screen may have gone by the time it
    // answers. A grant that comes after that must not reset anything.
    if (!granted || !c->isShown()) {
        co_return;
    }
    if (qsr_split_lock::refuseWhileSplitLeg(c, context)) {
        co_return;
    }
    co_await register_seams::hooks().runQsrHardReset(c, context);
}

} // namespace qsr_cart

namespace {

// Turns a missing, null or blank map value into an empty string, so callers need just one
// isEmpty() test to decide whether to show a label.
QString textOf(const QVariant& v)
{
    return v.isValid() && !v.isNull() ? v.toString().trimmed() : QString();
}

// Gives the #RRGGBB form for style sheets. Alpha is dropped, so translucent fills are written as
// rgba() by their callers instead.
QString hex(const QColor& c)
{
    return c.name(QColor::HexRgb);
}

const AppTheme& theme()
{
    return ThemeApplier::current();
}

// Runs the edit dialog, puts the stored products back into the state, then works the charge out
// again. The map and name are copies taken at the tap, since the state may change while the dialog
// is open.
QCoro::Task<void> editItemThenReload(std::shared_ptr<RegisterController> c, QPointer<QWidget> context,
                                     int index, QVariantMap map, QString name)
{
    co_await register_seams::hooks().qsrEditItem(c, context, index, map, name);
    // Whatever the dialog did, the cart re-reads `products`.
    const QVariantList maps = LegacyProductsStore::read().toVariant().toList();
    // The state is touched only while the screen is still shown, but the charge refresh below runs
    // either way, because the dialog may have changed the stored order.
    if (c->isShown()) {
        c->update([c, maps] { c->state().cartLineMaps = maps; });
    }
    co_await qsr_charge::refreshOrder(c);
}

// Runs for each edit of the tip field. The typed text is kept as it stands while the amount falls
// back to 0 when it can't be parsed, so an empty field or a lone point counts as no tip without
// being rewritten under the user.
QCoro::Task<void> typedTip(std::shared_ptr<RegisterController> c, QString text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    c->update([c, v, ok, text] {
        c->state().tipAmount = ok ? v : 0;
        c->state().tipText = text;
    });
    // Comes after the update, so the charge is worked out with the new tip already in the state.
    co_await qsr_charge::qsrGetChargeAmount(c);
}

// Unlike the tip, the delivery fee itself goes to the preference `Shipping`, and the state gets
// just the text for the field.
QCoro::Task<void> typedDelivery(std::shared_ptr<RegisterController> c, QString text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    c->update([c, text] { c->state().deliveryFeeText = text; });
    // The write is awaited before the charge is asked for, otherwise the charge could be worked
    // out with the previous fee. Text that doesn't parse is stored as 0.
    co_await platform::preferences().setDouble(QStringLiteral("Shipping"), ok ? v : 0);
    co_await qsr_charge::qsrGetChargeAmount(c);
}

} // namespace

// ---- a row ----

QsrCartRow::QsrCartRow(std::shared_ptr<RegisterController> controller, int index, double scale,
                       QWidget* parent)
    : QWidget(parent)
    , m_controller(std::move(controller))
    , m_index(index)
{
    // The row is a snapshot: it has no refresh of its own, so anything read from the state here
    // must also be part of the signature in QsrCompactCart::refresh, or the row will go on showing
    // old values. The index must be valid in cartLines when the row is built.
    setObjectName(QStringLiteral("qsrCartRow"));
    const RegisterState& s = m_controller->state();
    const CartLine& line = s.cartLines.at(index);
    // The maps come from the stored products and can be fewer than the lines. A line without a map
    // still gets its row, just without modifier and note.
    const QVariantMap map = index < s.cartLineMaps.size() ? s.cartLineMaps.at(index).toMap() : QVariantMap{};
    const AppTheme& t = theme();
    // Shades every second row, starting with the second, using the text colour at alpha 12 of 255,
    // so it works on light and dark themes alike.
    if (index % 2 == 1) {
        setAutoFillBackground(true);
        QPalette pal = palette();
        QColor faint = t.onSurface;
        faint.setAlpha(12);
        pal.setColor(QPalette::Window, faint);
        setPalette(pal);
    }
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 4, 4);
    row->setSpacing(4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("qsrRowName"));
    m_name->setFont(kitFont(QString(), 14 * scale, 500));
    m_name->setText(line.productName);
    // An ignored width hint lets a long name be cut off instead of pushing the fixed quantity and
    // amount columns out of the panel.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_name->setToolTip(line.productName);
    texts->addWidget(m_name);
    const QString modifier = textOf(map.value(QStringLiteral("modifier_name")));
    const QString note = textOf(map.value(QStringLiteral("note")));
    m_modifier = new QLabel(modifier, this);
    m_modifier->setObjectName(QStringLiteral("qsrRowModifier"));
    m_modifier->setFont(kitFont(QString(), 10 * scale, 700));
    m_modifier->setStyleSheet(QStringLiteral("color: %1;").arg(hex(t.primary)));
    // A stored value can be the literal word "null", which is treated like an absent one. The note
    // below follows the same rule.
    m_modifier->setVisible(!modifier.isEmpty() && modifier != QLatin1String("null"));
    texts->addWidget(m_modifier);
    m_note = new QLabel(note, this);
    m_note->setObjectName(QStringLiteral("qsrRowNote"));
    m_note->setFont(kitFont(QString(), 10 * scale, 700));
    m_note->setStyleSheet(QStringLiteral("color: %1;").arg(hex(t.error)));
    m_note->setVisible(!note.isEmpty() && note != QLatin1String("null"));
    texts->addWidget(m_note);
    row->addLayout(texts, 1);

    // True when the keypad is open on this very line. The quantity cell then gets the stronger
    // fill, alpha 70 instead of 18.
    const bool padHere = s.qsrKeypadOpen && s.qsrKeypadLine == index;
    m_qty = new QLabel(qtyToString(line.quantity), this);
    m_qty->setObjectName(QStringLiteral("qsrRowQty"));
    m_qty->setAlignment(Qt::AlignCenter);
    // This width and the 60 of the amount repeat the widths of the column titles in
    // QsrCompactCart, so change them together or the columns no longer sit under their titles.
    m_qty->setFixedWidth(80);
    m_qty->setFont(kitFont(QString(), 13 * scale, 600));
    m_qty->setProperty("highlighted", padHere);
    QColor qtyFill = t.primary;
    qtyFill.setAlpha(padHere ? 70 : 18);
    m_qty->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,%4); border-radius: 6px; padding: 4px;")
                             .arg(qtyFill.red())
                             .arg(qtyFill.green())
                             .arg(qtyFill.blue())
                             .arg(qtyFill.alpha()));
    row->addWidget(m_qty);

    // Price entry is a mode of the keypad on the same line, so while a price is being typed both
    // the quantity and the amount are highlighted.
    const bool priceHere = padHere && s.qsrKeypadPrice;
    m_amount = new QLabel(s.currencySymbol +
                              QString::number(m_controller->calculateTotalPriceWithModifiers(index), 'f', 2),
                          this);
    m_amount->setObjectName(QStringLiteral("qsrRowAmount"));
    m_amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_amount->setFixedWidth(60);
    m_amount->setFont(kitFont(QString(), 12 * scale, 600));
    m_amount->setProperty("highlighted", priceHere);
    if (priceHere) {
        QColor fill = t.primary;
        fill.setAlpha(60);
        m_amount->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,%4); border-radius: 6px;")
                                    .arg(fill.red())
                                    .arg(fill.green())
                                    .arg(fill.blue())
                                    .arg(fill.alpha()));
    }
    row->addWidget(m_amount);

    m_delete = new QPushButton(QStringLiteral("×"), this);
    m_delete->setObjectName(QStringLiteral("qsrRowDelete"));
    m_delete->setFixedSize(24, 24);
    m_delete->setStyleSheet(QStringLiteral("QPushButton { color: #D32F2F; border: none; font-weight: bold; "
                                           "font-size: 16px; }"));
    connect(m_delete, &QPushButton::clicked, this, &QsrCartRow::remove);
    row->addWidget(m_delete);

    // The labels let the mouse through to the row, which tells the columns apart itself by
    // comparing the tap's x with the labels' positions in tapAt.
    for (QLabel* l : {m_name, m_modifier, m_note, m_qty, m_amount}) {
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // This button is not added to the layout, as it has to lie over the right end of the row.
    // resizeEvent places it, and a swipe to the left reveals it.
    m_swipe = new QPushButton(QStringLiteral("Delete"), this);
    m_swipe->setObjectName(QStringLiteral("qsrRowSwipeDelete"));
    m_swipe->setStyleSheet(QStringLiteral("QPushButton { background: #D32F2F; color: white; border: none; "
                                          "font-weight: bold; }"));
    m_swipe->hide();
    connect(m_swipe, &QPushButton::clicked, this, &QsrCartRow::remove);
}

void QsrCartRow::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The swipe button takes 14% of the row but at least 40 pixels: a row 400 wide gives 56, while
    // one 200 wide would give 28 and gets 40.
    const int w = std::max(40, static_cast<int>(width() * 0.14));
    m_swipe->setGeometry(width() - w, 0, w, height());
}

// Starts a new gesture and forgets the last swipe. The release handler decides whether it was a
// tap, so nothing is acted on here.
void QsrCartRow::mousePressEvent(QMouseEvent* e)
{
    m_pressAt = e->pos();
    m_pressed = true;
    m_swiped = false;
}

void QsrCartRow::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_pressed) {
        return;
    }
    const QPoint d = e->pos() - m_pressAt;
    // A swipe needs more than 24 pixels sideways and more sideways than vertical travel. A move of
    // (-30, 10) counts, while (-30, 40) doesn't. Once set, the flag stays until the next press, so
    // moving back to the start doesn't turn the gesture into a tap.
    if (std::abs(d.x()) > 24 && std::abs(d.x()) > std::abs(d.y())) {
        m_swiped = true;
        // Left reveals the delete action, right hides it again.
        m_swipe->setVisible(d.x() < 0);
        m_swipe->raise();
    }
}

void QsrCartRow::mouseReleaseEvent(QMouseEvent* e)
{
    // A tap must end less than 12 pixels from the press, counting x and y together: (5, 6) is 11
    // and passes, (7, 6) is 13 and doesn't. Travel between a tap and a swipe does nothing.
    const bool tap = m_pressed && !m_swiped && (e->pos() - m_pressAt).manhattanLength() < 12;
    m_pressed = false;
    if (tap) {
        // With the delete action showing, a tap on the rest of the row just puts it away.
        // Otherwise the tap meant to cancel would also open an editor.
        if (m_swipe->isVisible()) {
            m_swipe->hide();
            return;
        }
        tapAt(e->pos());
    }
}

// Splits the row into zones by the left edges of its cells: before the quantity opens the item
// editor, the quantity opens the keypad, the amount arms price entry, and from the delete button
// on nothing happens. The gap before a cell belongs to the zone on its left. An open split refuses
// all of them.
void QsrCartRow::tapAt(QPoint pos)
{
    auto c = m_controller;
    const int i = m_index;
    QPointer<QWidget> context(window());
    if (qsr_split_lock::refuseWhileSplitOpen(c, context)) {
        return;
    }
    if (pos.x() < m_qty->geometry().left()) {
        const RegisterState& s = c->state();
        // The row holds an index taken when it was built, and the lists may have become shorter
        // since. Both are checked because both are read below.
        if (i >= s.cartLineMaps.size() || i >= s.cartLines.size()) {
            return;
        }
        const QVariantMap map = s.cartLineMaps.at(i).toMap();
        const QString name = s.cartLines.at(i).productName;
        // The lambda captures copies and not the row, which may be deleted by a rebuild while the
        // dialog is still open.
        diagnostics::safeRun([c, context, i, map, name] { return editItemThenReload(c, context, i, map, name); });
        return;
    }
    if (pos.x() < m_amount->geometry().left()) {
        c->update([c, i] { qsr_keypad::openOnLine(c->state(), i); });
        return;
    }
    if (pos.x() < m_delete->geometry().left()) {
        c->update([c, i] { qsr_keypad::armPrice(c->state(), i); });
    }
}

// Shared by the small × and the swipe button, so both obey the same split check before the line is
// deleted by its index.
void QsrCartRow::remove()
{
    auto c = m_controller;
    const int i = m_index;
    QPointer<QWidget> context(window());
    if (qsr_split_lock::refuseWhileSplitOpen(c, context)) {
        return;
    }
    diagnostics::safeRun([c, context, i] { return register_cart::deleteItem(c, context, i); });
}

// ---- the keypad ----

QsrKeypadView::QsrKeypadView(std::shared_ptr<RegisterController> controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(std::move(controller))
    , m_hold(new QTimer(this))
{
    // Builds the keys once. Their sizes, colours and texts that depend on the state are set in
    // refresh(), so the view needs a refresh before it is first shown.
    setObjectName(QStringLiteral("qsrKeypad"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const AppTheme& t = theme();

    m_titleBar = new QWidget(this);
    m_titleBar->setObjectName(QStringLiteral("qsrKeypadTitleBar"));
    m_titleBar->setAutoFillBackground(true);
    m_titleBar->setStyleSheet(QStringLiteral("#qsrKeypadTitleBar { background: %1; border-radius: 6px; } "
                                             "QLabel { color: %2; }")
                                  .arg(hex(t.primary), hex(t.onPrimary)));
    auto* bar = new QHBoxLayout(m_titleBar);
    bar->setContentsMargins(8, 4, 4, 4);
    auto* dial = new QLabel(QStringLiteral("#"), m_titleBar);
    bar->addWidget(dial);
    m_title = new QLabel(m_titleBar);
    m_title->setObjectName(QStringLiteral("qsrKeypadTitle"));
    m_title->setFont(kitFont(QString(), 13, 700));
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addWidget(m_title, 1);
    m_titleButton = new QPushButton(m_titleBar);
    m_titleButton->setObjectName(QStringLiteral("qsrKeypadTitleButton"));
    bar->addWidget(m_titleButton);
    column->addWidget(m_titleBar);
    // The title label covers most of the bar, so both are watched for the long press. The label's
    // resizes are also needed, to shorten the title again.
    m_titleBar->installEventFilter(this);
    m_title->installEventFilter(this);
    // A press held for 500 ms opens the size dialog. A release before that stops the timer in
    // eventFilter, and single shot keeps a longer hold from opening it again.
    m_hold->setSingleShot(true);
    m_hold->setInterval(500);
    connect(m_hold, &QTimer::timeout, this, [this] {
        auto c = m_controller;
        QPointer<QWidget> context(window());
        diagnostics::safeRun([c, context] { return qsr_keypad::showQtyKeypadSizeDialog(c, context); });
    });
    connect(m_titleButton, &QPushButton::clicked, this, [this] {
        auto c = m_controller;
        QPointer<QWidget> context(window());
        diagnostics::safeRun([c, context] { return qsr_keypad::titleButton(c, context); });
    });

    auto* display = new QHBoxLayout;
    m_box = new QWidget(this);
    m_box->setObjectName(QStringLiteral("qsrKeypadDisplay"));
    auto* box = new QHBoxLayout(m_box);
    box->setContentsMargins(8, 4, 8, 4);
    m_label = new QLabel(m_box);
    m_label->setObjectName(QStringLiteral("qsrKeypadLabel"));
    m_value = new QLabel(m_box);
    m_value->setObjectName(QStringLiteral("qsrKeypadValue"));
    m_value->setFont(kitFont(QString(), 18, 700));
    m_cursor = new QWidget(m_box);
    m_cursor->setFixedSize(2, 20);
    m_cursor->setStyleSheet(QStringLiteral("background: %1;").arg(hex(t.primary)));
    box->addWidget(m_label);
    box->addWidget(m_value);
    box->addWidget(m_cursor);
    box->addStretch(1);
    display->addWidget(m_box, 1);
    m_preview = new QLabel(this);
    m_preview->setObjectName(QStringLiteral("qsrKeypadPreview"));
    m_preview->setFont(kitFont(QString(), 15, 700));
    display->addWidget(m_preview);
    column->addLayout(display);

    auto* grid = new QGridLayout;
    grid->setSpacing(4);
    const QStringList keys{QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9"),
                           QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
                           QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                           QStringLiteral("⌫"), QStringLiteral("0")};
    // Fills the grid row by row, three to a row. The eleven keys end with "0" at index 10, which
    // is row 3, column 1, and that leaves row 3, column 2 for the changing key below.
    for (int i = 0; i < keys.size(); ++i) {
        auto* b = new QPushButton(keys.at(i), this);
        b->setObjectName(QStringLiteral("qsrKey"));
        grid->addWidget(b, i / 3, i % 3);
        m_keys << b;
        const QString key = keys.at(i);
        // The key is captured as text and goes into the state. The digits are not drawn here but
        // by refresh(), which reads them back from the state.
        connect(b, &QPushButton::clicked, this, [this, key] {
            BeepService::instance().beep();
            auto c = m_controller;
            c->update([c, key] { qsr_keypad::press(c->state(), key); });
        });
    }
    // This key changes its role with the state, so it is kept out of m_keys and styled separately.
    m_third = new QPushButton(this);
    m_third->setObjectName(QStringLiteral("qsrKey"));
    grid->addWidget(m_third, 3, 2);
    connect(m_third, &QPushButton::clicked, this, [this] {
        auto c = m_controller;
        // The label at the moment of the click chooses the action, so the texts compared here must
        // match those given by qsr_keypad::thirdKey. Any other text does nothing.
        const QString third = m_third->text();
        if (third == QStringLiteral(".")) {
            c->update([c] { qsr_keypad::press(c->state(), QStringLiteral(".")); });
        } else if (third == QStringLiteral("Save")) {
            QPointer<QWidget> context(window());
            diagnostics::safeRun([c, context] { return qsr_keypad::applyQuantity(c, context); });
        }
    });
    column->addLayout(grid);
}

// Finds a key by its label. The changing key counts only while it is visible, and a label that
// isn't on the pad gives null.
QPushButton* QsrKeypadView::key(const QString& text) const
{
    for (QPushButton* b : m_keys) {
        if (b->text() == text) {
            return b;
        }
    }
    return m_third->isVisible() && m_third->text() == text ? m_third : nullptr;
}

// Always starts from the "fullText" property and not from the label's own text. An already
// shortened title could not get its lost letters back when the label grows wider.
void QsrKeypadView::elideTitle()
{
    // One line, cut with an ellipsis at the width the label has now.
    const QString full = m_title->property("fullText").toString();
    m_title->setText(QFontMetrics(m_title->font()).elidedText(full, Qt::ElideRight, std::max(1, m_title->width())));
}

// Only watches: the events are passed on to the base class, so the bar and the label still handle
// them as usual.
bool QsrKeypadView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_title && event->type() == QEvent::Resize) {
        elideTitle();
    }
    if (watched == m_titleBar || watched == m_title) {
        if (event->type() == QEvent::MouseButtonPress) {
            m_hold->start();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_hold->stop();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Copies the state into the keypad. The cart calls it while the keypad is the visible bottom area,
// so a hidden keypad may hold old texts until it is opened again.
void QsrKeypadView::refresh()
{
    const RegisterState& s = m_controller->state();
    const AppTheme& t = theme();
    const double k = s.qtyKeypadScale;
    m_title->setToolTip(qsr_keypad::title(s));
    // Must be set before elideTitle(), which reads it.
    m_title->setProperty("fullText", qsr_keypad::title(s));
    elideTitle();
    m_titleButton->setText(qsr_keypad::titleButtonText(s) + QStringLiteral(" ▾"));
    // With nothing typed yet, the value and preview are drawn in the muted outline colour and the
    // cursor is hidden, which tells a suggested value from an entered one.
    const bool typed = !s.qsrKeypadText.isEmpty();
    m_box->setStyleSheet(QStringLiteral("#qsrKeypadDisplay { border: 2px solid %1; border-radius: 6px; }")
                             .arg(typed ? hex(t.primary) : hex(t.outlineVariant)));
    m_label->setText(qsr_keypad::displayLabel(s));
    m_value->setText(qsr_keypad::displayValue(s));
    m_value->setStyleSheet(QStringLiteral("color: %1;").arg(typed ? hex(t.primary) : hex(t.outline)));
    m_cursor->setVisible(typed);
    m_preview->setVisible(qsr_keypad::showsPreview(s));
    m_preview->setText(qsr_keypad::preview(s));
    m_preview->setStyleSheet(QStringLiteral("color: %1;").arg(typed ? hex(t.onSurface) : hex(t.outline)));
    // Key height and font both follow the user's keypad scale. At a scale of 1.5 the height is 36
    // * 1.5 = 54 pixels and a 16 pixel font becomes 24.
    const auto styleKey = [k](QPushButton* b, const QString& fill, const QString& ink, double px) {
        b->setFixedHeight(qRound(36 * k));
        b->setFont(kitFont(QString(), px * k, 700));
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 6px; }")
                             .arg(fill, ink));
    };
    for (QPushButton* b : std::as_const(m_keys)) {
        if (b->text() == QStringLiteral("⌫")) {
            styleKey(b, QStringLiteral("#FFCDD2"), QStringLiteral("#B71C1C"), 16);
        } else {
            styleKey(b, hex(t.surfaceVariant), hex(t.onSurfaceVariant), 16);
        }
    }
    // An empty text means that there is no third key in this mode. It is then hidden, and key() no
    // longer finds it.
    const QString third = qsr_keypad::thirdKey(s);
    m_third->setText(third);
    m_third->setVisible(!third.isEmpty());
    if (third == QStringLiteral("Save")) {
        styleKey(m_third, QStringLiteral("#2E7D32"), QStringLiteral("white"), 14);
    } else {
        styleKey(m_third, hex(t.surfaceVariant), hex(t.onSurfaceVariant), 16);
    }
}

// ---- the panel ----

QsrCompactCart::QsrCompactCart(std::shared_ptr<RegisterController> controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(std::move(controller))
    , m_slide(new QVariantAnimation(this))
{
    // Builds all fixed parts once and leaves their contents to refresh(). The split panel is the
    // exception, as it is created when a split first becomes active.
    setObjectName(QStringLiteral("qsrCompactCart"));
    setAutoFillBackground(true);
    const AppTheme& t = theme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("qsrCartHeader"));
    m_header->setFixedHeight(42);
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(4, 0, 6, 0);
    m_historyProgress = new QProgressBar(m_header);
    // A range of 0 to 0 makes Qt show a moving busy bar, since the loading of history has no known
    // length.
    m_historyProgress->setRange(0, 0);
    m_historyProgress->setTextVisible(false);
    m_historyProgress->setFixedHeight(4);
    header->addWidget(m_historyProgress, 1);
    m_back = new QToolButton(m_header);
    m_back->setObjectName(QStringLiteral("qsrHistoryBack"));
    m_back->setText(QStringLiteral("←"));
    m_back->setToolTip(QStringLiteral("Load previous invoice"));
    m_back->setAutoRaise(true);
    header->addWidget(m_back);
    m_customer = new QLabel(m_header);
    m_customer->setObjectName(QStringLiteral("qsrRecalledCustomer"));
    m_customer->setAlignment(Qt::AlignCenter);
    m_customer->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(m_customer, 1);
    m_invoice = new QLabel(m_header);
    m_invoice->setObjectName(QStringLiteral("qsrRecalledInvoice"));
    header->addWidget(m_invoice);
    m_help = new QPushButton(QStringLiteral("Help"), m_header);
    m_help->setObjectName(QStringLiteral("qsrHelpChip"));
    m_help->setToolTip(QStringLiteral("Show guided tour"));
    header->addWidget(m_help);
    column->addWidget(m_header);
    connect(m_back, &QToolButton::clicked, this, [this] {
        auto c = m_controller;
        QPointer<QWidget> context(window());
        diagnostics::safeRun([c, context] { return register_seams::hooks().qsrGoBack(c, context); });
    });
    connect(m_help, &QPushButton::clicked, this, [this] {
        BeepService::instance().beep();
        // Climbs the parents to the screen that owns the tour. If the panel stands outside a
        // TabScreen, the button just beeps.
        for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
            if (auto* screen = qobject_cast<TabScreen*>(w)) {
                screen->showQsrCoachMarks();
                return;
            }
        }
    });

    // Column titles.
    m_titles = new QWidget(this);
    m_titles->setObjectName(QStringLiteral("qsrCartTitles"));
    m_titles->setStyleSheet(QStringLiteral("#qsrCartTitles { background: %1; } QLabel { color: %2; }")
                                .arg(hex(t.primary), hex(t.onPrimary)));
    // A plain QWidget doesn't paint a style sheet background without this attribute. The total bar
    // needs it for the same reason.
    m_titles->setAttribute(Qt::WA_StyledBackground);
    auto* titles = new QHBoxLayout(m_titles);
    // The wide right margin leaves room for the delete button of the rows, which has no title of
    // its own.
    titles->setContentsMargins(6, 4, 28, 4);
    m_itemTitle = new QLabel(QStringLiteral("Item"), m_titles);
    titles->addWidget(m_itemTitle);
    m_badge = new QLabel(QStringLiteral("Delivery Order"), m_titles);
    m_badge->setObjectName(QStringLiteral("qsrDeliveryBadge"));
    m_badge->setStyleSheet(QStringLiteral("background: #EF6C00; color: white; border-radius: 6px; padding: 1px 6px;"));
    titles->addWidget(m_badge);
    titles->addStretch(1);
    m_qtyTitle = new QLabel(QStringLiteral("Qty"), m_titles);
    m_qtyTitle->setFixedWidth(80);
    m_qtyTitle->setAlignment(Qt::AlignCenter);
    titles->addWidget(m_qtyTitle);
    m_amountTitle = new QLabel(QStringLiteral("Amount"), m_titles);
    m_amountTitle->setFixedWidth(60);
    m_amountTitle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    titles->addWidget(m_amountTitle);
    column->addWidget(m_titles);

    // Lines.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("qsrCartLines"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lines = new QWidget(m_scroll);
    m_linesLayout = new QVBoxLayout(m_lines);
    m_linesLayout->setContentsMargins(0, 0, 0, 0);
    m_linesLayout->setSpacing(0);
    // The stretch stays last and keeps a short order at the top. Rows are inserted by index in
    // front of it.
    m_linesLayout->addStretch(1);
    m_scroll->setWidget(m_lines);
    // Lets the list be dragged with the left button or a finger, in the same area where the rows
    // look for taps and sideways swipes.
    QScroller::grabGesture(m_scroll->viewport(), QScroller::LeftMouseButtonGesture);
    column->addWidget(m_scroll, 1);
    m_empty = new QLabel(QStringLiteral("No items"), this);
    m_empty->setObjectName(QStringLiteral("qsrCartEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    column->addWidget(m_empty, 1);

    // Bottom area.
    m_bottom = new QWidget(this);
    m_bottom->setObjectName(QStringLiteral("qsrCartBottom"));
    m_bottomLayout = new QVBoxLayout(m_bottom);
    m_bottomLayout->setContentsMargins(6, 0, 6, 6);
    m_keypad = new QsrKeypadView(m_controller, m_bottom);
    m_bottomLayout->addWidget(m_keypad);
    m_normal = new QWidget(m_bottom);
    m_normal->setObjectName(QStringLiteral("qsrCartNormal"));
    auto* normal = new QVBoxLayout(m_normal);
    normal->setContentsMargins(0, 0, 0, 0);
    normal->setSpacing(4);
    m_fields = new QWidget(m_normal);
    m_fields->setObjectName(QStringLiteral("qsrTipDeliveryFields"));
    auto* fields = new QHBoxLayout(m_fields);
    fields->setContentsMargins(0, 4, 0, 0);
    // Builds one label, input and keypad button, and hands the input back through the `edit`
    // reference. The handlers capture isTip by value because they outlive this call. With the
    // validator, 123456.7 and 12345.67 are accepted, while 123456.78 is refused for its eight
    // digits. Empty text is valid, so a field can be cleared.
    const auto field = [this, fields](const QString& name, const QString& tip, QLineEdit*& edit,
                                      bool isTip) {
        auto* label = new QLabel(name, m_fields);
        fields->addWidget(label);
        edit = new QLineEdit(m_fields);
        edit->setObjectName(isTip ? QStringLiteral("qsrTipField") : QStringLiteral("qsrDeliveryField"));
        edit->setPlaceholderText(QStringLiteral("0.00"));
        edit->setAlignment(Qt::AlignRight);
        // The keypad's money rule: no sign, at most 7 digits, 2 of them after the point.
        edit->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("^(\\d{0,7}|\\d{0,6}\\.\\d?|\\d{0,5}\\.\\d{0,2})$")), edit));
        edit->installEventFilter(this);
        fields->addWidget(edit, 1);
        auto* dial = new QToolButton(m_fields);
        dial->setObjectName(isTip ? QStringLiteral("qsrTipDial") : QStringLiteral("qsrDeliveryDial"));
        dial->setText(QStringLiteral("#"));
        dial->setToolTip(tip);
        fields->addWidget(dial);
        connect(dial, &QToolButton::clicked, this, [this, isTip] {
            auto c = m_controller;
            c->update([c, isTip] {
                if (isTip) {
                    qsr_keypad::armTip(c->state());
                } else {
                    qsr_keypad::armDeliveryFee(c->state());
                }
            });
        });
        // textEdited fires for the user's typing but not for setText(). With textChanged, the text
        // that refresh() puts in would come back as input and start another charge calculation.
        connect(edit, &QLineEdit::textEdited, this, [this, isTip](const QString& text) {
            auto c = m_controller;
            if (isTip) {
                diagnostics::safeRun([c, text] { return typedTip(c, text); });
            } else {
                diagnostics::safeRun([c, text] { return typedDelivery(c, text); });
            }
        });
    };
    field(QStringLiteral("Tip"), QStringLiteral("Enter tip"), m_tip, true);
    field(QStringLiteral("Delivery"), QStringLiteral("Edit delivery charge"), m_delivery, false);
    normal->addWidget(m_fields);
    auto* divider = new QFrame(m_normal);
    divider->setFrameShape(QFrame::HLine);
    normal->addWidget(divider);
    m_utilityRow = new QWidget(m_normal);
    auto* utility = new QHBoxLayout(m_utilityRow);
    utility->setContentsMargins(0, 0, 0, 0);
    utility->setSpacing(4);
    m_utilityButtons = new QWidget(m_utilityRow);
    auto* buttons = new QHBoxLayout(m_utilityButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(4);
    utility->addWidget(m_utilityButtons);
    m_totalBar = new QWidget(m_utilityRow);
    m_totalBar->setObjectName(QStringLiteral("qsrTotalBar"));
    m_totalBar->setAttribute(Qt::WA_StyledBackground);
    m_totalBar->setStyleSheet(QStringLiteral("#qsrTotalBar { background: %1; border-radius: 8px; }")
                                  .arg(hex(t.primaryContainer)));
    auto* bar = new QHBoxLayout(m_totalBar);
    bar->setContentsMargins(8, 4, 8, 4);
    auto* receipt = new QLabel(QStringLiteral("▤"), m_totalBar);
    bar->addWidget(receipt);
    m_totalWord = new QLabel(QStringLiteral("Total:"), m_totalBar);
    m_totalWord->setObjectName(QStringLiteral("qsrTotalWord"));
    bar->addWidget(m_totalWord);
    m_totalAmount = new QLabel(m_totalBar);
    m_totalAmount->setObjectName(QStringLiteral("qsrTotalAmount"));
    m_totalAmount->setFont(kitFont(QString(), 18, 800));
    m_totalAmount->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addWidget(m_totalAmount, 1);
    m_totalBar->installEventFilter(this);
    utility->addWidget(m_totalBar, 1);
    normal->addWidget(m_utilityRow);
    m_pay = new QsrPayArea(m_controller, m_normal);
    normal->addWidget(m_pay);
    m_bottomLayout->addWidget(m_normal);
    column->addWidget(m_bottom);

    // The effect covers the whole bottom area, so whichever of its parts is showing fades in as
    // one.
    m_fade = new QGraphicsOpacityEffect(m_bottom);
    m_fade->setOpacity(1);
    m_bottom->setGraphicsEffect(m_fade);
    m_slide->setDuration(280);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    m_slide->setStartValue(0.0);
    m_slide->setEndValue(1.0);
    // Fades in while the top margin shrinks to 0, so the content appears to rise. Halfway, with a
    // height of 200, the margin is 0.5 * 0.12 * 200 = 12 pixels. At the end the margins are those
    // set at construction.
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double f = v.toDouble();
        m_fade->setOpacity(f);
        m_bottomLayout->setContentsMargins(6, static_cast<int>((1 - f) * 0.12 * m_bottom->height()), 6, 6);
    });
}

// Looks at direct children only. Replaced rows stay children until the event loop deletes them, so
// right after a rebuild the list can still hold hidden ones.
QList<QsrCartRow*> QsrCompactCart::rows() const
{
    return m_lines->findChildren<QsrCartRow*>(QString(), Qt::FindDirectChildrenOnly);
}

// Matches the label as shown, so the print button is found under "Print: On" or "Print: Off"
// according to its state. Gives null when the button isn't currently offered.
QsrCompactPayBtn* QsrCompactCart::utilityButton(const QString& label) const
{
    for (auto* b : m_utilityButtons->findChildren<QsrCompactPayBtn*>()) {
        if (b->label() == label) {
            return b;
        }
    }
    return nullptr;
}

// Brings the whole panel in line with the state and can be called as often as needed: unchanged
// rows and buttons are kept, and the bottom animation runs only on a change of kind.
void QsrCompactCart::refresh(int screenWidth)
{
    // Stored before anything else because rebuildUtilityRow() reads it for its signature and for
    // the size of its buttons.
    m_screenWidth = screenWidth;
    const RegisterState& s = m_controller->state();
    const double scale = qsr_cart::textScale(screenWidth);
    // The tour is offered only in quick-service mode on a wide enough screen. The same flag goes
    // to coachTarget for the three areas.
    const bool coach = s.isQsrMode && screenWidth >= app_mode::kQsrMinWidth;

    // Header.
    m_historyProgress->setVisible(s.qsrHistoryLoading);
    // While history loads, the busy bar takes the place of these three. The back button is
    // therefore out of reach until the load is done.
    for (QWidget* w : {static_cast<QWidget*>(m_back), static_cast<QWidget*>(m_customer),
                       static_cast<QWidget*>(m_invoice)}) {
        w->setVisible(!s.qsrHistoryLoading);
    }
    m_back->setEnabled(!s.qsrHistoryExhausted);
    m_customer->setText(s.qsrHistoryCustomer);
    m_invoice->setText(s.qsrHistoryLabel);
    m_invoice->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(hex(theme().outline)));
    m_help->setVisible(coach && !s.qsrHistoryLoading);
    TabScreen::coachTarget(m_back, QStringLiteral("coachHistory"), coach);
    TabScreen::coachTarget(m_titles, QStringLiteral("coachCartLines"), coach);
    TabScreen::coachTarget(m_pay, QStringLiteral("coachCartActions"), coach);

    // Titles.
    for (QLabel* l : {m_itemTitle, m_qtyTitle, m_amountTitle}) {
        l->setFont(kitFont(QString(), 12 * scale, 700));
    }
    m_badge->setVisible(s.isDeliveryMode);

    // Lines.
    QString sig = s.currencySymbol + QStringLiteral("|%1|%2|%3|%4|")
                                         .arg(scale)
                                         .arg(s.qsrKeypadOpen ? s.qsrKeypadLine : -1)
                                         .arg(s.qsrKeypadPrice)
                                         .arg(theme().primary.name());
    // Adds what each row displays to the signature. The part before the loop covers scale, theme,
    // currency and the highlighted cell, with -1 for a closed keypad, so a leftover line number
    // doesn't cause a rebuild.
    for (int i = 0; i < s.cartLines.size(); ++i) {
        const CartLine& l = s.cartLines.at(i);
        const QVariantMap m = i < s.cartLineMaps.size() ? s.cartLineMaps.at(i).toMap() : QVariantMap{};
        sig += QStringLiteral("%1;%2;%3;%4;%5;%6;%7/")
                   .arg(l.cartLineId)
                   .arg(l.productName)
                   .arg(l.quantity)
                   .arg(m_controller->calculateTotalPriceWithModifiers(i))
                   .arg(textOf(m.value(QStringLiteral("modifier_name"))), textOf(m.value(QStringLiteral("note"))))
                   .arg(i < s.cartLineMaps.size());
    }
    // Keeping unchanged rows matters for more than speed, as a new row would lose a delete action
    // revealed by a swipe and any press in progress.
    if (sig != m_rowsSignature) {
        m_rowsSignature = sig;
        rebuildRows(scale);
    }
    m_scroll->setVisible(!s.cartLines.isEmpty());
    m_empty->setVisible(s.cartLines.isEmpty());

    // Bottom area.
    const QString kind = s.qsrSplitActive   ? QStringLiteral("split")
                         : s.qsrKeypadOpen ? QStringLiteral("keypad")
                                           : QStringLiteral("normal");
    // An active split wins over an open keypad. Its panel is asked for once and then kept. If the
    // hook gives none, the next refresh during a split asks again.
    if (kind == QStringLiteral("split") && !m_split) {
        m_split = register_seams::hooks().qsrSplitPanel(m_controller, m_bottom);
        if (m_split) {
            m_bottomLayout->insertWidget(0, m_split);
        }
    }
    // Runs after the panel may have been created, so that a new one gets its visibility in the
    // same pass.
    showBottom(kind);
    if (kind == QStringLiteral("keypad")) {
        m_keypad->refresh();
    }
    if (kind == QStringLiteral("split") && m_split) {
        // The panel of the split hook draws itself again when it can.
        QMetaObject::invokeMethod(m_split, "refresh", Qt::DirectConnection);
    }
    // The fields, utility row, total and pay area are hidden in the other two kinds, so their
    // update is skipped. They catch up in the refresh that returns to the normal kind.
    if (kind != QStringLiteral("normal")) {
        return;
    }
    m_fields->setVisible(s.isDeliveryMode);
    for (QLineEdit* e : {m_tip, m_delivery}) {
        // In quantity-first mode the fields take no typing and no focus. eventFilter turns a press
        // on them into keypad entry.
        e->setReadOnly(s.qsrQuantityFirst);
        e->setFocusPolicy(s.qsrQuantityFirst ? Qt::NoFocus : Qt::StrongFocus);
    }
    // A field with focus is left alone, because setText() would move the cursor while the user
    // types. The comparison avoids needless resets in the other cases.
    if (!m_tip->hasFocus() && m_tip->text() != s.tipText) {
        m_tip->setText(s.tipText);
    }
    if (!m_delivery->hasFocus() && m_delivery->text() != s.deliveryFeeText) {
        m_delivery->setText(s.deliveryFeeText);
    }
    rebuildUtilityRow();
    // An empty cart shows 0 even if the last stored charge still holds another amount.
    const double shown = s.cartLines.isEmpty() ? 0 : s.qsrChargeAmount;
    m_totalAmount->setText(s.currencySymbol + QString::number(shown, 'f', 2));
    placeTotalWord();
    m_pay->refresh(screenWidth);
}

// Replaces all rows, since each one is tied to an index and to the values it was built with.
void QsrCompactCart::rebuildRows(double scale)
{
    for (QsrCartRow* r : rows()) {
        // Hidden at once so that the old row gives up its space, but deleted later, so a mouse or
        // click handler of that row still running can finish.
        r->hide();
        r->deleteLater();
    }
    const RegisterState& s = m_controller->state();
    for (int i = 0; i < s.cartLines.size(); ++i) {
        auto* row = new QsrCartRow(m_controller, i, scale, m_lines);
        // Inserting at i puts the new rows in order ahead of any old ones still waiting for
        // deletion, and ahead of the stretch.
        m_linesLayout->insertWidget(i, row);
    }
}

// Rebuilds the print, clear and adjust buttons when their signature changes. Their labels, colours
// and sizes are fixed at construction, so any new setting that affects them has to join the
// signature.
void QsrCompactCart::rebuildUtilityRow()
{
    const RegisterState& s = m_controller->state();
    // The print switch is pointless when everything is printed anyway, so it needs both that
    // setting off and its own button setting on.
    const bool print = !s.qsrPrintAll && s.qsrShowPrintToggleBtn;
    const QString sig = QStringLiteral("%1%2%3%4%5|%6|%7")
                            .arg(print)
                            .arg(s.qsrPrintToggle)
                            .arg(s.qsrShowClearBtn)
                            .arg(s.qsrShowAdjustBtn)
                            .arg(s.utilityButtonScale)
                            .arg(m_screenWidth)
                            .arg(0);
    if (sig == m_utilitySignature) {
        return;
    }
    m_utilitySignature = sig;
    auto* layout = m_utilityButtons->layout();
    // takeAt() gives up the layout item but not the widget, so the item is deleted here and the
    // button separately, again delayed because its own tap may have led to this rebuild.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (item->widget()) {
            item->widget()->hide();
            item->widget()->deleteLater();
        }
        delete item;
    }
    // The buttons store these callbacks for as long as they live. A weak pointer keeps them from
    // holding the controller alive, and a tap after it has gone does nothing.
    std::weak_ptr<RegisterController> weak = m_controller;
    QPointer<QWidget> self(this);
    const auto sizeDialog = [weak, self] {
        if (auto c = weak.lock()) {
            QPointer<QWidget> where(self ? self->window() : nullptr);
            diagnostics::safeRun([c, where] { return qsr_pay::showUtilitySizeDialog(c, where); });
        }
    };
    // Creates a button with the shared size dialog. The minimum width follows the scale: 72 at 1.0
    // and 90 at 1.25.
    const auto add = [&](const QColor& colour, const QString& icon, const QString& label,
                         std::function<void()> tap) {
        auto* b = new QsrCompactPayBtn(colour, icon, label, std::move(tap), 13, sizeDialog,
                                       s.utilityButtonScale, m_screenWidth, m_utilityButtons);
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        b->setMinimumWidth(qRound(72 * s.utilityButtonScale));
        layout->addWidget(b);
    };
    if (print) {
        add(s.qsrPrintToggle ? QColor(0x2E, 0x7D, 0x32) : QColor(0x75, 0x75, 0x75), QStringLiteral("▤"),
            s.qsrPrintToggle ? QStringLiteral("Print: On") : QStringLiteral("Print: Off"), [weak] {
                if (auto c = weak.lock()) {
                    // Flips the value held at the time of the tap, not the one the button was
                    // built with. The changed state alters the signature, so the next refresh
                    // makes a button with the new label and colour.
                    c->update([c] { c->state().qsrPrintToggle = !c->state().qsrPrintToggle; });
                }
            });
    }
    if (s.qsrShowClearBtn) {
        // No split check is needed here because qsrClearCart does its own after asking for
        // permission. Adjust below has to check before it calls its hook.
        add(QColor(0xC6, 0x28, 0x28), QStringLiteral("✕"), QStringLiteral("Clear"), [weak, self] {
            if (auto c = weak.lock()) {
                QPointer<QWidget> where(self ? self->window() : nullptr);
                diagnostics::safeRun([c, where] { return qsr_cart::qsrClearCart(c, where); });
            }
        });
    }
    if (s.qsrShowAdjustBtn) {
        add(QColor(0x5D, 0x40, 0x37), QStringLiteral("±"), QStringLiteral("Adjust"), [weak, self] {
            if (auto c = weak.lock()) {
                QPointer<QWidget> where(self ? self->window() : nullptr);
                if (qsr_split_lock::refuseWhileSplitOpen(c, where)) {
                    return;
                }
                diagnostics::safeRun([c, where] { return register_seams::hooks().qsrShowAdjust(c, where); });
            }
        });
    }
}

// Shows one kind of bottom area and hides the others. The visibility is set on each call, since a
// panel may have been created after the last one.
void QsrCompactCart::showBottom(const QString& kind)
{
    if (m_split) {
        m_split->setVisible(kind == QStringLiteral("split"));
    }
    m_keypad->setVisible(kind == QStringLiteral("keypad"));
    m_normal->setVisible(kind == QStringLiteral("normal"));
    if (kind != m_bottomKind) {
        // The first kind appears without animation, so the panel doesn't slide in when the screen
        // opens. Later changes restart the slide from the beginning, even if one is still running.
        const bool first = m_bottomKind.isEmpty();
        m_bottomKind = kind;
        if (!first) {
            m_slide->stop();
            m_slide->start();
        }
    }
}

// A narrow bar drops the word "Total:" and centres the amount, so the figure gets the room. It
// depends on the bar's present width and so must run again after each resize.
void QsrCompactCart::placeTotalWord()
{
    const bool wide = m_totalBar->width() >= qsr_cart::kTotalWordWidth;
    m_totalWord->setVisible(wide);
    m_totalAmount->setAlignment(Qt::AlignVCenter | (wide ? Qt::AlignRight : Qt::AlignHCenter));
}

void QsrCompactCart::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    placeTotalWord();
}

// Watches the total bar separately because its width also changes when utility buttons come or go,
// while the panel itself keeps its size and gets no resize event.
bool QsrCompactCart::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_totalBar && event->type() == QEvent::Resize) {
        placeTotalWord();
    }
    if ((watched == m_tip || watched == m_delivery) && event->type() == QEvent::MouseButtonPress) {
        // Read-only in quantity-first mode: the field opens the keypad instead of a keyboard.
        if (m_controller->state().qsrQuantityFirst) {
            auto c = m_controller;
            const bool isTip = watched == m_tip;
            c->update([c, isTip] {
                if (isTip) {
                    qsr_keypad::armTip(c->state());
                } else {
                    qsr_keypad::armDeliveryFee(c->state());
                }
            });
            // Swallows the press, so the line edit doesn't handle it as well. In the other mode
            // the press goes through and the field is edited directly.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
