#pragma once

#include <QString>
#include <QStringView>
#include <QVariant>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A JSON value whose objects keep their keys in insertion order. QJsonObject and QVariantMap
// sort keys, while the cart texts other modules and stored orders read have a fixed key order.
// Whole numbers and fractional numbers stay apart (2 is not 2.0), so reading back a written text
// gives an equal value. A double that is not finite cannot be held: it becomes null.
// Lists and maps are shared between copies until one of them changes, so copying a whole cart
// costs next to nothing.
class OrderedJson {
public:
    enum class Type : quint8 { Null, Bool, Int, Double, String, Array, Object };
    using Array = std::vector<OrderedJson>;
    using Member = std::pair<QString, OrderedJson>;
    using Object = std::vector<Member>;

    OrderedJson() = default;
    OrderedJson(std::nullptr_t) {}
    OrderedJson(bool b) : m_type(Type::Bool), m_bool(b) {}
    OrderedJson(int i) : m_type(Type::Int), m_int(i) {}
    OrderedJson(qint64 i) : m_type(Type::Int), m_int(i) {}
    OrderedJson(double d);
    OrderedJson(const QString& s) : m_type(Type::String), m_string(s) {}
    OrderedJson(QString&& s) : m_type(Type::String), m_string(std::move(s)) {}
    OrderedJson(QLatin1String s) : m_type(Type::String), m_string(s) {}
    // A C string would silently become a boolean.
    OrderedJson(const char*) = delete;
    // Optional numbers: null when absent.
    OrderedJson(const std::optional<qint64>& i);
    OrderedJson(const std::optional<double>& d);

    static OrderedJson array(Array items = {});
    static OrderedJson object(Object members = {});

    Type type() const { return m_type; }
    bool isNull() const { return m_type == Type::Null; }
    bool isBool() const { return m_type == Type::Bool; }
    bool isInt() const { return m_type == Type::Int; }
    bool isDouble() const { return m_type == Type::Double; }
    bool isString() const { return m_type == Type::String; }
    bool isArray() const { return m_type == Type::Array; }
    bool isObject() const { return m_type == Type::Object; }

    bool toBool() const { return m_type == Type::Bool && m_bool; }
    // The string itself; empty for every other kind (see text() for a value's text).
    const QString& toString() const { return m_string; }

    // Arrays (empty for other kinds; changing the list of a value that is not an array changes
    // nothing).
    const Array& items() const;
    Array& items();
    void append(OrderedJson v);

    // Objects (empty for other kinds).
    const Object& members() const;
    const OrderedJson* find(QStringView key) const;
    OrderedJson* find(QStringView key);
    bool contains(QStringView key) const { return find(key) != nullptr; }
    // The member's value, or null when there is none.
    const OrderedJson& value(QStringView key) const;
    // Replaces the value in place when the key exists, else appends the key at the end.
    void insert(const QString& key, OrderedJson v);
    bool remove(QStringView key);

    int size() const;

    // The value as text: a string as it is, numbers as in JSON (2, 2.5, 2.0), true/false, "null",
    // arrays and objects as compact JSON.
    QString text() const;
    // text() read as a decimal integer (surrounding blanks allowed); none when it is not one,
    // so the double 12.0 ("12.0") is not an integer.
    std::optional<qint64> parseInt() const;
    // text() read as a finite double; none when it is not one.
    std::optional<double> parseDouble() const;

    // Compact JSON text with keys in their order.
    QString toJson() const;
    void writeJson(QString& out) const;
    // Parses JSON text; none (and the reason in `error`) when it is not valid JSON.
    static std::optional<OrderedJson> parse(QStringView text, QString* error = nullptr);

    // Bridges to Qt's variant world (QVariantMap sorts keys).
    QVariant toVariant() const;
    static OrderedJson fromVariant(const QVariant& v);

    friend bool operator==(const OrderedJson& a, const OrderedJson& b);

private:
    Type m_type = Type::Null;
    bool m_bool = false;
    qint64 m_int = 0;
    double m_double = 0;
    QString m_string;
    // Set for arrays and objects only.
    std::shared_ptr<Array> m_items;
    std::shared_ptr<Object> m_members;

    Object& ownMembers();

    friend class OrderedJsonReader;
};

// The shortest text that reads back as the same double, with ".0" on whole values
// (1 → "1.0", 1.5 → "1.5", 0.1 → "0.1"); "null" when not finite. JSON numbers and the joined
// modifier fields of the legacy cart are written with it.
QString doubleText(double d);

// A text parsed as a decimal integer or a finite double, blanks around it allowed.
std::optional<qint64> parseIntText(QStringView text);
std::optional<double> parseDoubleText(QStringView text);
