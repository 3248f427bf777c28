#pragma once

// A catalogue search for tests whose rows wait until the test lets them go, so the order in which
// answers arrive is the test's to choose.

#include "retail/accounting/qb_forms/item_lines_editor.h"

#include <QCoroTimer>
#include <QList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>

struct HeldSearch {
    struct Pending {
        item_lines::ItemSearch search;
        std::shared_ptr<QList<QVariantMap>> rows = std::make_shared<QList<QVariantMap>>();
        std::shared_ptr<bool> released = std::make_shared<bool>(false);
    };
    QList<Pending> pending;

    std::function<QCoro::Task<QList<QVariantMap>>(item_lines::ItemSearch)> fn()
    {
        return [this](item_lines::ItemSearch search) -> QCoro::Task<QList<QVariantMap>> {
            Pending p{search};
            pending << p;
            const auto released = p.released;
            const auto rows = p.rows;
            while (!*released) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            }
            QList<QVariantMap> out = *rows;
            co_return out;
        };
    }

    // Lets the `i`th search answer with `rows`.
    void release(int i, QList<QVariantMap> rows)
    {
        *pending[i].rows = std::move(rows);
        *pending[i].released = true;
    }
};
