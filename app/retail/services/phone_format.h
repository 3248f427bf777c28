#pragma once

#include <QString>

// The digits 0-9 of `text`, in order.
QString phoneDigits(const QString& text);

// A North American number as "(604) 555-1234", keeping an extension as typed
// ("(604) 555-1234 ext. 12"); a foreign number ("+44 …") or anything that is not ten digits
// (after a leading country "1") comes back trimmed and otherwise unchanged.
QString formatNaPhone(const QString& text);

class QLineEdit;

// A phone field's value while it is edited: the text and its selection, `selectionBase` where
// the selection started and `selectionExtent` where the caret is (both the caret when nothing
// is selected).
struct PhoneFieldValue {
    QString text;
    int selectionBase = 0;
    int selectionExtent = 0;

    bool operator==(const PhoneFieldValue&) const = default;
};

// Rewrites a phone field into the North-American form as it is typed at its end, once the
// digits make a complete number. It keeps no state: one instance serves any number of fields.
class NaPhoneInputFormatter {
public:
    // The value the field takes after an edit from `oldValue` (not used) to `newValue`.
    PhoneFieldValue formatEditUpdate(const PhoneFieldValue& oldValue,
                                     const PhoneFieldValue& newValue) const;

    // Puts the formatter on `field`: only letters, digits, space and + - ( ) . # are taken, and
    // every edit the user makes (`textEdited`) goes through formatEditUpdate.
    static void attach(QLineEdit* field);
};
