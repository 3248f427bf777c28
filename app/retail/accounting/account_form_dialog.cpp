/*
 * Builds the form that creates or edits one ledger account and runs it as a modal dialog. The
 * chosen values live in members; handlers and finished requests change those members and then call
 * rebuild() or rebuildTax(), which bring the widgets into line with them. Sub-types depend on the
 * primary type, and detail types and parents on the sub-type, so each choice clears what hangs
 * below it and loads that again. Saving takes a draft of the form, checks it, turns it into a
 * create or update body, and closes the dialog with the account's id or shows the error and stays
 * open.
 */
#include "retail/accounting/account_form_dialog.h"

#include "platform/clock.h"
#include "retail/accounting/account_types.h"
#include "platform/platform_services.h"
#include "retail/services/retail_api.h"
#include "retail/services/tax_catalog.h"
#include "retail/widgets/doc_dialog_parts.h"
#include "retail/widgets/line_tax_picker.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_date_field.h"
#include "retail/widgets/r_form.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/app_modal.h"
#include "widgets/overlay_layer.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kBodyWidth = 572; // the dialog is at most 620 wide with its padding
constexpr int kMaxHeight = 680;

// A value read as an integer: a whole JSON number or integer text; none otherwise.
std::optional<qint64> intOf(const QJsonValue& v)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        // The 9e15 bound stays below 2^53, up to which a double holds every whole number exactly,
        // so the cast loses nothing. 12.0 gives 12, while 12.5 gives none.
        if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 9e15) {
            return static_cast<qint64>(d);
        }
        return std::nullopt;
    }
    if (v.isString()) {
        bool ok = false;
        // The whole trimmed text has to be an integer: " 42 " gives 42, while "4.2" and an empty
        // text give none.
        const qint64 i = v.toString().trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(i) : std::nullopt;
    }
    return std::nullopt;
}

QList<QJsonObject> objectsOf(const QJsonValue& v)
{
    // A value that is not an array counts as an empty one, and elements that are not objects are
    // dropped, so callers can pass an answer's field without checking it first.
    QList<QJsonObject> out;
    for (const QJsonValue& e : v.toArray()) {
        if (e.isObject()) {
            out.append(e.toObject());
        }
    }
    return out;
}

bool holdsId(const QList<QJsonObject>& list, qint64 id)
{
    for (const QJsonObject& o : list) {
        // An entry without a readable id yields none here, which never equals a real id, so it is
        // passed over.
        if (intOf(o.value(QStringLiteral("id"))) == id) {
            return true;
        }
    }
    return false;
}

QWidget* labelled(const QString& label, QWidget* control, const std::optional<QString>& help = {})
{
    return new RField(label.toUpper(), control, help);
}

// The id of a drop-down entry; none for "None".
std::optional<qint64> chosenId(const QComboBox* box, int index)
{
    // The "None" entry is added with an invalid variant, and an index outside the list gives one
    // too; both come back as no id.
    const QVariant id = box->itemData(index);
    return id.isValid() ? std::optional<qint64>(id.toLongLong()) : std::nullopt;
}

QLineEdit* textField(const QString& hint)
{
    auto* f = new QLineEdit;
    rFieldBox(f, hint);
    return f;
}

} // namespace

const QList<AccountPrimaryType>& accountPrimaryTypes()
{
    // The first text is the key sent to the backend and compared in code, the second is the label
    // shown; they can differ by more than case, as in "expenses" and "Expense". The type drop-down
    // follows this order.
    static const QList<AccountPrimaryType> types{
        {QStringLiteral("asset"), QStringLiteral("Asset")},
        {QStringLiteral("liability"), QStringLiteral("Liability")},
        {QStringLiteral("equity"), QStringLiteral("Equity")},
        {QStringLiteral("income"), QStringLiteral("Income")},
        {QStringLiteral("expenses"), QStringLiteral("Expense")},
    };
    return types;
}

std::optional<QString> AccountFormDraft::problem() const
{
    // Checks run in order and the first failure is the one reported, so a form lacking both name
    // and sub-type asks for the name. None means the draft may be sent.
    if (name.trimmed().isEmpty()) {
        return QStringLiteral("Give the account a name.");
    }
    if (!subTypeId) {
        return QStringLiteral(
            "Choose a sub-type \u2014 it decides which statement this account appears on.");
    }
    return std::nullopt;
}

