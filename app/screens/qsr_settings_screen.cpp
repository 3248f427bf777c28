/*
 * Runs the quick-service settings page over one shared form. The constructor's tile builders
 * record their controls in m_switches, m_steppers and m_segments; then the stored values are
 * loaded and render() shows them. A user's change goes into the form first, and render() copies
 * the form back to the controls, so the form decides what is shown. Edits stay in memory until
 * Save, where runSave() marks the form busy, waits for the stores, then reports and closes. The
 * save shares ownership of the form, so it can outlive the page.
 */
#include "screens/qsr_settings_screen.h"

#include "admin/admin_embed.h"
#include "diagnostics/safe_run.h"
#include "dialog/line_dialog_parts.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>

using linedlg::Tone;

// ---- the form ----

void QsrSettingsForm::load()
{
    m_values = qsr_settings::load();
    m_loaded = true;
}

// The limits are inclusive: 4 to 20 for the category count, 2 to 10 for the product columns. They
// steer the buttons and step(); a loaded value is not clamped to them.
int QsrSettingsForm::minimum(Stepper s)
{
    return s == Stepper::CategoryCount ? 4 : 2;
}

int QsrSettingsForm::maximum(Stepper s)
{
    return s == Stepper::CategoryCount ? 20 : 10;
}

int QsrSettingsForm::value(Stepper s) const
{
    return s == Stepper::CategoryCount ? m_values.categoryCount : m_values.productColumns;
}

// For a non-zero delta only the sign counts, so the value moves by one. At a category count of 20
// a +1 is refused, while 19 becomes 20. A stored count outside the range can only move towards it:
// 25 steps down to 24, and 2 steps up to 3.
void QsrSettingsForm::step(Stepper s, int delta)
{
    if ((delta < 0 && !canDecrease(s)) || (delta > 0 && !canIncrease(s))) {
        return;
    }
    int& v = s == Stepper::CategoryCount ? m_values.categoryCount : m_values.productColumns;
    v += delta < 0 ? -1 : 1;
}

// The check and the mark have no wait between them, so a second press during a running save gets
// false. After true, save() must follow, because it is what clears the mark.
bool QsrSettingsForm::begin()
{
    if (!canSave()) {
        return false;
    }
    m_saving = true;
    return true;
}

// Static and handed a shared pointer: the coroutine's own copy keeps the form alive across the
// wait even when the page is destroyed. The values are passed by value, so switches moved during
// the save do not change what is being written.
QCoro::Task<QsrSettingsForm::SaveEnd> QsrSettingsForm::save(std::shared_ptr<QsrSettingsForm> self)
{
    const qsr_settings::SaveOutcome outcome = co_await qsr_settings::save(self->m_values);
    // Cleared before the outcome is looked at, so all three kinds leave the form ready for another
    // save.
    self->m_saving = false;
    using Kind = qsr_settings::SaveOutcome::Kind;
    switch (outcome.kind) {
    case Kind::Saved:
        co_return SaveEnd{true, kSavedText};
    // A pending post also ends with close true, because the values are already kept on this till
    // and sendPending() can deliver the backend copy later.
    case Kind::NotSent:
        co_return SaveEnd{true, kNotSentText};
    case Kind::LocalFailed:
        break;
    }
    co_return SaveEnd{false, kLocalFailedPrefix + outcome.error};
}

// ---- the page ----

namespace {

ThemedLabel* sectionHeader(const QString& title)
{
    ThemedLabel* l = linedlg::label(title.toUpper(), Tone::Muted, 12, 700);
    l->setContentsMargins(4, 14, 0, 4);
    return l;
}

// A card of rows separated by thin dividers.
linedlg::DecoratedCard* card(const QList<QWidget*>& rows)
{
    auto* c = new linedlg::DecoratedCard(nullptr, 12);
    // A divider goes before each row except the first: three rows get two dividers, and a single
    // row gets none.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            c->column()->addWidget(linedlg::divider());
        }
        c->column()->addWidget(rows.at(i));
    }
    return c;
}

// Icon, title and subtitle on the left; the control on the right. On a narrow row (a phone) the
// control goes under the texts, so the title keeps the row's width instead of wrapping word by word.
class SettingsTile final : public QWidget {
public:
    static constexpr int kNarrowWidth = 480;

