#pragma once

// The custom label size editor of the wizard's stock step: a sheet for an ordinary printer or a
// roll for a label printer, measured by hand, made into the stock with the id "custom".

#include "retail/print/label_model.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

// The editor's entries, as typed. Lengths in millimetres.
struct CustomStockEntries {
    LabelMedia media = LabelMedia::sheet;
    QString lw;
    QString lh;
    QString cols;
    QString rows;
    QString pw;
    QString ph;
    QString ml;
    QString mt;
    QString gx;
    QString gy;

    // The stock's own values: lengths with at least one decimal ("38.1", "210.0"), counts whole.
    static CustomStockEntries of(const LabelStock& stock);
    // A roll has one row, no margins and no gap down, and at most 6 across; a sheet keeps every
    // entry as it is.
    void switchTo(LabelMedia to);
    // The stock these entries make (id "custom"): empty or unreadable entries take their
    // defaults, counts must be whole, and every value typed outside its limits takes the nearest
    // one (columns and rows 1..100, a roll's across 1..6, sizes 1..1000 mm, margins and gaps
    // 0..1000 mm).
    LabelStock toStock() const;

    // The entry of a box by its key ("lw", "cols", "gy"...); null for another key.
    QString* entry(const QString& key);
};

// Opens the editor on `current`; the stock made by "Use this size", none when cancelled or when
// `context` is gone.
QCoro::Task<std::optional<LabelStock>> editCustomStock(QWidget* context, LabelStock current);
