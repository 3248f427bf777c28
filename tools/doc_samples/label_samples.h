#pragma once

#include <QCoroTask>
#include <QString>

// Writes labels.pdf (60 shelf labels, listing the warnings) and bin_labels.pdf (25 bins) into
// `outDir`; 0 when both were written.
QCoro::Task<int> writeLabelSamples(QString outDir);
