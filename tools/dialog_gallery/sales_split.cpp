/*
 * Draws the split payment dialog twice from one hand-made state. The state is first drawn as new
 * with a total of 100, then given two recorded legs and drawn again in a fresh widget.
 */
#include "sales_split.h"

#include "functions/payment_outbox.h"
#include "retail/sales/split_payment_dialog.h"

#include <QApplication>
#include <QDir>
#include <QPalette>

#include <memory>

namespace {

bool grabSplit(const std::shared_ptr<_SplitDialogState>& state, const QString& file)
{
    const std::unique_ptr<QWidget> dialog(makeSplitDialogWidget(state));
    QPalette palette = dialog->palette();
    // Auto-fill paints with the Window colour, so the dialog gets a plain white ground of its own.
    palette.setColor(QPalette::Window, Qt::white);
    dialog->setPalette(palette);
    dialog->setAutoFillBackground(true);
    dialog->resize(460, dialog->sizeHint().height());
    dialog->show();
    QApplication::processEvents();
    return dialog->grab().save(file);
}

} // namespace

int renderSalesSplit(const QString& folder)
{
    RetailTotals totals;
    totals.total = 100;
    auto state = std::make_shared<_SplitDialogState>(nullptr, [] {}, totals, SplitDialogOptions{});
    int failures = grabSplit(state, QDir(folder).filePath(QStringLiteral("sales_split.png"))) ? 0 : 1;

    // A cash leg of 30.00 and a credit leg of 20.00 with its 2.4 % surcharge, charged.
    auto cash = std::make_shared<_SplitDialogState::Leg>();
    cash->line = split_rules::blankLeg(QStringLiteral("cash"), 30);
    cash->payment = 30;
    cash->recorded = true;
    auto card = std::make_shared<_SplitDialogState::Leg>();
    card->line = split_rules::blankLeg(QStringLiteral("credit"), 20.48);
    card->line.insert(QStringLiteral("surcharge"), QStringLiteral("0.48"));
    card->charged = true;
    card->payment = 20;
    card->surcharge = 0.48;
    card->recorded = true;
    state->legs = {cash, card};
    // 100 - 30 - 20 = 50: the surcharge of 20 x 2.4 % = 0.48 is charged on top, as 20.48, and does
    // not lower what remains.
    state->remaining = 50;
    state->surchargeTotal = 0.48;
    state->surchargePct = 2.4;
    failures += grabSplit(state, QDir(folder).filePath(QStringLiteral("sales_split_legs.png"))) ? 0 : 1;
    // The flag is static and would outlive this state, so it is cleared here.
    PaymentOutbox::splitInProgress = false;
    return failures;
}
