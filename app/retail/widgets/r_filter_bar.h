#pragma once

// The filter bar: one chip per facet (Brand, Category, Stock…); a chip opens a menu of the
// facet's values with check boxes, and Apply hands a fresh selection map back to the screen.

#include "widgets/overlay_layer.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;

struct RFacet {
    QString key;
    QString label;
    QStringList options;
    QString icon; // a shipped icon's name ("person"); none when empty
    friend bool operator==(const RFacet&, const RFacet&) = default;
};

// Facet key to the chosen values, in the order chosen.
using RFacetSelection = QHash<QString, QStringList>;

// "Category", "Category: Drinks", "Category: 3".
QString rFacetSummary(const RFacet& facet, const QStringList& chosen);
int _activeCount(const RFacetSelection& selection);
// A new map with the facet's set replaced (an empty set removes the entry).
RFacetSelection _set(const RFacetSelection& selection, const QString& key, const QStringList& chosen);

// The facet menu's private copy of the choice and its find text.
class RFacetMenuState {
public:
    RFacetMenuState(RFacet facet, QStringList chosen);
    QStringList _shown() const;
    void toggle(const QString& option);
    void clear() { _sel.clear(); }
    bool hasFind() const { return m_facet.options.size() > 8; }
    QString footer() const { return QString::number(_sel.size()) + QStringLiteral(" selected"); }

    QStringList _sel;
    QString find;

private:
    RFacet m_facet;
};

// Shown over a transparent barrier: a click outside closes it with nothing.
class RFacetMenu : public QWidget, public OverlayPlaced {
    Q_OBJECT
public:
    RFacetMenu(RFacet facet, QStringList chosen, QWidget* parent = nullptr);
    RFacetMenuState& state() { return m_state; }
    QLineEdit* findBox() const { return m_find; }
    // Where a menu 260 wide and up to 340 high stands under a chip in a window.
    static QPoint placeFor(const QRect& chip, const QSize& window);
    // The chip it opens under, in the window's coordinates.
    void setAnchor(const QRect& chip) { m_anchor = chip; }
    QRect placeIn(const QSize& area) override;

signals:
    // None: cancelled.
    void finished(std::optional<QStringList> chosen);

private:
    void rebuildList();
    RFacet m_facet;
    RFacetMenuState m_state;
    QRect m_anchor;
    QLineEdit* m_find = nullptr;
    QWidget* m_list = nullptr;
    class QLabel* m_footer = nullptr;
    class QPushButton* m_clear = nullptr;
};

class RFilterBar : public QWidget {
    Q_OBJECT
public:
    RFilterBar(QList<RFacet> facets, RFacetSelection selection,
               std::function<void(const RFacetSelection&)> onChanged, QWidget* parent = nullptr);
    // Opens the menu of one facet over the window.
    RFacetMenu* openFacet(const QString& key);

private:
    QList<RFacet> m_facets;
    RFacetSelection m_selection;
    std::function<void(const RFacetSelection&)> m_onChanged;
};
