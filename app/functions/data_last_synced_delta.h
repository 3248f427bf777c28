#pragma once

// Shared by the incremental sync's run and its family writers.

#include "functions/data_last_synced.h"

#include <QList>
#include <QString>

// One incremental run: its company, session, times and the 25 answers in request order.
struct DataLastSynced::DeltaRun {
    qint64 bid = 0;
    QString token;
    QString since; // the recorded time less the margin, as sent
    QString startTime;
    QList<SyncAnswer> answers;

    const SyncAnswer& answer(int position) const { return answers.at(position - 1); }
};
