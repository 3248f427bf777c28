#pragma once

// The account register: one ledger account in date order with the balance after every entry,
// for a chosen period, with the foreign amounts beside the home ones for an account kept in
// another currency. Ticked rows can be moved to another account, class or job in one step.

#include "retail/sales/retail_class.h"
#include "retail/widgets/project_picker.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class AccountingPage;
class AccountSearchField;
class RDataTable;
class RetailNavState;

// The account's `detail_type`, trimmed and lower-cased, is "bank" or "bank_accounts".
bool isBankDetailAccount(const QJsonObject& account);
// The account a register opens on when none is remembered: among the leaves (accounts no other
// account names as its parent), the first with a bank detail type, else the first whose id is in
// `bankLinked`, else the first of classic type "Bank", else the first leaf; none without leaves.
std::optional<qint64> defaultRegisterAccount(const QJsonArray& accounts,
                                             const QSet<qint64>& bankLinked);
// The ledger accounts bank accounts are linked to: each map's `accounting_account_id` read as an
// integer (other elements skipped).
QSet<qint64> registerBankLinkedIds(const QJsonArray& bankAccounts);
// "register_last_account:" + business + ":" + user id; the business is the acting client's id
// when an accountant works in a client's books, else the preference `business_id`.
QString registerLastAccountKey();
// The source kind of a row in words ("Invoice", "Bill", …); another kind as it comes.
QString registerTypeLabel(const QString& type);

// The foreign-currency view of one register answer.
struct RegisterCurrency {
    QString code;          // three letters, upper case
    QString home;          // the home code, upper case, or "Home"
    double openingForeign = 0;
    double closingForeign = 0;
    int estimatedCount = 0; // entries worked out at the rate of the day
    int unknownCount = 0;   // entries with no rate for the currency

    // Made only for an answer whose `currency` is a three-letter code.
    static std::optional<RegisterCurrency> of(const QJsonObject& answer);
    // Whether the account's balance grows with debits: its `account.type` is exactly "asset",
    // "expense" or "expenses" ("asset" when the answer names none).
    static bool debitNaturalOf(const QJsonObject& answer);
    // The row's home-currency movement in the account's natural direction.
    static double homeAmount(const QJsonObject& row, bool debitNatural);
    // One foreign amount cell: "?" without a rate, "≈ " + amount at the rate of the day, else the
    // amount; blank when the value is not a number.
    static QString cell(const QJsonValue& value, const QJsonObject& row);
};

// The screen's state, in the order the screen keeps it.
struct _RegisterScreenState {
    bool loading = false;
    std::optional<QString> error;
    QJsonObject data;
    QJsonArray accounts;
    std::optional<qint64> accountId;
    // Ticked row ids, in the order they were ticked.
    QList<qint64> selected;
    QList<RetailClass> classes;
    QList<RetailProject> projects;
    // The account came from the remembered preference and has not loaded yet.
    bool restored = false;
    QDateTime rangeStart;
    QDateTime rangeEnd;
    // Whether `accounts` has been read at least once.
    bool accountsLoaded = false;
};

// What the reclassify dialog closes with.
struct ReclassifyChoice {
    std::optional<qint64> accountId;
    std::optional<qint64> classId;
    std::optional<qint64> projectId;
    bool clearClass = false;
    bool clearProject = false;
};

// The reclassify dialog's body: account, class and job choices for the ticked rows.
class _ReclassifyDialog : public QWidget {
    Q_OBJECT
public:
    // At most this many accounts are offered.
    static constexpr int kMaxAccounts = 300;

    _ReclassifyDialog(int count, QJsonArray accounts, QList<RetailClass> classes,
                      QList<RetailProject> projects, bool hasDocumentRows,
                      QWidget* parent = nullptr);

    // "Reclassify 1 entry", "Reclassify 2 entries".
    static QString titleFor(int count);
    // What "Reclassify" closes with for the current choices.
    ReclassifyChoice result() const;
    // Whether "Reclassify" may be pressed: an account chosen or a tick row ticked.
    bool canApply() const;

    // The state.
    std::optional<qint64> chosenAccount;
    std::optional<qint64> chosenClass;
    std::optional<qint64> chosenProject;
    bool changeClass = false;
    bool changeProject = false;

    // The parts a test works.
    QLabel* titleLabel() const { return m_title; }
    QLabel* notice() const { return m_notice; }
    QComboBox* accountBox() const { return m_account; }
    QCheckBox* classTick() const { return m_classTick; }
    QCheckBox* projectTick() const { return m_projectTick; }
    QWidget* classPicker() const { return m_classPicker; }
    QWidget* projectPicker() const { return m_projectPicker; }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* cancelButton() const { return m_cancel; }

