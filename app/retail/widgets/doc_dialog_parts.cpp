/*
 * Builds the shared parts of document dialogs and shows them as overlays. Small factory functions
 * make the title block, section headings, notes and summary rows, which a caller assembles into a
 * content widget. show() adds Cancel and OK and passes on to showWithActions(), which wraps
 * everything in a scrollable alert dialog and waits for its result. That result comes from
 * whatever pops the modal route: the Cancel button, or code inside the dialog that calls close().
 */
#include "retail/widgets/doc_dialog_parts.h"

#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Asks for the dialog's width through its size hint, which the frame sizes itself from.
class DocDialogBody : public QWidget {
public:
    DocDialogBody(QWidget* content, int width) : m_width(width)
    {
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->addWidget(content);
    }
    // Replaces just the width; the height still follows the content. Content hinting 380 by 200
    // with a width of 520 asks for 520 by 200. Being a hint, it can be undercut when there is less
    // room.
    QSize sizeHint() const override { return {m_width, QWidget::sizeHint().height()}; }

private:
    int m_width;
};

} // namespace

namespace docdialog {

QWidget* titleBlock(const QString& title, const QString& subtitle)
{
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    col->addWidget(rAlertTitle(title));
    // Without a subtitle no label is added, so the title does not carry an empty line and its 2 px
    // gap.
    if (!subtitle.isEmpty()) {
        ThemedLabel* sub = note(subtitle);
        sub->setObjectName(QStringLiteral("docSubtitle"));
        sub->setWordWrap(true);
        col->addWidget(sub);
    }
    return box;
}

QWidget* rule()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:#E3E6EE; border:none;"));
    return line;
}

// The text is upper-cased here, so callers pass it in normal case. The rule takes the stretch and
// fills the line to the right of the label.
QWidget* sectionLabel(const QString& text)
{
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 8, 0, 4);
    row->setSpacing(8);
    auto* label = new ThemedLabel(text.toUpper(), [](const AppTheme& t) {
        return TextStyle{kitFont(QString(), 11, 700), textRoles(t).onSurfaceMuted, 0, 0.6};
    });
    row->addWidget(label);
    row->addWidget(rule(), 1);
    return box;
}

ThemedLabel* note(const QString& text, std::optional<QColor> colour)
{
    // The colour is captured by value because the label keeps the style function after this call
    // has returned. A given colour goes through toneTextOnSurfaces with the theme instead of being
    // used directly; without one the muted text colour applies.
    return new ThemedLabel(text, [colour](const AppTheme& t) {
        return TextStyle{kitFont(QString(), 12.5, 400),
                         colour ? toneTextOnSurfaces(t, *colour) : textRoles(t).onSurfaceMuted, 0,
                         0};
    });
}

QWidget* withInfoIcon(QLabel* label)
{
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new QLabel;
    icon->setPixmap(box->style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(14, 14));
    // Top alignment keeps the icon beside the first line when the label wraps over several.
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(label, 1);
    return box;
}

// Starts out empty. The caller keeps the pointer and sets the text as the figures change, after
// handing the label to summaryRow.
ThemedLabel* summaryValue(bool bold)
{
    auto* value = new ThemedLabel(QString(), [bold](const AppTheme& t) {
        return TextStyle{kitFont(QString(), 14, bold ? 700 : 500), textRoles(t).onSurface, 0, 0};
    });
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return value;
}

// `bold` affects the name on the left alone. The value's weight was fixed when it was made, so
// pass the same flag to summaryValue for a row that is bold throughout. The row becomes the
// value's parent, so one value label can serve one row.
QWidget* summaryRow(const QString& label, QLabel* value, bool bold)
{
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 2, 0, 2);
    auto* name = new ThemedLabel(label, [bold](const AppTheme& t) {
        return TextStyle{kitFont(QString(), 13.5, bold ? 700 : 400), textRoles(t).onSurface, 0, 0};
    });
    name->setObjectName(QStringLiteral("summaryLabel"));
    row->addWidget(name);
    row->addStretch(1);
    row->addWidget(value);
    return box;
}

QWidget* summaryBox(const QList<QWidget*>& rows)
{
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("docSummary"));
    // The object name in the selector keeps the border and background on the box itself; a bare
    // rule would pass down to the labels inside it.
    box->setStyleSheet(
        QStringLiteral("#docSummary { background:#F6F7FB; border:1px solid #E3E6EE; "
                       "border-radius:8px; }"));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(12, 8, 12, 8);
    col->setSpacing(2);
    for (QWidget* r : rows) {
        col->addWidget(r);
    }
    return box;
}

// Cancel carries an invalid QVariant as its result. OK is given nothing but `submit`, so a form
// that fails its checks can stay open, and a successful one ends the dialog itself, for example
// through close().
QList<QWidget*> cancelAndOk(std::function<void()> submit)
{
    KitButton* cancel = rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                                   KitButton::Tone::Primary, QVariant());
    auto* ok = new KitButton(QStringLiteral("OK"), KitButton::Variant::Filled,
                             KitButton::Tone::Primary);
    ok->setObjectName(QStringLiteral("docOk"));
    ok->setAction(std::move(submit));
    return {cancel, ok};
}

QCoro::Task<QVariant> show(QWidget* context, QWidget* title, QWidget* content,
                           std::function<void()> submit, int width)
{
    // Tracks the content so that OK does nothing once it has been destroyed; `submit` would
    // typically read fields that live in it.
    QPointer<QWidget> body(content);
    const std::function<void()> guarded = [body, submit] {
        if (body) {
            submit();
        }
    };
    const QList<QWidget*> actions = cancelAndOk(guarded);
    const QVariant v = co_await showWithActions(context, title, content, actions, width);
    co_return v;
}

QCoro::Task<QVariant> showWithActions(QWidget* context, QWidget* title, QWidget* content,
                                      QList<QWidget*> actions, int width)
{
    // Not a fixed width: a short window's scroll bar takes its room from the content.
    RAlertDialog::Fields f;
    f.title = title;
    f.content = new DocDialogBody(content, width);
    f.actions = actions;
    // Content taller than the window scrolls instead of pushing the title and the buttons out of
    // view.
    f.scrollable = true;
    auto* frame = new RAlertDialog(f);
    const ModalOptions options;
    const QVariant v = co_await showOverlayDialog(context, frame, options);
    co_return v;
}

// `w` can be a widget within the dialog, from which the route is looked up. The value becomes the
// result of the waiting show() or showWithActions(); if there is no route, the call does nothing.
void close(QWidget* w, const QVariant& value)
{
    if (auto* route = ModalRoute::of(w)) {
        route->pop(value);
    }
}

} // namespace docdialog
