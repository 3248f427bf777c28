#pragma once

#include "dialog/global_pay_state.h"
#include "dialog/status_buttons.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

class KitButton;
class QVBoxLayout;

// The LAN card dialog: draws GlobalPaymentStatusState (the status view while the payment runs or
// after an approval, the failure view after a failure, a decline or an unclear outcome) and
// forwards its buttons. It is left only through its own buttons: a tap outside or Escape never
// closes it, whatever frame shows it. It closes with true, false or "cancel_sale".
class GlobalPaymentStatus : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Global Pay Payment");

    // Starts the payment at once. The connector defaults to the product's link.
    explicit GlobalPaymentStatus(GlobalPayInputs inputs,
                                 std::unique_ptr<GlobalPayConnector> connector = nullptr,
                                 QWidget* parent = nullptr);
    // For the gallery: draws a state that is not started.
    explicit GlobalPaymentStatus(GlobalPaymentStatusState* state, QWidget* parent = nullptr);
    ~GlobalPaymentStatus() override;

    // Shows the dialog over the window of `context` and answers the value it closed with.
    static QCoro::Task<QVariant> open(QWidget* context, GlobalPayInputs inputs);

    GlobalPaymentStatusState* state() const { return m_state; }
    bool failureView() const;
    // What is shown: the texts in order, the buttons by label (null when not shown).
    QStringList shownTexts() const { return m_texts; }
    QStringList buttonLabels() const;
    KitButton* button(const QString& label) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void buildStatus(QVBoxLayout* column);
    void buildFailed(QVBoxLayout* column);
    KitButton* addButton(QVBoxLayout* column, const QString& label, bool primary, bool destructive,
                         std::function<void()> action);
    void onClosed(const QVariant& value);
    void guardRoute();

    QPointer<GlobalPaymentStatusState> m_state;
    bool m_ownsRun = false;
    StatusButtons m_buttons;
    QStringList m_texts;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_body = nullptr;
};
