// The least contact sheets the sales screens need: create a customer (or supplier) on the books
// backend and edit one, keeping the till's local copy in step so pickers find it at once.
#include "retail/contacts/create_customer_sheet.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/services/phone_format.h"
#include "retail/services/retail_api.h"
#include "widgets/app_modal.h"
#include "widgets/overlay_layer.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace create_customer_sheet {

namespace {

// Ties one line edit to one ContactForm member through a pointer to member, so buildContactForm()
// and readContactForm() walk the same table and agree on which edit feeds which field. The contact
// type has no entry, because it travels as a widget property instead.
struct FieldDef {
    const char* objectName;
    const char* label;
    QString ContactForm::*member;
};

// Rows appear on the sheet in this order. The first column is also the key findChild() uses when
// the form is read back, so each name must be unique within the form.
const FieldDef kFields[] = {
    {"contactName", "Name", &ContactForm::name},
    {"contactBusiness", "Business name", &ContactForm::businessName},
    {"contactMobile", "Mobile", &ContactForm::mobile},
    {"contactEmail", "Email", &ContactForm::email},
    {"contactAddress", "Address", &ContactForm::addressLine1},
    {"contactCity", "City", &ContactForm::city},
    {"contactState", "Province / state", &ContactForm::state},
    {"contactZip", "Postal code", &ContactForm::zipCode},
    {"contactCountry", "Country", &ContactForm::country},
};

// The request body for both create and update, and the base row of customerOf(). The one name
// typed fills both name keys. Blank fields are sent as empty strings rather than left out, so a
// field cleared on the sheet reaches the backend as cleared.
QJsonObject bodyOf(const ContactForm& form)
{
    return QJsonObject{{"type", form.type},
                       {"name", form.name.trimmed()},
                       {"first_name", form.name.trimmed()},
                       {"supplier_business_name", form.businessName.trimmed()},
                       {"mobile", form.mobile.trimmed()},
                       {"email", form.email.trimmed()},
                       {"address_line_1", form.addressLine1.trimmed()},
                       {"city", form.city.trimmed()},
                       {"state", form.state.trimmed()},
                       {"zip_code", form.zipCode.trimmed()},
                       {"country", form.country.trimmed()}};
}

// Writes the saved contact into the till's contacts table (a new row or the stored one).
QCoro::Task<QString> keepLocalCopy(QString id, ContactForm form)
{
    // With no stored business id the row is filed under 0.
    const qint64 bid = platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
    LocalDB db;
    // These are positional values: the thirteen entries must stay in the order of the column list
    // below. The name is there twice because it fills name and first_name.
    const QVariantList args{id.toLongLong(), bid, form.type, form.name.trimmed(),
                            form.name.trimmed(), form.businessName.trimmed(), form.mobile.trimmed(),
                            form.email.trimmed(), form.addressLine1.trimmed(), form.city.trimmed(),
                            form.state.trimmed(), form.zipCode.trimmed(), form.country.trimmed()};
    // The insert turns into an update when the id is already stored, so saving the same contact
    // again does not fail on a duplicate key. The update leaves out business_id, so an existing
    // row keeps the one it has.
    const DbResult<DbNothing> r = co_await db.updateTable(
        QStringLiteral("INSERT INTO contacts (id, business_id, type, name, first_name,"
                       " supplier_business_name, mobile, email, address_line_1, city, state,"
                       " zip_code, country) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                       " ON CONFLICT(id) DO UPDATE SET type = excluded.type, name = excluded.name,"
                       " first_name = excluded.first_name,"
                       " supplier_business_name = excluded.supplier_business_name,"
                       " mobile = excluded.mobile, email = excluded.email,"
                       " address_line_1 = excluded.address_line_1, city = excluded.city,"
                       " state = excluded.state, zip_code = excluded.zip_code,"
                       " country = excluded.country"),
        args);
    // Empty text means the row was written; both callers test for that.
    co_return r.failed ? r.error : QString();
}

// The saved contact from the backend's answer, else from the form.
RetailCustomer customerOf(const QString& id, const QJsonObject& data, const ContactForm& form)
{
    // Form values go in first and the answer's keys then replace them, so the backend wins
    // wherever it says something, even if it says null. With city "Toronto" on the form and an
    // answer holding only id and mobile, the row gets the answered mobile and keeps "Toronto".
    QVariantMap row = QJsonObject(bodyOf(form)).toVariantMap();
    const QVariantMap answered = data.toVariantMap();
    for (auto it = answered.begin(); it != answered.end(); ++it) {
        row.insert(it.key(), it.value());
    }
    return retail_customer::fromServerRow(id, row, form.name.trimmed());
}

QCoro::Task<std::optional<RetailCustomer>> showSheet(QWidget* context, QString title,
                                                     ContactForm form, std::optional<QString> id,
                                                     bool dismissible);

} // namespace

