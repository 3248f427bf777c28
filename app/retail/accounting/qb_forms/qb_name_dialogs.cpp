/*
 * Builds the dialogs that answer with a name: a searchable customer picker, a question for the
 * name type, and a form that saves an employee or other name through the API. Each is a coroutine
 * that puts its content into an RAlertDialog and waits in showFrame; its buttons end the wait by
 * passing a value to closeWith, an invalid QVariant meaning cancelled. The picker and the form
 * answer with a QJsonObject, which needs a readable id to become a PickedContact. Content widgets
 * are held through QPointer, because a dialog can go away while a read or save is still running.
 */
#include "retail/accounting/qb_forms/qb_name_dialogs.h"

#include "Local_db/local_db.h"
#include "retail/accounting/qb_forms/contact_search_field.h"
#include "retail/contacts/create_customer_sheet.h"
#include "retail/services/phone_format.h"
#include "retail/services/retail_api.h"
#include "retail/services/search_match.h"
#include "retail/widgets/contact_option_tile.h"
#include "retail/widgets/r_alert_dialog.h"
#include "services/master_data_completeness.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace qb_name_dialogs {

namespace {

// How many picker rows are drawn at a time; more follow as the list is scrolled to its end.
constexpr int kRowsPerBatch = 100;

// Ends the dialog around `w` with `value`, which becomes the result of the showFrame call that is
// waiting. A null `w`, as a QPointer gives once the dialog has gone, or a widget outside a modal
// route makes this a no-op, so late callbacks may call it freely.
void closeWith(QWidget* w, const QVariant& value)
{
    if (auto* route = w ? ModalRoute::of(w) : nullptr) {
        route->pop(value);
    }
}

QLabel* titleLabel(const QString& text)
{
    auto* title = new QLabel(text);
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(QStringLiteral("name_dialog_title"));
    title->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 700;"));
    return title;
}

KitButton* textButton(const QString& label, const char* name)
{
    auto* b = new KitButton(label, KitButton::Variant::Text, KitButton::Tone::Primary);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

KitButton* filledButton(const QString& label, const char* name)
{
    auto* b = new KitButton(label, KitButton::Variant::Filled, KitButton::Tone::Primary);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// Shows the fields in a frame and suspends until the route is popped. The callers test the
// returned value with isValid(): an invalid one counts as cancelled, so an answer has to be popped
// as a valid QVariant, even when it stands for "nothing chosen".
QCoro::Task<QVariant> showFrame(QWidget* context, RAlertDialog::Fields fields, bool dismissible)
{
    auto* frame = new RAlertDialog(fields);
    ModalOptions options;
    options.dismissible = dismissible;
    const QVariant v = co_await showOverlayDialog(context, frame, options);
    co_return v;
}

// The picker's list: the rows matching the search, drawn a batch at a time.
class PickerList : public QScrollArea {
public:
    PickerList(QList<contact_search::OfferedRow> rows, std::function<void(QJsonObject)> choose)
        : m_rows(std::move(rows)), m_choose(std::move(choose))
    {
        setObjectName(QStringLiteral("pick_contact_list"));
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        // Reaching the end of the scroll range draws the next batch. The new rows lengthen the
        // range, so the user has to scroll on before another batch follows.
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
            if (value >= verticalScrollBar()->maximum()) {
                drawMore();
            }
        });
        // An empty search lets each row through, so this builds the first list.
        filter(QString());
    }

    // Rebuilds the list from scratch for the search text: it collects the matching rows, starts a
    // fresh column and draws the first batch. m_matches, m_column and m_drawn must be reset
    // together, since drawMore continues from all three.
    void filter(const QString& text)
    {
        // The text is lower-cased before it is split; matchesHaystack then compares the words with
        // the search text prepared once per row by contact_search::offeredRows.
        const QStringList words = searchWords(text.trimmed().toLower());
        const QStringList compact = compactWords(words);
        m_matches.clear();
        for (const contact_search::OfferedRow& r : std::as_const(m_rows)) {
            if (words.isEmpty() || matchesHaystack(words, compact, r.haystack)) {
                m_matches.append(r.row);
            }
        }
        auto* inner = new QWidget;
        m_column = new QVBoxLayout(inner);
        m_column->setContentsMargins(0, 0, 0, 0);
        m_column->setSpacing(0);
        // Must be zero again before drawMore runs, or the new column would begin in the middle of
        // the new matches.
        m_drawn = 0;
        if (m_matches.isEmpty()) {
            auto* none = new QLabel(QStringLiteral("No match."));
            none->setObjectName(QStringLiteral("pick_contact_none"));
            none->setAlignment(Qt::AlignCenter);
            m_column->addWidget(none, 1);
        } else {
            // The stretch stays the last item of the column and keeps a short list at the top;
            // drawMore relies on it being there.
            m_column->addStretch(1);
        }
        setWidget(inner); // the old list goes with the old widget
        drawMore();
    }

    const QList<QJsonObject>& matches() const { return m_matches; }

private:
    // Appends up to kRowsPerBatch tiles from where the last call stopped. With 250 matches,
    // successive calls leave m_drawn at 100, 200 and 250; a further call finds nothing left and
    // does nothing. With no matches the loop doesn't run, so the "No match." label stays alone.
    void drawMore()
    {
        const int end = std::min<int>(int(m_matches.size()), m_drawn + kRowsPerBatch);
        for (; m_drawn < end; ++m_drawn) {
            const QJsonObject row = m_matches.at(m_drawn);
            ContactOptionTile::Inputs tile;
            tile.balanceSide = false;
            tile.title = contactText(row.value(QStringLiteral("name")));
            tile.subtitle = contactText(row.value(QStringLiteral("supplier_business_name")));
            tile.contact = row;
            // The callback holds its own copies of the function and the row, so it doesn't depend
            // on m_matches, which the next search clears.
            tile.onPick = [choose = m_choose, row] { choose(row); };
            tile.leading = QStringLiteral("person");
            auto* w = new ContactOptionTile(tile);
            w->setObjectName(QStringLiteral("pick_contact_row"));
            // Inserts just above the closing stretch: with only the stretch present count() is 1
            // and the tile goes to index 0, the next one to index 1, which keeps the order of the
            // matches.
            m_column->insertWidget(m_column->count() - 1, w);
        }
    }

    QList<contact_search::OfferedRow> m_rows;
    std::function<void(QJsonObject)> m_choose;
    // The rows that pass the current search, in the order of m_rows.
    QList<QJsonObject> m_matches;
    // The column of the widget now in the scroll area; it is replaced on each search.
    QVBoxLayout* m_column = nullptr;
    // How many of m_matches already have a tile; the next batch starts at this index.
    int m_drawn = 0;
};

} // namespace

