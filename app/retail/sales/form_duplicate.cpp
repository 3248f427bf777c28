#include "retail/sales/form_duplicate.h"

QCoro::Task<void> runFormDuplicate(bool unsaved, SaleCopy copy,
                                   std::optional<QJsonObject> existing, DuplicateSource source,
                                   FormDuplicateSteps steps)
{
    (void)unsaved, (void)copy, (void)existing, (void)source, (void)steps;
    co_return;
}

QString notSyncedCopyText(const QString& reference)
{
    return reference;
}

bool isDocumentKey(const QString& key)
{
    return key.startsWith(QStringLiteral("doc_"));
}

QString documentSignature(const QMap<QString, QVariant>& snapshot,
                          const QMap<QString, QVariant>& extras)
{
    (void)snapshot, (void)extras;
    return {};
}
