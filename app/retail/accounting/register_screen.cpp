/*
 * Shows one account's ledger rows for a period and lets ticked rows be moved to another account,
 * class or job. On opening, the remembered account starts loading while the chart of accounts is
 * fetched; the chart then confirms that account or supplies a default. Each change of account,
 * period or ticks updates the public state and calls build(), which replaces the whole page from
 * that state. _load numbers its requests so that a late answer can't overwrite a newer one, and
 * clears the ticks. Coroutines hold the screen through QPointer and check it after waiting.
 */
#include "retail/accounting/register_screen.h"

#include "diagnostics/safe_run.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/accounting/account_ledger_page.h"
#include "retail/accounting/account_search_field.h"
#include "retail/accounting/account_types.h"
#include "retail/accounting/accounting_page.h"
#include "retail/accounting/accounting_shared.h"
#include "retail/accounting/qb_forms/qb_form_parts.h"
#include "retail/firm/firm_access.h"
#include "retail/nav/retail_nav.h"
#include "retail/services/books_access.h"
#include "retail/services/list_cache.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/class_picker.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_period_picker.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/app_modal.h"
#include "widgets/overlay_layer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kLastAccountPrefix = "register_last_account:";
constexpr const char* kIntro =
    "One account, in date order, with the balance after every entry. A row from an invoice or "
    "bill opens that document; a manual journal entry can be re-coded here.";
constexpr const char* kDocumentNotice =
    "Some of these come from invoices or bills. Their ACCOUNT cannot be changed here — the "
    "document decides it, and it would be rewritten the next time the document is saved. Class "
    "and job are applied to the document itself, so they stay.";
constexpr int kDialogWidth = 460;

// A preference as text: a text as stored, a whole number as its digits; empty otherwise.
QString preferenceText(const QString& key)
{
    const PreferenceStore& prefs = platform::preferences();
    if (const auto text = prefs.getString(key)) {
        return *text;
    }
    if (const auto whole = prefs.getInt(key)) {
        return QString::number(*whole);
    }
    if (const auto number = prefs.getDouble(key); number && std::isfinite(*number)) {
        return accountFieldText(QJsonValue(*number));
    }
    return {};
}

// The row's id text equals `id`'s text.
bool sameId(const QJsonValue& value, qint64 id)
{
    return accountFieldText(value) == QString::number(id);
}

// #,##0.00 without a symbol; a negative zero reads as zero.
QString plainAmount(double value)
{
    const QString text = RetailFmt::amount(value);
    return text == QLatin1String("-0.00") ? QStringLiteral("0.00") : text;
}

// The locale is fixed to English, so a date reads like "5 Mar 2025" whatever the system language
// is.
QString dayText(const QDate& date)
{
    return QLocale(QLocale::English).toString(date, QStringLiteral("d MMM yyyy"));
}

// "Reclassify" with the ticked count, for the screen's action.
QString reclassifyLabel(int ticked)
{
    return ticked > 0 ? QStringLiteral("Reclassify (%1)").arg(ticked) : QStringLiteral("Reclassify ");
}

// The green or red snack bar text of a reclassify answer, and how long it stays.
struct ReclassifyReport {
    QString text;
    bool ok = false;
    int seconds = 4;
};

// Turns the reply into the snack bar's text, colour flag and duration. A failed call gives its
// message or a general one. A good call gives its message plus the reasons for at most three
// refused rows, and still counts as ok. With five refused rows the text has four lines and stays
// for 8 seconds.
ReclassifyReport reclassifyReport(const RetailResult<QJsonObject>& r)
{
    ReclassifyReport report;
    if (!r.ok()) {
        const QString msg = r.msg().value_or(QString());
        report.text = msg.isEmpty() ? QStringLiteral("That did not work.") : msg;
        return report;
    }
    report.ok = true;
    const QJsonObject answer = r.data().value_or(QJsonObject());
    const QString msg = accountFieldText(answer.value(QStringLiteral("msg")));
    QStringList lines{msg.isEmpty() ? QStringLiteral("Done.") : msg};
    const QJsonValue refusedValue =
        answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("refused"));
    const QJsonArray refused = refusedValue.isArray() ? refusedValue.toArray() : QJsonArray();
    for (qsizetype i = 0; i < std::min<qsizetype>(3, refused.size()); ++i) {
        const QJsonValue entry = refused.at(i);
        lines << (entry.isObject()
                      ? QStringLiteral("• ") + accountFieldText(entry.toObject().value(QStringLiteral("why")))
                      : QString());
    }
    report.text = lines.join(QLatin1Char('\n'));
    // Any refusal doubles the time, as there are reasons to read.
    report.seconds = refused.isEmpty() ? 4 : 8;
    return report;
}

// The screen's coroutines started from callbacks: each runs only while the screen lives.
QCoro::Task<void> openRegisterRow(QPointer<RegisterScreen> screen, QJsonObject row)
{
    if (screen) {
        co_await screen->_openRow(row);
    }
}

QCoro::Task<void> loadRegister(QPointer<RegisterScreen> screen)
{
    if (screen) {
        co_await screen->_load();
    }
}

QCoro::Task<void> loadRegisterAccounts(QPointer<RegisterScreen> screen)
{
    if (screen) {
        co_await screen->_loadAccounts();
    }
}

QCoro::Task<void> reclassifyRegisterRows(QPointer<RegisterScreen> screen)
{
    if (screen) {
        co_await screen->_reclassify();
    }
}

// Fills the list that the reclassify dialog will offer. Nothing on the page shows the classes, so
// no rebuild follows, and an empty result leaves the present list alone.
QCoro::Task<void> fillRegisterClasses(QPointer<RegisterScreen> screen)
{
    const QList<RetailClass> found = co_await RetailClasses::load();
    if (screen && !found.isEmpty()) {
        screen->classes = found;
    }
}

