#pragma once

// The values that documents print. The least of them so far: the contact.

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The text of a value with outer white space removed; an absent value or the word "null" gives
// the empty text.
QString cleanedText(const QVariant& value);

// A contact as documents print it.
struct RetailContact {
    QString name;
    QString businessName;
    std::optional<bool> isCompany; // none when the contact does not say
    QString mobile;
    QString email;
    QString addressLine1;
    QString addressLine2;
    QString city;
    QString state;
    QString zipCode;
    QString country;
    QString shippingAddress; // free text, may hold several lines
    QString taxNumber;

    bool isEmpty() const { return name.isEmpty() && businessName.isEmpty(); }

    // From a map with the columns of the local `contacts` table (a row, or a sale's embedded
    // contact).
    static RetailContact fromRow(const QVariantMap& row);
};