QJsonObject AccountFormDraft::createBody() const
{
    // A new account has nothing to clear, so optional fields left blank are omitted here, whereas
    // updateBody() sends some of them as empty texts.
    QJsonObject body;
    const QString currency = currencyCode.trimmed().toUpper();
    // An empty code stands for the home currency, so it is left out of the body.
    if (currencyApplies && !currency.isEmpty()) {
        body.insert(QStringLiteral("currency_code"), currency);
    }
    // The name goes out as checked: blanks around it are never part of an account's name.
    body.insert(QStringLiteral("name"), name.trimmed());
    body.insert(QStringLiteral("account_primary_type"), primaryType);
    if (subTypeId) {
        body.insert(QStringLiteral("account_sub_type_id"), *subTypeId);
    }
    if (detailTypeId) {
        body.insert(QStringLiteral("detail_type_id"), *detailTypeId);
    }
    if (parentId) {
        body.insert(QStringLiteral("parent_account_id"), *parentId);
    }
    if (const QString c = code.trimmed(); !c.isEmpty()) {
        body.insert(QStringLiteral("gl_code"), c);
    }
    if (const QString d = description.trimmed(); !d.isEmpty()) {
        body.insert(QStringLiteral("description"), d);
    }
    if (taxId) {
        body.insert(QStringLiteral("default_tax_rate_id"), *taxId);
    }
    bool parsed = false;
    const double balance = amount.trimmed().toDouble(&parsed);
    // The balance goes out only when it is finite and larger than 0.0001 in size: "0.00" or a
    // blank sends none, "-25.5" sends -25.5.
    if (parsed && std::isfinite(balance) && std::abs(balance) > 0.0001) {
        body.insert(QStringLiteral("balance"), balance);
    }
    // The date is sent whether or not a balance goes with it.
    body.insert(QStringLiteral("balance_as_of"), asOf.toString(QStringLiteral("yyyy-MM-dd")));
    return body;
}

QJsonObject AccountFormDraft::updateBody() const
{
    // The primary type and opening balance are absent because an edit cannot change them: the form
    // shows the type locked and has no balance section.
    QJsonObject body;
    if (currencyApplies) {
        // Sent even when empty, since the empty code means the home currency; without the key, a
        // switch back to it would not show in the request.
        body.insert(QStringLiteral("currency_code"), currencyCode.trimmed().toUpper());
    }
    body.insert(QStringLiteral("name"), name.trimmed());
    if (subTypeId) {
        body.insert(QStringLiteral("account_sub_type_id"), *subTypeId);
    }
    if (detailTypeId) {
        body.insert(QStringLiteral("detail_type_id"), *detailTypeId);
    }
    if (parentId) {
        body.insert(QStringLiteral("parent_account_id"), *parentId);
    }
    // Code and description are sent even when blank, so that emptying a field reaches the backend
    // as a change.
    body.insert(QStringLiteral("gl_code"), code.trimmed());
    body.insert(QStringLiteral("description"), description.trimmed());
    // The key is present with or without a tax: rate 5 goes out as 5, and a removed tax as an
    // empty text.
    body.insert(QStringLiteral("default_tax_rate_id"),
                taxId ? QJsonValue(*taxId) : QJsonValue(QString()));
    return body;
}


