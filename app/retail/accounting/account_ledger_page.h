#pragma once

// One account's ledger, opened as a drill page from the ledger screens.

#include <QString>
#include <QWidget>

class AccountLedgerPage : public QWidget {
    Q_OBJECT
public:
    // Dates as "yyyy-MM-dd"; with `allDates` the period reads as all dates up to `endDate`.
    AccountLedgerPage(qint64 accountId, QString accountName, QString startDate, QString endDate,
                      bool allDates, QWidget* parent = nullptr);

    const qint64 accountId;
    const QString accountName;
    const QString startDate;
    const QString endDate;
    const bool allDates;

    // The period as the page states it.
    QString periodText() const;
};
