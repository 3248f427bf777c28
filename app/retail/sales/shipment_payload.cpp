/*
 * Copies the stored shipment preferences into an ordered JSON object under the names the sale
 * record uses. The `doc_ship_set` flag decides first, so texts still stored are left out while it
 * is off or absent.
 */
#include "retail/sales/shipment_payload.h"

#include "platform/preference_store.h"

namespace shipment_payload {

OrderedJson shipmentPayload(const PreferenceStore& prefs)
{
    OrderedJson out = OrderedJson::object();
    if (!prefs.getBool(QStringLiteral("doc_ship_set")).value_or(false)) {
        return out;
    }
    // Output key first, preference key second; the loop writes them in this order.
    const std::pair<const char*, const char*> fields[] = {
        {"shipping_details", "doc_ship_carrier"},
        {"shipping_status", "doc_ship_status"},
        {"delivered_to", "doc_ship_delivered_to"},
        {"shipping_tracking_number", "doc_ship_tracking"},
        {"shipping_bol_number", "doc_ship_bol"},
        {"shipping_carrier_code", "doc_ship_carrier_code"},
        {"expected_delivery_date", "doc_ship_expected"},
    };
    for (const auto& [key, stored] : fields) {
        out.insert(QString::fromLatin1(key),
                   prefs.getString(QString::fromLatin1(stored)).value_or(QString()));
    }
    return out;
}

} // namespace shipment_payload
