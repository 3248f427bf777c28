#pragma once

// The strip above a loaded report's table: a live search, typed-word suggestions that become
// conditions on one field, the Filters, Group By and Favourites menus, the chips of the lens in
// force, and named searches kept per report on this computer. The bar changes nothing itself:
// every action ends in lensChanged with a new lens, and the host applies it and hands the bar the
// new lens through setLens.

#include "retail/reports/report_lens.h"

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>

#include <optional>

class QFocusEvent;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QVBoxLayout;

// Whether the typed text fits the field as a suggestion: text fields always; number fields when
// the text is a well-formed number; date fields when it reads as a loose date.
bool reportSuggestionFits(const ReportField& field, const QString& text, bool monthFirst);
// The condition a suggestion chip adds: a number "is" its plain value (1,250 → 1250, (40) → -40),
// a date "is" yyyy-MM-dd, a text "contains" the trimmed text. None when it does not fit.
std::optional<RFilter> reportSuggestion(const ReportField& field, const QString& text,
                                        bool monthFirst);
// The small grey count: "12 lines", "1 line", "3 of 40 lines".
QString reportLineCount(int shown, int total);

class ReportSearchBar : public QWidget {
    Q_OBJECT
public:
    using SavedViews = QList<QPair<QString, ReportLensState>>; // in the order saved

    ReportSearchBar(QString reportId, Report report, ReportLensState lens,
                    QWidget* parent = nullptr);

    // New inputs from the host. A lens whose query differs from the field's text puts it in the
    // field; another report id reloads the saved searches.
    void setLens(const ReportLensState& lens);
    void setReport(const QString& reportId, const Report& report);
    void setLineCounts(std::optional<int> shown, std::optional<int> total);
    // The host's own controls, after the three menus.
    void setTrailing(const QList<QWidget*>& controls);
    // Slash dates month first (a US business); read from the business when not set.
    void setMonthFirst(bool monthFirst);

    const ReportLensState& lens() const { return m_lens; }
    const QString& reportId() const { return m_reportId; }
    QLineEdit* searchField() const { return m_search; }
    QToolButton* filtersButton() const { return m_filters; }
    QToolButton* groupByButton() const { return m_groupBy; }
    QToolButton* favouritesButton() const { return m_favourites; }
    // The fields the suggestion row offers now, in field order.
    QList<ReportField> suggestedFields() const;
    // The chips row's captions (filters, then the group-by chip), and whether "Clear all" shows.
    QStringList chipCaptions() const;
    bool clearAllShown() const;
    const SavedViews& savedViews() const { return m_saved; }
    QString lineCountText() const;

    // Opens the Filters menu under its face (the viewer's filter key does).
    void openFiltersMenu();

    QString _prefsKey() const;
    void _addFilters(const QList<RFilter>& filters);
    void _removeFilter(const RFilter& filter);
    void _clearAll();
    void _chooseSuggestion(const ReportField& field);
    void _groupBy(const std::optional<QString>& key);
    // Clears the field and emits the saved lens; false when no search has that name.
    bool _applySaved(const QString& name);
    // Saves the current lens (its query emptied) under the trimmed name, in place when the name
    // is there already, and writes the searches.
    QCoro::Task<void> _saveAs(QString name);
    QCoro::Task<void> _removeSaved(QString name);
    // Asks for a name, then _saveAs.
    QCoro::Task<void> _saveCurrent();
    QCoro::Task<void> _addCondition(ReportField field);
    QCoro::Task<void> _saveFavourites();
    QCoro::Task<void> _loadFavourites();

    // Built afresh each time they open.
    QMenu* _filtersMenu();
    QMenu* _groupByMenu();
    QMenu* _favouritesMenu();

signals:
    void lensChanged(const ReportLensState& lens);

private:
    void _emit(const ReportLensState& lens);
    void rebuild();
    void rebuildSuggestions();
    void rebuildChips();
    void onTextEdited(const QString& text);
    void onReturn();

    QString m_reportId;
    Report m_report;
    ReportLensState m_lens;
    std::optional<int> m_shown;
    std::optional<int> m_total;
    std::optional<bool> m_monthFirst;
    SavedViews m_saved;
    int m_loadSerial = 0;

    QLineEdit* m_search = nullptr;
    QToolButton* m_filters = nullptr;
    QToolButton* m_groupBy = nullptr;
    QToolButton* m_favourites = nullptr;
    QHBoxLayout* m_trailing = nullptr;
    QLabel* m_count = nullptr;
    QWidget* m_suggestScroll = nullptr; // the horizontally scrolling suggestion row
    QWidget* m_suggestRow = nullptr;
    QHBoxLayout* m_suggestLayout = nullptr;
    QWidget* m_chipRow = nullptr;
    QHBoxLayout* m_chipLayout = nullptr;
    QList<ReportField> m_suggested;
    QStringList m_chipCaptions;
    bool m_clearAll = false;
};