QCoro::Task<void> fillRegisterProjects(QPointer<RegisterScreen> screen)
{
    const QList<RetailProject> found = co_await RetailProjects::load();
    if (screen && !found.isEmpty()) {
        screen->projects = found;
    }
}

// Hands the search field the accounts the screen already holds, without a request of its own.
// _loadAccounts rebuilds the page when the chart arrives, which gives the field a new chance to
// read them.
QCoro::Task<QJsonArray> registerAccountsOf(QPointer<RegisterScreen> screen)
{
    co_return screen ? screen->accounts : QJsonArray();
}

// Offers the present period as the starting choice. The screen is checked again after the picker
// closes, since it may have been left meanwhile; a cancelled picker changes nothing.
QCoro::Task<void> pickRegisterPeriod(QPointer<RegisterScreen> screen)
{
    if (!screen) {
        co_return;
    }
    const RPeriodRange initial{screen->rangeStart, screen->rangeEnd};
    const std::optional<RPeriodRange> chosen =
        co_await showPeriodPicker(QPointer<QWidget>(screen.data()), initial,
                                  QStringLiteral("Which period?"));
    if (chosen && screen) {
        screen->setPeriod(chosen->start.date(), chosen->end.date());
    }
}

QCoro::Task<void> rememberRegisterAccount(QString key, qint64 id)
{
    // A failed write only means nothing is remembered.
    co_await platform::preferences().setInt(key, id);
}

} // namespace

// Accepts either spelling of the detail type, without regard to case or outer spaces.
bool isBankDetailAccount(const QJsonObject& account)
{
    const QString detail = accountFieldText(account.value(QStringLiteral("detail_type"))).trimmed().toLower();
    return detail == QLatin1String("bank") || detail == QLatin1String("bank_accounts");
}

// Chooses the account to open when none is remembered. Only leaves qualify, that is accounts no
// other account names as its parent. The tests run in order of preference, each over all the
// leaves: bank detail type, link to a bank account, classic type "Bank". If none passes, the first
// leaf is taken; without leaves there is no answer.
std::optional<qint64> defaultRegisterAccount(const QJsonArray& accounts,
                                             const QSet<qint64>& bankLinked)
{
    // Collected in a pass of its own, because a child may stand before or after its parent in the
    // list.
    QSet<qint64> parents;
    for (const QJsonValue& v : accounts) {
        if (const auto parent = ledgerId(v.toObject().value(QStringLiteral("parent_account_id")))) {
            parents.insert(*parent);
        }
    }
    QList<std::pair<qint64, QJsonObject>> leaves;
    for (const QJsonValue& v : accounts) {
        if (!v.isObject()) {
            continue;
        }
        const QJsonObject account = v.toObject();
        const auto id = ledgerId(account.value(QStringLiteral("id")));
        if (id && !parents.contains(*id)) {
            leaves.append({*id, account});
        }
    }
    const QList<std::function<bool(qint64, const QJsonObject&)>> tests{
        [](qint64, const QJsonObject& a) { return isBankDetailAccount(a); },
        [&bankLinked](qint64 id, const QJsonObject&) { return bankLinked.contains(id); },
        [](qint64, const QJsonObject& a) { return classicAccountType(a) == QLatin1String("Bank"); },
    };
    // The tests form the outer loop, so a better test beats an earlier place. Take accounts 1, 2
    // with parent 1, and 3 with a bank detail type, where 2 is bank-linked: the leaves are 2 and
    // 3, and the first test returns 3 before the link of 2 is looked at.
    for (const auto& test : tests) {
        for (const auto& [id, account] : leaves) {
            if (test(id, account)) {
                return id;
            }
        }
    }
    if (leaves.isEmpty()) {
        return std::nullopt;
    }
    return leaves.first().first;
}

// Gathers the ledger accounts that the bank accounts point to. Entries without a readable link are
// passed over, and two bank accounts on one ledger account count once.
QSet<qint64> registerBankLinkedIds(const QJsonArray& bankAccounts)
{
    QSet<qint64> ids;
    for (const QJsonValue& v : bankAccounts) {
        if (!v.isObject()) {
            continue;
        }
        if (const auto id = ledgerId(v.toObject().value(QStringLiteral("accounting_account_id")))) {
            ids.insert(*id);
        }
    }
    return ids;
}

// The remembered account is kept per business and user: business 12 and user 7 give
// "register_last_account:12:7". A business being acted for takes the place of the stored one, so
// its account ids don't mix with those of the user's own business.
QString registerLastAccountKey()
{
    QString business;
    if (const auto acting = FirmContext::actingBusinessId()) {
        business = QString::number(*acting);
    } else {
        business = preferenceText(QStringLiteral("business_id"));
    }
    return QString::fromUtf8(kLastAccountPrefix) + business + QStringLiteral(":") +
           preferenceText(QStringLiteral("user_id"));
}

// A type missing from the table is shown as it came, so a new kind of entry still has some label.
QString registerTypeLabel(const QString& type)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("sell"), QStringLiteral("Invoice")},
        {QStringLiteral("sell_return"), QStringLiteral("Credit Note")},
        {QStringLiteral("purchase"), QStringLiteral("Bill")},
        {QStringLiteral("purchase_return"), QStringLiteral("Debit Note")},
        {QStringLiteral("expense"), QStringLiteral("Expense")},
        {QStringLiteral("journal"), QStringLiteral("Journal")},
    };
    return labels.value(type, type);
}

