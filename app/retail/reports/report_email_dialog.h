#pragma once

// E-mails a report or list as an attachment: one message per recipient through the books
// backend, the file built here in the format the user picks.

#include "retail/services/retail_export.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// Whether a whole text has the shape of an e-mail address.
bool _emailShape(const QString& address);
// The To text split at commas and semicolons, trimmed, empty parts dropped.
QStringList reportRecipients(const QString& to);

class ReportEmailDialog : public QWidget {
    Q_OBJECT
public:
    ReportEmailDialog(QString title, QString period, RetailExportTable table, QWidget* parent = nullptr);

    QLineEdit* toField() const { return m_to; }
    QLineEdit* subjectField() const { return m_subject; }
    QPlainTextEdit* messageField() const { return m_message; }
    QString errorText() const;
    QString headingLine() const;
    bool sending() const { return m_sending; }
    bool loading() const { return m_loading; }
    RetailExportFormat format() const { return m_format; }
    void setFormat(RetailExportFormat format);

    QCoro::Task<void> _prefill();
    QCoro::Task<void> _send();

signals:
    void closedWith(bool sent);

private:
    void setError(const QString& error);
    void refresh();

    QString m_title;
    QString m_period;
    RetailExportTable m_table;
    RetailExportFormat m_format = RetailExportFormat::pdf;
    bool m_sending = false;
    bool m_loading = true;
    QLineEdit* m_to = nullptr;
    QLineEdit* m_subject = nullptr;
    QPlainTextEdit* m_message = nullptr;
    QList<QPushButton*> m_chips;
    QLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_sendButton = nullptr;
    QLabel* m_heading = nullptr;
};

// Builds the table once; without rows shows "Nothing to email — this report has no rows." for
// 4 seconds; otherwise shows the dialog until it closes.
QCoro::Task<void> showReportEmailDialog(QPointer<QWidget> context, QString period, QString title,
                                        std::function<std::optional<RetailExportTable>()> build);