// An existing account puts the form in edit mode, in which primaryType is ignored. The order below
// matters: members are filled first, then the widgets are made, then they are filled from the
// members, and last the requests start.
AccountFormDialog::AccountFormDialog(std::optional<QJsonObject> existing,
                                     std::optional<QString> primaryType, QWidget* parent)
    : QWidget(parent), m_existing(std::move(existing)), m_writeKey(RetailApi::newWriteKey())
{
    setObjectName(QStringLiteral("accountForm"));
    setFixedWidth(kBodyWidth);
    m_asOf = platform::clock().now().date();
    m_name = textField(QStringLiteral("Bank charges"));
    m_name->setObjectName(QStringLiteral("accountName"));
    m_code = textField(QStringLiteral("1200"));
    m_code->setObjectName(QStringLiteral("accountCode"));
    // A code holds no white space: it is dropped as it is typed.
    connect(m_code, &QLineEdit::textEdited, this, [this](const QString& text) {
        QString kept;
        // Each blank dropped in front of the cursor moves it one place left. With "12 00" and the
        // cursor at 5, the text becomes "1200" and the cursor 4.
        int cursor = m_code->cursorPosition();
        for (int i = 0; i < text.size(); ++i) {
            if (text.at(i).isSpace()) {
                if (i < m_code->cursorPosition()) {
                    --cursor;
                }
                continue;
            }
            kept.append(text.at(i));
        }
        if (kept != text) {
            // setText() does not emit textEdited, so this handler is not entered again. It does
            // move the cursor to the end, which is why the position is put back afterwards.
            m_code->setText(kept);
            m_code->setCursorPosition(std::max(0, cursor));
        }
    });
    m_description = new QPlainTextEdit;
    // Tab moves on to the next field instead of typing a tab character.
    m_description->setTabChangesFocus(true);
    m_description->setFixedHeight(m_description->fontMetrics().lineSpacing() * 2 + 16);
    m_amount = textField(QStringLiteral("0.00"));
    m_amount->setObjectName(QStringLiteral("openingBalance"));
    m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);

    if (m_existing) {
        const QJsonObject& a = *m_existing;
        m_name->setText(accountFieldText(a.value(QStringLiteral("name"))));
        m_code->setText(accountFieldText(a.value(QStringLiteral("gl_code"))));
        m_description->setPlainText(accountFieldText(a.value(QStringLiteral("description"))));
        m_taxId = intOf(a.value(QStringLiteral("default_tax_rate_id")));
        if (m_taxId) {
            // value() returns a default entry for an id the catalogue does not hold, so the id is
            // kept even when its name and percentage are not known.
            const TaxRateInfo rate = TaxCatalog::instance().rates().value(*m_taxId);
            m_taxName = rate.name;
            m_taxRate = rate.percent;
        }
        const QJsonValue type = a.value(QStringLiteral("account_primary_type"));
        // An account without a type is treated as an asset; the type decides which sub-types are
        // requested below.
        m_primaryType = type.isUndefined() || type.isNull() ? QStringLiteral("asset")
                                                              : accountFieldText(type);
        // Upper case matches the codes _loadCurrencies() stores, so the comparisons between them
        // can be exact.
        m_currencyCode = accountFieldText(a.value(QStringLiteral("currency_code"))).trimmed().toUpper();
    } else if (primaryType) {
        // Only a key from the list is accepted; with any other the form keeps its initial type.
        for (const AccountPrimaryType& t : accountPrimaryTypes()) {
            if (t.key == *primaryType) {
                m_primaryType = t.key;
            }
        }
    }

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(RFormRow::kAfter);
    col->addWidget(labelled(QStringLiteral("Account name"), m_name));

    QWidget* typeControl = nullptr;
    // The type can be picked for a new account only. In edit mode m_type is not created, so code
    // that uses it later has to test it first, as rebuild() does.
    if (!m_existing) {
        m_type = new QComboBox;
        m_type->setObjectName(QStringLiteral("accountType"));
        for (const AccountPrimaryType& t : accountPrimaryTypes()) {
            m_type->addItem(t.label, t.key);
        }
        m_type->setCurrentIndex(m_type->findData(m_primaryType));
        // The drop-downs listen to activated, which fires for a user's choice and not for
        // setCurrentIndex(), so rebuild() can refill them without starting another load.
        connect(m_type, &QComboBox::activated, this,
                [this](int index) { choosePrimaryType(m_type->itemData(index).toString()); });
        typeControl = m_type;
    } else {
        // A type that is not in the list is shown by its raw key.
        QString label = m_primaryType;
        for (const AccountPrimaryType& t : accountPrimaryTypes()) {
            if (t.key == m_primaryType) {
                label = t.label;
            }
        }
        auto* box = new QFrame;
        box->setObjectName(QStringLiteral("lockedType"));
        box->setStyleSheet(QStringLiteral("#lockedType { background: #F1F2F6; border: 1px solid "
                                          "#DFE3EF; border-radius: 8px; }"));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(10, 6, 10, 6);
        auto* text = new QLabel(label);
        text->setObjectName(QStringLiteral("lockedTypeLabel"));
        text->setStyleSheet(QStringLiteral("color: #5B6275;"));
        auto* lock = new QLabel(QStringLiteral("\U0001F512"));
        lock->setToolTip(QStringLiteral("Type cannot change once an account exists \u2014 it "
                                        "would reverse every figure already posted to it."));
        row->addWidget(text, 1);
        row->addWidget(lock);
        typeControl = box;
    }
    col->addWidget(new RFormRow({labelled(QStringLiteral("Type"), typeControl),
                                 labelled(QStringLiteral("Code (optional)"), m_code)}));

    m_subType = new QComboBox;
    m_subType->setObjectName(QStringLiteral("subType"));
    connect(m_subType, &QComboBox::activated, this,
            [this](int index) { chooseSubType(chosenId(m_subType, index)); });
    col->addWidget(labelled(QStringLiteral("Sub-type"), m_subType));

    m_detailType = new QComboBox;
    m_detailType->setObjectName(QStringLiteral("detailType"));
    // No other control depends on the detail type, so storing the id is enough and no rebuild
    // follows. The parent account below works the same way.
    connect(m_detailType, &QComboBox::activated, this,
            [this](int index) { m_detailTypeId = chosenId(m_detailType, index); });
    m_parent = new QComboBox;
    m_parent->setObjectName(QStringLiteral("parentAccount"));
    connect(m_parent, &QComboBox::activated, this,
            [this](int index) { m_parentId = chosenId(m_parent, index); });
    // Both choices depend on the sub-type, so they share a row that rebuild() shows or hides as a
    // whole.
    m_childRow = new RFormRow({labelled(QStringLiteral("Detail type"), m_detailType),
                               labelled(QStringLiteral("Parent account"), m_parent)});
    col->addWidget(m_childRow);

    m_currency = new QComboBox;
    m_currency->setObjectName(QStringLiteral("accountCurrency"));
    connect(m_currency, &QComboBox::activated, this, [this](int index) {
        m_currencyCode = m_currency->itemData(index).toString();
        // The note on the opening balance names the chosen currency, so it has to be written
        // again.
        rebuild();
    });
    m_currencyField =
        labelled(QStringLiteral("Currency"), m_currency,
                 QStringLiteral("A bank or credit card account in another currency shows its "
                                "register in that currency. It cannot change once the account "
                                "has entries."));
    col->addWidget(m_currencyField);

    col->addWidget(labelled(QStringLiteral("Description (optional)"), m_description));

    auto* taxRow = new QWidget;
    auto* taxLine = new QHBoxLayout(taxRow);
    taxLine->setContentsMargins(0, 0, 0, 0);
    auto* taxText = new QVBoxLayout;
    auto* taxTitle = new QLabel(QStringLiteral("USUAL TAX (OPTIONAL)"));
    auto* taxHelp = new QLabel(QStringLiteral("Fills in the tax when this account is used on a "
                                              "cheque or a bill. It can still be changed on the "
                                              "line."));
    taxHelp->setWordWrap(true);
    taxText->addWidget(taxTitle);
    taxText->addWidget(taxHelp);
    taxLine->addLayout(taxText, 1);
    // rebuildTax() replaces the picker as a whole; this holder keeps its place in the row
    // meanwhile.
    m_taxHolder = new QWidget;
    new QHBoxLayout(m_taxHolder);
    m_taxHolder->layout()->setContentsMargins(0, 0, 0, 0);
    taxLine->addWidget(m_taxHolder, 0, Qt::AlignTop);
    col->addWidget(taxRow);

    // An opening balance belongs to a new account only. In edit mode the note and date field are
    // not created, which is why rebuild() tests m_balanceNote.
    if (!m_existing) {
        auto* section = new QWidget;
        auto* sc = new QVBoxLayout(section);
        sc->setContentsMargins(0, 0, 0, 0);
        sc->addWidget(docdialog::sectionLabel(QStringLiteral("Opening balance")));
        m_balanceNote = new QLabel;
        m_balanceNote->setObjectName(QStringLiteral("balanceNote"));
        m_balanceNote->setWordWrap(true);
        sc->addWidget(m_balanceNote);
        m_asOfField = new RDateField(QDateTime(m_asOf, QTime(0, 0)),
                                     [this](const QDateTime& d) { m_asOf = d.date(); });
        m_asOfField->setFieldWidth(170);
        // The last date allowed is the day after the clock's today: on 10 March the field goes up
        // to 11 March.
        m_asOfField->setRange(QDate(2015, 1, 1), platform::clock().now().date().addDays(1));
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(labelled(QStringLiteral("Amount"), m_amount), 1);
        line->addWidget(labelled(QStringLiteral("As of"), m_asOfField));
        sc->addWidget(row);
        col->addWidget(section);
    }

    m_errorLabel = new QLabel;
    m_errorLabel->setObjectName(QStringLiteral("accountFormError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setStyleSheet(QStringLiteral("color: #B42318; background: #FDECEC; "
                                               "border-radius: 6px; padding: 8px;"));
    col->addWidget(m_errorLabel);
    col->addStretch(1);

    // The note and the two buttons are not added to this layout. actions() hands them to the
    // dialog frame, while rebuild() keeps updating them through the members.
    m_loadingNote = new QLabel(QStringLiteral("Loading types\u2026"));
    m_cancelButton = new RButton(
        QStringLiteral("Cancel"),
        [this] {
            if (!m_saving) {
                // The invalid variant is how showAccountForm() tells a cancelled dialog from a
                // saved one.
                docdialog::close(this, QVariant());
            }
        },
        RButton::Options{});
    RButton::Options primary;
    primary.primary = true;
    m_saveButton = new RButton(m_existing ? QStringLiteral("Save") : QStringLiteral("Create"),
                               [this] { _save(); }, primary);
    m_saveButton->setObjectName(QStringLiteral("accountSave"));

    // These two touch nearly all the widgets made above, so they have to come after the last of
    // them. They also give the form its first state before an answer arrives.
    rebuildTax();
    rebuild();
    // Both run at once; the tax catalogue is used as it stands, never loaded here.
    _loadSubTypes(true).then([] {});
    _loadCurrencies().then([] {});
}

