/*
 * Lets the user pick a class for one sales line and turns the way the dialog closed into a nested
 * optional. The builder puts the picker in a fixed-width body, and both the picker and the cancel
 * button end the dialog by popping the route that encloses them. A pick pops a one-entry map, a
 * cancel pops an invalid variant, and the awaiting coroutine tells them apart by looking for that
 * entry.
 */
#include "retail/widgets/line_class_dialog.h"

#include "retail/sales/line_trace_rules.h"
#include "retail/widgets/class_picker.h"
#include "retail/widgets/doc_dialog_parts.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/app_modal.h"
#include "widgets/overlay_layer.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Written by the picker callback and looked up by the coroutine, so both sides must use the same
// key.
const QString kPickedKey = QStringLiteral("classId");

} // namespace

QWidget* buildLineClassDialog(const QList<RetailClass>& classes, std::optional<qint64> classId)
{
    auto* body = new QWidget;
    body->setFixedWidth(420);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel(line_trace::kClassDialogText, body);
    text->setWordWrap(true);
    // A wrapped label's height depends on its width, so the minimum is computed for the same 420
    // pixels the body is fixed to.
    text->setMinimumHeight(text->heightForWidth(420));
    col->addWidget(text);
    col->addSpacing(8);
    RetailClassPicker::Inputs in;
    in.classes = classes;
    in.classId = classId;
    in.hint = line_trace::kFollowInvoice;
    in.noneLabel = line_trace::kFollowInvoice;
    // The callback can outlive the body, so it holds a guarded pointer that turns null when the
    // body is destroyed.
    QPointer<QWidget> holder(body);
    in.onChanged = [holder](std::optional<qint64> id) {
        if (!holder) {
            return;
        }
        // "Follow the invoice" closes with a null id, which differs from the empty answer.
        QVariantMap picked{{kPickedKey, id ? QVariant(*id) : QVariant()}};
        if (ModalRoute* route = ModalRoute::of(holder)) {
            route->pop(picked);
        }
    };
    col->addWidget(new RetailClassPicker(in, body));

    auto* cancel = new RButton(QStringLiteral("Cancel"), QString(), RButton::Style{false, false, false});
    QObject::connect(cancel, &QPushButton::clicked, cancel, [cancel] {
        if (ModalRoute* route = ModalRoute::of(cancel)) {
            route->pop(QVariant());
        }
    });
    RAlertDialog::Fields fields;
    fields.title = docdialog::titleBlock(line_trace::kClassDialogTitle, QString());
    fields.content = body;
    fields.actions = {cancel};
    fields.backgroundColor = QColor(Qt::white);
    fields.radius = 14;
    auto* dialog = new RAlertDialog(fields);
    dialog->setObjectName(QStringLiteral("lineClassDialog"));
    return dialog;
}

QCoro::Task<std::optional<std::optional<qint64>>> showLineClassDialog(QWidget* context,
                                                                     QList<RetailClass> classes,
                                                                     std::optional<qint64> classId)
{
    QWidget* dialog = buildLineClassDialog(classes, classId);
    const QVariant result = co_await showOverlayDialog(context, dialog, ModalOptions{});
    std::optional<std::optional<qint64>> none;
    if (!result.isValid() || !result.toMap().contains(kPickedKey)) {
        co_return none;
    }
    const QVariant id = result.toMap().value(kPickedKey);
    std::optional<qint64> picked;
    // A pick of class 7 arrives as a valid variant and becomes 7; "Follow the invoice" arrives as
    // an invalid one under the key and leaves the inner optional empty.
    if (id.isValid() && !id.isNull()) {
        picked = id.toLongLong();
    }
    co_return std::optional<std::optional<qint64>>(picked);
}
