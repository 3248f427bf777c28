/*
 * Turns a form or a journal into a recurring entry stored through the retail API, after asking for
 * a name and what should happen when it falls due. Both public coroutines take the same path: the
 * dialog closes with a QVariantMap, a template function builds a JSON body from its values, and
 * one shared routine posts the body and reports the result. The map's string keys tie the dialog
 * to those coroutines, so a key renamed in one place must be renamed in the other. The context
 * widget may go during any wait, so it travels as a QPointer.
 */
#include "retail/widgets/memorize.h"

#include "retail/services/retail_api.h"
#include "retail/widgets/doc_dialog_parts.h"
#include "widgets/overlay_layer.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QSpinBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace memorize {

namespace {

// Any value other than reminder or automatic gets the list wording, so an unknown mode still has a
// readable label.
QString modeLabel(const QString& mode)
{
    if (mode == kReminder) {
        return QStringLiteral("Remind me when it is due");
    }
    if (mode == kAutomatic) {
        return QStringLiteral("Enter it by itself when due");
    }
    return QStringLiteral("Keep it in the Memorized Transaction List");
}

// Stores a recurring entry and says how it went in a snack bar while `context` is there.
QCoro::Task<bool> saveRecurring(QPointer<QWidget> context, QJsonObject body, QString name,
                                QString mode)
{
    const QString path = QStringLiteral("accounting/recurring");
    const RetailResult<bool> saved = co_await RetailApi::instance().postJson(path, body);
    // The widget may have been destroyed while the request ran. The entry can be stored all the
    // same, so the caller still gets the real result and just the snack bar is skipped.
    if (!context) {
        co_return saved.ok();
    }
    if (saved.ok()) {
        showSnackBar(context, savedText(name, mode), std::chrono::seconds(4), QColor(0x2e7d32));
        co_return true;
    }
    // A missing message and an empty one both become an empty string here, so either brings up the
    // general text.
    const QString why = saved.msg().value_or(QString());
    showSnackBar(context, why.isEmpty() ? QStringLiteral("Not memorized.") : why,
                 std::chrono::seconds(4), QColor(0xc62828));
    co_return false;
}

// Shows the memorize dialog; what it closed with, or nothing when it was cancelled or `context`
// went meanwhile.
QCoro::Task<std::optional<QVariantMap>> askToMemorize(QPointer<QWidget> context, QString name,
                                                      QStringList modes, bool schedule)
{
    auto* content = new MemorizeDialog(name, modes, nullptr, schedule);
    QWidget* title = docdialog::titleBlock(QStringLiteral("Memorize"), QString());
    // This callback leads to the same submit() as the Return key in the name field, so both go
    // through its check for a blank name.
    const std::function<void()> submit = [content] { content->submit(); };
    const QVariant chosen = co_await docdialog::show(context, title, content, submit, 420);
    // An invalid variant or one of another type counts as cancelled; submit() is what closes the
    // dialog with a map. The context is tested again because the dialog may have been open for a
    // long time.
    if (!context || !chosen.isValid() || chosen.typeId() != QMetaType::QVariantMap) {
        co_return std::nullopt;
    }
    co_return chosen.toMap();
}

} // namespace

QStringList modesFor(const QString& formKind)
{
    static const QStringList automatic{QStringLiteral("bill"), QStringLiteral("check"),
                                       QStringLiteral("card_charge"), QStringLiteral("invoice")};
    // The order matters: the dialog fills its box in this order and a combo box selects the first
    // item it receives, so keeping the entry in the list is the default choice.
    QStringList modes{kMemorized, kReminder};
    // The match is exact and case-sensitive: "bill" yields three modes, while a kind outside the
    // list yields two.
    if (automatic.contains(formKind)) {
        modes.append(kAutomatic);
    }
    return modes;
}

// The payload refers to the source transaction by its id and holds none of its contents. Unlike a
// journal's entry, this one carries no schedule keys, because the dialog for forms does not ask
// for them.
QJsonObject formTemplate(const QString& formKind, qint64 sourceTransactionId, const QString& name,
                         const QString& mode)
{
    return QJsonObject{{QStringLiteral("kind"), QStringLiteral("form")},
                       {QStringLiteral("memorized"), true},
                       {QStringLiteral("name"), name.trimmed()},
                       {QStringLiteral("mode"), mode},
                       {QStringLiteral("payload"),
                        QJsonObject{{QStringLiteral("form"), formKind},
                                    {QStringLiteral("source_transaction_id"), sourceTransactionId}}}};
}