// Decides whether the register has a foreign currency. A code must be three letters after trimming
// and upper-casing, so " usd" is read as USD; anything else, including the empty answer before the
// first load, gives none, and the screen then uses the plain three amount columns.
std::optional<RegisterCurrency> RegisterCurrency::of(const QJsonObject& answer)
{
    static const QRegularExpression threeLetters(QStringLiteral("^[A-Z]{3}$"));
    const QString code = accountFieldText(answer.value(QStringLiteral("currency"))).trimmed().toUpper();
    if (!threeLetters.match(code).hasMatch()) {
        return std::nullopt;
    }
    RegisterCurrency c;
    c.code = code;
    const QString home = accountFieldText(answer.value(QStringLiteral("home_currency"))).trimmed().toUpper();
    c.home = home.isEmpty() ? QStringLiteral("Home") : home;
    c.openingForeign = asNum(answer.value(QStringLiteral("opening_foreign")));
    c.closingForeign = asNum(answer.value(QStringLiteral("closing_foreign")));
    const auto count = [&answer](const char* key) {
        const double n = asNum(answer.value(QLatin1String(key)));
        // A count that isn't finite becomes 0, since converting such a value to int is undefined.
        return std::isfinite(n) ? static_cast<int>(std::trunc(n)) : 0;
    };
    c.estimatedCount = count("foreign_estimated");
    c.unknownCount = count("foreign_unknown");
    return c;
}

// Whether debits increase the account. If the answer has no account type, it is treated as an
// asset, so debits count as positive.
bool RegisterCurrency::debitNaturalOf(const QJsonObject& answer)
{
    QString type = QStringLiteral("asset");
    const QJsonValue account = answer.value(QStringLiteral("account"));
    if (account.isObject() && account.toObject().contains(QStringLiteral("type"))) {
        type = accountFieldText(account.toObject().value(QStringLiteral("type")));
    }
    return type == QLatin1String("asset") || type == QLatin1String("expense") ||
           type == QLatin1String("expenses");
}

// One signed amount in home currency, positive when the row increases the account. A debit of 100
// with a credit of 30 gives 70 on an asset and -70 on an account that credits increase.
double RegisterCurrency::homeAmount(const QJsonObject& row, bool debitNatural)
{
    const double debit = asNum(row.value(QStringLiteral("debit")));
    const double credit = asNum(row.value(QStringLiteral("credit")));
    return debitNatural ? debit - credit : credit - debit;
}

// The text of a foreign amount, marked by how it was obtained: "?" when the source is "none",
// whatever the value says, and a leading "≈" when the rate of the day was used, as in "≈ 12.50". A
// value that isn't a finite number leaves the cell blank.
QString RegisterCurrency::cell(const QJsonValue& value, const QJsonObject& row)
{
    const QString source = accountFieldText(row.value(QStringLiteral("fc_source")));
    if (source == QLatin1String("none")) {
        return QStringLiteral("?");
    }
    bool ok = false;
    const double amount = accountFieldText(value).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(amount)) {
        return {};
    }
    const QString text = plainAmount(amount);
    return source == QLatin1String("day_rate") ? QStringLiteral("≈ ") + text : text;
}

// ---- the reclassify dialog -----------------------------------------------------------------

_ReclassifyDialog::_ReclassifyDialog(int count, QJsonArray accounts, QList<RetailClass> classes,
                                     QList<RetailProject> projects, bool hasDocumentRows,
                                     QWidget* parent)
    : QWidget(parent), m_count(count), m_accounts(std::move(accounts)),
      m_classes(std::move(classes)), m_projects(std::move(projects)),
      m_hasDocumentRows(hasDocumentRows)
{
    setObjectName(QStringLiteral("reclassifyDialog"));
    build();
}

QString _ReclassifyDialog::titleFor(int count)
{
    return QStringLiteral("Reclassify %1 %2")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("entry") : QStringLiteral("entries"));
}

// Keeps the dialog at one width and lets the height follow the pickers that are showing.
QSize _ReclassifyDialog::sizeHint() const
{
    return {kDialogWidth, QWidget::sizeHint().height()};
}

// Translates the controls into a request. An unticked class or job stays out of it; a ticked one
// with a choice sets that id; a ticked one without a choice sets the clear flag. Ticking "Change
// the class" and leaving the picker empty thus removes the class from the rows.
ReclassifyChoice _ReclassifyDialog::result() const
{
    ReclassifyChoice choice;
    // With document rows among the ticked ones no account is passed on, even if chosenAccount has
    // been set.
    choice.accountId = m_hasDocumentRows ? std::nullopt : chosenAccount;
    if (changeClass) {
        choice.classId = chosenClass;
        choice.clearClass = !chosenClass.has_value();
    }
    if (changeProject) {
        choice.projectId = chosenProject;
        choice.clearProject = !chosenProject.has_value();
    }
    return choice;
}

// A tick alone is enough, because an empty picker under it means clearing, which is a change too.
bool _ReclassifyDialog::canApply() const
{
    return (!m_hasDocumentRows && chosenAccount.has_value()) || changeClass || changeProject;
}

// Both buttons end here, and m_done makes the first call count. The choice is handed over before
// the route is popped, because popping lets showReclassifyDialog go on and read it.
void _ReclassifyDialog::finish(std::optional<ReclassifyChoice> choice)
{
    if (m_done) {
        return;
    }
    m_done = true;
    if (m_onDone) {
        m_onDone(choice);
    }
    if (ModalRoute* route = ModalRoute::of(this)) {
        route->pop(choice ? QVariant::fromValue(true) : QVariant());
    }
}

