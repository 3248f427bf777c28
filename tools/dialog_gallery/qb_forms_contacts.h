#pragma once

#include <QString>

// "Classic form names": the customer picker, the name-type question, the new employee dialog and
// the name field with its list open, saved as qb_<name>.png. Answers the number of pictures that
// failed.
int renderQbFormContacts(const QString& folder);
