#pragma once

#include <QCoroTask>
#include <QFrame>
#include <QPointer>
#include <QString>

class QLabel;
class QPushButton;

// The quick-service register's notice that stays until the cashier closes it: a sale the books
// refused, or a card approved whose sale could not be recorded. When a charged card is left
// pending in the payment outbox it offers "Voided on the terminal", which after its confirmation
// voids that outbox row so that the recovery never books it.
class QsrPayNotice final : public QFrame {
    Q_OBJECT
public:
    // Shows `text` at the top of the window of `context`, in place of a notice already there
    // (added below one that still offers its void); `voidReqId` (the outbox row of the charged
    // card) adds "Voided on the terminal".
    static QsrPayNotice* show(QWidget* context, const QString& text, const QString& voidReqId = {});
    // The notice on show in the window of `context`, or null.
    static QsrPayNotice* current(const QWidget* context);

    QString text() const;
    QString voidReqId() const { return m_reqId; }
    QPushButton* voidedButton() const { return m_voided; }
    QPushButton* closeButton() const { return m_close; }

    // "Voided on the terminal": the confirmation, then the outbox row voided.
    QCoro::Task<void> voidedOnTerminal();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit QsrPayNotice(QWidget* window);
    void place();

    QLabel* m_text = nullptr;
    QPushButton* m_voided = nullptr;
    QPushButton* m_close = nullptr;
    QString m_reqId;
};
