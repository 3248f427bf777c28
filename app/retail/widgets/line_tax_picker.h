#pragma once

#include "retail/services/tax_catalog.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QMenu;

// The rate a document line records, as its host hands it to the picker.
struct LineTaxInputs {
    std::optional<qint64> taxId; // none or 0: no tax
    QString taxName;
    double taxPct = 0;
    bool unknownRate = false; // the line names a rate this till's catalog does not hold
    bool enabled = true;
};

namespace line_tax {

// The catalog's rates by name, without regard to case.
QList<TaxRateInfo> sortedRates(const QHash<qint64, TaxRateInfo>& catalog);
// A line without any rate in a company that has a taxable rate.
bool noRateSet(const LineTaxInputs& in, const QList<TaxRateInfo>& rates);
QString label(const LineTaxInputs& in);
// Red for an unsynced rate, amber for no rate set, else grey.
QColor colour(const LineTaxInputs& in, const QList<TaxRateInfo>& rates);
QString tooltip(const LineTaxInputs& in, const QList<TaxRateInfo>& rates);
// The percent the catalog holds for a picked rate, 0 when it no longer has it.
double pickedPercent(const QHash<qint64, TaxRateInfo>& catalog, qint64 id);

} // namespace line_tax

// The compact cell of a line grid that shows a line's tax rate and changes it for that line from
// the company's tax catalog. It holds nothing: the host passes the line's rate in and gets the
// pick through `onChanged` (a rate id and its percent, or none and 0 for "No tax").
class LineTaxPicker : public QWidget {
    Q_OBJECT
public:
    using OnChanged = std::function<void(std::optional<qint64> taxId, double percent)>;

    // `face` replaces the label as the menu button's face (owned by the picker). Without
    // `onChanged`, an empty catalog or `enabled` false the picker is a read-only label.
    LineTaxPicker(const LineTaxInputs& inputs, OnChanged onChanged, QWidget* parent = nullptr,
                  QWidget* face = nullptr);

    bool hasMenu() const { return m_hasMenu; }
    QLabel* labelWidget() const { return m_label; }
    // The menu of the catalog's present rates (the caller owns it); none when read-only.
    QMenu* buildMenu(QWidget* parent) const;
    void openMenu();

protected:
    void mousePressEvent(class QMouseEvent* event) override;
    void keyPressEvent(class QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LineTaxInputs m_in;
    OnChanged m_onChanged;
    bool m_hasMenu = false;
    QLabel* m_label = nullptr;
    QString m_text;
};
