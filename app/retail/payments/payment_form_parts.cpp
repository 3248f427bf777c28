/*
 * Builds the widgets the payment forms are made of and handles how a form opens, changes its view
 * and closes. A form goes onto the navigation state as a drill page when there is one, else into a
 * window of its own, and leaving undoes whichever applies. Replaced widgets are detached at once
 * but deleted later, so a handler still running inside one can finish. The attach button has to be
 * moved out of a view before that view goes.
 */
#include "retail/payments/payment_form_parts.h"

#include "retail/accounting/qb_forms/qb_form_parts.h"
#include "retail/nav/retail_nav.h"
#include "retail/payments/open_items.h"
#include "retail/services/attachment_pending.h"
#include "retail/services/books_access.h"
#include "retail/widgets/attachment_strip.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QComboBox>
#include <QFrame>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace payform {

QLabel* text(const QString& s, const QColor& colour, int px, int weight, bool caps)
{
    auto* l = new QLabel(s);
    l->setStyleSheet(QStringLiteral("color:%1;font-size:%2px;font-weight:%3;")
                         .arg(colour.name())
                         .arg(px)
                         .arg(weight));
    if (caps) {
        QFont f = l->font();
        f.setCapitalization(QFont::AllUppercase);
        l->setFont(f);
    }
    return l;
}

QLabel* caption(const QString& s)
{
    auto* l = text(s, r_kit::mutedText(), 11, 700, true);
    return l;
}

// The validator is a child of the field and is deleted with it.
QLineEdit* amountEdit(const QString& key, bool comma)
{
    auto* e = new QLineEdit;
    e->setObjectName(key);
    e->setValidator(new DigitsOnly(e, comma));
    QPalette palette = e->palette();
    palette.setColor(QPalette::PlaceholderText, r_kit::mutedText());
    e->setPalette(palette);
    return e;
}

// Names a kit button by its key; its style sheet selects it by name, so it follows the key.
RButton* keyed(RButton* button, const QString& key)
{
    const QString sheet = button->styleSheet();
    button->setObjectName(key);
    // Afterwards the sheet no longer holds "#rbutton", so a button can take a key this way only
    // once.
    button->setStyleSheet(
        QString(sheet).replace(QStringLiteral("#rbutton"), QStringLiteral("#") + key));
    return button;
}

// The grids scroll inside their white cards.
QScrollArea* gridScroll(QWidget* table)
{
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    QPalette palette = scroll->viewport()->palette();
    palette.setColor(QPalette::Window, Qt::white);
    scroll->viewport()->setPalette(palette);
    scroll->viewport()->setAutoFillBackground(true);
    table->setAutoFillBackground(false);
    scroll->setWidget(table);
    return scroll;
}