QString AccountFormDialog::heading() const
{
    return m_existing ? QStringLiteral("Edit account") : QStringLiteral("New account");
}

QString AccountFormDialog::subtitle() const
{
    return m_existing ? QStringLiteral("History stays with the account \u2014 renaming or "
                                       "re-filing it changes no posted figure.")
                      : QStringLiteral("Where this sits on the statements is decided by its type "
                                       "and sub-type.");
}

QList<QWidget*> AccountFormDialog::actions() const
{
    return {m_loadingNote, m_cancelButton, m_saveButton};
}

void AccountFormDialog::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The form is constructed before it is put into a dialog, so the route is looked up here, when
    // the form is shown, rather than in the constructor.
    if (ModalRoute* route = ModalRoute::of(this)) {
        // A save on its way keeps the dialog open: closing then would lose its answer.
        QPointer<AccountFormDialog> self(this);
        route->setWillPop([self] { return !self || !self->m_saving; });
    }
}

bool AccountFormDialog::currencyApplies() const
{
    // A currency is offered for assets and liabilities only, and only if there is a choice or the
    // account already has a foreign code. With just CAD active and no code the field is hidden; an
    // account in USD still shows it. Before the currency list arrives, the code alone decides.
    return (m_primaryType == QLatin1String("asset") || m_primaryType == QLatin1String("liability")) &&
           (m_currencies.size() > 1 || !m_currencyCode.isEmpty());
}

