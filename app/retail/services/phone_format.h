#pragma once

#include <QString>

// The digits 0-9 of `text`, in order.
QString phoneDigits(const QString& text);

// A North American number as "(604) 555-1234", keeping an extension as typed
// ("(604) 555-1234 ext. 12"); a foreign number ("+44 …") or anything that is not ten digits
// (after a leading country "1") comes back trimmed and otherwise unchanged.
QString formatNaPhone(const QString& text);
