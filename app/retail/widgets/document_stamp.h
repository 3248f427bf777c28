#pragma once

#include <QCoroTask>
#include <QFrame>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QString>

#include <optional>

class QLabel;
class QPushButton;
class QHBoxLayout;

class QDateTime;

namespace document_stamp {

// A backend date-time text ("2027-03-05T14:07:00Z", "2027-03-05 14:07:00"): one carrying a zone
// or offset is moved to local time, one without is taken as given; invalid when unreadable.
QDateTime readTime(const QJsonValue& value);

// A stamp time as "d MMM yyyy, h:mm a" ("5 Mar 2027, 2:07 PM"): a time carrying a zone or offset
// is shown in local time, one without is shown as given; "" when absent or unreadable.
QString when(const QJsonValue& value);

// What the band shows for one stamp.
struct Look {
    QString created;  // "Created by … (…)", empty when unknown
    QString modified; // "Modified by … (… on …)", empty when never changed
    bool audited = false;
    QString audit;  // "Audited by … (…)" or "Un-audited"
    QString toggle; // "Clear audited" / "Mark audited"; empty when the user may not mark
};
Look lookOf(const QJsonObject& stamp);

} // namespace document_stamp

// The audit stamp at the foot of a saved document: who created and last changed it, whether it
// is audited, and for users the backend allows, a button that sets or clears the mark. It loads
// by itself when first shown and again when given another transaction id; 0 or less shows
// nothing and asks nothing.
class DocumentStamp : public QFrame {
    Q_OBJECT
public:
    explicit DocumentStamp(qint64 transactionId, QWidget* parent = nullptr);

    void setTransactionId(qint64 transactionId);
    qint64 transactionId() const { return m_id; }

    std::optional<QJsonObject> stamp() const { return m_stamp; }
    bool busy() const { return m_busy; }
    QPushButton* toggleButton() const { return m_toggle; }
    QLabel* auditLabel() const { return m_audit; }
    QLabel* partsLabel() const { return m_parts; }

    // Sets or clears the mark; ignored without a stamp or while a change is on its way.
    void toggle();

signals:
    // A load's or a mark change's answer was taken (for hosts and tests).
    void settled();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void render();
    static QCoro::Task<void> runLoad(QPointer<DocumentStamp> self, qint64 id, int seq);
    static QCoro::Task<void> runToggle(QPointer<DocumentStamp> self, qint64 id, bool audited);

    qint64 m_id = 0;
    int m_seq = 0;
    bool m_shownOnce = false;
    std::optional<QJsonObject> m_stamp;
    bool m_busy = false;
    QWidget* m_body = nullptr;
    QLabel* m_parts = nullptr;
    QLabel* m_auditIcon = nullptr;
    QLabel* m_audit = nullptr;
    QWidget* m_auditChip = nullptr;
    QPushButton* m_toggle = nullptr;
};