// A name of Rent with the reminder mode gives: "Rent" will be on your Reminders when due. Any mode
// other than reminder or automatic falls back to the list wording.
QString savedText(const QString& name, const QString& mode)
{
    QString next = QStringLiteral("is in the Memorized Transaction List");
    if (mode == kReminder) {
        next = QStringLiteral("will be on your Reminders when due");
    } else if (mode == kAutomatic) {
        next = QStringLiteral("will be entered by itself when due");
    }
    return QLatin1Char('"') + name + QStringLiteral("\" ") + next + QLatin1Char('.');
}

// Without a schedule the fields from the interval down to the group are not created and their
// pointers stay null, so callers of those accessors must expect null.
MemorizeDialog::MemorizeDialog(const QString& name, const QStringList& modes, QWidget* parent,
                               bool schedule)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(docdialog::sectionLabel(QStringLiteral("NAME")));
    m_name = new QLineEdit(name, this);
    m_name->setObjectName(QStringLiteral("memorize_name"));
    // Setting the limit also cuts a longer name that was passed in, so the field never starts with
    // more than 120 characters.
    m_name->setMaxLength(120);
    layout->addWidget(m_name);
    layout->addWidget(docdialog::sectionLabel(QStringLiteral("WHEN DUE")));
    m_mode = new QComboBox(this);
    for (const QString& mode : modes) {
        // The label is what the user reads; the mode itself rides along as item data, and submit()
        // reads that, so the wording can change without touching what is sent.
        m_mode->addItem(modeLabel(mode), mode);
    }
    layout->addWidget(m_mode);
    if (schedule) {
        layout->addWidget(docdialog::sectionLabel(QStringLiteral("HOW OFTEN")));
        auto* often = new QHBoxLayout;
        m_every = new QSpinBox(this);
        m_every->setObjectName(QStringLiteral("memorize_every"));
        m_every->setRange(1, 365);
        m_every->setPrefix(QStringLiteral("Every "));
        often->addWidget(m_every);
        m_interval = new QComboBox(this);
        m_interval->setObjectName(QStringLiteral("memorize_interval"));
        m_interval->addItem(QStringLiteral("Days"), QStringLiteral("daily"));
        m_interval->addItem(QStringLiteral("Weeks"), QStringLiteral("weekly"));
        m_interval->addItem(QStringLiteral("Months"), QStringLiteral("monthly"));
        m_interval->addItem(QStringLiteral("Years"), QStringLiteral("yearly"));
        // Index 2 is Months, in step with the "monthly" default of RecurringSettings. Adding or
        // reordering items above means adjusting this index.
        m_interval->setCurrentIndex(2);
        often->addWidget(m_interval, 1);
        layout->addLayout(often);
        layout->addWidget(docdialog::sectionLabel(QStringLiteral("STARTING")));
        m_start = new QDateEdit(QDate::currentDate(), this);
        m_start->setObjectName(QStringLiteral("memorize_start"));
        m_start->setCalendarPopup(true);
        m_start->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        layout->addWidget(m_start);
        layout->addWidget(docdialog::sectionLabel(QStringLiteral("NUMBER OF TIMES")));
        m_runs = new QSpinBox(this);
        m_runs->setObjectName(QStringLiteral("memorize_runs"));
        // The special text replaces the number at the minimum of the range, so 0 reads as "No
        // end". Raising the minimum would attach that text to a real count.
        m_runs->setRange(0, 999);
        m_runs->setSpecialValueText(QStringLiteral("No end"));
        layout->addWidget(m_runs);
        layout->addWidget(docdialog::sectionLabel(QStringLiteral("DAYS IN ADVANCE TO ENTER")));
        m_advance = new QSpinBox(this);
        m_advance->setObjectName(QStringLiteral("memorize_advance"));
        m_advance->setRange(0, 90);
        layout->addWidget(m_advance);
        layout->addWidget(docdialog::sectionLabel(QStringLiteral("GROUP")));
        m_group = new QLineEdit(this);
        m_group->setObjectName(QStringLiteral("memorize_group"));
        m_group->setMaxLength(80);
        m_group->setPlaceholderText(QStringLiteral("None"));
        layout->addWidget(m_group);
    }
    connect(m_name, &QLineEdit::returnPressed, this, &MemorizeDialog::submit);
}

