#pragma once

#include <QString>

// "Sales document editor": the question for a missing WhatsApp number and the invoice template
// settings. Answers the number of pictures that failed.
int renderSalesOutputs(const QString& folder);
