/*
 * Lets the user set one condition on a report field and turns the entry into a list of filters.
 * The field's type, its values and the chosen operator decide which entry is shown: ticks, a date,
 * a typed value or none. Each change of operator throws the entry widgets away and rebuilds them,
 * while the ticks, date, typed text and find text live in members and refill the new ones. _apply
 * asks _result for the filters and emits applied only when the entry is complete;
 * showConditionDialog then keeps them and closes the route.
 */
#include "retail/reports/report_condition_dialog.h"

#include "diagnostics/safe_run.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/services/search_match.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_date_field.h"
#include "themes/theme_style.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <memory>

namespace {

TextStyle countStyle(const AppTheme& t)
{
    return TextStyle{kitFont(QString(), 12, 400), textRoles(t).onSurfaceMuted, 0, 0};
}

} // namespace

// The default branch serves text and every type not named above it. The constructor looks its
// starting operator up in this list, so equals must stay in each branch and contains in the
// default one.
QList<RFilterOp> reportConditionOperators(RFieldType type)
{
    switch (type) {
    case RFieldType::number:
        return {RFilterOp::equals, RFilterOp::greaterThan, RFilterOp::lessThan,
                RFilterOp::notEquals};
    case RFieldType::date:
        return {RFilterOp::equals, RFilterOp::greaterThan, RFilterOp::lessThan};
    default:
        return {RFilterOp::contains, RFilterOp::equals, RFilterOp::notEquals, RFilterOp::isEmpty,
                RFilterOp::isNotEmpty};
    }
}

_ConditionDialog::_ConditionDialog(Report report, ReportField field, QWidget* parent)
    : QWidget(parent), m_report(std::move(report)), m_field(std::move(field))
{
    setObjectName(QStringLiteral("report-condition"));
    // Values are gathered for text fields only; for other types the list stays empty, which also
    // keeps _usesTicks false.
    if (m_field.type == RFieldType::text) {
        m_values = reportFieldValues(m_report, m_field.key);
    }
    // A text field with known values starts on equals and so opens with the tick list. One without
    // values starts on contains with a typed value; numbers and dates start on equals.
    m_op = m_field.type == RFieldType::text && m_values.isEmpty() ? RFilterOp::contains
                                                                  : RFilterOp::equals;

    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(10);
    m_body->addWidget(new ThemedLabel(QStringLiteral("Condition"), countStyle, this));
    m_condition = new QComboBox(this);
    m_condition->setObjectName(QStringLiteral("report-condition-op"));
    const QList<RFilterOp> ops = reportConditionOperators(m_field.type);
    for (RFilterOp op : ops) {
        m_condition->addItem(rFilterOpWords(op), int(op));
    }
    // Selected before the signal is connected, so the choice does not run setOp while the dialog
    // is still being built.
    m_condition->setCurrentIndex(int(ops.indexOf(m_op)));
    connect(m_condition, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) {
            setOp(RFilterOp(m_condition->itemData(index).toInt()));
        }
    });
    m_body->addWidget(m_condition);
    rebuild();
}

// Reached from the drop-down and from code. Stopping when the operator is unchanged avoids
// rebuilding the entry, which would lose the cursor and focus for nothing.
void _ConditionDialog::setOp(RFilterOp op)
{
    if (op == m_op) {
        return;
    }
    m_op = op;
    const int index = m_condition->findData(int(op));
    if (index >= 0 && index != m_condition->currentIndex()) {
        // When the change comes from code the drop-down has to follow; blocking its signals keeps
        // it from calling back into setOp.
        const QSignalBlocker block(m_condition);
        m_condition->setCurrentIndex(index);
    }
    rebuild();
}

bool _ConditionDialog::_needsValue() const
{
    return m_op != RFilterOp::isEmpty && m_op != RFilterOp::isNotEmpty;
}

// Only equals can be answered by ticking. With notEquals or contains the same field gets a typed
// value, even though its values are known.
bool _ConditionDialog::_usesTicks() const
{
    return m_field.type == RFieldType::text && !m_values.isEmpty() && m_op == RFilterOp::equals;
}

RFilter _ConditionDialog::_one(const QString& value) const
{
    return RFilter(m_field.key, m_field.label, m_op, value, m_field.type);
}

// None means the entry is not complete. Ticks give one equals filter per value, in the order
// ticked: Paid then Open gives two filters, Paid first. Every other kind of entry gives a single
// filter.
std::optional<QList<RFilter>> _ConditionDialog::_result() const
{
    if (!_needsValue()) {
        // isEmpty and isNotEmpty carry an empty value, and whatever was typed or ticked earlier is
        // ignored.
        return QList<RFilter>{_one(QString())};
    }
    if (_usesTicks()) {
        if (m_ticked.isEmpty()) {
            return std::nullopt;
        }
        QList<RFilter> out;
        for (const QString& value : m_ticked) {
            out.append(RFilter(m_field.key, m_field.label, RFilterOp::equals, value, m_field.type));
        }
        return out;
    }
    if (m_field.type == RFieldType::date) {
        if (!m_date) {
            return std::nullopt;
        }
        // Stored in year-month-day order whatever the button shows: 5 March 2024 goes out as
        // 2024-03-05.
        return QList<RFilter>{_one(m_date->toString(QStringLiteral("yyyy-MM-dd")))};
    }
    const QString text = m_valueText.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // Only a well-formed number: stripping what is not a digit would turn 5/3/2024 into one.
    if (m_field.type == RFieldType::number && !reportTypedNumber(text)) {
        return std::nullopt;
    }
    return QList<RFilter>{_one(text)}; // as typed: 1,250 stays 1,250
}