// Creates the controls once; refresh() afterwards only shows, hides and enables them. Rows that
// come from documents get a notice in place of the account box, and the class and job parts exist
// only if there is something to choose from.
void _ReclassifyDialog::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // The title and the buttons belong to the frame around the body (showReclassifyDialog).
    m_title = new QLabel(titleFor(m_count), this);
    m_title->setObjectName(QStringLiteral("reclassifyTitle"));
    m_title->setStyleSheet(QStringLiteral("font-size:17px; font-weight:700; color:%1;")
                               .arg(r_kit::mainText().name()));

    if (m_hasDocumentRows) {
        QColor fill = r_kit::amber();
        fill.setAlphaF(0.10);
        QColor border = r_kit::amber();
        border.setAlphaF(0.50);
        const LedgerBox box = ledgerBox(QStringLiteral("reclassifyNotice"), QStringLiteral("warning"),
                                        r_kit::amber(), fill, border,
                                        QString::fromUtf8(kDocumentNotice), false, this);
        m_notice = box.text;
        column->addWidget(box.box);
    } else {
        auto* label = new QLabel(QStringLiteral("Move to account (optional)"), this);
        label->setStyleSheet(QStringLiteral("font-weight:600; color:%1;").arg(r_kit::bodyText().name()));
        column->addWidget(label);
        m_account = new QComboBox(this);
        m_account->setObjectName(QStringLiteral("reclassifyAccount"));
        m_account->addItem(QStringLiteral("Leave the account alone"));
        const QFontMetrics metrics(m_account->font());
        // Counts the entries offered, so values that aren't objects don't use up the limit.
        int offered = 0;
        for (const QJsonValue& v : m_accounts) {
            if (offered == kMaxAccounts) {
                break;
            }
            if (!v.isObject()) {
                continue;
            }
            ++offered;
            const QJsonObject account = v.toObject();
            const QString name = metrics.elidedText(accountFieldText(account.value(QStringLiteral("name"))),
                                                    Qt::ElideRight, kDialogWidth - 80);
            // An id that is not a whole number gives an item that chooses no account.
            const auto id = ledgerId(account.value(QStringLiteral("id")));
            m_account->addItem(name, id ? QVariant(*id) : QVariant());
        }
        // Connected after the box is filled: adding the first item changes the current index, and
        // refresh() would then use m_apply before it exists. The first entry, "Leave the account
        // alone", has no data and so resets chosenAccount.
        connect(m_account, &QComboBox::currentIndexChanged, this, [this](int index) {
            const QVariant value = m_account->itemData(index);
            chosenAccount = value.isValid() ? std::optional<qint64>(value.toLongLong()) : std::nullopt;
            refresh();
        });
        column->addWidget(m_account);
    }

    m_pickers = new QVBoxLayout;
    m_pickers->setSpacing(8);
    if (!m_classes.isEmpty()) {
        m_classTick = new QCheckBox(QStringLiteral("Change the class"), this);
        m_classTick->setObjectName(QStringLiteral("reclassifyClassTick"));
        // The tick and the choice are kept apart: removing the tick hides the picker but leaves
        // chosenClass as it was, so ticking again brings the same choice back into force.
        connect(m_classTick, &QCheckBox::toggled, this, [this](bool on) {
            changeClass = on;
            refresh();
        });
        m_pickers->addWidget(m_classTick);
        RetailClassPicker::Inputs in;
        in.classes = m_classes;
        in.classId = chosenClass;
        in.onChanged = [this](std::optional<qint64> id) {
            chosenClass = id;
            refresh();
        };
        auto* picker = new RetailClassPicker(in, this);
        m_classPicker = picker;
        m_pickers->addWidget(picker);
    }
    if (!m_projects.isEmpty()) {
        m_projectTick = new QCheckBox(QStringLiteral("Change the job"), this);
        m_projectTick->setObjectName(QStringLiteral("reclassifyProjectTick"));
        connect(m_projectTick, &QCheckBox::toggled, this, [this](bool on) {
            changeProject = on;
            refresh();
        });
        m_pickers->addWidget(m_projectTick);
        RetailProjectPicker::Inputs in;
        in.projects = m_projects;
        in.projectId = chosenProject;
        in.onChanged = [this](std::optional<qint64> id) {
            chosenProject = id;
            refresh();
        };
        auto* picker = new RetailProjectPicker(in, this);
        m_projectPicker = picker;
        m_pickers->addWidget(picker);
    }
    column->addLayout(m_pickers);

    m_cancel = new RButton(QStringLiteral("Cancel"), [this] { finish(std::nullopt); }, RButton::Options{}, this);
    m_cancel->setObjectName(QStringLiteral("reclassifyCancel"));
    RButton::Options primary;
    primary.primary = true;
    m_apply = new RButton(
        QStringLiteral("Reclassify"),
        [this] {
            // Checked again at the press, so the handler doesn't depend on the button's enabled
            // state alone.
            if (canApply()) {
                finish(result());
            }
        },
        primary, this);
    m_apply->setObjectName(QStringLiteral("reclassifyApply"));
    column->addStretch(1);
    // Sets the starting state: both pickers hidden and Reclassify disabled. It has to come after
    // m_apply has been created.
    refresh();
}

// Brings the controls in line with the ticks and choices; it must run after any of them changes.
// The picker pointers are null when the lists were empty, hence the checks.
void _ReclassifyDialog::refresh()
{
    if (m_classPicker) {
        m_classPicker->setVisible(changeClass);
    }
    if (m_projectPicker) {
        m_projectPicker->setVisible(changeProject);
    }
    m_apply->setEnabled(canApply());
    // A picker shown or hidden changes the height: place the dialog again once the layouts
    // have taken the change in.
    QTimer::singleShot(0, this, [this] {
        if (ModalRoute* route = ModalRoute::of(this)) {
            route->relayout();
        }
    });
}

