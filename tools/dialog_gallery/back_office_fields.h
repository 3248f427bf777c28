#pragma once

#include "back_office_forms.h"

// The type-ahead frames of "Back-office forms": the contact search with balance chips, the chips
// on their own and pick-or-create. The balances come from the books stand-in, started on
// loopback for the pictures.
namespace gallery_forms {

QList<FormFrame> fieldFrames();

} // namespace gallery_forms

// Renders the field frames into `folder` as forms_<name>.png; the number that failed.
int renderBackOfficeFields(const QString& folder);
