#pragma once

// The sheet that lists a customer's unbilled time and costs (billables) so that the sales
// editor can put the ticked ones on the document, one line each.

#include <QCoroTask>
#include <QJsonArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

// One ticked billable handed back to the editor.
struct PickedBillable {
    qint64 id = 0;
    QString label;                   // as the sheet shows it
    double amount = 0;
    std::optional<qint64> variationId; // its service item
};

// The sheet's decisions, without a display.
namespace time_and_costs {

// The billable's id, none when it has no usable id.
std::optional<qint64> idOf(const QVariantMap& billable);
// Its service item, none when absent.
std::optional<qint64> variationOf(const QVariantMap& billable);
// `amount`, 0 when absent or unreadable.
double amountOf(const QVariantMap& billable);
// The trimmed description; else "Time" for a time entry; else "Re-charged cost".
QString label(const QVariantMap& billable);
// The date, hours + " h", the project and, without a service item, the note to set one, joined
// by "  ·  ".
QString subtitle(const QVariantMap& billable);
// The billables the backend listed, less those already on the document (an id goes on a
// document once).
QList<QVariantMap> offered(const QJsonArray& listed, const QList<qint64>& onDocument);
// Every billable with a service item starts ticked.
QSet<qint64> initialSelection(const QList<QVariantMap>& billables);
double total(const QList<QVariantMap>& billables, const QSet<qint64>& selected);
// count + " selected · " + the money.
QString summary(int count, double total);
// The ticked billables in list order.
QList<PickedBillable> picked(const QList<QVariantMap>& billables, const QSet<qint64>& selected);
// The document's ids with `added` appended, each id once.
QList<qint64> mergedIds(const QList<qint64>& ids, const QList<qint64>& added);
// The unit price of a billable's line: the amount, or under amounts including tax on a line
// priced exclusive of a tax above 0, amount × (1 + pct / 100) rounded to 4 decimals.
double linePrice(double amount, bool exclusiveUnderIncTax, double taxPct);
// The editor's message after an add.
QString addedToast(int count, const QStringList& missing);

inline const QString kNoCustomer =
    QStringLiteral("Choose the customer first — this lists what is waiting for them.");
inline const QString kNothingWaiting = QStringLiteral("Nothing waiting for this customer.");

} // namespace time_and_costs

// The sheet's body: loads the customer's unbilled billables and lets the user tick them.
class AddTimeAndCostsSheet : public QWidget {
    Q_OBJECT
public:
    struct Loaded {
        bool ok = false;
        QString error;     // when not ok
        QJsonArray billables;
    };
    // The load; the default asks the books (`RetailApi::accountingBillables`).
    using Loader = std::function<QCoro::Task<Loaded>(qint64 contactId)>;

    AddTimeAndCostsSheet(qint64 contactId, QString customerName, QList<qint64> onDocument,
                         Loader loader = {}, QWidget* parent = nullptr);

    QCoro::Task<void> load();

    bool loading() const { return m_loading; }
    std::optional<QString> error() const { return m_error; }
    const QList<QVariantMap>& billables() const { return m_billables; }
    const QSet<qint64>& selected() const { return m_selected; }
    // A tap on a row's box (ignored for a billable without a service item).
    void toggle(qint64 id);
    QList<PickedBillable> picks() const;

    // The footer's parts: the summary, "Cancel" and "Add to invoice".
    QLabel* summaryLabel() const { return m_summary; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* addButton() const { return m_add; }
    QLabel* messageLabel() const { return m_message; }

signals:
    void closeWith(const QVariant& picks); // invalid: cancelled

private:
    void rebuild();
    QWidget* row(const QVariantMap& billable);
    void syncFooter();

    qint64 m_contactId;
    QString m_customerName;
    QList<qint64> m_onDocument;
    Loader m_loader;
    bool m_loading = true;
    std::optional<QString> m_error;
    QList<QVariantMap> m_billables;
    QSet<qint64> m_selected;
    QVBoxLayout* m_body = nullptr;
    QLabel* m_message = nullptr;
    QWidget* m_list = nullptr;
    QLabel* m_summary = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_add = nullptr;
};

// Opens the sheet over `context`; the ticked billables, or none when cancelled. Billables
// whose ids are in `onDocument` are already on the document and are not offered.
QCoro::Task<std::optional<QList<PickedBillable>>> showAddTimeAndCostsSheet(
    QWidget* context, qint64 contactId, QString customerName, QList<qint64> onDocument = {});