// Shows the dialog and returns the user's choice, or none. The result travels through `answer` and
// not through the popped value, so any way of closing that bypasses finish() leaves it empty and
// counts as a cancel.
QCoro::Task<std::optional<ReclassifyChoice>> showReclassifyDialog(
    QWidget* context, int count, QJsonArray accounts, QList<RetailClass> classes,
    QList<RetailProject> projects, bool hasDocumentRows)
{
    auto* body = new _ReclassifyDialog(count, std::move(accounts), std::move(classes),
                                       std::move(projects), hasDocumentRows);
    // Shared between the body's callback and this coroutine, so it stays valid whichever of the
    // two ends first.
    auto answer = std::make_shared<std::optional<ReclassifyChoice>>();
    body->setOnDone([answer](std::optional<ReclassifyChoice> choice) { *answer = choice; });
    RAlertDialog::Fields f;
    f.title = body->titleLabel();
    f.actions = {body->cancelButton(), body->applyButton()};
    f.content = body;
    // A handful of controls at most: the body fits any window, and a scroll area around it
    // would be sized before its wrapped notice knows its width.
    f.scrollable = false;
    f.backgroundColor = QColor(Qt::white);
    f.radius = 14;
    auto* dialog = new RAlertDialog(f);
    dialog->setObjectName(QStringLiteral("reclassify-dialog"));
    const QVariant closed = co_await showOverlayDialog(context, dialog);
    Q_UNUSED(closed);
    co_return *answer;
}

// ---- the screen ----------------------------------------------------------------------------

RegisterScreen::RegisterScreen(RetailNavState* nav, QWidget* parent) : QWidget(parent), m_nav(nav)
{
    setObjectName(QStringLiteral("RegisterScreen"));
    const QDateTime now = platform::clock().now();
    rangeStart = QDateTime(QDate(now.date().year(), 1, 1), QTime(0, 0));
    rangeEnd = now;
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    build();

    // initState: the account is chosen afresh; classes and jobs arrive when they will.
    accountId.reset();
    diagnostics::safeRun([this] { return _start(); });
    // The classes and jobs load on their own. If one arrives late or fails, the register still
    // works and the reclassify dialog just has no picker for it.
    QPointer<RegisterScreen> self(this);
    diagnostics::safeRun([self] { return fillRegisterClasses(self); });
    diagnostics::safeRun([self] { return fillRegisterProjects(self); });
}

RegisterScreen::~RegisterScreen() = default;

// Starts the remembered account's register without waiting for it and then loads the chart, so the
// rows can appear before the chart does. The `restored` flag tells the later steps that the
// account came from memory and may be replaced silently.
QCoro::Task<void> RegisterScreen::_start()
{
    QPointer<RegisterScreen> self(this);
    if (!accountId) {
        const std::optional<qint64> last = _readLast();
        if (last && !accountId) {
            accountId = last;
            restored = true;
            diagnostics::safeRun([self] { return loadRegister(self); });
        }
    }
    co_await _loadAccounts();
}

std::optional<qint64> RegisterScreen::_readLast() const
{
    const std::optional<qint64> id = platform::preferences().getInt(_lastKey());
    return id;
}

// Called after a successful load, so an account that failed to open isn't stored. The key is
// worked out before the write starts, and the write isn't waited for.
void RegisterScreen::_remember(qint64 id) const
{
    const QString key = _lastKey();
    diagnostics::safeRun([key, id] { return rememberRegisterAccount(key, id); });
}

// Loads the accounts for the picker and makes sure one is chosen. A default replaces the account
// if none is set, or if the remembered one isn't in the chart. _load also comes here after a
// remembered account has failed to load.
QCoro::Task<void> RegisterScreen::_loadAccounts()
{
    QPointer<RegisterScreen> self(this);
    const QJsonArray list = co_await ChartForPicking::shared().load();
    if (!self) {
        co_return;
    }
    // The chart for pickers holds active accounts only: a remembered account missing from it
    // was deactivated or merged away.
    bool stale = false;
    // An account picked by hand isn't tested. An empty list proves nothing either, so a chart that
    // came back empty doesn't discard the remembered account.
    if (restored && accountId && !list.isEmpty()) {
        stale = std::none_of(list.begin(), list.end(), [this](const QJsonValue& v) {
            return sameId(v.toObject().value(QStringLiteral("id")), *accountId);
        });
    }
    accounts = list;
    accountsLoaded = true;
    if (!accountId || stale) {
        const QSet<qint64> linked = co_await _bankLinked();
        if (!self) {
            co_return;
        }
        const std::optional<qint64> id = defaultRegisterAccount(accounts, linked);
        if (id) {
            accountId = id;
            // The default is treated like a hand-picked account: if it fails to load, the error is
            // shown and the account isn't dropped again, which would repeat the search for a
            // default.
            restored = false;
            diagnostics::safeRun([self] { return loadRegister(self); });
        }
    }
    build();
}

// The links serve only the second test of defaultRegisterAccount, so they aren't looked up when
// some account already has a bank detail type. Otherwise the cached banking list is used if there
// is one, and a request is made if not.
QCoro::Task<QSet<qint64>> RegisterScreen::_bankLinked()
{
    for (const QJsonValue& v : accounts) {
        if (isBankDetailAccount(v.toObject())) {
            co_return QSet<qint64>();
        }
    }
    QJsonArray banks;
    if (const auto cached = ListCache::getMap(QStringLiteral("banking"), QStringLiteral("banking"))) {
        banks = cached->value(QStringLiteral("accounts")).toArray();
    } else {
        const RetailResult<QJsonArray> r = co_await RetailApi::instance().bankAccounts();
        // A failed request gives an empty set, and the default then rests on the remaining tests.
        // Nothing of the screen is touched after the wait, so it may have gone by now;
        // _loadAccounts checks that.
        if (r.ok()) {
            banks = r.data().value_or(QJsonArray());
        }
    }
    co_return registerBankLinkedIds(banks);
}