// Both the Apply button and Return in the value field come here. Without a result no signal goes
// out, so nothing pops the route.
void _ConditionDialog::_apply()
{
    const std::optional<QList<RFilter>> result = _result();
    if (!result) {
        return;
    }
    emit applied(*result);
}

QList<QCheckBox*> _ConditionDialog::tickRows() const
{
    // The list widget exists only while ticks are in use; at other times there are no rows, though
    // m_ticked keeps its content.
    return m_tickList ? m_tickList->findChildren<QCheckBox*>() : QList<QCheckBox*>();
}

// m_ticked is the truth and the boxes follow it, so a value hidden by the find text can still be
// ticked or cleared. The contains test keeps a value from entering the list twice.
void _ConditionDialog::setTicked(const QString& value, bool ticked)
{
    const bool has = m_ticked.contains(value);
    if (ticked && !has) {
        m_ticked.append(value);
    } else if (!ticked && has) {
        m_ticked.removeAll(value);
    }
    for (QCheckBox* box : tickRows()) {
        // When the box itself was clicked it already agrees and nothing happens here; a call from
        // code changes it with signals blocked, so toggled does not lead back into this method.
        if (box->property("value").toString() == value && box->isChecked() != ticked) {
            const QSignalBlocker block(box);
            box->setChecked(ticked);
        }
    }
}

void _ConditionDialog::setChosenDate(const QDate& date)
{
    // An invalid date leaves the earlier choice in place.
    if (!date.isValid()) {
        return;
    }
    m_date = date;
    if (m_dateButton) {
        m_dateButton->setText(date.toString(QStringLiteral("d MMM yyyy")));
    }
}

// Replaces the whole entry area to suit the present operator. It needs m_body, m_op and m_values
// to be set, which is why the constructor calls it last.
void _ConditionDialog::rebuild()
{
    if (m_entry) {
        // deleteLater acts only when the event loop gets to it, so the old entry is hidden now to
        // keep it from showing beside the new one.
        m_entry->hide();
        m_entry->deleteLater();
    }
    m_entry = new QWidget(this);
    // These pointed to children of the old entry. Clearing them all first means a control the new
    // entry lacks reads as null and not as a dangling pointer.
    m_value = nullptr;
    m_find = nullptr;
    m_dateButton = nullptr;
    m_tickList = nullptr;
    m_tickLayout = nullptr;
    auto* layout = new QVBoxLayout(m_entry);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_body->addWidget(m_entry);
    if (!_needsValue()) {
        return;
    }
    if (_usesTicks()) {
        // Given its text before textChanged is connected, so the first fill comes from the single
        // rebuildTicks call below.
        m_find = new QLineEdit(m_findText, m_entry);
        m_find->setObjectName(QStringLiteral("report-condition-find"));
        m_find->setPlaceholderText(QStringLiteral("Find a value"));
        connect(m_find, &QLineEdit::textChanged, this, [this](const QString& text) {
            m_findText = text;
            rebuildTicks();
        });
        layout->addWidget(m_find);
        auto* scroll = new QScrollArea(m_entry);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setMaximumHeight(280);
        m_tickList = new QWidget(scroll);
        m_tickLayout = new QVBoxLayout(m_tickList);
        m_tickLayout->setContentsMargins(0, 0, 0, 0);
        m_tickLayout->setSpacing(2);
        // The layout is already set on the list at this point; QScrollArea needs that to size and
        // show its content properly.
        scroll->setWidget(m_tickList);
        layout->addWidget(scroll);
        rebuildTicks();
        m_find->setFocus();
        return;
    }
    if (m_field.type == RFieldType::date) {
        m_dateButton = new QPushButton(m_entry);
        m_dateButton->setObjectName(QStringLiteral("report-condition-date"));
        m_dateButton->setIcon(QIcon::fromTheme(QStringLiteral("x-office-calendar")));
        m_dateButton->setText(m_date ? m_date->toString(QStringLiteral("d MMM yyyy"))
                                     : QStringLiteral("Choose a date"));
        connect(m_dateButton, &QPushButton::clicked, this,
                [this] { diagnostics::safeRun([this] { return pickDate(); }); });
        layout->addWidget(m_dateButton);
        return;
    }
    const bool number = m_field.type == RFieldType::number;
    layout->addWidget(new ThemedLabel(number ? QStringLiteral("Amount") : QStringLiteral("Value"),
                                      countStyle, m_entry));
    m_value = new QLineEdit(m_valueText, m_entry);
    m_value->setObjectName(QStringLiteral("report-condition-value"));
    // The hint only suggests a keyboard to input methods and does not restrict what can be typed,
    // so _result still checks the number.
    if (number) {
        m_value->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    }
    connect(m_value, &QLineEdit::textChanged, this, [this](const QString& t) { m_valueText = t; });
    connect(m_value, &QLineEdit::returnPressed, this, &_ConditionDialog::_apply);
    layout->addWidget(m_value);
    m_value->setFocus();
}