void MemorizeDialog::submit()
{
    // A name of nothing but blanks is treated as empty, and the dialog then stays open with what
    // was entered.
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        return;
    }
    QVariantMap chosen{{QStringLiteral("name"), name},
                       {QStringLiteral("mode"), m_mode->currentData().toString()}};
    // The interval box stands for the whole schedule group: the constructor creates these fields
    // together or not at all, so one null test covers the others.
    if (m_interval) {
        chosen.insert(QStringLiteral("interval_type"), m_interval->currentData().toString());
        chosen.insert(QStringLiteral("interval_count"), m_every->value());
        chosen.insert(QStringLiteral("starts_on"), m_start->date());
        chosen.insert(QStringLiteral("max_runs"), m_runs->value());
        chosen.insert(QStringLiteral("days_in_advance"), m_advance->value());
        chosen.insert(QStringLiteral("group"), m_group->text().trimmed());
    }
    docdialog::close(this, chosen);
}

QCoro::Task<bool> memorizeForm(QPointer<QWidget> context, QString formKind,
                               qint64 sourceTransactionId, QString name)
{
    // Tested before anything is built, since the dialog needs a widget to belong to.
    if (!context) {
        co_return false;
    }
    const std::optional<QVariantMap> asked =
        co_await askToMemorize(context, name, modesFor(formKind), false);
    if (!asked) {
        co_return false;
    }
    const QVariantMap& picked = *asked;
    // The user may have edited the suggested name, so the entry and the confirmation both use the
    // one from the dialog.
    const QString kept = picked.value(QStringLiteral("name")).toString();
    const QString mode = picked.value(QStringLiteral("mode")).toString();
    const QJsonObject body = formTemplate(formKind, sourceTransactionId, kept, mode);
    const bool saved = co_await saveRecurring(context, body, kept, mode);
    co_return saved;
}

// Counts are brought into range here whatever the caller set: an interval of 0 is sent as 1 and -3
// days in advance as 0.
QJsonObject journalTemplate(const QJsonObject& payload, const RecurringSettings& settings)
{
    QJsonObject body{{QStringLiteral("kind"), QStringLiteral("journal")},
                     {QStringLiteral("memorized"), true},
                     {QStringLiteral("payload"), payload},
                     {QStringLiteral("name"), settings.name.trimmed()},
                     {QStringLiteral("mode"), settings.mode},
                     {QStringLiteral("interval_type"), settings.intervalType},
                     {QStringLiteral("interval_count"), std::max(1, settings.intervalCount)},
                     {QStringLiteral("days_in_advance"), std::max(0, settings.daysInAdvance)}};
    // A start of 1 March 2025 is sent as "2025-03-01" under both start keys. An invalid date makes
    // both null, so the keys are present either way.
    const QJsonValue start = settings.startsOn.isValid()
                                 ? QJsonValue(settings.startsOn.toString(Qt::ISODate))
                                 : QJsonValue(QJsonValue::Null);
    body.insert(QStringLiteral("starts_on"), start);
    body.insert(QStringLiteral("next_run_on"), start);
    // No end is sent as null rather than a count of 0.
    body.insert(QStringLiteral("max_runs"), settings.maxRuns > 0 ? QJsonValue(settings.maxRuns)
                                                                 : QJsonValue(QJsonValue::Null));
    // A blank group leaves the key out altogether, unlike the start and the run limit, which are
    // sent as null.
    if (!settings.group.trimmed().isEmpty()) {
        body.insert(QStringLiteral("group"), settings.group.trimmed());
    }
    return body;
}

QCoro::Task<bool> memorizeJournal(QPointer<QWidget> context, QJsonObject payload, QString name)
{
    if (!context) {
        co_return false;
    }
    // A journal has no form kind to look up, so all three modes are offered without modesFor().
    const QStringList modes{kMemorized, kReminder, kAutomatic};
    const std::optional<QVariantMap> asked = co_await askToMemorize(context, name, modes, true);
    if (!asked) {
        co_return false;
    }
    const QVariantMap& picked = *asked;
    RecurringSettings settings;
    settings.name = picked.value(QStringLiteral("name")).toString();
    settings.mode = picked.value(QStringLiteral("mode")).toString();
    settings.intervalType = picked.value(QStringLiteral("interval_type")).toString();
    // A value that cannot be converted would come back as 0, which journalTemplate() raises to 1
    // for the interval and reads as no end for the runs.
    settings.intervalCount = picked.value(QStringLiteral("interval_count")).toInt();
    settings.startsOn = picked.value(QStringLiteral("starts_on")).toDate();
    settings.maxRuns = picked.value(QStringLiteral("max_runs")).toInt();
    settings.daysInAdvance = picked.value(QStringLiteral("days_in_advance")).toInt();
    settings.group = picked.value(QStringLiteral("group")).toString();
    const QJsonObject body = journalTemplate(payload, settings);
    const bool saved = co_await saveRecurring(context, body, settings.name, settings.mode);
    co_return saved;
}

} // namespace memorize