// The checks run in the order name, type, email and stop at the first failure, so the sheet shows
// one message at a time. A name of spaces only counts as missing.
QString validate(const ContactForm& form)
{
    if (form.name.trimmed().isEmpty()) {
        return QStringLiteral("Enter a name.");
    }
    // The sheet has no field for the type, so this catches a caller that passed some other word.
    if (form.type != QStringLiteral("customer") && form.type != QStringLiteral("supplier")) {
        return QStringLiteral("A contact is a customer or a supplier.");
    }
    static const QRegularExpression email(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    const QString mail = form.email.trimmed();
    if (!mail.isEmpty() && !email.match(mail).hasMatch()) {
        return QStringLiteral("The email address does not look right.");
    }
    return {};
}

// The backend goes first because it assigns the id that the local row is keyed on. Every early
// return leaves the customer unset, and that, not the error text, is how saveFrom() recognises a
// failure.
QCoro::Task<SaveResult> createContact(ContactForm form)
{
    SaveResult result;
    result.error = validate(form);
    if (!result.error.isEmpty()) {
        co_return result;
    }
    const RetailResult<QJsonObject> sent = co_await RetailApi::instance().createContact(bodyOf(form));
    if (!sent.ok() || !sent.data()) {
        result.error = sent.msg().value_or(QStringLiteral("The contact was not saved."));
        co_return result;
    }
    const QJsonObject data = *sent.data();
    const QJsonValue idValue = data.value(QStringLiteral("id"));
    // The id is accepted as a number or as text, so 42 and "42" both give "42". Any other kind of
    // value, or a missing one, becomes empty text and is refused below.
    const QString id = idValue.isDouble() ? QString::number(idValue.toInteger()) : idValue.toString();
    if (id.isEmpty()) {
        result.error = QStringLiteral("The server did not say which contact it saved.");
        co_return result;
    }
    const QString local = co_await keepLocalCopy(id, form);
    // A failed local write is only logged. The backend already holds the contact by now, and
    // reporting an error would invite a second save that creates it twice.
    if (!local.isEmpty()) {
        qWarning().noquote() << "[CONTACTS] local copy of contact" << id << "not kept:" << local;
    }
    result.customer = customerOf(id, data, form);
    co_return result;
}

QCoro::Task<SaveResult> updateContact(QString id, ContactForm form)
{
    SaveResult result;
    result.error = validate(form);
    // The id goes into the request path and is the key of the local row, so it must parse as a
    // whole number: "12a" is turned away before anything is sent. A form error found first keeps
    // its own message.
    bool whole = false;
    id.toLongLong(&whole);
    if (result.error.isEmpty() && !whole) {
        result.error = QStringLiteral("No such contact.");
    }
    if (!result.error.isEmpty()) {
        co_return result;
    }
    const RetailResult<QJsonObject> sent = co_await RetailApi::instance().postForMap(
        QStringLiteral("contactapi/") + id, bodyOf(form), QString(), QStringLiteral("PUT"));
    if (!sent.ok() || !sent.data()) {
        result.error = sent.msg().value_or(QStringLiteral("The contact was not saved."));
        co_return result;
    }
    // As in createContact(), the local row is written only after the backend accepted the change,
    // and failing to write it does not fail the save.
    const QString local = co_await keepLocalCopy(id, form);
    if (!local.isEmpty()) {
        qWarning().noquote() << "[CONTACTS] local copy of contact" << id << "not kept:" << local;
    }
    // This answer carries the contact one level down, under "data", whereas createContact() reads
    // it from the top. If "data" is missing or not an object, an empty object results and the
    // customer is built from the form alone.
    result.customer = customerOf(id, sent.data()->value(QStringLiteral("data")).toObject(), form);
    co_return result;
}

ContactForm formFromRow(const QVariantMap& row)
{
    const auto text = [&row](const char* key) { return retail_customer::clean(row.value(QLatin1String(key))); };
    ContactForm form;
    form.name = text("name");
    form.businessName = text("supplier_business_name");
    form.mobile = text("mobile");
    form.email = text("email");
    form.addressLine1 = text("address_line_1");
    form.city = text("city");
    // The shipping state stands in when the row has no state of its own.
    form.state = text("state").isEmpty() ? text("ship_state") : text("state");
    form.zipCode = text("zip_code");
    form.country = text("country");
    const QString type = text("type");
    // Anything other than "supplier", a missing type included, becomes "customer", so the form
    // always passes the type check in validate().
    form.type = type == QStringLiteral("supplier") ? type : QStringLiteral("customer");
    return form;
}

// Returns a widget without a parent, so the caller must give it an owner. Type and id are kept as
// dynamic properties since no edit shows them; an empty contactId later tells saveFrom() to create
// rather than update. The buttons do nothing until showSheet() connects them.
QWidget* buildContactForm(const ContactForm& form, std::optional<QString> id)
{
    auto* widget = new QWidget;
    widget->setObjectName(QStringLiteral("contactForm"));
    widget->setProperty("contactType", form.type);
    widget->setProperty("contactId", id.value_or(QString()));
    auto* column = new QVBoxLayout(widget);
    auto* fields = new QFormLayout;
    for (const FieldDef& field : kFields) {
        auto* edit = new QLineEdit(form.*(field.member), widget);
        edit->setObjectName(QString::fromLatin1(field.objectName));
        if (field.member == &ContactForm::mobile) {
            NaPhoneInputFormatter::attach(edit);
        }
        fields->addRow(QString::fromLatin1(field.label), edit);
    }
    column->addLayout(fields);
    auto* error = new QLabel(widget);
    error->setObjectName(QStringLiteral("contactError"));
    error->setWordWrap(true);
    error->setStyleSheet(QStringLiteral("color: #b91c1c;"));
    // Stays hidden until saveFrom() has a failure to show.
    error->hide();
    column->addWidget(error);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), widget);
    cancel->setObjectName(QStringLiteral("contactCancel"));
    auto* save = new QPushButton(QStringLiteral("Save"), widget);
    save->setObjectName(QStringLiteral("contactSave"));
    save->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    return widget;
}

