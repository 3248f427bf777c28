#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

// The online-order and catalogue-order inbox as the register's app bar sees it. In this version
// there is no inbox yet: every call does nothing and both counts stay 0.
class AppBarFunctions {
public:
    using Refresh = std::function<void(const std::function<void()>&)>;

    // The process-wide counts the app bar shows.
    static int onlineOrderCount;
    static int catalogueOrderCount;

    QCoro::Task<void> getOnlineOrderCount(Refresh refresh);
    QCoro::Task<void> getUnacceptedOnlineOrderCount(Refresh refresh);
    QCoro::Task<void> getCatalogueOrderCount(Refresh refresh);
    QCoro::Task<void> getUnacceptedCatalogueOrderCount(Refresh refresh);
    QCoro::Task<void> getOnlineOrder(QPointer<QWidget> context);
    QCoro::Task<void> getCatalogueOrder(QPointer<QWidget> context);
};
