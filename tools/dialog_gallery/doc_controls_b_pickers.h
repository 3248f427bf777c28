#pragma once

#include <QString>

// "Document controls B" of the gallery, its stamp, picker and related part: the document stamp
// un-audited and audited, the line tax picker in its three colours and with its menu open, the
// line location chip in and out of stock and its menu, the top bar's location scope and its menu,
// and the related transactions dialog, each saved as docb_<name>.png.
int renderDocControlsBPickers(const QString& folder);
