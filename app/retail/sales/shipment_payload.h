#pragma once

#include "utils/ordered_json.h"

class PreferenceStore;

namespace shipment_payload {

// The shipment fields the sales editor stored for the sale record (`doc_ship_set` true): carrier,
// status, recipient, tracking and bill-of-lading numbers, carrier code and expected date, each an
// empty text when missing; an empty map otherwise.
OrderedJson shipmentPayload(const PreferenceStore& prefs);

} // namespace shipment_payload
