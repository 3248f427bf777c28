#pragma once

// "Open Company": the companies this computer knows together with those the signed-in user may
// open on the server; opening one signs out of the current company and returns to the sign-in
// screen with the chosen company filled in.

#include "services/company_registry.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

class QWidget;

// The companies to offer, newest first: the registry's, then the server's rows for companies not
// known here (rows whose `business_id` is not a number of 1 or more are skipped). A failed server
// answer leaves the local list and the stored server count alone.
QCoro::Task<QList<CompanyEntry>> knownCompanies();

// Shows the dialog and carries out the switch the user picks. Completes when the dialog closed
// or the switch started.
QCoro::Task<void> showSwitchCompany(QWidget* context);

// What the dialog is built from, for the screen and its tests.
namespace switch_company {
inline const QString kOther = QStringLiteral("other");
// The grey second line of a company's card.
QString detailLine(const CompanyEntry& entry);
// The bold name: the entry's, or "Company <id>" when it has none.
QString title(const CompanyEntry& entry);
// Companies without a last-opened time count as opened on 1 January 2000.
void sortNewestFirst(QList<CompanyEntry>& entries);
// Leaves the current company for the sign-in screen of `entry` (none: any company). Stops with a
// notice while a card charge waits to be recorded, and asks before discarding unsaved windows.
QCoro::Task<void> openCompany(QWidget* context, std::optional<CompanyEntry> entry);
} // namespace switch_company
