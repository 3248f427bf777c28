#pragma once

// A name chosen in a classic form: the contact's id, the text the form shows for it and the
// contact row it came from. Answered by the contact search field and the name dialogs and held by
// the forms that embed them.

#include <QJsonObject>
#include <QString>

#include <optional>

struct PickedContact {
    qint64 id = 0;   // 0 only when a picker's Clear was used
    QString name;    // the row's label, or the name of a contact just created
    QJsonObject row; // the contacts row; {id, name} or {id, name, type} for a new name
};

// The label of a contacts row: its `supplier_business_name` when neither empty nor the text
// "null", else its `name` (both as text; missing counts as empty).
QString contactLabelOf(const QJsonObject& row);

// A row's `id` read as an integer (a whole number, or text holding one); none otherwise.
std::optional<qint64> contactIdOf(const QJsonValue& id);