// Replaces what `slot` holds by `content`, so a search by key never finds the old widgets.
void fill(QWidget* slot, QWidget* content)
{
    auto* layout = qobject_cast<QVBoxLayout*>(slot->layout());
    if (!layout) {
        layout = new QVBoxLayout(slot);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    // A layout item does not own its widget, so both are disposed of: the item here, the widget
    // once control is back in the event loop.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    layout->addWidget(content);
}

void setTextKeepingTyping(QLineEdit* e, const QString& value)
{
    // Setting equal text would still move the cursor to the end, so a redraw in the middle of
    // typing leaves a matching field alone.
    if (e && e->text() != value) {
        e->setText(value); // puts the cursor at its end
    }
}

void paintFigure(QLineEdit* e, bool ticked, const QColor& colour)
{
    // An empty sheet removes the colour and weight, returning the field to its ordinary look.
    e->setStyleSheet(ticked ? QStringLiteral("color:%1;font-weight:600;").arg(colour.name())
                            : QString());
}

QColor primary()
{
    return QColor(QStringLiteral("#2B59C3"));
}

// A list of account rows (shown as their labels, valued by id) with `value` chosen.
QComboBox* accountList(const QString& key, const QJsonArray& accounts, std::optional<qint64> value,
                       std::function<void(std::optional<qint64>)> chosen)
{
    auto* combo = new QComboBox;
    combo->setObjectName(key);
    // The blank first row carries an invalid value, which is how "no account" is chosen and
    // reported.
    combo->addItem(QString(), QVariant());
    for (const QJsonValue& v : accounts) {
        const QJsonObject a = v.toObject();
        // A row whose id does not read is left out, as choosing it could not be reported.
        if (const std::optional<qint64> id = openrow::id(a.value(QStringLiteral("id")))) {
            combo->addItem(accountLabelOf(a), *id);
        }
    }
    if (value) {
        // An account missing from the list gives -1, which becomes 0, the blank row.
        combo->setCurrentIndex(std::max(0, combo->findData(*value)));
    }
    // `activated` fires for the user's choice only, so selecting a row from code never calls
    // `chosen`.
    QObject::connect(combo, &QComboBox::activated, combo, [combo, chosen](int index) {
        const QVariant v = combo->itemData(index);
        chosen(v.isValid() ? std::optional<qint64>(v.toLongLong()) : std::nullopt);
    });
    return combo;
}

// The arguments are taken by value because the coroutine outlives the caller's expressions; the
// guarded pointer turns null if the widget goes while the question is open.
QCoro::Task<bool> askRecordRight(QPointer<QWidget> context, QString subTab, QString action)
{
    const bool ok = co_await BooksAccess::instance().ensureAction(context, RetailModule::payments,
                                                                  subTab, action);
    co_return ok;
}

void openFormPage(QWidget* from, const RetailDrillPage& page, RetailNavState* nav)
{
    // A navigation state passed in wins; the widget's own scope is searched only without one.
    if (!nav && from) {
        nav = RetailNavScope::maybeOf(from);
    }
    if (nav) {
        nav->pushDrill(page);
        return;
    }
    QWidget* form = page.build();
    if (!form) {
        return;
    }
    // With the window flag the form stands apart yet keeps a parent, which `leaveForm` needs to
    // recognise it as closable.
    form->setParent(from ? from->window() : nullptr, Qt::Window);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->setWindowTitle(page.title());
    OverlayLayer::attach(form);
    form->resize(1100, 760);
    form->show();
}

QWidget* loadingView(const QString& key)
{
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    auto* spinner = new Spinner(28, 3, [] { return primary(); });
    spinner->setObjectName(key);
    col->addStretch(1);
    col->addWidget(spinner, 0, Qt::AlignCenter);
    col->addStretch(1);
    return w;
}

bool leaveForm(QWidget* form)
{
    // Having a navigation state is not enough: when nothing is popped, the window is tried next. A
    // form embedded in another widget, or a window without a parent, is left open and gives false.
    if (RetailNavState* nav = RetailNavScope::maybeOf(form)) {
        if (nav->popDrill()) {
            return true;
        }
    }
    if (form->isWindow() && form->parentWidget()) {
        form->close();
        return true;
    }
    return false;
}

void swapView(QVBoxLayout* root, QPointer<QWidget>& view, QWidget* next)
{
    // `view` is the caller's own pointer, so the page holds the new view on return; it is null
    // before the first one.
    if (view) {
        view->hide();
        view->setParent(nullptr);
        view->deleteLater();
    }
    view = next;
    root->addWidget(next);
}

// Needed before the old view is deleted, since a child button would be deleted with it. It stays
// hidden until a new footer takes it.
void holdAttachButton(AttachButton* button, QWidget* form)
{
    if (button) {
        button->hide();
        button->setParent(form);
    }
}

QCoro::Task<void> flushFormAttachments(QPointer<QWidget> form, AttachmentPending* pending,
                                       qint64 paymentId)
{
    // Nothing is sent when the form is already gone or no attachment waits.
    if (!form || !pending || pending->isEmpty()) {
        co_return;
    }
    co_await flushPendingAttachments(form, pending, QStringLiteral("payment"), paymentId);
}

} // namespace payform
