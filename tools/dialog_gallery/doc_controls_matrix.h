#pragma once

#include <QString>

// The grid entry frames of "Document controls A": the variant matrix sheet in the sales mode
// and in the purchase mode, with a shirt half filled in, saved as docs_<name>.png.
int renderDocControlsMatrix(const QString& folder);
