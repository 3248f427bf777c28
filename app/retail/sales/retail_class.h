#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// An accounting class: a department-like split of the books that documents and lines post to.
struct RetailClass {
    qint64 id = 0; // above 0
    QString name;
    QString code;
    // The class's place in the class tree, e.g. "Stores:East".
    QString path;

    // None when the value is not an object or its id (text or number) is not an integer above 0.
    static std::optional<RetailClass> fromJson(const QJsonValue& value);
    // The path when it is not blank, else the name; then "  ·  " and the code when it is not blank.
    QString label() const;
};

// A record's text as the back office reads it: spaces kept; a missing value and the text "null"
// read as empty.
QString retailRecordText(const QJsonObject& record, const char* key);
