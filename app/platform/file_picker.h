#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

struct FilePickOptions {
    QString title;
    QString directory;
    QStringList nameFilters; // e.g. "Images (*.png *.jpg)"
    bool multiple = false;
};

struct FileSaveOptions {
    QString title;
    QString directory;
    QString suggestedName;
    QStringList nameFilters;
};

// Choosing files to read and where to save. Awaitable; none when the user cancels.
class FilePicker {
public:
    virtual ~FilePicker() = default;
    virtual QCoro::Task<std::optional<QStringList>> pickFiles(FilePickOptions options) = 0;
    virtual QCoro::Task<std::optional<QString>> pickSavePath(FileSaveOptions options) = 0;
    // Why the save dialog cannot be shown here; empty when it can.
    virtual QString saveDialogUnavailable() const { return {}; }
};

// Opening a saved file (one path) from a folder.
class FileSelector {
public:
    virtual ~FileSelector() = default;
    virtual QCoro::Task<std::optional<QString>> selectFile(FilePickOptions options) = 0;
};
