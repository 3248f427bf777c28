#pragma once

#include "dialog/order_keys.h"
#include "widgets/app_modal.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class InputField;
class KitButton;
class ThemedLabel;

// What the redeem points dialog decides and stores. It reads nothing itself: the customer's
// points and the value of a point come from the payment screen.
class RedeemPointForm {
public:
    static inline const QString kNoPointsText = QStringLiteral("Don't Have Sufficient Points");
    static inline const QString kErrorPrefix = QStringLiteral("Error redeeming points: ");

    RedeemPointForm(double orderTotal, double amountDue, qint64 availablePoints, double redeemAmountPerUnit);

    double orderTotal() const { return m_orderTotal; }
    double amountDue() const { return m_amountDue; }
    qint64 availablePoints() const { return m_available; }
    double redeemAmountPerUnit() const { return m_perUnit; }
    const QString& pointsText() const { return m_points; }
    void setPointsText(const QString& t) { m_points = t; }
    const QString& couponText() const { return m_coupon; }
    void setCouponText(const QString& t) { m_coupon = t; }
    // The message under the points field; empty when none.
    const QString& pointsError() const { return m_error; }
    bool isBusy() const { return m_busy; }

    struct Outcome {
        enum class Kind { Refused, NoPoints, Failed, Redeemed };
        Kind kind = Kind::Refused;
        QString toast; // handed to the register's toast, when not empty
        QString error; // a failed store
    };
    // "Redeem Points": checks the count (a whole number from 1, at most the available points,
    // worth at most the amount due plus the redemption it replaces), then stores `Ammount`,
    // `Redeemed Points` and `Redeemed Points Amount`.
    static QCoro::Task<Outcome> redeem(std::shared_ptr<RedeemPointForm> self);

private:
    double m_orderTotal;
    double m_amountDue;
    qint64 m_available;
    double m_perUnit;
    QString m_points;
    QString m_coupon;
    QString m_error;
    bool m_busy = false;
};

// Turns some of the customer's reward points into money off the order. Closes with true after a
// redemption, false when the customer has no points and no result from Cancel.
class RedeemPoint : public ResponsiveDialog {
    Q_OBJECT
public:
    explicit RedeemPoint(std::shared_ptr<RedeemPointForm> form, QWidget* parent = nullptr);

    static QCoro::Task<std::optional<bool>> open(QWidget* context, double orderTotal, double amountDue,
                                                 qint64 availablePoints, double redeemAmountPerUnit);

    RedeemPointForm& form() const { return *m_form; }
    InputField* pointsField() const { return m_pointsField; }
    InputField* couponField() const { return m_couponField; }
    ThemedLabel* pointsErrorLabel() const { return m_errorLabel; }
    KitButton* redeemButton() const { return m_redeem; }
    KitButton* cancelButton() const { return m_cancel; }
    void sync();

private:
    void onRedeem();

    std::shared_ptr<RedeemPointForm> m_form;
    InputField* m_pointsField = nullptr;
    InputField* m_couponField = nullptr;
    ThemedLabel* m_errorLabel = nullptr;
    KitButton* m_redeem = nullptr;
    KitButton* m_cancel = nullptr;
};
