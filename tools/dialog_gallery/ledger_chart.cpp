/*
 * Draws the dialog that asks which account another should be merged into, over a back-office page,
 * and saves it as one picture. No user answers the question: the event loop is run by hand so the
 * dialog can appear, a choice is set in its combo box, the page is grabbed, and the dialog is then
 * closed so the question can end while its page still exists.
 */
#include "ledger_chart.h"
#include "back_office_forms.h"

#include "retail/accounting/chart_view.h"
#include "retail/widgets/doc_dialog_parts.h"
#include "retail/widgets/r_alert_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QJsonObject>

int renderLedgerChartMerge(const QString& folder)
{
    const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
    const auto row = [](int id, const char* name) {
        return QJsonObject{{QStringLiteral("id"), id},
                           {QStringLiteral("name"), QString::fromUtf8(name)},
                           {QStringLiteral("account_primary_type"), QStringLiteral("expenses")}};
    };
    // Left waiting: the dialog is closed below with nothing chosen.
    auto asked = askMergeTarget(page.get(), row(61, "Office supplies"),
                                {row(62, "Office expenses"), row(63, "Postage and delivery"),
                                 row(64, "Repairs and maintenance")});
    QApplication::processEvents();
    if (auto* choice = page->findChild<QComboBox*>(QStringLiteral("merge-keep-account"))) {
        choice->setCurrentIndex(0);
    }
    QApplication::processEvents();
    const int failures =
        page->grab().save(QDir(folder).filePath(QStringLiteral("ledger_merge_account.png"))) ? 0 : 1;
    // An invalid QVariant stands for no choice. `asked` is declared after `page`, so it is
    // destroyed first and does not outlive the widgets.
    if (auto* dialog = page->findChild<RAlertDialog*>(QStringLiteral("merge-account-dialog"))) {
        docdialog::close(dialog, QVariant());
    }
    QApplication::processEvents();
    return failures;
}
