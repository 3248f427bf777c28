#pragma once

// The shell's navigation pieces between the navigation state and the screens: the drill host,
// the close-on-drill wrapper, the sub-tab access letters, the New command's targets, the reading
// of the Amazon health answer and the remembered view places of pages.

#include "retail/nav/retail_nav.h"

#include <QChar>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;

// The view places (scroll offsets, selected rows) one page keeps; shared by every storage
// attached for that page, so a screen made again finds what its earlier self left.
using RetailPlaceBucket = QHash<QString, QVariant>;

// The remembered view places of drill pages and of navigation states' sub-tab screens: a weak
// map from the page (or state) to its bucket. A bucket is made on first use and goes with its key.
class RetailDrillPlaces {
public:
    std::shared_ptr<RetailPlaceBucket> bucketFor(const RetailDrillPage& page);
    std::shared_ptr<RetailPlaceBucket> bucketFor(const RetailNavState* state);
    // Buckets still held (keys alive); drops the ones whose key is gone.
    int liveBuckets();

private:
    struct Entry {
        std::weak_ptr<const void> page;
        QPointer<const RetailNavState> state;
        std::shared_ptr<RetailPlaceBucket> bucket;
    };
    void prune();
    QHash<const void*, Entry> m_entries;
};

// The process's "drill places".
RetailDrillPlaces& _drillPlaces();

// What a workspace shows while drill pages are open: a bar (Back, a divider, the breadcrumb) and
// the top page below it. Every page on the stack keeps its screen while it stays on the stack,
// so a page that comes back to the top keeps its state.
class _DrillHost : public QWidget {
    Q_OBJECT
public:
    explicit _DrillHost(RetailNavState* nav, QWidget* parent = nullptr);
    ~_DrillHost() override;

    // One crumb: plain text without an action, else a tappable crumb; `current` is bold and darker.
    static QWidget* _crumb(const QString& text, std::function<void()> onTap = {},
                           bool current = false, QWidget* parent = nullptr);

    QToolButton* backButton() const { return m_back; }
    // The crumbs, left to right (the separators are not included).
    QList<QWidget*> crumbs() const { return m_crumbs; }
    // The screen of the top page (null with no drill page).
    QWidget* topScreen() const;
    // The screen made for `page`, while it is on the stack.
    QWidget* screenOf(const RetailDrillPage& page) const;

private:
    void rebuild();
    void rebuildCrumbs();

    QPointer<RetailNavState> m_nav;
    QWidget* m_bar = nullptr;
    QToolButton* m_back = nullptr;
    QScrollArea* m_crumbScroll = nullptr;
    QWidget* m_crumbRow = nullptr;
    QHBoxLayout* m_crumbLayout = nullptr;
    QStackedWidget* m_pages = nullptr;
    QList<QWidget*> m_crumbs;
    // One screen per page on the stack, by the page's identity.
    QHash<const void*, QPointer<QWidget>> m_screens;
};

// Holds the content of a tool window that stands aside as soon as the user drills deeper or
// moves to another place from inside it.
class _CloseOnDrill : public QWidget {
    Q_OBJECT
public:
    // How the holding window stands aside; by default the window that holds this widget is
    // minimised in the window model.
    using StandAside = std::function<void(QWidget* self)>;

    _CloseOnDrill(RetailNavState* nav, QWidget* content, QWidget* parent = nullptr,
                  StandAside standAside = {});

    QWidget* content() const { return m_content; }

private:
    void onNavChanged();

    QPointer<RetailNavState> m_nav;
    QPointer<QWidget> m_content;
    int m_depth = 0;
    RetailNavState::Place m_place;
    StandAside m_standAside;
};

// Gives each visible sub-tab (in bar order) its access letter; "S" and "A" are never given.
QHash<QString, QChar> subTabAccessKeys(const QList<RetailSubTab>& visibleSubTabs);

// What the New command opens from a place.
struct RetailNewDocumentTarget {
    bool editor = false;
    bool quotation = false;
    QString subTabId;
    bool operator==(const RetailNewDocumentTarget& other) const
    {
        return editor == other.editor && quotation == other.quotation && subTabId == other.subTabId;
    }
};
std::optional<RetailNewDocumentTarget> newDocumentFor(RetailModule module, const QString& subTabId,
                                                      bool writingQuotation = false);

// True only when the health request succeeded and its data says "connected": true.
bool amazonIsConnected(bool ok, const QJsonObject& data);
