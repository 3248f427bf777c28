#include "retail/accounting/account_ledger_page.h"

#include "retail/widgets/r_kit_style.h"

#include <QLabel>
#include <QVBoxLayout>

AccountLedgerPage::AccountLedgerPage(qint64 id, QString name, QString start, QString end,
                                     bool all, QWidget* parent)
    : QWidget(parent), accountId(id), accountName(std::move(name)), startDate(std::move(start)),
      endDate(std::move(end)), allDates(all)
{
    setObjectName(QStringLiteral("AccountLedgerPage"));
    // The page names the account and the period; its postings come with the ledger's own screen.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 12);
    auto* title = new QLabel(accountName, this);
    title->setObjectName(QStringLiteral("ledgerAccountName"));
    title->setStyleSheet(QStringLiteral("font-size:20px; font-weight:700; color:%1;")
                             .arg(r_kit::mainText().name()));
    column->addWidget(title);
    auto* period = new QLabel(periodText(), this);
    period->setObjectName(QStringLiteral("ledgerPeriod"));
    period->setStyleSheet(QStringLiteral("color:%1;").arg(r_kit::mutedText().name()));
    column->addWidget(period);
    column->addStretch(1);
}

QString AccountLedgerPage::periodText() const
{
    if (allDates) {
        return QStringLiteral("All dates to ") + endDate;
    }
    return startDate + QStringLiteral(" → ") + endDate;
}