QList<std::pair<QString, QString>> nameTypes()
{
    return {{QStringLiteral("supplier"), QStringLiteral("Vendor")},
            {QStringLiteral("customer"), QStringLiteral("Customer")},
            {QStringLiteral("employee"), QStringLiteral("Employee")},
            {QStringLiteral("other"), QStringLiteral("Other")}};
}

QString customerPickerSql()
{
    // Contacts of type "both" are read too, so a contact who is customer and vendor at once can be
    // picked here.
    return contact_search::activeContactsSql(
        QStringLiteral("id, name, mobile, email, supplier_business_name, address_line_1,"
                       " address_line_2, city, state, zip_code"),
        {QStringLiteral("customer"), QStringLiteral("both")});
}

// The id decides alone: a row with an unreadable id gives no answer, while an empty name is let
// through. The Clear button depends on that, as it sends id 0 with an empty name.
std::optional<PickedContact> pickedFromRow(const QJsonObject& row)
{
    const std::optional<qint64> id = contactIdOf(row.value(QStringLiteral("id")));
    if (!id) {
        return std::nullopt;
    }
    return PickedContact{*id, contactText(row.value(QStringLiteral("name"))), row};
}

QJsonObject newNameBody(const QString& type, const QString& name, const QString& phone,
                        const QString& email)
{
    QJsonObject body{{QStringLiteral("type"), type},
                     {QStringLiteral("first_name"), name.trimmed()}};
    // Blank boxes leave their key out of the body altogether instead of sending an empty text.
    if (!phone.trimmed().isEmpty()) {
        body.insert(QStringLiteral("mobile"), phone.trimmed());
    }
    if (!email.trimmed().isEmpty()) {
        body.insert(QStringLiteral("email"), email.trimmed());
    }
    return body;
}

