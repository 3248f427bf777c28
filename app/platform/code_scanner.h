#pragma once

#include <QCoroTask>
#include <QString>

struct CodeScanResult {
    bool ok = false;
    QString code;
    QString error; // "not available", cancelled, ...
};

// Scanning a code with a camera.
class CodeScanner {
public:
    virtual ~CodeScanner() = default;
    virtual QCoro::Task<CodeScanResult> scan() = 0;
};
