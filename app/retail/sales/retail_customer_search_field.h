#pragma once

// The customer field of the sales editor's header: at rest it shows the document's customer;
// typed into, it lists the business's customers from the till's own copy of the contacts, the
// walk-in customer always first and "New customer…" always last, and hands the chosen customer
// to the editor.

#include "retail/sales/retail_customer.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;
class RWideAutocomplete;

// The option list without a display.
namespace customer_search {

// At most this many customers stand between the walk-in and the new-customer entries.
inline constexpr int kMaxMatches = 60;

// The walk-in entry ({"__walkin": true}) and the new-customer entry ({"__new": true}).
QJsonObject walkInOption();
QJsonObject newCustomerOption();
bool isWalkInOption(const QJsonObject& option);
bool isNewCustomerOption(const QJsonObject& option);

// The text at rest for a customer: empty for the walk-in, else the contact's display name.
QString shownFor(const RetailCustomer& customer);
// The text an option puts in the field: empty for the two fixed entries, else the row's
// display name.
QString optionText(const QJsonObject& option);
// The options for the typed `text`: the walk-in entry, then the rows (in their order) that match
// it, at most `kMaxMatches`, then the new-customer entry. A text equal to `shown` (trimmed, any
// case) counts as empty, so focusing the field on a named customer lists everyone.
QList<QJsonObject> options(const QString& text, const QString& shown,
                           const QList<QVariantMap>& rows);
// The field's hint for the document's customer.
QString hintFor(const RetailCustomer& customer);

} // namespace customer_search

class RetailCustomerSearchField : public QWidget {
    Q_OBJECT
public:
    using OnPicked = std::function<void(const RetailCustomer&)>;
    using LoadRows = std::function<QCoro::Task<QList<QVariantMap>>()>;

    RetailCustomerSearchField(RetailCustomer customer, OnPicked onPicked,
                              QWidget* parent = nullptr);
    ~RetailCustomerSearchField() override;

    // The editor draws the field again with its customer; without the focus the text follows.
    void setCustomer(const RetailCustomer& customer);
    const RetailCustomer& customer() const { return m_customer; }

    QString _shown() const;
    QLineEdit* field() const { return m_field; }
    RWideAutocomplete* autocomplete() const { return m_auto; }
    const QList<QVariantMap>& rows() const { return m_rows; }

    // Handles the chosen option (also the list's pick callback).
    QCoro::Task<void> _pick(QJsonObject option);

    // Where the rows come from (the local customer query unless a test gives its own).
    static void setRowSourceForTest(LoadRows load);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> loadRows();
    void _onFocus(bool gained);

    RetailCustomer m_customer;
    OnPicked m_onPicked;
    QList<QVariantMap> m_rows;
    QLineEdit* m_field = nullptr;
    RWideAutocomplete* m_auto = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