// Refills the rows for the present find text. Ticks survive filtering because they are read back
// from m_ticked and not from the boxes.
void _ConditionDialog::rebuildTicks()
{
    if (!m_tickLayout) {
        return;
    }
    // Deleted at once: the rows are never the sender of what rebuilds them.
    while (QLayoutItem* item = m_tickLayout->takeAt(0)) {
        // takeAt hands over the layout item but not its widget, so both are deleted. The closing
        // stretch has no widget, and deleting null does nothing.
        delete item->widget();
        delete item;
    }
    const QString find = m_findText.trimmed().toLower();
    for (const ReportFieldValue& v : m_values) {
        if (!matchesSearch(find, {v.value})) {
            continue;
        }
        auto* row = new QWidget(m_tickList);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* box = new QCheckBox(v.value, row);
        // setTicked compares this property, so matching a box does not depend on its caption.
        box->setProperty("value", v.value);
        // Set before toggled is connected, so drawing a row is not taken for a click.
        box->setChecked(m_ticked.contains(v.value));
        const QString value = v.value;
        connect(box, &QCheckBox::toggled, this, [this, value](bool on) { setTicked(value, on); });
        line->addWidget(box, 1);
        line->addWidget(new ThemedLabel(QString::number(v.count), countStyle, row));
        m_tickLayout->addWidget(row);
    }
    // Takes up the spare height, so a short list stays together at the top.
    m_tickLayout->addStretch(1);
}

QCoro::Task<void> _ConditionDialog::pickDate()
{
    // The dialog can be destroyed while the picker is open, so the pointer is tested before the
    // date is stored.
    QPointer<_ConditionDialog> self(this);
    const QDate today = platform::clock().now().toLocalTime().date();
    const QDate shown = m_date.value_or(today);
    // Opens on the date chosen before, or on today in local time. The range runs from 1 January
    // 2000 to 1 January five years ahead: during 2025 that is 1 January 2030.
    auto* picker = new RDatePickerDialog(shown, QDate(2000, 1, 1), QDate(today.year() + 5, 1, 1),
                                         QStringLiteral("Choose a date"));
    const ModalOptions options;
    QWidget* host = this;
    const QVariant picked = co_await showOverlayDialog(host, picker, options);
    // A picker closed without a date changes nothing.
    if (!self || !picked.isValid() || !picked.canConvert<QDate>()) {
        co_return;
    }
    self->setChosenDate(picked.toDate());
}

QCoro::Task<std::optional<QList<RFilter>>> showConditionDialog(QPointer<QWidget> context,
                                                               Report report, ReportField field)
{
    if (!context) {
        co_return std::nullopt;
    }
    // The report is moved but the field is copied, as its label is still needed for the title
    // below.
    auto* content = new _ConditionDialog(std::move(report), field);
    content->setFixedWidth(332); // a 380-point dialog less its padding
    // Shared with the signal handler, so the filters can still be read after the wait without
    // touching the content widget, which may be gone by then.
    auto chosen = std::make_shared<std::optional<QList<RFilter>>>();
    auto* cancel = rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                              KitButton::Tone::Primary, QVariant());
    cancel->setObjectName(QStringLiteral("report-condition-cancel"));
    auto* apply = new KitButton(QStringLiteral("Apply"), KitButton::Variant::Filled,
                                KitButton::Tone::Primary);
    apply->setObjectName(QStringLiteral("report-condition-apply"));
    apply->setAction([content] { content->_apply(); });
    QObject::connect(content, &_ConditionDialog::applied, content,
                     [content, chosen](const QList<RFilter>& filters) {
                         *chosen = filters;
                         if (ModalRoute* route = ModalRoute::of(content)) {
                             // This word tells Apply from the other ways to close; Cancel pops an
                             // empty QVariant.
                             route->pop(QStringLiteral("apply"));
                         }
                     });
    RAlertDialog::Fields fields;
    fields.title = rAlertTitle(QStringLiteral("Filter by ") + field.label);
    fields.content = content;
    fields.actions = {cancel, apply};
    auto* dialog = new RAlertDialog(fields);
    dialog->setObjectName(QStringLiteral("report-condition-dialog"));
    const ModalOptions options;
    QWidget* host = context.data();
    const QVariant closed = co_await showOverlayDialog(host, dialog, options);
    // Both must hold: the route was closed by Apply and the handler stored a list.
    if (closed.toString() != QLatin1String("apply") || !*chosen) {
        co_return std::nullopt;
    }
    const std::optional<QList<RFilter>> out = *chosen;
    co_return out;
}
