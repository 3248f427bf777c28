#pragma once

#include "utils/ordered_json.h"

#include <QString>

// Tolerant JSON reads of stored texts that other code may have left broken.
namespace safe_json {

// The text decoded as a JSON list; an empty list when the text is absent (null), blank, the word
// null, not valid JSON, or not a list.
OrderedJson::Array safeDecodedList(const QString& text);

} // namespace safe_json

namespace safe_json {

// The text decoded as JSON (an object, a list, a number, a text or a truth value); an empty list
// when the text is absent, blank, the word null, decodes to null, or is not valid JSON.
OrderedJson safeDecodedJson(const QString& text);

} // namespace safe_json
