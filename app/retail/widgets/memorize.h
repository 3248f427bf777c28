#pragma once

#include <QDate>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

class QComboBox;
class QDateEdit;
class QSpinBox;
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

// The memorize dialog's content: the name and how it comes back; with `schedule`, also how
// often, the start, the number of runs, the days in advance and the group.
class MemorizeDialog : public QWidget {
    Q_OBJECT
public:
    MemorizeDialog(const QString& name, const QStringList& modes, QWidget* parent = nullptr,
                   bool schedule = false);
    QLineEdit* nameField() const { return m_name; }
    QComboBox* modeBox() const { return m_mode; }
    QComboBox* intervalBox() const { return m_interval; }
    QSpinBox* everyField() const { return m_every; }
    QDateEdit* startField() const { return m_start; }
    QSpinBox* runsField() const { return m_runs; }
    QSpinBox* advanceField() const { return m_advance; }
    QLineEdit* groupField() const { return m_group; }
    // Closes with {"name", "mode"} (and, with the schedule, "interval_type", "interval_count",
    // "starts_on", "max_runs", "days_in_advance", "group"); does nothing while the name is blank.
    void submit();

private:
    QLineEdit* m_name = nullptr;
    QComboBox* m_mode = nullptr;
    QComboBox* m_interval = nullptr;
    QSpinBox* m_every = nullptr;
    QDateEdit* m_start = nullptr;
    QSpinBox* m_runs = nullptr;
    QSpinBox* m_advance = nullptr;
    QLineEdit* m_group = nullptr;
};

// Opens the memorize dialog seeded with `name`; when confirmed, saves a recurring entry of kind
// "form" whose payload holds the form kind and `source_transaction_id`, and says so in a snack
// bar. True when saved.
QCoro::Task<bool> memorizeForm(QPointer<QWidget> context, QString formKind,
                               qint64 sourceTransactionId, QString name);

// How a memorized journal recurs, as its dialog sets it.
struct RecurringSettings {
    QString name;
    QString mode = kMemorized;
    QString intervalType = QStringLiteral("monthly"); // daily, weekly, monthly, yearly
    int intervalCount = 1;
    QDate startsOn;  // the first run
    int maxRuns = 0; // 0: no end
    int daysInAdvance = 0;
    QString group; // empty: no group
};
// The recurring entry sent for a memorized journal: `kind` "journal", `memorized` true, the
// template as `payload` and the settings (`next_run_on` is the start; `group` only when named).
QJsonObject journalTemplate(const QJsonObject& payload, const RecurringSettings& settings);

// Opens the memorize dialog with every recurring setting, seeded with `name`; when confirmed
// with a name and `context` is still there, saves the journal template through POST
// accounting/recurring and says so in a snack bar ("Not memorized." or the server's message on
// failure). True when saved; does nothing when cancelled.
QCoro::Task<bool> memorizeJournal(QPointer<QWidget> context, QJsonObject payload, QString name);

} // namespace memorize
