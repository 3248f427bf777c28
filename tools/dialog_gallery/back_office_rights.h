#pragma once

#include <QString>

// The rights frame of "Back-office windows": the "Approval Required" dialog over a back-office
// page, saved as windows_approval.png.
int renderBackOfficeRights(const QString& folder);
