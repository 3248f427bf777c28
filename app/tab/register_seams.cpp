#include "tab/register_seams.h"

#include "platform/platform_services.h"
#include "tab/register_controller.h"

#include <QDebug>
#include <QLabel>
#include <QVBoxLayout>

namespace register_seams {

namespace {

QWidget* plainPanel(const QString& name, QWidget* parent)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(name);
    auto* layout = new QVBoxLayout(panel);
    auto* label = new QLabel(name, panel);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return panel;
}

} // namespace

Hooks defaults()
{
    Hooks h;
    h.loadQsrProducts = [](Controller c, qint64, QString) -> QCoro::Task<void> {
        // The quick-service grid is not built yet: it shows no buttons.
        c->update([c] { c->state().qsrProducts.clear(); });
        co_return;
    };
    h.qsrCharge = [](Controller) -> QCoro::Task<void> { co_return; };
    h.qsrHold = [](Controller) -> QCoro::Task<void> {
        qInfo().noquote() << QStringLiteral("[QSR_HOLD_FLOW] the quick-service hold is not available yet");
        co_return;
    };
    h.resetQsrDeliveryState = [](Controller c) -> QCoro::Task<void> {
        c->update([c] {
            c->state().isDeliveryMode = false;
            c->state().tipText.clear();
        });
        co_return;
    };
    h.qsrHardReset = [](Controller c) {
        c->update([c] {
            RegisterState& s = c->state();
            s.qsrViewingHistory = false;
            s.qsrHistoryPosition = 1;
            s.qsrChargeAmount = 0;
        });
    };
    h.resetSplitState = [](Controller c) {
        RegisterState& s = c->state();
        s.qsrSplitActive = false;
        s.qsrSplitEntry.clear();
        s.qsrSplitLines.clear();
        s.qsrSplitPaid = 0;
    };
    h.saveQsrCategorySettings = [](Controller, QString, QVariantMap) -> QCoro::Task<void> {
        co_return;
    };
    h.enterQsrDragMode = [](Controller, int) -> QCoro::Task<void> { co_return; };
    h.exitQsrDragMode = [](Controller c) {
        c->update([c] {
            c->state().qsrDragMode = false;
            c->state().qsrDragCatId.clear();
        });
    };
    h.presentCategoryStyle = [](QWidget*, CategoryStyleRequest)
        -> QCoro::Task<std::optional<QVariantMap>> { co_return std::nullopt; };
    h.qsrProductBody = [](Controller, QWidget* parent) {
        return plainPanel(QStringLiteral("Quick-service buttons"), parent);
    };
    h.qsrCartPanel = [](Controller, QWidget* parent) {
        return plainPanel(QStringLiteral("Quick-service cart"), parent);
    };
    h.classicAction = [](Controller, QWidget*, QString action) {
        qInfo().noquote() << QStringLiteral("[REGISTER] %1 pressed").arg(action);
    };
    h.productTapped = [](Controller, QWidget*, int index) {
        qInfo().noquote() << QStringLiteral("[REGISTER] product card %1 tapped").arg(index);
    };
    h.searchBar = [](Controller, QWidget*) -> QWidget* { return nullptr; };
    return h;
}

Hooks& hooks()
{
    static Hooks h = defaults();
    static const bool hooked = [] {
        platform::onReset([] { h = defaults(); });
        return true;
    }();
    (void)hooked;
    return h;
}

} // namespace register_seams
