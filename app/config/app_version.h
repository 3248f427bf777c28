#pragma once

#include <QString>

struct PackageInfoResult;

// The app's version label: version + "+" + build number, the version alone when the build number
// is empty, "unknown" when the package information cannot be read. Shown in the status bar, the
// about box, the side menu and the error reports.
QString appVersionText();
QString appVersionLabelFor(const PackageInfoResult& info);
// Reads the package information into the label; a failure is logged.
void readAppVersion();
