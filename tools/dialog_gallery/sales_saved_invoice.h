#pragma once

#include <QString>

// "Sales document editor": the question before a saved invoice is cancelled whole. Answers the
// number of pictures that failed.
int renderSalesSavedInvoice(const QString& folder);