// Reads the customers first and shows the dialog afterwards, so nothing appears until the local
// read has finished. Picking a row, saving a new customer and Clear each close the dialog with a
// row object, which pickedFromRow turns into the answer.
QCoro::Task<std::optional<PickedContact>> pickContact(QWidget* context, bool canClear,
                                                      std::optional<QString> title)
{
    QPointer<QWidget> screen(context);
    LocalDB db;
    const auto read = co_await db.getDataTable(customerPickerSql());
    // The calling screen can be destroyed during the read; without this check the dialog would be
    // opened on a dangling context.
    if (!screen) {
        co_return std::nullopt;
    }
    QList<QJsonObject> rows;
    for (const QVariantMap& r : read.value) {
        rows.append(QJsonObject::fromVariantMap(r));
    }

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("pick_contact"));
    // The size is fixed, so the dialog doesn't jump as a search shortens or lengthens the list.
    content->setFixedSize(560, 460);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    auto* search = new QLineEdit;
    search->setObjectName(QStringLiteral("pick_contact_search"));
    search->setPlaceholderText(QStringLiteral("Search name, phone, email or address…"));
    search->addAction(asset_icons::icon(QStringLiteral("search"), QColor(0x6B, 0x74, 0x90), 16),
                      QLineEdit::LeadingPosition);
    col->addWidget(search);
    // The button and row callbacks reach the dialog through this guarded pointer, which turns null
    // with the content.
    QPointer<QWidget> body(content);
    auto* list = new PickerList(contact_search::offeredRows(rows),
                                [body](QJsonObject row) { closeWith(body, row); });
    col->addWidget(list, 1);
    QObject::connect(search, &QLineEdit::textChanged, list,
                     [list](const QString& text) { list->filter(text); });

    KitButton* create = textButton(QStringLiteral("New customer"), "pick_contact_new");
    create->setLeadingIcon(asset_icons::icon(QStringLiteral("person_add"), QColor(), 18));
    create->setAction([body] {
        // The widget is passed as a parameter and not captured: parameters are copied into the
        // coroutine's frame, whereas the captures of a lambda die with the lambda object, possibly
        // before the coroutine resumes.
        [](QPointer<QWidget> body) -> QCoro::Task<void> {
            const std::optional<QString> noName;
            const QString type = QStringLiteral("customer");
            const std::optional<RetailCustomer> saved =
                co_await create_customer_sheet::showCreateCustomer(body, noName, type);
            // Nothing was saved, or the picker closed in the meantime: an open picker simply stays
            // as it was.
            if (!saved || !body) {
                co_return;
            }
            QJsonObject row{{QStringLiteral("name"), saved->name}};
            const std::optional<qint64> id = contactIdOf(QJsonValue(saved->id));
            // The id goes in as an integer where it can be read as one, otherwise unchanged;
            // pickedFromRow reads it again when the dialog closes.
            row.insert(QStringLiteral("id"), id ? QJsonValue(*id) : QJsonValue(saved->id));
            closeWith(body, row);
        }(body).then([] {});
    });
    QList<QWidget*> actions{create};
    if (canClear) {
        KitButton* clear = textButton(QStringLiteral("Clear"), "pick_contact_clear");
        clear->setAction([body] {
            // Clear is a valid answer with id 0, which keeps it apart from Cancel's invalid
            // QVariant.
            closeWith(body, QJsonObject{{QStringLiteral("id"), 0}, {QStringLiteral("name"), QString()}});
        });
        actions << clear;
    }
    KitButton* cancel = textButton(QStringLiteral("Cancel"), "pick_contact_cancel");
    cancel->setAction([body] { closeWith(body, QVariant()); });
    actions << cancel;
    // Focus is asked for on the next turn of the event loop, when the dialog is being shown. With
    // `search` as the timer's context, the call is dropped if the box has been destroyed by then.
    QTimer::singleShot(0, search, [search] { search->setFocus(Qt::OtherFocusReason); });

    RAlertDialog::Fields f;
    f.title = titleLabel(title.value_or(QStringLiteral("Select customer")));
    f.content = content;
    f.actions = actions;
    f.backgroundColor = Qt::white;
    f.radius = 14;
    const bool dismissible = true;
    const QVariant answer = co_await showFrame(screen, f, dismissible);
    if (!answer.isValid()) {
        co_return std::nullopt;
    }
    const std::optional<PickedContact> picked = pickedFromRow(answer.toJsonObject());
    co_return picked;
}

