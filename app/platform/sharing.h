#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

// The system share sheet. Returns an empty text on success, else why not.
class Sharing {
public:
    virtual ~Sharing() = default;
    virtual QCoro::Task<QString> share(QStringList filePaths, QString text) = 0;
};