    SettingsTile(const QString& icon, const QString& title, ThemedLabel* subtitle, QLayout* trailing)
        : m_trailing(trailing)
    {
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(4, 6, 4, 6);
        m_column->setSpacing(8);
        m_row = new QHBoxLayout;
        m_row->setSpacing(12);
        m_row->addWidget(linedlg::iconView(icon, 22), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(linedlg::label(title, Tone::Title, 15, 600));
        subtitle->setWordWrap(true);
        texts->addWidget(subtitle);
        m_row->addLayout(texts, 1);
        m_column->addLayout(m_row);
        // Called directly because resizeEvent() acts only on a change of mode and m_narrow starts
        // as false; otherwise a tile that is wide from the start would never get its control.
        place(false);
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        const bool narrow = width() < kNarrowWidth;
        // Compared with the tile's own width, 479 is narrow and 480 is wide. Acting only on a
        // change keeps ordinary resizes from rebuilding the layouts.
        if (narrow != m_narrow) {
            place(narrow);
        }
    }

private:
    // Moves the one trailing layout between the row and a holder below it. Its widgets are kept,
    // so their connections and the pointers the page recorded stay valid.
    void place(bool narrow)
    {
        m_narrow = narrow;
        // addLayout() refuses a layout that still has a parent, so it is detached first. This must
        // also come before the holder is deleted below, as a layout deletes its child layouts. On
        // the constructor's call there is no parent yet.
        if (m_trailing->parent()) {
            static_cast<QLayout*>(m_trailing->parent())->removeItem(m_trailing);
            m_trailing->setParent(nullptr);
        }
        if (narrow) {
            auto* under = new QHBoxLayout;
            // 34 is the icon size of 22 plus the row spacing of 12; a change to either needs the
            // same change here.
            under->setContentsMargins(34, 0, 0, 0); // under the texts, past the icon
            under->addStretch(1);
            under->addLayout(m_trailing);
            m_column->addLayout(under);
        } else {
            // Drop the narrow row's holder, then the control sits at the right of the texts.
            while (m_column->count() > 1) {
                // Index 0 is the icon and text row, which stays. takeAt() only releases the item,
                // so the delete is what frees the holder and its stretch.
                delete m_column->takeAt(1);
            }
            m_row->addLayout(m_trailing);
        }
    }

    QVBoxLayout* m_column;
    QHBoxLayout* m_row;
    QLayout* m_trailing;
    bool m_narrow = false;
};

QWidget* tileFrame(const QString& icon, const QString& title, ThemedLabel* subtitle, QLayout* trailing)
{
    return new SettingsTile(icon, title, subtitle, trailing);
}

QString quantityFirstSubtitle()
{
    return QStringLiteral("Show a red QTY button at the left of the Total row. Tap it, type a number, "
                          "then tap a product — that product is added with that quantity. Hides the "
                          "per-product ") +
           QStringLiteral("\"Ask quantity\"") + QStringLiteral(" option.");
}

} // namespace

