#pragma once

#include <QString>

// "Document controls B", jobs, classes, accounts and outputs: the project and class pickers with
// their menus open, the deposit-to field under both labels, the outputs picker and buttons, and
// the one-field question, each saved as docb_<name>.png.
int renderDocControlsBOutputs(const QString& folder);