// Texts are returned as typed; trimming is left to validate(), bodyOf() and keepLocalCopy(). An
// edit that is not found leaves its member empty instead of failing.
ContactForm readContactForm(const QWidget* widget)
{
    ContactForm form;
    form.type = widget->property("contactType").toString();
    for (const FieldDef& field : kFields) {
        if (auto* edit = widget->findChild<QLineEdit*>(QString::fromLatin1(field.objectName))) {
            form.*(field.member) = edit->text();
        }
    }
    return form;
}

namespace {

// Runs one press of Save, from reading the form to closing the sheet. It holds a QPointer because
// the sheet can be destroyed while the request is under way.
QCoro::Task<void> saveFrom(QPointer<QWidget> widget)
{
    if (!widget) {
        co_return;
    }
    auto* save = widget->findChild<QPushButton*>(QStringLiteral("contactSave"));
    auto* error = widget->findChild<QLabel*>(QStringLiteral("contactError"));
    const ContactForm form = readContactForm(widget);
    const QString id = widget->property("contactId").toString();
    // Disabled before the first suspension, so a second click cannot send the same contact again
    // while the first request runs.
    save->setEnabled(false);
    SaveResult saved;
    if (id.isEmpty()) {
        saved = co_await createContact(form);
    } else {
        saved = co_await updateContact(id, form);
    }
    // The save and error pointers are children of the widget and die with it, so this check must
    // come before either is touched. The contact stays saved even when the sheet is gone.
    if (!widget) {
        co_return;
    }
    save->setEnabled(true);
    // On failure the sheet stays open with everything typed still in it, ready for another try.
    if (!saved.customer) {
        error->setText(saved.error);
        error->show();
        co_return;
    }
    // Popping with the customer is what ends the wait in showSheet() and hands it the result.
    if (auto* route = ModalRoute::of(widget)) {
        route->pop(QVariant::fromValue(*saved.customer));
    }
}

// Runs the form in a modal and turns the route's answer into an optional. Save pops a
// RetailCustomer; Cancel pops an invalid QVariant, which does not convert and so becomes none.
QCoro::Task<std::optional<RetailCustomer>> showSheet(QWidget* context, QString title,
                                                     ContactForm form, std::optional<QString> id,
                                                     bool dismissible)
{
    // Title, form and id are captured by value, so the builder owns what it needs whenever the
    // modal calls it.
    std::function<QWidget*()> builder = [title, form, id] {
        QWidget* body = buildContactForm(form, id);
        QPointer<QWidget> guard(body);
        // Using the body as context object drops the connection when the body is destroyed, while
        // the guard lets an already running saveFrom() notice. Nothing waits for the task here;
        // the outcome arrives through the route.
        QObject::connect(body->findChild<QPushButton*>(QStringLiteral("contactSave")),
                         &QPushButton::clicked, body, [guard] { saveFrom(guard).then([] {}); });
        QObject::connect(body->findChild<QPushButton*>(QStringLiteral("contactCancel")),
                         &QPushButton::clicked, body, [guard] {
                             if (auto* route = guard ? ModalRoute::of(guard) : nullptr) {
                                 route->pop(QVariant());
                             }
                         });
        ModalScaffold::Fields f;
        f.title = title;
        f.body = body;
        return static_cast<QWidget*>(new ModalScaffold(f));
    };
    const QVariant answer = co_await showResponsiveModalValue(context, builder, dismissible);
    if (!answer.canConvert<RetailCustomer>()) {
        co_return std::nullopt;
    }
    co_return answer.value<RetailCustomer>();
}

} // namespace

