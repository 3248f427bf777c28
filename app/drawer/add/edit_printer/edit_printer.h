#pragma once

#include "database_helper/db_result.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;

// What the printer editor decides. It is made from one printer row (by its rowid: the update
// reaches that row only) and checks, tests for duplicates and saves the typed values, marking
// the row for upload.
class EditPrinterState final : public QObject {
    Q_OBJECT
public:
    static inline const QString kUpdatedText = QStringLiteral("Printer updated successfully");

    // `row` as the printer list read it (with its rowid).
    explicit EditPrinterState(const DbRow& row, QObject* parent = nullptr);

    QString id;
    QString connectionType;
    QString capabilityProfile;
    QString paperSize;
    QString name;
    QString address;
    QString port;
    qint64 rowid = 0;

    bool saving() const { return m_saving; }
    QString subtitle() const;
    QStringList paperSizes() const;
    // The first rule the typed values break, as its message; none when they may be saved.
    std::optional<QString> validateInputs() const;

    // What a save came to: whether the form closes, and the text for the notice (empty: none).
    struct Outcome {
        bool closed = false;
        QString message;
    };
    // "Update Printer": validation, the duplicate test and the update. The saving flag is set
    // while it runs and always cleared after.
    QCoro::Task<Outcome> save();

signals:
    void changed();

private:
    bool m_saving = false;
};

// The modal form that edits one printer.
class EditPrinter final : public QWidget {
    Q_OBJECT
public:
    explicit EditPrinter(const DbRow& row, QWidget* parent = nullptr);

    EditPrinterState& state() { return *m_state; }
    QPushButton* updateButton() const { return m_update; }

    // Shows the form in the register's modal frame over `context`; completes when it closes.
    static QCoro::Task<void> open(QWidget* context, DbRow row);

    // "Update Printer": the save, its notice, and the close after a success.
    QCoro::Task<void> runSave();

private:
    void render();

    EditPrinterState* m_state;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_port = nullptr;
    QComboBox* m_profile = nullptr;
    QComboBox* m_paper = nullptr;
    QPushButton* m_update = nullptr;
    QPushButton* m_cancel = nullptr;
};
