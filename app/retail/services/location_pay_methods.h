#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// A way of paying: its key and the label shown for it.
struct PayMethod {
    QString key;
    QString label;
    bool operator==(const PayMethod&) const = default;
    QString toString() const { return key + QLatin1Char(':') + label; }
};

// The preference that keeps the business's custom labels (written by the sync and the fetch).
inline const QString kCustomLabelsPreference = QStringLiteral("custom_labels_json");

// The enabled methods of the till's location, or none (no location, no row, unreadable).
QCoro::Task<std::optional<QList<PayMethod>>> readLocationPayMethods();
// The enabled methods of a location's configuration text with the business's labels text.
std::optional<QList<PayMethod>> parseLocationPayMethods(const QString& configuration,
                                                        const QString& labels);

// What is offered when money is received, and when it is paid out.
QList<PayMethod> salesSettlementMethods(const std::optional<QList<PayMethod>>& methods);
QCoro::Task<QList<PayMethod>> booksReceivedMethods();
QList<PayMethod> purchasePaymentMethods(const std::optional<QList<PayMethod>>& methods);
QCoro::Task<QList<PayMethod>> booksPaidMethods();

QString payMethodLabel(const QString& key, const QString& labels);
// The same with the labels cache.
QString payMethodName(const QString& key);
// The list, with the saved method added at the end when it lacks it.
QList<PayMethod> withSavedMethod(const QList<PayMethod>& methods, const QString& savedKey);
// The caption of the reference a method asks for, or none.
std::optional<QString> payReferenceLabel(const QString& key);
// The payment row of a purchase paid when it is entered.
QJsonObject purchasePaymentRow(const QString& key, std::optional<qint64> depositAccountId,
                               const QString& reference, double amount);

// Fills the labels cache from the preference, then from the backend.
QCoro::Task<void> warmPayMethodNames();
QCoro::Task<std::optional<QString>> readCustomLabelsJson();
// The backend's labels, shared by every caller within 30 s of one fetch; none on failure.
QCoro::Task<std::optional<QString>> fetchCustomLabelsShared();
// Forgets the labels cache and the shared fetch (sign-out).
void resetPayMethodLabels();
