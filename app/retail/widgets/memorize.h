#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

class QComboBox;
class QLineEdit;

namespace memorize {

// How a memorized transaction comes back: kept in the list, put on the reminders when due, or
// entered by itself when due.
inline const QString kMemorized = QStringLiteral("memorized");
inline const QString kReminder = QStringLiteral("reminder");
inline const QString kAutomatic = QStringLiteral("automatic");

// The modes offered for a form kind: entering by itself only for bills, cheques, card charges
// and invoices.
QStringList modesFor(const QString& formKind);
// The recurring entry sent for a memorized form.
QJsonObject formTemplate(const QString& formKind, qint64 sourceTransactionId, const QString& name,
                         const QString& mode);
// The confirmation: the name in double quotes, a blank and what happens next, with a full stop.
QString savedText(const QString& name, const QString& mode);

// The memorize dialog's content: the name and how it comes back.
class MemorizeDialog : public QWidget {
    Q_OBJECT
public:
    MemorizeDialog(const QString& name, const QStringList& modes, QWidget* parent = nullptr);
    QLineEdit* nameField() const { return m_name; }
    QComboBox* modeBox() const { return m_mode; }
    // Closes with {"name", "mode"}; does nothing while the name is blank.
    void submit();

private:
    QLineEdit* m_name = nullptr;
    QComboBox* m_mode = nullptr;
};

// Opens the memorize dialog seeded with `name`; when confirmed, saves a recurring entry of kind
// "form" whose payload holds the form kind and `source_transaction_id`, and says so in a snack
// bar. True when saved.
QCoro::Task<bool> memorizeForm(QPointer<QWidget> context, QString formKind,
                               qint64 sourceTransactionId, QString name);

} // namespace memorize