AccountFormDraft AccountFormDialog::draft() const
{
    // Copies the state as it stands, without trimming; the check and the body builders trim what
    // they use. The copy is independent of the widgets, so it can be used across an await.
    AccountFormDraft d;
    d.name = m_name->text();
    d.code = m_code->text();
    d.description = m_description->toPlainText();
    d.amount = m_amount->text();
    d.primaryType = m_primaryType;
    d.taxId = m_taxId;
    d.subTypeId = m_subTypeId;
    d.detailTypeId = m_detailTypeId;
    d.parentId = m_parentId;
    d.asOf = m_asOf;
    d.currencyCode = m_currencyCode;
    d.currencyApplies = currencyApplies();
    return d;
}

void AccountFormDialog::choosePrimaryType(const QString& key)
{
    // The locked type of an existing account offers no choice, and this keeps the rule for other
    // callers too.
    if (m_existing) {
        return;
    }
    m_primaryType = key;
    // Passing false drops the sub-type, detail type and parent, which belonged to the former type.
    _loadSubTypes(false).then([] {});
}

void AccountFormDialog::chooseSubType(std::optional<qint64> id)
{
    m_subTypeId = id;
    // Detail types and parents are specific to a sub-type, so the old ids and lists go before the
    // new ones are asked for; otherwise a save in between could send a parent from the former
    // sub-type.
    m_detailTypeId.reset();
    m_parentId.reset();
    m_detailTypes.clear();
    m_parents.clear();
    rebuild();
    // With "None" there is nothing to load, and the row of dependent choices stays hidden.
    if (id) {
        _loadChildren(*id, false).then([] {});
    }
}

void AccountFormDialog::setTax(std::optional<qint64> taxId, double rate)
{
    // An id of zero or below counts as no tax.
    m_taxId = taxId && *taxId > 0 ? taxId : std::nullopt;
    m_taxRate = rate;
    // The name comes from the catalogue, while the percentage is the one passed in.
    m_taxName = m_taxId ? TaxCatalog::instance().rates().value(*m_taxId).name : QString();
    rebuildTax();
}