    // Called once when the dialog closes: the choice, or none for Cancel.
    void setOnDone(std::function<void(std::optional<ReclassifyChoice>)> onDone)
    {
        m_onDone = std::move(onDone);
    }
    void finish(std::optional<ReclassifyChoice> choice);
    // The dialog is 460 wide where the window allows.
    QSize sizeHint() const override;

private:
    void build();
    void refresh();

    int m_count;
    QJsonArray m_accounts;
    QList<RetailClass> m_classes;
    QList<RetailProject> m_projects;
    bool m_hasDocumentRows;
    bool m_done = false;
    std::function<void(std::optional<ReclassifyChoice>)> m_onDone;
    QVBoxLayout* m_pickers = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_notice = nullptr;
    QComboBox* m_account = nullptr;
    QCheckBox* m_classTick = nullptr;
    QCheckBox* m_projectTick = nullptr;
    QWidget* m_classPicker = nullptr;
    QWidget* m_projectPicker = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_cancel = nullptr;
};

// Shows the reclassify dialog over the window of `context` and waits for it.
QCoro::Task<std::optional<ReclassifyChoice>> showReclassifyDialog(
    QWidget* context, int count, QJsonArray accounts, QList<RetailClass> classes,
    QList<RetailProject> projects, bool hasDocumentRows);

class RegisterScreen : public QWidget, public _RegisterScreenState {
    Q_OBJECT
public:
    // The register answer, not the widget's own data.
    using _RegisterScreenState::data;

    // `nav` is the state drill pages are pushed on (none: the one around the screen). The period
    // is 1 January of this year to now; the start begins at once.
    explicit RegisterScreen(RetailNavState* nav = nullptr, QWidget* parent = nullptr);
    ~RegisterScreen() override;

    // Chooses the remembered account, then reads the chart and the default account.
    QCoro::Task<void> _start();
    std::optional<qint64> _readLast() const;
    void _remember(qint64 id) const;
    QString _lastKey() const { return registerLastAccountKey(); }
    QCoro::Task<void> _load();
    QCoro::Task<void> _loadAccounts();
    QCoro::Task<QSet<qint64>> _bankLinked();
    void build();
    // The answer's rows that are maps.
    QList<QJsonObject> _rows() const;
    QString _typeLabel(const QString& type) const { return registerTypeLabel(type); }
    std::optional<QString> _accountName() const;
    QString _accountType() const;
    QString title() const;
    QString subtitle() const;
    QCoro::Task<void> _openRow(QJsonObject row);
    void _toast(const QString& text, bool ok, int seconds = 4);
    QCoro::Task<void> _reclassify();

    // What the account field's pick does.
    void pickAccount(qint64 id);
    // A new period: the register loads for it.
    void setPeriod(const QDate& start, const QDate& end);
    // Ticks or unticks a row.
    void setTicked(qint64 rowId, bool ticked);

    // Shows the reclassify dialog; tests replace it.
    using ReclassifyAsk = std::function<QCoro::Task<std::optional<ReclassifyChoice>>(
        QWidget* context, int count, QJsonArray accounts, QList<RetailClass> classes,
        QList<RetailProject> projects, bool hasDocumentRows)>;
    void setReclassifyAsk(ReclassifyAsk ask) { m_ask = std::move(ask); }

    // The parts a test looks at.
    AccountingPage* page() const { return m_page; }
    RDataTable* table() const { return m_table; }
    AccountSearchField* accountField() const { return m_field; }
    QPushButton* reclassifyButton() const { return m_reclassifyButton; }
    // The last snack bar's text and whether it was green.
    QString lastToast() const { return m_lastToast; }
    bool lastToastOk() const { return m_lastToastOk; }
    int lastToastSeconds() const { return m_lastToastSeconds; }

private:
    QPointer<RetailNavState> m_nav;
    quint64 m_sequence = 0;
    ReclassifyAsk m_ask;
    QVBoxLayout* m_layout = nullptr;
    AccountingPage* m_page = nullptr;
    RDataTable* m_table = nullptr;
    AccountSearchField* m_field = nullptr;
    QPushButton* m_reclassifyButton = nullptr;
    QString m_lastToast;
    bool m_lastToastOk = false;
    int m_lastToastSeconds = 0;
};