// Offers nameTypes() as radio buttons with "customer" ticked at the start, and answers with the
// type's value, not its label.
QCoro::Task<std::optional<QString>> askNameType(QWidget* context)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("name_type"));
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel(QStringLiteral("Select which type of name to add, then click OK."));
    text->setWordWrap(true);
    col->addWidget(text);
    auto* group = new QButtonGroup(content);
    // Shared by the radio buttons and OK, so the choice doesn't have to be read back from the
    // widgets. It starts equal to the button ticked below, which makes OK valid without a click.
    const auto chosen = std::make_shared<QString>(QStringLiteral("customer"));
    for (const auto& [value, label] : nameTypes()) {
        auto* radio = new QRadioButton(label);
        radio->setObjectName(QStringLiteral("name-type-") + value);
        radio->setChecked(value == *chosen);
        // Changing the choice toggles two buttons, one off and one on. Only the "on" signal
        // writes, so the order in which the two arrive doesn't matter.
        QObject::connect(radio, &QRadioButton::toggled, radio, [chosen, value = value](bool on) {
            if (on) {
                *chosen = value;
            }
        });
        group->addButton(radio);
        col->addWidget(radio);
    }
    QPointer<QWidget> body(content);
    KitButton* cancel = textButton(QStringLiteral("Cancel"), "name_type_cancel");
    cancel->setAction([body] { closeWith(body, QVariant()); });
    KitButton* ok = filledButton(QStringLiteral("OK"), "name_type_ok");
    ok->setAction([body, chosen] { closeWith(body, *chosen); });

    RAlertDialog::Fields f;
    f.title = titleLabel(QStringLiteral("Select Name Type"));
    f.content = content;
    f.actions = {cancel, ok};
    const bool dismissible = true;
    const QVariant answer = co_await showFrame(context, f, dismissible);
    if (!answer.isValid()) {
        co_return std::nullopt;
    }
    const QString type = answer.toString();
    co_return type;
}

namespace {

// The new-name dialog's state and its save.
struct NewNameForm {
    QString type;
    // Null once the dialog has gone. The widget pointers below are plain ones, so after an await
    // they may be used only while this is still set.
    QPointer<QWidget> body;
    QLineEdit* name = nullptr;
    QLineEdit* phone = nullptr;
    QLineEdit* email = nullptr;
    QLabel* message = nullptr;
    KitButton* cancel = nullptr;
    KitButton* ok = nullptr;
    // Both actions are kept here so that setSaving can take them off the buttons and put them
    // back.
    std::function<void()> onCancel;
    std::function<void()> onOk;
    bool saving = false;

    // While saving both buttons take no presses (a button without an action is disabled).
    void setSaving(bool on)
    {
        saving = on;
        ok->setText(on ? QStringLiteral("Saving…") : QStringLiteral("OK"));
        ok->labelWidget()->setText(ok->text());
        ok->setAction(on ? std::function<void()>() : onOk);
        cancel->setAction(on ? std::function<void()>() : onCancel);
    }

    void show(const QString& text)
    {
        message->setText(text);
        message->setVisible(!text.isEmpty());
    }
};

// Validates, sends and then either closes the dialog or reports the failure in it. The coroutine
// holds its own share of the form, so the state outlives the dialog if that closes during the
// request; the widgets do not.
QCoro::Task<void> saveNewName(std::shared_ptr<NewNameForm> form)
{
    if (form->saving || !form->body) {
        co_return;
    }
    const QString name = form->name->text().trimmed();
    if (name.isEmpty()) {
        form->show(QStringLiteral("Enter the name."));
        co_return;
    }
    // Set before the first suspension, so a second press of OK or Enter already finds `saving`
    // true and can't create the name twice.
    form->setSaving(true);
    form->show(QString());
    const QJsonObject body =
        newNameBody(form->type, name, form->phone->text(), form->email->text());
    const RetailResult<QJsonObject> result = co_await RetailApi::instance().createContact(body);
    const QJsonObject data = result.data().value_or(QJsonObject());
    // Success needs both a good result and a readable id; a good result without an id is handled
    // below as a failure.
    const std::optional<qint64> id =
        result.ok() ? contactIdOf(data.value(QStringLiteral("id"))) : std::nullopt;
    if (id) {
        // The name now exists on the server, so the newest contacts are pulled even if the dialog
        // has gone and nobody takes the answer.
        MasterDataCompleteness::instance().pullNewest({MasterTable::contacts});
        if (form->body) {
            // The answer is made from the id just received and the trimmed name and type that were
            // sent, not from the other fields of the reply.
            closeWith(form->body, QJsonObject{{QStringLiteral("id"), *id},
                                              {QStringLiteral("name"), name},
                                              {QStringLiteral("type"), form->type}});
        }
        co_return;
    }
    if (!form->body) {
        co_return;
    }
    // Gives the buttons their actions back, so the user can correct the boxes and try again with
    // the text still in place.
    form->setSaving(false);
    // A blank message from a failed request, or a good result without an id, ends in the general
    // text below.
    const QString msg = result.ok() ? QString() : result.msg().value_or(QString());
    form->show(msg.trimmed().isEmpty() ? QStringLiteral("The name could not be saved.") : msg);
}

// Enter in the name box saves unless a save is running.
class EnterSaves : public QObject {
public:
    explicit EnterSaves(std::shared_ptr<NewNameForm> form, QObject* parent)
        : QObject(parent), m_form(std::move(form))
    {
    }

protected:
    // Takes both Enter keys and leaves other events alone. The key is swallowed during a save too,
    // so it can't go on to another handler of the dialog.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                if (!m_form->saving) {
                    saveNewName(m_form).then([] {});
                }
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::shared_ptr<NewNameForm> m_form;
};

