#pragma once

#include "database_helper/db_result.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class ModifierSheetFlow;

// One modifier option, read from a row of the option query.
struct Modifiers {
    QString name;
    double sellPrice = 0;
    qint64 variationId = 0; // the option's product variation
    qint64 pid = 0;         // the product that stands for the modifier set
    qint64 modID = 0;       // the option's own variation id
    QString groupName;      // the modifier set's name

    // Every value is read as text and parsed; none (and why, in `error`) when one does not parse.
    static std::optional<Modifiers> fromRow(const DbRow& row, QString* error);
};

// The options of one modifier set, as the dialog shows them.
struct ModifierGroup {
    QString name;
    QList<Modifiers> options;
};

// What the modifier dialog decides, without a display: the options, the selection (by name), the
// open sections, and what a confirmation writes to the cart. The dialog widget renders it.
class ModifierSelection : public QObject {
    Q_OBJECT
public:
    static inline const QString kCurrencySymbolKey = QStringLiteral("currency_symbol");

    ModifierSelection(QString productId, QString productName);

    const QString& productId() const { return m_productId; }
    const QString& productName() const { return m_productName; }
    QString currencySymbol() const { return m_currencySymbol; }

    // The option reads; every value is bound. The sets of (product id); the live options of the
    // signed-in business for (`count` set ids…, business id).
    static QString modifierSetsSql();
    static QString optionsSql(int count);

    // Reads the options of the product's modifier sets and the currency symbol. A failed read
    // leaves the selection loading (logged); answers whether the options arrived.
    static QCoro::Task<bool> load(std::shared_ptr<ModifierSelection> self);
    // Shows read options (what load does once they are read).
    void setOptions(QList<Modifiers> options);

    bool isLoading() const { return m_loading; }
    bool isBusy() const { return m_busy; }
    const QList<Modifiers>& options() const { return m_options; }
    // The options by set, the sets in the order of their first options.
    QList<ModifierGroup> groups() const;

    // Selected names in selection order, and their prices as decimal text, position by position.
    const QStringList& selectedNames() const { return m_selectedNames; }
    const QStringList& selectedPrices() const { return m_selectedPrices; }
    bool isSelected(const QString& name) const { return m_selectedNames.contains(name); }
    // Selects the option's name, or drops it (and the price at the same position) when selected.
    // Ignored while a confirmation is busy: it writes the selection it was given.
    void toggle(const Modifiers& option);
    // "Add Modifiers (n)" with a selection, "Skip" without.
    QString confirmLabel() const;
    // "+" + the currency symbol + the price with two decimals.
    QString priceText(double price) const;

    // Sections: when the options first show only the first (or the one opened last) is open;
    // afterwards each opens and closes on its own.
    bool isSectionOpen(const QString& group) const { return m_openSections.contains(group); }
    void setSectionOpen(const QString& group, bool open);
    const std::optional<QString>& lastOpenedSection() const { return m_lastOpened; }

    // Add Modifiers or Skip. Nothing selected: writes nothing. Otherwise waits for the line's
    // serial (outside the cart's write queue), then writes the selection in one turn of it.
    // Empty on success, else the error's text; busy is set meanwhile.
    static QCoro::Task<QString> confirm(std::shared_ptr<ModifierSelection> self,
                                        std::shared_ptr<ModifierSheetFlow> flow);
    // The dialog closed without a result: a confirmation still waiting writes nothing.
    void cancel() { m_cancelled = true; }

signals:
    // Loading, busy, the options, the selection or the open sections changed.
    void changed();

private:
    static QCoro::Task<QString> writeSelection(std::shared_ptr<ModifierSelection> self,
                                               qint64 serial, QStringList names, QStringList prices);
    const Modifiers* firstNamed(const QString& name) const;
    void setBusy(bool busy);

    QString m_productId;
    QString m_productName;
    QString m_currencySymbol;
    bool m_loading = true;
    bool m_busy = false;
    bool m_cancelled = false;
    QList<Modifiers> m_options;
    QStringList m_selectedNames;
    QStringList m_selectedPrices;
    QSet<QString> m_openSections;
    std::optional<QString> m_lastOpened;
};
