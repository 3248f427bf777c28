#pragma once

#include <QString>

// Renders the back-office table pictures into `folder`; the number that failed.
int renderBackOfficeTables(const QString& folder);