// Loads the register of the current account and period. The page is rebuilt twice: at once, to
// show the loading state, and again with the answer. `data` keeps the previous answer meanwhile,
// which is why _accountName and subtitle() check whose data it is.
QCoro::Task<void> RegisterScreen::_load()
{
    if (!accountId) {
        co_return;
    }
    QPointer<RegisterScreen> self(this);
    // Each load takes the next number; after the wait, only the load still holding the latest one
    // may write its result.
    const quint64 mine = ++m_sequence;
    const qint64 id = *accountId;
    loading = true;
    error.reset();
    // Ticks belong to the rows on show, so a new listing starts without any.
    selected.clear();
    build();
    const QString start = ledgerYmd(rangeStart.date());
    const QString end = ledgerYmd(rangeEnd.date());
    const RetailResult<QJsonObject> r = co_await RetailApi::instance().accountRegister(id, end, start);
    // Closed, overtaken by a newer load, or another account chosen: the answer is dropped.
    if (!self || mine != m_sequence || accountId != id) {
        co_return;
    }
    loading = false;
    if (r.ok()) {
        data = r.data().value_or(QJsonObject());
        _remember(id);
    } else {
        error = r.msg().value_or(QString());
        if (restored) {
            // A remembered account that no longer loads is dropped without a word.
            restored = false;
            accountId.reset();
            error.reset();
            data = QJsonObject();
            // If the chart is in already, it has to be asked again for a default. If not, the
            // running _loadAccounts will find accountId empty and choose one itself.
            if (accountsLoaded) {
                diagnostics::safeRun([self] { return loadRegisterAccounts(self); });
            }
        }
    }
    build();
}

// The rows of the last answer. A missing or malformed list gives none, and entries that aren't
// objects are skipped.
QList<QJsonObject> RegisterScreen::_rows() const
{
    QList<QJsonObject> rows;
    const QJsonValue value = data.value(QStringLiteral("rows"));
    if (!value.isArray()) {
        return rows;
    }
    for (const QJsonValue& v : value.toArray()) {
        if (v.isObject()) {
            rows.append(v.toObject());
        }
    }
    return rows;
}

// Prefers the name in the loaded answer, but only if that answer is for the chosen account, and
// then looks in the chart. Right after another account is picked, `data` still describes the old
// one. None means that neither source knows the account yet.
std::optional<QString> RegisterScreen::_accountName() const
{
    if (!accountId) {
        return std::nullopt;
    }
    const QJsonObject account = data.value(QStringLiteral("account")).toObject();
    if (sameId(account.value(QStringLiteral("id")), *accountId)) {
        return accountFieldText(account.value(QStringLiteral("name")));
    }
    for (const QJsonValue& v : accounts) {
        if (sameId(v.toObject().value(QStringLiteral("id")), *accountId)) {
            return accountFieldText(v.toObject().value(QStringLiteral("name")));
        }
    }
    return std::nullopt;
}

// Read from the chart alone, so it is empty until the chart has arrived and for an account the
// chart doesn't hold.
QString RegisterScreen::_accountType() const
{
    if (!accountId) {
        return {};
    }
    for (const QJsonValue& v : accounts) {
        if (sameId(v.toObject().value(QStringLiteral("id")), *accountId)) {
            return classicAccountType(v.toObject());
        }
    }
    return {};
}

QString RegisterScreen::title() const
{
    const std::optional<QString> name = _accountName();
    return name && !name->isEmpty() ? QStringLiteral("Register · ") + *name : QStringLiteral("Register");
}

// Joins the known facts with dots: account type, closing balance, opening balance and, for a
// foreign currency, how many rows used the day's rate or have none. For a USD account this can
// read "Bank · Balance USD 120.00 (CAD 165.00) on 5 Mar 2025 · opened USD 100.00 on 1 Jan 2025".
QString RegisterScreen::subtitle() const
{
    if (!accountId) {
        return QStringLiteral("Choose an account");
    }
    const QJsonValue account = data.value(QStringLiteral("account"));
    // Until the answer for the chosen account is in, the balance shows as "Balance …", so the old
    // account's figures don't appear under the new name.
    const bool forChosen =
        account.isObject() && sameId(account.toObject().value(QStringLiteral("id")), *accountId);
    const std::optional<RegisterCurrency> fc = RegisterCurrency::of(data);
    const QString start = dayText(rangeStart.date());
    const QString end = dayText(rangeEnd.date());
    QStringList parts;
    if (const QString type = _accountType(); !type.isEmpty()) {
        parts << type;
    }
    if (fc && forChosen) {
        parts << QStringLiteral("Balance ") + fc->code + QStringLiteral(" ") +
                     plainAmount(fc->closingForeign) + QStringLiteral(" (") + fc->home +
                     QStringLiteral(" ") + plainAmount(asNum(data.value(QStringLiteral("closing")))) +
                     QStringLiteral(") on ") + end;
    } else if (forChosen) {
        parts << QStringLiteral("Balance ") + RetailFmt::money(asNum(data.value(QStringLiteral("closing")))) +
                     QStringLiteral(" on ") + end;
    } else {
        parts << QStringLiteral("Balance …");
    }
    if (forChosen) {
        if (fc) {
            parts << QStringLiteral("opened ") + fc->code + QStringLiteral(" ") +
                         plainAmount(fc->openingForeign) + QStringLiteral(" on ") + start;
        } else {
            parts << QStringLiteral("opened ") +
                         RetailFmt::money(asNum(data.value(QStringLiteral("opening")))) +
                         QStringLiteral(" on ") + start;
        }
    }
    if (fc && fc->estimatedCount > 0) {
        parts << QString::number(fc->estimatedCount) + QStringLiteral(" at the rate for the day");
    }
    if (fc && fc->unknownCount > 0) {
        parts << QString::number(fc->unknownCount) + QStringLiteral(" with no ") + fc->code +
                     QStringLiteral(" rate");
    }
    return parts.join(QStringLiteral(" · "));
}

// Picking the account already shown does nothing, so its ticks stay. Clearing `restored` matters:
// if an account chosen by hand fails to load, the user sees the error instead of being moved to
// another account.
void RegisterScreen::pickAccount(qint64 id)
{
    if (accountId == id) {
        return;
    }
    accountId = id;
    restored = false;
    diagnostics::safeRun([this] { return _load(); });
}

