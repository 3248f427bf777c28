#pragma once

#include <QString>

// "Sales document editor": the time-and-costs sheet with a customer's billables listed, and
// with nothing waiting. Answers the number of pictures that failed.
int renderSalesTimeAndCosts(const QString& folder);
