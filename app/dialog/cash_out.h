#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

class ButtonRow;
class InputField;
class ThemedLabel;
class QStackedWidget;

// A cash out (pay-out): the amount and an optional note, recorded on the books backend as a
// cash expense of the till's location, then a slip on the default printer. One Idempotency-Key
// serves every Confirm of the dialog, so a retry after a lost answer records one expense.
class CashOut final : public QWidget {
    Q_OBJECT
public:
    static inline const QString kNeedAmount = QStringLiteral("Please enter an amount");
    static inline const QString kBadAmount = QStringLiteral("Please enter a valid amount");
    static inline const QString kFailed = QStringLiteral("Error Occurred!!");
    static inline const QString kNoDefaultPrinter = QStringLiteral("No Default Printer");

    explicit CashOut(QWidget* parent = nullptr);

    bool isLoading() const { return m_loading; }
    bool isBusy() const { return m_busy; }
    QString currencySymbol() const { return m_symbol; }
    QString writeKey() const { return m_writeKey; }
    InputField* amountField() const { return m_amount; }
    InputField* noteField() const { return m_note; }
    ButtonRow* buttons() const { return m_buttons; }
    ThemedLabel* summaryAmount() const { return m_summary; }

    // The field's message for an amount text; none when it may be sent.
    static std::optional<QString> amountError(const QString& typed);

private:
    static QCoro::Task<void> getCurrency(QPointer<CashOut> self);
    static QCoro::Task<void> handleCashOut(QPointer<CashOut> self);
    static QCoro::Task<void> handlePrinting(QPointer<QWidget> context, QString amount,
                                            QString note);
    void setBusy(bool busy);
    void showSummary();
    void closeWith(const QVariant& value);

    bool m_loading = true;
    bool m_busy = false;
    QString m_symbol;
    QString m_writeKey;
    QStackedWidget* m_stack = nullptr;
    InputField* m_amount = nullptr;
    InputField* m_note = nullptr;
    ButtonRow* m_buttons = nullptr;
    ThemedLabel* m_summary = nullptr;
};