// Only the dates reach the request, through ledgerYmd, so the midnight times set here don't cut
// the last day short.
void RegisterScreen::setPeriod(const QDate& start, const QDate& end)
{
    rangeStart = QDateTime(start, QTime(0, 0));
    rangeEnd = QDateTime(end, QTime(0, 0));
    diagnostics::safeRun([this] { return _load(); });
}

// Adds the row once or removes it, then rebuilds the page so that the box, the count on the button
// and its enabled state agree.
void RegisterScreen::setTicked(qint64 rowId, bool ticked)
{
    if (ticked && !selected.contains(rowId)) {
        selected.append(rowId);
    } else if (!ticked) {
        selected.removeAll(rowId);
    }
    build();
}

// Opens the entry behind the row and, once that returns, loads the register again, as the entry
// may have been changed there.
QCoro::Task<void> RegisterScreen::_openRow(QJsonObject row)
{
    QPointer<RegisterScreen> self(this);
    const bool opened = co_await openLedgerRow(this, row, m_nav.data());
    if (!self) {
        co_return;
    }
    if (!opened) {
        _toast(QStringLiteral("That line has no entry to open."), false);
        co_return;
    }
    diagnostics::safeRun([self] { return loadRegister(self); });
}

// The last message, its kind and its duration are also kept in members, beside being shown.
void RegisterScreen::_toast(const QString& text, bool ok, int seconds)
{
    m_lastToast = text;
    m_lastToastOk = ok;
    m_lastToastSeconds = seconds;
    showSnackBar(this, text, std::chrono::seconds(seconds), ok ? r_kit::success() : r_kit::danger());
}

// Asks for permission, shows the dialog, sends the change and reports the outcome. The screen is
// checked after each wait. A failed request leaves the ticks as they are for another try; a
// successful one reloads the register, which clears them.
QCoro::Task<void> RegisterScreen::_reclassify()
{
    QPointer<RegisterScreen> self(this);
    const bool allowed = co_await BooksAccess::instance().ensureAction(
        QPointer<QWidget>(this), QStringLiteral("accounting"), QStringLiteral("registers"),
        QStringLiteral("reclassify"));
    if (!allowed || !self || selected.isEmpty()) {
        co_return;
    }
    // A copy, because a load finishing behind the dialog would empty `selected`; the request then
    // still covers the rows the dialog counted.
    const QList<qint64> ids = selected;
    bool hasDocumentRows = false;
    for (const QJsonObject& row : _rows()) {
        const auto id = ledgerId(row.value(QStringLiteral("id")));
        // A row counts as editable only if the flag is exactly true; a missing flag is treated
        // like a document row. One such row among the ticked ones is enough to take the account
        // choice away for all of them.
        if (id && ids.contains(*id) && row.value(QStringLiteral("editable_account")) != QJsonValue(true)) {
            hasDocumentRows = true;
        }
    }
    // A function set in m_ask takes the place of the dialog; otherwise the real one is used.
    const ReclassifyAsk ask = m_ask ? m_ask : ReclassifyAsk(&showReclassifyDialog);
    const std::optional<ReclassifyChoice> choice =
        co_await ask(this, int(ids.size()), accounts, classes, projects, hasDocumentRows);
    if (!choice || !self) {
        co_return;
    }
    const RetailResult<QJsonObject> r = co_await RetailApi::instance().reclassifyLedgerRows(
        choice->accountId, choice->classId, choice->clearClass, choice->clearProject,
        choice->projectId, ids);
    if (!self) {
        co_return;
    }
    const ReclassifyReport report = reclassifyReport(r);
    _toast(report.text, report.ok, report.seconds);
    if (r.ok()) {
        co_await _load();
    }
}

