#pragma once

// The cheque printer's two settings, kept per machine in the preference store (every company
// used on this computer shares them): the stock loaded in the printer, and the setup (pre-printed
// or plain paper, the business name, a fine shift, the size and fields of a hand-fed cheque and,
// optionally, the boxes of a custom voucher layout).
//
// Lengths are millimetres measured from the cheque's top-left corner, x to the right and y
// downward (for a voucher sheet from the corner of its 215.9 x 88.9 mm cheque section); the text
// size is in points. Reading is lenient: whatever is stored, loading gives a usable setup.

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The paper in the printer. The order is the index of the cheque's third of a voucher sheet.
enum class ChequeStock { top, middle, bottom, single };

// "top", "middle", "bottom", "single": the stored names.
QString chequeStockName(ChequeStock stock);
// The stock a stored name gives (compared exactly); none for any other text.
std::optional<ChequeStock> chequeStockFromName(const QString& name);
// The four stocks in order, and the label the dialogs list each with.
const QList<ChequeStock>& chequeStocks();
QString chequeStockLabel(ChequeStock stock);

// The label a layout field is shown with ("Date", "Pay to the order of", ..., "Signature line");
// any other key shows itself.
QString chequeFieldLabel(const QString& key);

// A small map that keeps its keys in insertion order (the order fields are listed and drawn in).
template <typename T> class ChequeMap {
public:
    using Entry = std::pair<QString, T>;

    bool contains(const QString& key) const { return find(key) != nullptr; }
    // The entry's value, or none.
    std::optional<T> value(const QString& key) const
    {
        const T* found = find(key);
        return found ? std::optional<T>(*found) : std::nullopt;
    }
    // The entry itself, to change in place; null when absent.
    T* find(const QString& key)
    {
        for (Entry& e : m_entries) {
            if (e.first == key) {
                return &e.second;
            }
        }
        return nullptr;
    }
    const T* find(const QString& key) const { return const_cast<ChequeMap*>(this)->find(key); }
    // Replaces an existing entry in place, else appends.
    void insert(const QString& key, const T& value)
    {
        if (T* found = find(key)) {
            *found = value;
        } else {
            m_entries.append({key, value});
        }
    }
    void clear() { m_entries.clear(); }
    QStringList keys() const
    {
        QStringList out;
        for (const Entry& e : m_entries) {
            out << e.first;
        }
        return out;
    }
    int size() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    auto begin() { return m_entries.begin(); }
    auto end() { return m_entries.end(); }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }
    bool operator==(const ChequeMap& other) const { return m_entries == other.m_entries; }

private:
    QList<Entry> m_entries;
};

// Where one field of a hand-fed cheque goes; w and h absent mean the field's default size (h
// only sizes the outlines of test prints).
struct ChequeFieldPos {
    double x = 0;
    double y = 0;
    std::optional<double> w;
    std::optional<double> h;

    // "x" and "y", and "w" and "h" only when set.
    QJsonObject toJson() const;
    bool operator==(const ChequeFieldPos&) const = default;
};

// One box of the voucher cheque's custom layout: its width is the width its field is laid out
// in, its height sets the field's text size.
struct ChequeBox {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;

    QJsonObject toJson() const;
    // None when `value` is not an object; each of "x", "y", "w", "h" read as a number (JSON
    // number or numeric text), else the fallback's.
    static std::optional<ChequeBox> fromJson(const QJsonValue& value, const ChequeBox& fallback);
    bool operator==(const ChequeBox&) const = default;
};

using ChequeFields = ChequeMap<ChequeFieldPos>;
using ChequeBoxes = ChequeMap<ChequeBox>;

// The cheque printer setup. Members are changed in place by the setup dialog; the layout
// designer builds a new one.
struct ChequeSetup {
    static inline const QString kKey = QStringLiteral("retail_cheque_setup");

    bool preprinted = false; // the stock carries the lines, labels, name and number already
    bool companyName = true; // plain voucher stock: print the business name
    double nudgeX = 0;       // mm; + moves everything right
    double nudgeY = 0;       // mm; + moves everything down
    double width = 152;      // mm, a single cheque
    double height = 70;      // mm, a single cheque
    double fontSize = 10;    // pt, a single cheque's base size
    ChequeFields fields = defaultFields();
    std::optional<ChequeBoxes> voucher; // none: the built-in voucher face

    // Fresh maps on every call: date, payee, amount, words, memo, address (fields), and the
    // same six then signature (voucher).
    static ChequeFields defaultFields();
    static ChequeBoxes defaultVoucher();

    // One box per entry of `fields`, in order, with the default sizes filled in.
    ChequeBoxes singleBoxes() const;

    // The stored form (compact JSON text) and the lenient reading of it: anything unreadable
    // gives the defaults, a damaged part its own default.
    QString toText() const;
    static ChequeSetup fromText(const QString& text);

    // The stored setup merged over the defaults; never fails.
    static QCoro::Task<ChequeSetup> load();
    // Stores the setup as it is now; a failed write is dropped.
    QCoro::Task<void> save() const;

    bool operator==(const ChequeSetup&) const = default;
};

inline const QString kChequeStockKey = QStringLiteral("retail_cheque_stock");

// Remembers the loaded stock by name; a failed write is dropped.
QCoro::Task<void> saveChequeStock(ChequeStock stock);
// The remembered stock; `top` when nothing or an unknown name is stored. Never fails.
QCoro::Task<ChequeStock> loadChequeStock();