QsrSettingsScreen::QsrSettingsScreen(QWidget* parent)
    : QWidget(parent), m_form(std::make_shared<QsrSettingsForm>())
{
    setObjectName(QStringLiteral("kb_qsr_settings"));
    using S = QsrSettingsValues;
    using St = QsrSettingsForm::Stepper;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The admin level above carries the title "QSR Settings". The help topic `qsr_settings`
    // gets its button when the in-app help arrives.

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget;
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(16, 0, 16, 96);
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("kb_qsr_settings_column"));
    column->setMaximumWidth(kMaxWidth);
    auto* list = new QVBoxLayout(column);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(4);
    centre->addStretch(1);
    // The stretch of 100 against 1 on each side gives the column nearly all the width until its
    // maximum stops it; the sides then share the rest. With 1200 between the margins the column
    // gets 820 and each side about 190.
    centre->addWidget(column, 100);
    centre->addStretch(1);
    scroll->setWidget(holder);
    outer->addWidget(scroll, 1);

    list->addWidget(sectionHeader(QStringLiteral("Category Panel")));
    list->addWidget(card({stepperTile(QStringLiteral("category"), QStringLiteral("Max Categories Without Scroll"),
                                      QStringLiteral("Up to this count, items fill the panel without scrolling."),
                                      St::CategoryCount),
                          layoutTile()}));
    list->addWidget(sectionHeader(QStringLiteral("Product Grid")));
    list->addWidget(card(
        {stepperTile(QStringLiteral("grid"), QStringLiteral("Default Columns (Fallback)"),
                     QStringLiteral("Global column count. Per-category overrides this — long-press any "
                                    "category button to set its own columns."),
                     St::ProductColumns),
         switchTile(QStringLiteral("label"), QStringLiteral("Product Names ALL CAPS"),
                    QStringLiteral("Display product names in uppercase."), &S::productCaps),
         switchTile(QStringLiteral("label"), QStringLiteral("Category Names ALL CAPS"),
                    QStringLiteral("Display category button names in uppercase."), &S::categoryCaps),
         switchTile(QStringLiteral("restaurant"), QStringLiteral("Show Food Type Dots"),
                    QStringLiteral("Show red / green / yellow dots on product cards."), &S::showFoodDots),
         switchTile(QStringLiteral("box"), QStringLiteral("Show Image"),
                    QStringLiteral("Show the product image on top, with the name and price below."),
                    &S::showProductImage)}));
    list->addWidget(sectionHeader(QStringLiteral("UI Controls")));
    list->addWidget(card(
        {switchTile(QStringLiteral("search"), QStringLiteral("Show Search Bar"),
                    QStringLiteral("Show the product search bar at the top."), &S::showSearch),
         switchTile(QStringLiteral("split"), QStringLiteral("Show Split Payment Button"),
                    QStringLiteral("Allow customers to split the bill across multiple payment methods."),
                    &S::showSplit),
         switchTile(QStringLiteral("scooter"), QStringLiteral("Show Delivery Button"),
                    QStringLiteral("Show the Delivery button in the cart. Off by default — enable it only "
                                   "if this store delivers."),
                    &S::showDeliveryButton),
         switchTile(QStringLiteral("tune"), QStringLiteral("Modifier Popup"),
                    QStringLiteral("Show the modifiers / add-ons popup when a product has them (like "
                                   "normal POS). Off = add directly."),
                    &S::showModifierPopup)}));
    list->addWidget(sectionHeader(QStringLiteral("Printing")));
    // This row's subtitle changes with its flag: the label's pointer is kept in
    // m_printAllSubtitle, and render() swaps the text. The text given here is just the starting
    // one.
    list->addWidget(card({switchTile(QStringLiteral("ticket"), QStringLiteral("Print All Invoices"),
                                     QsrSettingsForm::kPrintAllOn, &S::printAll, &m_printAllSubtitle)}));
    list->addWidget(sectionHeader(QStringLiteral("Cart Buttons")));
    list->addWidget(card(
        {switchTile(QStringLiteral("clear_all"), QStringLiteral("Show Clear Button"),
                    QStringLiteral("Show the Clear button in the top action row."), &S::showClearBtn),
         switchTile(QStringLiteral("tune"), QStringLiteral("Show Adjust Button"),
                    QStringLiteral("Show the Adjust button in the top action row."), &S::showAdjustBtn),
         switchTile(QStringLiteral("ticket"), QStringLiteral("Show Print On/Off Toggle"),
                    QStringLiteral("Show the Print toggle in the bottom row (only visible when Print All "
                                   "is off)."),
                    &S::showPrintToggleBtn)}));
    list->addWidget(sectionHeader(QStringLiteral("Quantity Entry")));
    list->addWidget(card({switchTile(QStringLiteral("plus"), QStringLiteral("Quantity First"),
                                     quantityFirstSubtitle(), &S::quantityFirst)}));
    list->addWidget(sectionHeader(QStringLiteral("Layout")));
    list->addWidget(card({switchTile(QStringLiteral("cart"), QStringLiteral("Cart on Right"),
                                     QStringLiteral("ON: cart on the right, categories on the left.  OFF: "
                                                    "cart on the left, categories on the right."),
                                     &S::cartPositionRight)}));
    list->addWidget(sectionHeader(QStringLiteral("Sound")));
    list->addWidget(card({switchTile(QStringLiteral("bell"), QStringLiteral("Button Click Sound"),
                                     QStringLiteral("Play a short beep on every button press (all modes)."),
                                     &S::beepSoundEnabled)}));
    list->addStretch(1);

    auto* foot = new QHBoxLayout;
    foot->setContentsMargins(0, 8, 0, 16);
    m_save = new KitButton(QStringLiteral("Save Settings"), KitButton::Variant::Filled, KitButton::Tone::Primary);
    m_save->setObjectName(QStringLiteral("kb_qsr_settings_save"));
    m_save->setLeadingIcon(linedlg::icon(QStringLiteral("check_circle"), QColor(Qt::white)));
    m_save->setAction([this] { onSave(); });
    foot->addStretch(1);
    foot->addWidget(m_save);
    foot->addStretch(1);
    // Added to the outer layout rather than the scrolled list, so the button stays in view while
    // the sections scroll.
    outer->addLayout(foot);

    // The store answers at once; the form still tells loaded from placeholder values.
    m_form->load();
    // Needs the tile lists filled and m_save created, so it comes last. Until this call the
    // steppers' value labels are empty and the switches do not reflect the record.
    render();
}

