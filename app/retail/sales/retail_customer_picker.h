#pragma once

#include "retail/sales/retail_customer.h"
#include "retail/services/retail_result.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

class QWidget;

// The state behind "Select Customer": the business's local customers at once, filtered as the
// user types, and the books backend's matches once the text is three characters or longer and
// the typing has paused. Only the answer to the last remote query sent is applied.
class RetailCustomerSearch : public QObject {
public:
    static constexpr std::chrono::milliseconds kRemotePause{350};

    using LocalRows = std::function<QCoro::Task<QList<QVariantMap>>()>;
    using RemoteSearch = std::function<QCoro::Task<RetailResult<QJsonArray>>(QString)>;

    // The local customers and the books backend's customer search by default.
    explicit RetailCustomerSearch(QObject* parent = nullptr);
    ~RetailCustomerSearch() override;

    void setSources(LocalRows local, RemoteSearch remote);
    // Runs after every change of what the list shows.
    void setOnChanged(std::function<void()> onChanged) { m_onChanged = std::move(onChanged); }

    // Loads the local rows; the loading flag clears when they arrive or the load fails.
    QCoro::Task<void> load();
    // Every change of the search field's text.
    void setText(const QString& text);
    // The dialog closed: the pending search is cancelled and later answers are dropped.
    void close();

    // The local rows that match the text, then the remote rows not shown already, in order.
    QList<QVariantMap> shownRows() const;
    bool loading() const { return m_loading; }
    bool searching() const { return m_searching; }
    const std::optional<QString>& remoteError() const { return m_remoteError; }
    QString lastRemoteQuery() const { return m_lastRemoteQuery; }
    bool remotePending() const { return m_timer != 0; }

private:
    QCoro::Task<void> runRemote(QString query);
    void changed();

    LocalRows m_local;
    RemoteSearch m_remote;
    std::function<void()> m_onChanged;
    QString m_text;
    QList<QVariantMap> m_localRows;
    bool m_loading = true;
    QStringList m_remoteOrder;
    QHash<QString, QVariantMap> m_remoteRows;
    bool m_searching = false;
    std::optional<QString> m_remoteError;
    int m_timer = 0;
    QString m_lastRemoteQuery;
    bool m_closed = false;
};

// The picker's rows as the list shows them.
namespace retail_customer_rows {
// The small line under a row's name: other name, mobile, e-mail and "limit " + money (above 0
// only), joined by " · ".
QString subtitle(const RetailCustomer& c);
} // namespace retail_customer_rows

// Opens "Select Customer" over `context`; the record chosen (written into the live cart and
// completed from the books backend), or none when it closed without a choice.
QCoro::Task<std::optional<RetailCustomer>> showRetailCustomerPicker(QWidget* context);

// The contact creation dialog that "New customer" opens; none until the customers screen
// provides it (the button then does nothing).
using CreateCustomerDialog = std::function<QCoro::Task<std::optional<RetailCustomer>>(QWidget*)>;
void setCreateCustomerDialog(CreateCustomerDialog dialog);
