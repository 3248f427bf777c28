#include "retail/purchases/debit_note_actions.h"

#include <utility>

namespace debit_note_actions {

QString reasonLabel(const QString& code)
{
    static const std::pair<const char*, const char*> kReasons[] = {
        {"damaged_in_transit", "Damaged in transit"},
        {"defective", "Defective / quality"},
        {"wrong_item", "Wrong item sent"},
        {"over_supplied", "Over-supplied"},
        {"short_dated", "Short-dated or expired"},
        {"not_ordered", "Not ordered"},
        {"price_dispute", "Price dispute"},
        {"other", "Other"},
    };
    for (const auto& [key, label] : kReasons) {
        if (code == QLatin1String(key)) {
            return QString::fromUtf8(label);
        }
    }
    return QString();
}

} // namespace debit_note_actions
