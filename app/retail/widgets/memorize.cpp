#include "retail/widgets/memorize.h"

#include "retail/services/retail_api.h"
#include "retail/widgets/doc_dialog_parts.h"
#include "widgets/overlay_layer.h"

#include <QComboBox>
#include <QLineEdit>
#include <QVBoxLayout>

namespace memorize {

namespace {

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

} // namespace

QStringList modesFor(const QString& formKind)
{
    static const QStringList automatic{QStringLiteral("bill"), QStringLiteral("check"),
                                       QStringLiteral("card_charge"), QStringLiteral("invoice")};
    QStringList modes{kMemorized, kReminder};
    if (automatic.contains(formKind)) {
        modes.append(kAutomatic);
    }
    return modes;
}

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

MemorizeDialog::MemorizeDialog(const QString& name, const QStringList& modes, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(docdialog::sectionLabel(QStringLiteral("NAME")));
    m_name = new QLineEdit(name, this);
    m_name->setObjectName(QStringLiteral("memorize_name"));
    m_name->setMaxLength(120);
    layout->addWidget(m_name);
    layout->addWidget(docdialog::sectionLabel(QStringLiteral("WHEN DUE")));
    m_mode = new QComboBox(this);
    for (const QString& mode : modes) {
        m_mode->addItem(modeLabel(mode), mode);
    }
    layout->addWidget(m_mode);
    connect(m_name, &QLineEdit::returnPressed, this, &MemorizeDialog::submit);
}

void MemorizeDialog::submit()
{
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        return;
    }
    docdialog::close(this, QVariantMap{{QStringLiteral("name"), name},
                                       {QStringLiteral("mode"), m_mode->currentData().toString()}});
}

QCoro::Task<bool> memorizeForm(QPointer<QWidget> context, QString formKind,
                               qint64 sourceTransactionId, QString name)
{
    if (!context) {
        co_return false;
    }
    auto* content = new MemorizeDialog(name, modesFor(formKind));
    QWidget* title = docdialog::titleBlock(QStringLiteral("Memorize"), QString());
    const std::function<void()> submit = [content] { content->submit(); };
    const QVariant chosen = co_await docdialog::show(context, title, content, submit, 420);
    if (!context || !chosen.isValid() || chosen.typeId() != QMetaType::QVariantMap) {
        co_return false;
    }
    const QVariantMap picked = chosen.toMap();
    const QString kept = picked.value(QStringLiteral("name")).toString();
    const QString mode = picked.value(QStringLiteral("mode")).toString();
    const QJsonObject body = formTemplate(formKind, sourceTransactionId, kept, mode);
    const RetailResult<bool> saved =
        co_await RetailApi::instance().postJson(QStringLiteral("accounting/recurring"), body);
    if (!context) {
        co_return saved.ok();
    }
    if (saved.ok()) {
        showSnackBar(context, savedText(kept, mode), std::chrono::seconds(4), QColor(0x2e7d32));
        co_return true;
    }
    const QString why = saved.msg().value_or(QString());
    showSnackBar(context, why.isEmpty() ? QStringLiteral("Not memorized.") : why,
                 std::chrono::seconds(4), QColor(0xc62828));
    co_return false;
}

} // namespace memorize
