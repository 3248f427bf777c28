#pragma once

#include <QString>

// "Document controls A" of the gallery, its serial and batch part: the serial sheet short,
// complete and over, the batch and warranty pickers and the line's trace chips, each saved as
// doc_<name>.png.
int renderDocControlsTrace(const QString& folder);
