#pragma once

#include "retail/widgets/r_widgets.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

// Where a related row leads: a payment's receipt or another document.
struct RelatedTarget {
    std::optional<qint64> documentId;
    std::optional<qint64> paymentId;
    bool any() const { return documentId || paymentId; }
};

RelatedTarget relatedRowTarget(const QJsonObject& row);
// "Bill Payment" / "Payment", "Credit applied (<source>)", else the row's own type.
QString relatedRowLabel(const QJsonObject& row, bool bill);

namespace related_tx {

// A related-data number: its text read as a real number, 0 when missing or unreadable.
double amountOf(const QJsonValue& value);
// A date-time shown as "MM/dd/yyyy"; "" when unreadable.
QString dateText(const QJsonValue& value);
// The row's amount as money, "−" first for a returned payment.
QString rowAmountText(const QJsonObject& row);
// "Created on … by …" and "Last edited on … by …", from the stamp when it has `created_at`,
// else from the edit log.
QStringList summaryLines(const QJsonObject& data, const std::optional<QJsonObject>& stamp);
// "Payments on bill"/"Payments on invoice", then the document's number when there is one.
QString dialogTitle(const QJsonObject& data, bool bill);

} // namespace related_tx

// A document's money summary, who made and last edited it, and every payment and credit applied
// to it; a row with a target reports itself through `onRow` when clicked.
class RelatedTransactionsView : public QWidget {
    Q_OBJECT
public:
    using OnRow = std::function<void(const QJsonObject& row)>;
    RelatedTransactionsView(const QJsonObject& data, const std::optional<QJsonObject>& stamp,
                            bool bill, OnRow onRow, QWidget* parent = nullptr);
};

// The dialog's content: loads the related transactions and the stamp together, then shows the
// view; a clicked row closes the dialog with that row.
class RelatedTransactionsDialog : public QWidget {
    Q_OBJECT
public:
    RelatedTransactionsDialog(qint64 documentId, bool bill, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QString errorText() const;
    bool isLoaded() const { return m_loaded; }

signals:
    void loaded();

private:
    static QCoro::Task<void> runLoad(QPointer<RelatedTransactionsDialog> self, qint64 id);
    void showData(const std::optional<QJsonObject>& data, const std::optional<QJsonObject>& stamp,
                  const QString& error);

    bool m_bill;
    bool m_loaded = false;
    QLabel* m_title = nullptr;
    QVBoxLayout* m_body = nullptr;
    QWidget* m_progress = nullptr;
    QLabel* m_error = nullptr;
};

// The whole dialog (an RAlertDialog with "Close") for `showOverlayDialog`.
QWidget* buildRelatedTransactionsDialog(qint64 documentId, bool bill);

// Shows the dialog and opens what the user picks: a payment's receipt before a document, as
// drill pages of the navigation around `context`. A pick is dropped when `context` has gone.
QCoro::Task<void> showRelatedTransactions(QWidget* context, qint64 documentId, bool bill);

// "Payments": opens the related transactions of a saved invoice or bill.
class RelatedTransactionsButton : public RButton {
    Q_OBJECT
public:
    RelatedTransactionsButton(qint64 documentId, bool bill,
                              const QString& label = QStringLiteral("Payments"),
                              QWidget* parent = nullptr);
};
