#pragma once

#include "functions/data_last_synced.h"

#include <QList>
#include <QString>

#include <chrono>
#include <memory>

// One request of a sync run, and its answer once it came.
struct SyncFetchSlot {
    QString label;
    QString url;
    HttpHeaders headers;
    int perPage = 0; // a paged fetch when above 0
    std::chrono::milliseconds timeout{0};
    DataLastSynced::SyncAnswer answer;
};

// Sends every slot's request at once (paged ones page by page); completes when all answered.
QCoro::Task<void> fetchAllSlots(DataLastSynced* sync,
                                std::shared_ptr<QList<SyncFetchSlot>> requests);