QWidget* QsrSettingsScreen::switchTile(const QString& icon, const QString& title, const QString& subtitle,
                                       bool QsrSettingsValues::*field, ThemedLabel** subtitleOut)
{
    ThemedLabel* sub = linedlg::label(subtitle, Tone::Muted, 12, 400);
    if (subtitleOut) {
        *subtitleOut = sub;
    }
    auto* sw = new linedlg::SwitchButton;
    sw->setCheckable(true);
    sw->setObjectName(QStringLiteral("kb_qsr_switch"));
    sw->setAccessibleName(title);
    // The form is written first and render() then refreshes the page, including what depends on
    // the flag, such as the Print All subtitle. The comparison skips the work when the form
    // already holds the state.
    connect(sw, &QAbstractButton::toggled, this, [this, field](bool on) {
        if (m_form->values().*field != on) {
            m_form->values().*field = on;
            render();
        }
    });
    // The title doubles as the key for switchFor(), since the switches all share one object name.
    m_switches.append({title, field, sw});
    auto* trailing = new QHBoxLayout;
    trailing->addWidget(sw, 0, Qt::AlignVCenter);
    return tileFrame(icon, title, sub, trailing);
}

QWidget* QsrSettingsScreen::stepperTile(const QString& icon, const QString& title, const QString& subtitle,
                                        QsrSettingsForm::Stepper s)
{
    auto* minus = new KitButton(QStringLiteral("−"), KitButton::Variant::Outlined, KitButton::Tone::Primary);
    auto* plus = new KitButton(QStringLiteral("+"), KitButton::Variant::Outlined, KitButton::Tone::Primary);
    minus->setAccessibleName(title + QStringLiteral(" minus"));
    plus->setAccessibleName(title + QStringLiteral(" plus"));
    ThemedLabel* value = linedlg::label(QString(), Tone::Title, 16, 700);
    value->setMinimumWidth(36);
    value->setAlignment(Qt::AlignCenter);
    minus->setAction([this, s] {
        m_form->step(s, -1);
        render();
    });
    plus->setAction([this, s] {
        m_form->step(s, +1);
        render();
    });
    m_steppers.append({s, minus, plus, value});
    auto* trailing = new QHBoxLayout;
    trailing->setSpacing(6);
    trailing->addWidget(minus);
    trailing->addWidget(value);
    trailing->addWidget(plus);
    return tileFrame(icon, title, linedlg::label(subtitle, Tone::Muted, 12, 400), trailing);
}

QWidget* QsrSettingsScreen::layoutTile()
{
    auto* trailing = new QHBoxLayout;
    trailing->setSpacing(0);
    for (int columns : {1, 2}) {
        auto* chip = new linedlg::ChoiceChip(QStringLiteral("%1 Col").arg(columns));
        chip->setObjectName(QStringLiteral("kb_qsr_layout_%1").arg(columns));
        // The clicked signal comes from a press, not from a change of state, so pressing the
        // chosen segment again just writes the same number and render() keeps it selected.
        connect(chip, &QAbstractButton::clicked, this, [this, columns] {
            m_form->values().categoryColumns = columns;
            render();
        });
        m_segments.append({columns, chip});
        trailing->addWidget(chip);
    }
    return tileFrame(QStringLiteral("grid"), QStringLiteral("Category Button Layout"),
                     linedlg::label(QStringLiteral("1 Col: full-width with icon.  2 Col: compact squares, "
                                                   "name only."),
                                    Tone::Muted, 12, 400),
                     trailing);
}

