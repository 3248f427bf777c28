#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <optional>

// The business's lot, expiry and warranty settings, loaded once from the books backend (once per
// business: another business's settings are never used), with a warranty's label and end.
class RetailTrace : public QObject {
    Q_OBJECT
public:
    static RetailTrace& instance();

    QCoro::Task<void> load();

    bool loaded();
    bool lotNumbersOn();
    bool productExpiryOn();
    QString expiryType();
    QString onProductExpiry();
    QJsonArray warranties();
    bool stopSellingExpired();

    static QString warrantyDuration(const QJsonObject& warranty);
    static QDateTime warrantyEnd(const QJsonObject& warranty, const QDateTime& start);

    // Back to the defaults, not loaded (sign-out).
    void reset();

signals:
    // A load ended.
    void changed();

private:
    RetailTrace() = default;
    void followBusiness();

    bool m_loaded = false;
    bool m_loading = false;
    bool m_lotNumbersOn = false;
    bool m_productExpiryOn = false;
    QString m_expiryType = QStringLiteral("add_expiry");
    QString m_onProductExpiry = QStringLiteral("keep_selling");
    QJsonArray m_warranties;
    std::optional<qint64> m_filledFor;
};
