#pragma once

// An item's own income and cost-of-goods-sold accounts: shown under the admin product form and
// in the item sheet's "Accounts…" dialog. No own account (id 0) means the company's is used.

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AccountSearchField;
class ChartForPicking;
class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace item_accounts_section {

// Opens the item's income and cost-of-goods accounts ("Accounts · <name>"); completes when the
// dialog closes. Asks the posting-setup right first.
QCoro::Task<void> showItemAccounts(QWidget* context, QString name, qint64 productId);

// The label an account id shows with: the chart row's code · name, "#<id>" when the chart has no
// such row, "" for no id.
QString accountLabelFor(const QJsonArray& chart, std::optional<qint64> id);
// An id read from the backend's answer: its text as an integer; none when absent or not one.
std::optional<qint64> accountIdOf(const QJsonValue& value);

} // namespace item_accounts_section

class ItemAccountsSection : public QWidget {
    Q_OBJECT
public:
    explicit ItemAccountsSection(qint64 productId, QWidget* parent = nullptr);
    ~ItemAccountsSection() override;

    bool loading() const { return m_loading; }
    bool available() const { return m_available; }
    std::optional<QString> error() const { return m_error; }
    std::optional<qint64> incomeId() const { return m_incomeId; }
    std::optional<qint64> cogsId() const { return m_cogsId; }
    QString incomeLabel() const { return m_incomeLabel; }
    QString cogsLabel() const { return m_cogsLabel; }

    QCoro::Task<void> _load();
    // Sends only the ids given (0: back to the company's account), then reloads.
    QCoro::Task<void> _set(std::optional<qint64> income, std::optional<qint64> cogs);

signals:
    // Every load that ended (tests and hosts wait on it).
    void loaded();

private:
    QWidget* _row(const QString& objectName, const QString& label, const QString& note,
                  std::optional<qint64> selectedId, const QString& selectedLabel,
                  std::function<QCoro::Task<QJsonArray>()> source,
                  std::function<void(qint64)> onPick, std::function<void()> onClear);
    void _show();

    qint64 m_productId;
    std::unique_ptr<ChartForPicking> m_chart;
    bool m_loading = true;
    bool m_available = true;
    std::optional<QString> m_error;
    std::optional<qint64> m_incomeId;
    std::optional<qint64> m_cogsId;
    QString m_incomeLabel;
    QString m_cogsLabel;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_body = nullptr;
};