QLineEdit* labelledBox(QVBoxLayout* col, const QString& label, const char* name)
{
    auto* caption = new QLabel(label);
    caption->setStyleSheet(QStringLiteral("color: #6B7490; font-size: 12px;"));
    col->addWidget(caption);
    auto* box = new QLineEdit;
    box->setObjectName(QString::fromLatin1(name));
    col->addWidget(box);
    return box;
}

} // namespace

// Builds the form, waits for its answer and turns it into a PickedContact. The local `form` stays
// alive through the wait, which keeps the weak pointer in the OK action usable while the dialog is
// open.
QCoro::Task<std::optional<PickedContact>> showNewOtherName(QWidget* context, QString type)
{
    const bool employee = type == QStringLiteral("employee");
    auto form = std::make_shared<NewNameForm>();
    form->type = type;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("new_name"));
    content->setFixedWidth(380);
    form->body = content;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    form->name = labelledBox(col, employee ? QStringLiteral("Employee name") : QStringLiteral("Name"),
                             "new-name-name");
    form->phone = labelledBox(col, QStringLiteral("Phone (optional)"), "new-name-phone");
    NaPhoneInputFormatter::attach(form->phone);
    form->email = labelledBox(col, QStringLiteral("Email (optional)"), "new-name-email");
    form->message = new QLabel;
    form->message->setObjectName(QStringLiteral("new-name-message"));
    form->message->setWordWrap(true);
    form->message->setStyleSheet(QStringLiteral("color: #C22F2F;"));
    form->message->hide();
    col->addWidget(form->message);
    // The filter is a child of the name box and goes with it. It may own the form, since the form
    // has only plain or guarded pointers to widgets and no ownership runs back.
    form->name->installEventFilter(new EnterSaves(form, form->name));

    form->cancel = textButton(QStringLiteral("Cancel"), "new_name_cancel");
    QPointer<QWidget> body(content);
    form->onCancel = [body] { closeWith(body, QVariant()); };
    form->cancel->setAction(form->onCancel);
    form->ok = filledButton(QStringLiteral("OK"), "new_name_ok");
    // The form holds the button's action; the action must not hold the form.
    std::weak_ptr<NewNameForm> weak = form;
    form->onOk = [weak] {
        if (std::shared_ptr<NewNameForm> f = weak.lock()) {
            saveNewName(f).then([] {});
        }
    };
    // onOk and onCancel must be set in the form before a save can start, because setSaving
    // restores the buttons from them after a failure.
    form->ok->setAction(form->onOk);
    QLineEdit* first = form->name;
    QTimer::singleShot(0, first, [first] { first->setFocus(Qt::OtherFocusReason); });

    RAlertDialog::Fields f;
    f.title = titleLabel(employee ? QStringLiteral("New Employee") : QStringLiteral("New Name"));
    f.content = content;
    f.actions = {form->cancel, form->ok};
    // Unlike the other two dialogs, this one isn't dismissible: it is left through Cancel or a
    // successful save, and neither button reacts while a save is running.
    const bool dismissible = false;
    const QVariant answer = co_await showFrame(context, f, dismissible);
    if (!answer.isValid()) {
        co_return std::nullopt;
    }
    const QJsonObject row = answer.toJsonObject();
    const std::optional<qint64> id = contactIdOf(row.value(QStringLiteral("id")));
    if (!id) {
        co_return std::nullopt;
    }
    const PickedContact picked{*id, row.value(QStringLiteral("name")).toString(), row};
    co_return picked;
}

} // namespace qb_name_dialogs