QCoro::Task<std::optional<RetailCustomer>> showCreateCustomer(QWidget* context,
                                                              std::optional<QString> initialName,
                                                              QString type)
{
    ContactForm form;
    form.name = initialName.value_or(QString());
    form.type = type;
    const QString title =
        type == QStringLiteral("supplier") ? QStringLiteral("New supplier") : QStringLiteral("New customer");
    // Passing no id makes the sheet create a contact. With the last argument false, it is closed
    // through its own buttons, not by a stray click outside.
    std::optional<RetailCustomer> saved = co_await showSheet(context, title, form, std::nullopt, false);
    co_return saved;
}

QCoro::Task<std::optional<RetailCustomer>> showEditContactById(QWidget* context, QString id)
{
    // The lookups below suspend, and the calling screen may be destroyed meanwhile; this pointer
    // then turns null.
    QPointer<QWidget> screen(context);
    bool whole = false;
    // Surrounding spaces are tolerated: " 42 " opens contact 42. The parsed number, not the raw
    // text, is used from here on.
    const qint64 number = id.trimmed().toLongLong(&whole);
    if (!whole) {
        co_return std::nullopt;
    }
    LocalDB db;
    const QVariantList args{number};
    const DbResult<DbRows> local = co_await db.getDataTable(
        QStringLiteral("SELECT * FROM contacts WHERE id = ? LIMIT 1"), args);
    QVariantMap row;
    // The till's own row is preferred and saves a request. The backend is asked only when the
    // local query gave no row.
    if (!local.value.isEmpty()) {
        row = local.value.first();
    } else {
        const RetailResult<QJsonObject> remote = co_await RetailApi::instance().contactById(number);
        if (remote.ok() && remote.data() && !remote.data()->isEmpty()) {
            row = remote.data()->toVariantMap();
        }
    }
    if (row.isEmpty() || !screen) {
        co_return std::nullopt;
    }
    std::optional<RetailCustomer> saved = co_await showSheet(
        screen, QStringLiteral("Edit contact"), formFromRow(row), QString::number(number), true);
    co_return saved;
}

} // namespace create_customer_sheet
