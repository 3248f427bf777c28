#pragma once

#include <QString>

// "Document controls B" of the gallery, its dialogs part: shipping, payment terms, the sale note,
// the line discount and both tax breakdowns, each saved as docb_<name>.png.
int renderDocControlsBDialogs(const QString& folder);
