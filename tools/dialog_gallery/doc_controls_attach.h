#pragma once

#include <QString>

// "Document controls A", attachments: the strip and the attach button saved and unsaved, the
// count cells, the attachments window and its dialogs, each saved as doc_<name>.png.
int renderDocControlsAttach(const QString& folder);