void AccountFormDialog::rebuildTax()
{
    // Direct children only: deeper widgets are deleted along with their parents, and listing them
    // here would delete them twice.
    qDeleteAll(m_taxHolder->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    const QHash<qint64, TaxRateInfo>& rates = TaxCatalog::instance().rates();
    LineTaxInputs in;
    in.taxId = m_taxId;
    in.taxName = m_taxName;
    in.taxPct = m_taxRate;
    // An empty catalogue cannot tell whether a rate exists, so an id is called unknown only when
    // there are rates and it is not among them.
    in.unknownRate = m_taxId && !rates.isEmpty() && !rates.contains(*m_taxId);
    in.enabled = !m_saving;
    // The picker's callback goes through this guarded pointer, so a call after the form is gone
    // does nothing.
    QPointer<AccountFormDialog> self(this);
    auto* picker = new LineTaxPicker(in, [self](std::optional<qint64> id, double pct) {
        if (self) {
            self->setTax(id, pct);
        }
    });
    picker->setObjectName(QStringLiteral("accountTax"));
    m_taxHolder->layout()->addWidget(picker);
}

// Brings the drop-downs, notes, error and buttons into line with the members. It leaves the typed
// name, code, description and amount alone, so it can run while the user is typing, and it does
// not touch the tax picker, which rebuildTax() handles.
void AccountFormDialog::rebuild()
{
    m_filling = true;
    const auto fill = [](QComboBox* box, const QList<QJsonObject>& list, bool labels,
                         std::optional<qint64> chosen, bool markedEmpty) {
        box->clear();
        if (!list.isEmpty()) {
            // The invalid variant is what chosenId() reads as no choice. An empty list gets no
            // such entry, so that its box counts as empty further down.
            box->addItem(QStringLiteral("None"), QVariant());
        }
        for (const QJsonObject& o : list) {
            const QString name = accountFieldText(o.value(QStringLiteral("name")));
            // Type names go through accountTypeName() for display, while parent accounts show
            // their own name as it is.
            box->addItem(labels ? accountTypeName(o.value(QStringLiteral("name"))) : name,
                         QVariant::fromValue(intOf(o.value(QStringLiteral("id"))).value_or(0)));
        }
        box->setPlaceholderText(markedEmpty ? QStringLiteral("None available")
                                            : QStringLiteral("Select\u2026"));
        // With no choice, or one that is not in the list, the index is -1 and the box shows its
        // placeholder.
        box->setCurrentIndex(chosen ? box->findData(QVariant::fromValue(*chosen)) : -1);
        box->setEnabled(!(markedEmpty && box->count() == 0));
    };
    // While the sub-types load, an empty list is not yet marked as such, so the box reads
    // "Select…" and not "None available".
    fill(m_subType, m_subTypes, true, m_subTypeId, m_subTypes.isEmpty() && !m_loadingTypes);
    fill(m_detailType, m_detailTypes, true, m_detailTypeId, m_detailTypes.isEmpty());
    fill(m_parent, m_parents, false, m_parentId, m_parents.isEmpty());
    m_childRow->setVisible(m_subTypeId.has_value());

    const bool currency = currencyApplies();
    m_currencyField->setVisible(currency);
    m_currency->clear();
    QStringList codes = m_currencies;
    // The account's own currency is added when it is not among the active ones; otherwise the box
    // could not show the current choice.
    if (!m_currencyCode.isEmpty() && !codes.contains(m_currencyCode)) {
        codes.append(m_currencyCode);
    }
    // The home currency is the entry whose data is an empty text. Until its code is known it has a
    // general label; afterwards the home code in the list takes that part.
    if (m_home.isEmpty()) {
        m_currency->addItem(QStringLiteral("Home currency"), QString());
    }
    for (const QString& code : codes) {
        if (code == m_home) {
            m_currency->addItem(code + QStringLiteral(" (home currency)"), QString());
        } else {
            m_currency->addItem(code, code);
        }
    }
    // With home CAD and codes CAD and USD, an empty code selects "CAD (home currency)" and "USD"
    // selects USD.
    m_currency->setCurrentIndex(m_currency->findData(m_currencyCode));

    if (m_balanceNote) {
        QString note = QStringLiteral("Optional. Posts a real journal entry dated as below \u2014 "
                                      "leave blank for a brand-new account.");
        // The extra sentences need both codes: the foreign one for the register and the home one
        // in which the amount is typed.
        if (!m_currencyCode.isEmpty() && !m_home.isEmpty()) {
            note += QStringLiteral(" Typed in ") + m_home +
                    QStringLiteral(": the books are kept in ") + m_home +
                    QStringLiteral(", and the register shows it in ") + m_currencyCode +
                    QStringLiteral(" at the rate for that day.");
        }
        m_balanceNote->setText(note);
    }
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
    // The two loads have flags of their own, and the note stays until both are done.
    m_loadingNote->setVisible(m_loadingTypes || m_loadingChildren);
    m_cancelButton->setEnabled(!m_saving);
    m_saveButton->setEnabled(!m_saving);
    m_saveButton->setText(m_saving ? QStringLiteral("Saving\u2026")
                                   : (m_existing ? QStringLiteral("Save") : QStringLiteral("Create")));
    if (m_type) {
        m_type->setEnabled(!m_saving);
    }
    m_filling = false;
}

QCoro::Task<void> AccountFormDialog::_loadCurrencies()
{
    QPointer<AccountFormDialog> self(this);
    const RetailResult<QJsonObject> r = co_await RetailApi::instance().currencies();
    // The form may have been closed during the wait. A failed request is not reported: the
    // currency list stays empty and the field appears only for an account that has a code.
    if (!self || !r.ok() || !r.data()) {
        co_return;
    }
    const QJsonObject& data = *r.data();
    m_home = accountFieldText(data.value(QStringLiteral("home"))).toUpper();
    QStringList codes;
    if (!m_home.isEmpty()) {
        codes.append(m_home);
    }
    for (const QJsonValue& c : data.value(QStringLiteral("active")).toArray()) {
        const QString code = accountFieldText(c).toUpper();
        // Home comes first and repeats are skipped: home CAD with active "usd", "CAD", "USD" gives
        // CAD, USD.
        if (code != m_home && !codes.contains(code)) {
            codes.append(code);
        }
    }
    m_currencies = codes;
    // An account stored with the home code is switched to the empty code, the form's one way of
    // saying home currency. Without this no entry would match, since the home entry carries an
    // empty text.
    if (m_currencyCode == m_home) {
        m_currencyCode.clear();
    }
    rebuild();
}

QCoro::Task<void> AccountFormDialog::_loadSubTypes(bool initial)
{
    QPointer<AccountFormDialog> self(this);
    m_loadingTypes = true;
    // The first load keeps what the constructor set up; later ones follow a change of type and
    // drop every choice that depended on it.
    if (!initial) {
        m_subTypeId.reset();
        m_detailTypeId.reset();
        m_parentId.reset();
        m_detailTypes.clear();
        m_parents.clear();
    }
    // Runs before the request so that the loading note and the cleared choices show at once.
    rebuild();
    // The type asked for is kept to compare with the current one afterwards. If asset and then
    // income are picked quickly, the answer for asset is dropped and the call for income finishes
    // the loading state.
    const QString type = m_primaryType;
    const RetailResult<QJsonObject> r = co_await RetailApi::instance().accountingTypes(type);
    if (!self || type != m_primaryType) {
        co_return; // closed, or another type was chosen meanwhile
    }
    m_loadingTypes = false;
    if (r.ok()) {
        m_subTypes = objectsOf(r.data().value_or(QJsonObject()).value(QStringLiteral("sub_types")));
        // A load that succeeds also removes an error shown earlier.
        m_error.reset();
    } else {
        m_error = r.msg().value_or(QString());
    }
    rebuild();
    // The stored sub-type can be restored only now, as it has to be found in the loaded list. If
    // it is not there it stays unset, and problem() asks for a new one on saving.
    if (initial && m_existing && r.ok()) {
        const std::optional<qint64> sub =
            intOf(m_existing->value(QStringLiteral("account_sub_type_id")));
        if (sub && holdsId(m_subTypes, *sub)) {
            m_subTypeId = sub;
            rebuild();
            // Passing true asks for the stored detail type and parent to be restored as well.
            co_await _loadChildren(*sub, true);
        }
    }
}

QCoro::Task<void> AccountFormDialog::_loadChildren(qint64 subTypeId, bool preserve)
{
    QPointer<AccountFormDialog> self(this);
    m_loadingChildren = true;
    rebuild();
    const RetailResult<QJsonObject> r =
        co_await RetailApi::instance().accountingTypes(std::nullopt, subTypeId);
    // The answer counts only while its sub-type is still the chosen one: if 12 was asked for and
    // 15 is chosen by now, the lists for 12 are not stored.
    if (!self || m_subTypeId != subTypeId) {
        if (self) {
            m_loadingChildren = false;
            rebuild();
        }
        co_return;
    }
    m_loadingChildren = false;
    // A failure here brings up no error, because detail type and parent are optional and the
    // account can be saved without them.
    if (!r.ok()) {
        rebuild();
        co_return;
    }
    const QJsonObject data = r.data().value_or(QJsonObject());
    m_detailTypes = objectsOf(data.value(QStringLiteral("detail_types")));
    m_parents.clear();
    // A new account has no id yet, so none of the parents is filtered out below.
    const std::optional<qint64> self_id =
        m_existing ? intOf(m_existing->value(QStringLiteral("id"))) : std::nullopt;
    for (const QJsonObject& p : objectsOf(data.value(QStringLiteral("parents")))) {
        // An account is never offered as its own parent.
        if (!self_id || intOf(p.value(QStringLiteral("id"))) != self_id) {
            m_parents.append(p);
        }
    }
    // After the user picks another sub-type for an existing account, neither branch runs, and the
    // detail type and parent stay as chooseSubType() cleared them.
    if (preserve && m_existing) {
        const std::optional<qint64> detail =
            intOf(m_existing->value(QStringLiteral("detail_type_id")));
        const std::optional<qint64> parent =
            intOf(m_existing->value(QStringLiteral("parent_account_id")));
        // A stored id is kept only if the loaded list offers it; otherwise the choice falls back
        // to none.
        m_detailTypeId = detail && holdsId(m_detailTypes, *detail) ? detail : std::nullopt;
        m_parentId = parent && holdsId(m_parents, *parent) ? parent : std::nullopt;
    } else if (!m_existing) {
        QString subName;
        for (const QJsonObject& s : m_subTypes) {
            if (intOf(s.value(QStringLiteral("id"))) == subTypeId) {
                subName = accountFieldText(s.value(QStringLiteral("name")));
            }
        }
        // For a new account under cash and cash equivalents, the bank accounts detail type is
        // chosen in advance. The comparison uses the backend's raw names, not the labels shown.
        if (subName == QLatin1String("cash_and_cash_equivalents")) {
            for (const QJsonObject& d : m_detailTypes) {
                if (accountFieldText(d.value(QStringLiteral("name"))) == QLatin1String("bank_accounts")) {
                    m_detailTypeId = intOf(d.value(QStringLiteral("id")));
                }
            }
        }
    }
    rebuild();
}

void AccountFormDialog::_save()
{
    // A second press during a save is ignored, so one form does not have two requests running.
    if (m_saving) {
        return;
    }
    const AccountFormDraft d = draft();
    // A draft with a problem shows the message and sends nothing.
    if (const std::optional<QString> problem = d.problem()) {
        m_error = problem;
        rebuild();
        return;
    }
    // Set before both rebuilds, because they read it to disable the buttons, the type and the tax
    // picker.
    m_saving = true;
    m_error.reset();
    rebuild();
    rebuildTax();
    _runSave().then([] {});
}

QCoro::Task<void> AccountFormDialog::_runSave()
{
    QPointer<AccountFormDialog> self(this);
    // The request is built from this copy, so edits made while it is on its way are not part of
    // it.
    const AccountFormDraft d = draft();
    bool ok = false;
    QString msg;
    std::optional<qint64> savedId;
    if (m_existing) {
        const std::optional<qint64> id = intOf(m_existing->value(QStringLiteral("id")));
        const qint64 accountId = id.value_or(0);
        const RetailResult<bool> r =
            co_await RetailApi::instance().updateAccount(accountId, d.updateBody());
        ok = r.ok();
        msg = r.msg().value_or(QString());
        savedId = id;
    } else {
        const QJsonObject body = d.createBody();
        // The key was made once in the constructor, so another attempt after a failed create
        // carries the same key as the first.
        const QString key = m_writeKey;
        const RetailResult<QJsonObject> r = co_await RetailApi::instance().createAccount(body, key);
        ok = r.ok();
        msg = r.msg().value_or(QString());
        if (ok && r.data()) {
            // The new id sits one level down: an answer of {"data": {"id": 7}} gives 7. Without it
            // the save still counts, just with no id.
            savedId = intOf(r.data()->value(QStringLiteral("data")).toObject().value(
                QStringLiteral("id")));
        }
    }
    if (!self) {
        co_return;
    }
    // Cleared before closing, because the test set in showEvent() refuses to let the route go
    // while a save is running.
    m_saving = false;
    if (ok) {
        // Any valid value means saved, and 0 stands for an id that is not known.
        docdialog::close(this, QVariant::fromValue(savedId.value_or(0)));
        co_return;
    }
    // After a failure the dialog stays open with everything typed still in place, and the two
    // rebuilds show the message and enable the controls again.
    m_error = msg;
    rebuild();
    rebuildTax();
}

QCoro::Task<AccountFormResult> showAccountForm(QWidget* context,
                                               std::optional<QJsonObject> existing,
                                               std::optional<QString> primaryType)
{
    // The form is made before its frame, because the title block and the action row are taken from
    // it.
    auto* body = new AccountFormDialog(std::move(existing), std::move(primaryType));
    RAlertDialog::Fields f;
    f.title = docdialog::titleBlock(body->heading(), body->subtitle());
    f.content = body;
    f.actions = body->actions();
    f.scrollable = true;
    auto* frame = new RAlertDialog(f);
    frame->setMaximumHeight(kMaxHeight);
    ModalOptions options;
    options.dismissible = false; // a click outside does not close it
    options.escapeMaybePops = true;
    const QVariant v = co_await showOverlayDialog(context, frame, options);
    AccountFormResult result;
    // An invalid value, as from Cancel, leaves the result unsaved. A value of 7 gives saved with
    // account id 7, and 0 gives saved without an id.
    if (v.isValid()) {
        result.saved = true;
        const qint64 id = v.toLongLong();
        if (id > 0) {
            result.accountId = id;
        }
    }
    co_return result;
}