// Replaces the whole page with one made from the current state, so whatever changes that state
// must call this afterwards. m_field, m_table and m_reclassifyButton point into the newest page
// and must not be kept across a call.
void RegisterScreen::build()
{
    if (m_page) {
        m_page->hide();
        m_layout->removeWidget(m_page);
        // The old page is deleted later and not at once, because build() is often reached from a
        // callback of one of its own widgets, such as a tick. Hiding it first keeps it from
        // showing beside the new page until then.
        m_page->deleteLater();
        m_page = nullptr;
    }
    QPointer<RegisterScreen> self(this);
    const auto reload = [self] { diagnostics::safeRun([self] { return loadRegister(self); }); };

    // The account field: the accounts the register loaded.
    AccountSearchField::Params field;
    field.loadRows = [self] { return registerAccountsOf(self); };
    field.value = accountId ? QJsonValue(*accountId) : QJsonValue();
    field.label = _accountName().value_or(QString());
    field.hint = QStringLiteral("Search account…");
    field.autofocus = true;
    field.onPicked = [self](qint64 id, const QJsonObject&) {
        if (self) {
            self->pickAccount(id);
        }
    };
    m_field = new AccountSearchField(field);
    m_field->setObjectName(QStringLiteral("registerAccountField"));
    m_field->setFixedWidth(300);

    RButton::Options calendar;
    calendar.icon = QStringLiteral("calendar");
    auto* period = new RButton(
        dayText(rangeStart.date()) + QStringLiteral(" – ") + dayText(rangeEnd.date()),
        [self] { diagnostics::safeRun([self] { return pickRegisterPeriod(self); }); },
        calendar);
    period->setObjectName(QStringLiteral("registerPeriod"));

    const int ticked = int(selected.size());
    // Stays empty without ticks, so the disabled button has no action behind it either.
    std::function<void()> reclassify;
    if (ticked > 0) {
        reclassify = [self] { diagnostics::safeRun([self] { return reclassifyRegisterRows(self); }); };
    }
    RButton::Options swap;
    swap.icon = QStringLiteral("⇄");
    swap.primary = ticked > 0;
    m_reclassifyButton = new RButton(reclassifyLabel(ticked), reclassify, swap);
    m_reclassifyButton->setObjectName(QStringLiteral("registerReclassify"));
    m_reclassifyButton->setEnabled(ticked > 0);

    // The table.
    const std::optional<RegisterCurrency> fc = RegisterCurrency::of(data);
    const bool debitNatural = RegisterCurrency::debitNaturalOf(data);
    RDataTableOptions options;
    options.columns = {
        RColumn::of(QString(), 44, 1, false, false),
        RColumn::of(QStringLiteral("Date"), 110),
        RColumn::of(QStringLiteral("Type"), 120),
        RColumn::of(QStringLiteral("Ref"), 130),
        RColumn::of(QStringLiteral("Name"), std::nullopt, 2),
        RColumn::of(QStringLiteral("Memo"), std::nullopt, 2),
    };
    if (fc) {
        // Five amount columns instead of three: debit, credit and balance in the foreign currency,
        // then amount and balance in home currency. The cells and sort keys of each row below must
        // follow the same order and number.
        options.columns << RColumn::of(QStringLiteral("Debit (") + fc->code + QStringLiteral(")"), 120, 1, true)
                        << RColumn::of(QStringLiteral("Credit (") + fc->code + QStringLiteral(")"), 120, 1, true)
                        << RColumn::of(QStringLiteral("Balance (") + fc->code + QStringLiteral(")"), 130, 1, true)
                        << RColumn::of(QStringLiteral("Amount (") + fc->home + QStringLiteral(")"), 120, 1, true)
                        << RColumn::of(QStringLiteral("Balance (") + fc->home + QStringLiteral(")"), 130, 1, true);
    } else {
        options.columns << RColumn::of(QStringLiteral("Debit"), 120, 1, true)
                        << RColumn::of(QStringLiteral("Credit"), 120, 1, true)
                        << RColumn::of(QStringLiteral("Balance"), 130, 1, true);
    }
    options.emptyText = accountId ? QStringLiteral("Nothing on this account in this period.")
                                  : QStringLiteral("Pick an account to see its register.");
    options.memoryKey = QStringLiteral("account-register");
    options.title = QStringLiteral("Register");
    options.subtitle = QString();
    const auto text = [](const QJsonObject& row, const char* key) {
        return retailRecordText(row, key);
    };
    // Keeps "no amount" apart from zero: a missing or null value leaves the cell blank, while 0 is
    // shown as money.
    const auto moneyOrBlank = [](const QJsonObject& row, const char* key) {
        const QJsonValue v = row.value(QLatin1String(key));
        return v.isUndefined() || v.isNull() ? QString() : RetailFmt::money(asNum(v));
    };
    for (const QJsonObject& row : _rows()) {
        const std::optional<qint64> id = ledgerId(row.value(QStringLiteral("id")));
        const bool isTicked = id && selected.contains(*id);
        // The press sets the opposite of the state drawn. That state can't go stale, since
        // setTicked rebuilds the page and with it this callback. A row without a readable id shows
        // the box, but pressing it does nothing.
        RCell tick = RCell::button(isTicked ? QStringLiteral("☑") : QStringLiteral("☐"), [self, id, isTicked] {
            if (self && id) {
                self->setTicked(*id, !isTicked);
            }
        });
        RRow r;
        r.cells = {tick,
                   rCellText(text(row, "date")),
                   rCellText(registerTypeLabel(text(row, "type"))),
                   rCellText(text(row, "ref")),
                   rCellText(text(row, "name")),
                   rCellText(text(row, "memo"))};
        // One key per column, starting with an empty one for the tick box. Texts are lower-cased
        // so that sorting ignores case, and the amounts added below are plain numbers, so 1,000.00
        // sorts above 200.00, which their texts would not do.
        QVariantList keys{QVariant(), text(row, "date"), registerTypeLabel(text(row, "type")).toLower(),
                          text(row, "ref").toLower(), text(row, "name").toLower(),
                          text(row, "memo").toLower()};
        const double balance = asNum(row.value(QStringLiteral("balance")));
        if (fc) {
            const double fcBalance = asNum(row.value(QStringLiteral("fc_balance")));
            const double home = RegisterCurrency::homeAmount(row, debitNatural);
            r.cells << rCellNum(RegisterCurrency::cell(row.value(QStringLiteral("fc_debit")), row))
                    << rCellNum(RegisterCurrency::cell(row.value(QStringLiteral("fc_credit")), row))
                    << rCellNum(plainAmount(fcBalance), std::nullopt, true)
                    << rCellNum(plainAmount(home))
                    << rCellNum(plainAmount(balance));
            keys << asNum(row.value(QStringLiteral("fc_debit"))) << asNum(row.value(QStringLiteral("fc_credit")))
                 << fcBalance << home << balance;
        } else {
            r.cells << rCellNum(moneyOrBlank(row, "debit")) << rCellNum(moneyOrBlank(row, "credit"))
                    << rCellNum(RetailFmt::money(balance), std::nullopt, true);
            keys << asNum(row.value(QStringLiteral("debit"))) << asNum(row.value(QStringLiteral("credit")))
                 << balance;
        }
        r.sortKeys = keys;
        // The row is captured by value, because the list from _rows() lasts no longer than this
        // loop.
        r.onOpen = [self, row] { diagnostics::safeRun([self, row] { return openRegisterRow(self, row); }); };
        options.rows.append(r);
    }
    m_table = new RDataTable(options);
    m_table->setObjectName(QStringLiteral("registerTable"));

    AccountingPage::Params params;
    params.title = title();
    params.subtitle = subtitle();
    params.intro = QString::fromUtf8(kIntro);
    params.actions = {m_field, period, m_reclassifyButton};
    params.body = m_table;
    // `loading` and `error` are passed on as they are now; the page changes with them because
    // _load calls build() after setting them.
    params.loading = loading;
    params.error = error;
    params.onRetry = reload;
    m_page = new AccountingPage(std::move(params), this);
    m_layout->addWidget(m_page);
}