void QsrSettingsScreen::render()
{
    const QsrSettingsForm& f = *m_form;
    for (const SwitchRow& r : std::as_const(m_switches)) {
        // setChecked() emits toggled when the state changes; blocking it keeps a refresh from
        // being handled as a user's change. The blocker ends with each pass, so later presses
        // still report.
        const QSignalBlocker block(r.button);
        r.button->setChecked(f.values().*(r.field));
    }
    for (const StepRow& r : std::as_const(m_steppers)) {
        r.value->setStyledText(QString::number(f.value(r.stepper)));
        r.minus->setEnabled(f.canDecrease(r.stepper));
        r.plus->setEnabled(f.canIncrease(r.stepper));
    }
    for (const auto& [columns, chip] : std::as_const(m_segments)) {
        // The cast holds because layoutTile() alone adds to m_segments, and it adds ChoiceChip
        // objects. A stored number other than 1 or 2 selects neither chip until the user presses
        // one.
        static_cast<linedlg::ChoiceChip*>(chip)->setSelected(f.values().categoryColumns == columns);
    }
    if (m_printAllSubtitle) {
        m_printAllSubtitle->setStyledText(f.printAllSubtitle());
    }
    m_save->setLoading(f.saving());
    m_save->setEnabled(f.canSave());
}

// Matches the row's title exactly, including case, and returns null when no row has it, so callers
// must check.
QAbstractButton* QsrSettingsScreen::switchFor(const QString& title) const
{
    for (const SwitchRow& r : m_switches) {
        if (r.title == title) {
            return r.button;
        }
    }
    return nullptr;
}

QAbstractButton* QsrSettingsScreen::stepButton(QsrSettingsForm::Stepper s, bool plus) const
{
    for (const StepRow& r : m_steppers) {
        if (r.stepper == s) {
            return plus ? r.plus : r.minus;
        }
    }
    return nullptr;
}

ThemedLabel* QsrSettingsScreen::stepValue(QsrSettingsForm::Stepper s) const
{
    for (const StepRow& r : m_steppers) {
        if (r.stepper == s) {
            return r.value;
        }
    }
    return nullptr;
}

QAbstractButton* QsrSettingsScreen::layoutSegment(int columns) const
{
    for (const auto& [c, chip] : m_segments) {
        if (c == columns) {
            return chip;
        }
    }
    return nullptr;
}

void QsrSettingsScreen::onSave()
{
    if (!m_form->canSave()) {
        return;
    }
    // The task gets a QPointer instead of this, because it can resume after the page is destroyed,
    // and the pointer then reads null.
    QPointer<QsrSettingsScreen> self(this);
    diagnostics::safeRun([self] { return qsr_settings_screen::runSave(self); });
}

namespace qsr_settings_screen {

QCoro::Task<void> runSave(QPointer<QsrSettingsScreen> screen)
{
    // begin() stands last in the condition because it changes state: it runs only with a live
    // page, and true means this call now owns the save.
    if (!screen || !screen->form().begin()) {
        co_return;
    }
    // The save holds the form, so the page may go meanwhile.
    const std::shared_ptr<QsrSettingsForm> form = screen->sharedForm();
    screen->render();
    const QsrSettingsForm::SaveEnd end = co_await QsrSettingsForm::save(form);
    // The page may have been destroyed during the wait. The save has finished by now, so only the
    // message and the closing are dropped.
    if (!screen) {
        co_return;
    }
    // save() has cleared the mark, so this enables the button again, which matters when the page
    // stays open after a local failure.
    screen->render();
    showSnackBar(screen, end.message, std::chrono::seconds(2));
    if (end.close) {
        admin_embed::adminClose(screen, true);
    }
}

} // namespace qsr_settings_screen
