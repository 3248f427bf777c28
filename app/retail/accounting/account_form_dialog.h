#pragma once

#include <QCoroTask>
#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;
class RButton;
class RDateField;

// What the account form answers: whether it saved, and the saved account's id when the backend
// named it (a new account) or the edited account's id.
struct AccountFormResult {
    bool saved = false;
    std::optional<qint64> accountId;
    explicit operator bool() const { return saved; }
};

// The dialog that creates a ledger account (`existing` none, `primaryType` a preset type) or
// edits `existing`. The caller checks the right to create or edit before opening it. Escape
// closes it with nothing saved, except while a save runs.
QCoro::Task<AccountFormResult> showAccountForm(QWidget* context,
                                               std::optional<QJsonObject> existing = std::nullopt,
                                               std::optional<QString> primaryType = std::nullopt);

// The five primary types the form writes, as key and label, in order.
struct AccountPrimaryType {
    QString key;
    QString label;
};
const QList<AccountPrimaryType>& accountPrimaryTypes();

// What the form holds when it saves, and the bodies it sends.
struct AccountFormDraft {
    QString name;
    QString code;
    QString description;
    QString amount; // opening balance as typed; new accounts only
    QString primaryType = QStringLiteral("asset");
    std::optional<qint64> taxId;
    std::optional<qint64> subTypeId;
    std::optional<qint64> detailTypeId;
    std::optional<qint64> parentId;
    QDate asOf;
    QString currencyCode; // empty: the home currency
    bool currencyApplies = false;

    // The first problem that stops a save, or none.
    std::optional<QString> problem() const;
    // POST accounting/accounts; the name trimmed, a balance only above 0.0001 in size.
    QJsonObject createBody() const;
    // PUT accounting/accounts/<id>: never the type nor a balance.
    QJsonObject updateBody() const;
};

// The body of the account form: its fields, drop-downs and buttons. Answers arriving after it
// closed are ignored.
class AccountFormDialog : public QWidget {
    Q_OBJECT
public:
    AccountFormDialog(std::optional<QJsonObject> existing, std::optional<QString> primaryType,
                      QWidget* parent = nullptr);

    bool isEdit() const { return m_existing.has_value(); }
    QString heading() const;
    QString subtitle() const;
    // The buttons the dialog shows under the body: the loading note, Cancel and Create or Save.
    QList<QWidget*> actions() const;

    // What a save would send from the present entries.
    AccountFormDraft draft() const;
    bool saving() const { return m_saving; }
    bool loadingTypes() const { return m_loadingTypes; }
    bool loadingChildren() const { return m_loadingChildren; }
    std::optional<QString> error() const { return m_error; }
    bool currencyApplies() const;
    QString primaryType() const { return m_primaryType; }
    std::optional<qint64> subTypeId() const { return m_subTypeId; }
    std::optional<qint64> detailTypeId() const { return m_detailTypeId; }
    std::optional<qint64> parentId() const { return m_parentId; }

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* codeField() const { return m_code; }
    QLineEdit* amountField() const { return m_amount; }
    // Null when editing.
    QComboBox* typeBox() const { return m_type; }
    QComboBox* subTypeBox() const { return m_subType; }
    QComboBox* detailTypeBox() const { return m_detailType; }
    QComboBox* parentBox() const { return m_parent; }
    QComboBox* currencyBox() const { return m_currency; }
    RButton* saveButton() const { return m_saveButton; }
    RButton* cancelButton() const { return m_cancelButton; }
    QLabel* errorLabel() const { return m_errorLabel; }

    void choosePrimaryType(const QString& key);
    void chooseSubType(std::optional<qint64> id);
    void _save();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> _loadCurrencies();
    QCoro::Task<void> _loadSubTypes(bool initial = false);
    QCoro::Task<void> _loadChildren(qint64 subTypeId, bool preserve = false);
    QCoro::Task<void> _runSave();
    void rebuild();
    void rebuildTax();
    void setTax(std::optional<qint64> taxId, double rate);

    std::optional<QJsonObject> m_existing;
    QString m_writeKey; // one per dialog, kept through failed tries
    QString m_primaryType = QStringLiteral("asset");
    std::optional<qint64> m_taxId;
    QString m_taxName;
    double m_taxRate = 0;
    std::optional<qint64> m_subTypeId;
    std::optional<qint64> m_detailTypeId;
    std::optional<qint64> m_parentId;
    QDate m_asOf;
    QString m_currencyCode;
    QString m_home;
    QStringList m_currencies;
    QList<QJsonObject> m_subTypes;
    QList<QJsonObject> m_detailTypes;
    QList<QJsonObject> m_parents;
    bool m_loadingTypes = true;
    bool m_loadingChildren = false;
    bool m_saving = false;
    std::optional<QString> m_error;

    QLineEdit* m_name = nullptr;
    QLineEdit* m_code = nullptr;
    QPlainTextEdit* m_description = nullptr;
    QLineEdit* m_amount = nullptr;
    QComboBox* m_type = nullptr;
    QComboBox* m_subType = nullptr;
    QComboBox* m_detailType = nullptr;
    QComboBox* m_parent = nullptr;
    QComboBox* m_currency = nullptr;
    QWidget* m_childRow = nullptr;
    QWidget* m_currencyField = nullptr;
    QLabel* m_balanceNote = nullptr;
    QWidget* m_taxHolder = nullptr;
    QLabel* m_errorLabel = nullptr;
    QLabel* m_loadingNote = nullptr;
    RButton* m_cancelButton = nullptr;
    RButton* m_saveButton = nullptr;
    RDateField* m_asOfField = nullptr;
    bool m_filling = false; // drop-downs being refilled: their changes are not the user's
};
