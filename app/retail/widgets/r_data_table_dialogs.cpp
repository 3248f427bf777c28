/*
 * Builds the data table's two modal dialogs as coroutines: each one lays out its widgets, suspends
 * on the overlay and turns the popped QVariant back into a typed result. An invalid QVariant
 * stands for cancelled all the way through, both in what the buttons pop and in what the
 * coroutines test. A condition travels through the route as the JSON map of an RFilter, a view
 * name as a plain string.
 */
#include "retail/widgets/r_data_table_dialogs.h"

#include "retail/widgets/r_alert_dialog.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"

#include <QComboBox>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

// The combo box starts on the first entry, so a text field opens on contains and the other three
// types on equals.
QList<RFilterOp> rConditionOps(RFieldType type)
{
    switch (type) {
    case RFieldType::text:
        return {RFilterOp::contains, RFilterOp::equals, RFilterOp::notEquals, RFilterOp::isEmpty,
                RFilterOp::isNotEmpty};
    case RFieldType::number:
        return {RFilterOp::equals, RFilterOp::greaterThan, RFilterOp::lessThan, RFilterOp::notEquals};
    case RFieldType::date:
        return {RFilterOp::equals, RFilterOp::greaterThan, RFilterOp::lessThan};
    case RFieldType::boolean:
        return {RFilterOp::equals};
    }
    return {};
}

namespace {

QLabel* dialogTitle(const QString& text)
{
    auto* l = new QLabel(text);
    l->setObjectName(QStringLiteral("kb_alert_title"));
    QFont f = l->font();
    f.setPointSizeF(13);
    f.setWeight(QFont::Bold);
    l->setFont(f);
    return l;
}

// Without a `value` callback the button pops an invalid QVariant, which the dialogs read as
// cancelled. With one, an invalid return keeps the dialog open and any valid one closes it with
// that result.
KitButton* closeButton(const QString& label, KitButton::Variant variant, std::function<QVariant()> value)
{
    auto* b = new KitButton(label, variant, KitButton::Tone::Primary);
    b->setObjectName(QStringLiteral("rtable-dialog-") + label.toLower());
    b->setAction([b, value] {
        QVariant v;
        if (value) {
            v = value();
            if (!v.isValid()) {
                return; // not ready to close
            }
        }
        // Looked up at click time, because the button has no parent yet when it is made.
        if (auto* route = ModalRoute::of(b)) {
            route->pop(v);
        }
    });
    return b;
}

} // namespace

// The arguments are taken by value so that the coroutine frame owns them across the co_await;
// references could dangle once the caller has gone on.
QCoro::Task<std::optional<RFilter>> rConditionDialog(QPointer<QWidget> context, RFilterable field,
                                                    QString label)
{
    if (!context) {
        co_return std::nullopt;
    }
    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->addWidget(new QLabel(QStringLiteral("Condition")));
    auto* ops = new QComboBox;
    ops->setObjectName(QStringLiteral("rtable-condition-op"));
    for (RFilterOp op : rConditionOps(field.type)) {
        // The operator rides along as the item's data, and needsValue and condition read it back
        // from there.
        ops->addItem(rFilterOpWords(op), int(op));
    }
    v->addWidget(ops);
    auto* valueCaption = new QLabel(field.type == RFieldType::date ? QStringLiteral("Date (YYYY-MM-DD)")
                                                                  : QStringLiteral("Value"));
    auto* value = new QLineEdit;
    value->setObjectName(QStringLiteral("rtable-condition-value"));
    v->addWidget(valueCaption);
    v->addWidget(value);
    const auto needsValue = [ops] {
        const auto op = RFilterOp(ops->currentData().toInt());
        return op != RFilterOp::isEmpty && op != RFilterOp::isNotEmpty;
    };
    // Connected after the items are added, so the first selection does not run it. Both widgets
    // start visible, which fits because the first operator of each type needs a value.
    QObject::connect(ops, &QComboBox::currentIndexChanged, content, [=] {
        valueCaption->setVisible(needsValue());
        value->setVisible(needsValue());
    });
    // Text typed before switching to an operator without a value is dropped: typing "abc" and then
    // choosing isEmpty gives a filter with an empty value.
    const auto condition = [=]() -> QVariant {
        const RFilter f(field.key, label, RFilterOp(ops->currentData().toInt()),
                        needsValue() ? value->text().trimmed() : QString(), field.type);
        return f.toJson().toVariantMap();
    };
    RAlertDialog::Fields fields;
    fields.title = dialogTitle(QStringLiteral("Filter by ") + label);
    fields.content = content;
    fields.actions = {closeButton(QStringLiteral("Cancel"), KitButton::Variant::Text, {}),
                      closeButton(QStringLiteral("Apply"), KitButton::Variant::Filled, [=]() -> QVariant {
                          // The invalid QVariant tells closeButton that the dialog is not ready to
                          // close, so Apply on a blank value does nothing.
                          if (needsValue() && value->text().trimmed().isEmpty()) {
                              return {};
                          }
                          return condition();
                      })};
    QObject::connect(value, &QLineEdit::returnPressed, content, [=] {
        if (auto* route = ModalRoute::of(value)) {
            route->pop(condition());
        }
    });
    value->setFocus();
    auto* dialog = new RAlertDialog(fields);
    const ModalOptions options;
    const QVariant result = co_await showOverlayDialog(context, dialog, options);
    if (!result.isValid()) {
        co_return std::nullopt;
    }
    // A map that fromJson cannot read also ends as none, so the caller handles it like a cancel.
    const std::optional<RFilter> chosen = RFilter::fromJson(QJsonObject::fromVariantMap(result.toMap()));
    co_return chosen;
}

QCoro::Task<std::optional<QString>> rSaveViewDialog(QPointer<QWidget> context, QStringList captions)
{
    if (!context) {
        co_return std::nullopt;
    }
    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->addWidget(new QLabel(QStringLiteral("Name it")));
    auto* name = new QLineEdit;
    name->setObjectName(QStringLiteral("rtable-view-name"));
    v->addWidget(name);
    // The captions only show what is about to be saved; two of them read "A  ·  B".
    auto* caps = new QLabel(captions.join(QStringLiteral("  \u00b7  ")));
    caps->setWordWrap(true);
    v->addWidget(caps);
    RAlertDialog::Fields fields;
    fields.title = dialogTitle(QStringLiteral("Save this view"));
    fields.content = content;
    // An empty string is still a valid QVariant, so Save on a blank name closes the dialog and
    // returns an empty name, not none. The caller has to tell the two apart.
    fields.actions = {closeButton(QStringLiteral("Cancel"), KitButton::Variant::Text, {}),
                      closeButton(QStringLiteral("Save"), KitButton::Variant::Filled,
                                  [name]() -> QVariant { return name->text().trimmed(); })};
    QObject::connect(name, &QLineEdit::returnPressed, content, [name] {
        if (auto* route = ModalRoute::of(name)) {
            route->pop(name->text().trimmed());
        }
    });
    name->setFocus();
    auto* dialog = new RAlertDialog(fields);
    const ModalOptions options;
    const QVariant result = co_await showOverlayDialog(context, dialog, options);
    if (!result.isValid()) {
        co_return std::nullopt;
    }
    const std::optional<QString> chosen = result.toString();
    co_return chosen;
}
