#pragma once

#include "tab/plain_page.h"

// The register page of the tablet shell (built with [register-screen]).
class TabScreen final : public PlainPage {
    Q_OBJECT
public:
    explicit TabScreen(QWidget* parent = nullptr);

    // The amount of the lines returned in the order under way; the register reset puts it
    // back to 0.
    static double returnedLinesAmount;
};
