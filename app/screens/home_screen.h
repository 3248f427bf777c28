#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class AppBarWidget;
class CoachOverlay;
class HomeActions;
class MainDrawer;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class TypeAheadField;

// The text of the home's customer field.
struct HomeTypeAhead {
    QString text;
};

// The phone home: its pinned 56-point bar (menu, logo, clock, connection, card terminals, order
// counters, guided tour) over the phone body (customer field, the selling section and the
// quick-action tiles), the side menu, the server-till status bar and, over everything, the
// floating speed dial's place.
class HomeScreen final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarHeight = 56;

    explicit HomeScreen(QWidget* parent = nullptr);
    ~HomeScreen() override;

    // The customer chosen on the home, process-wide; the register reset puts back the walk-in
    // customer.
    static inline const QString kWalkInName = QStringLiteral("Walk-In Customer");
    static QString homeCustomerName;
    static QString homeCustomerId;
    static HomeTypeAhead typeAheadController;

    // The session-token check runs while at least one home is open (a leaving home may go
    // after the next one came).
    static void homeOpened();
    static void homeClosed();

    class HomeLife* life() const { return m_life; }
    HomeActions* actions() const { return m_actions; }
    MainDrawer* drawer() const { return m_drawer; }
    TypeAheadField* customerField() const { return m_field; }
    QWidget* topBar() const { return m_bar; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QWidget* customerBox() const { return m_customerBox; }
    QWidget* sellingArea() const { return m_selling; }
    QWidget* quickActions() const { return m_quick; }

    // The floating speed dial's place: `dial` is put over the home, kept above its content and
    // sized to it (it moves its own button inside). One at a time; a new one replaces the old.
    void installSpeedDial(QWidget* dial);
    QWidget* speedDial() const { return m_speedDial; }
    // The clear action the speed dial is given: the home's clear-screen routine.
    std::function<void()> clearScreenAction();

    // True when the window is wider than 600 and less than 900 high; the body is the same.
    bool isCompact() const;
    CoachOverlay* showHomeCoachMarks();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void rebuild();
    void rebuildBar();
    QWidget* buildPhoneCustomerSearch();
    QWidget* buildPhoneServiceModes();
    QWidget* buildPhoneNewSaleButton();
    QWidget* buildPhoneQuickActions(bool retail);
    QLabel* phoneSectionLabel(const QString& text);
    QWidget* buildCompactStatusIcon(const QColor& colour);
    QWidget* buildCompactNotificationIcon(const QString& name, int count, const QString& icon,
                                          std::function<void()> onTap);
    void pushPage(std::function<QWidget*()> build);
    void placeSpeedDial();
    static QCoro::Task<void> clearFromSpeedDial(QPointer<HomeScreen> self);

    class HomeLife* m_life = nullptr;
    HomeActions* m_actions = nullptr;
    MainDrawer* m_drawer = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_bar = nullptr;
    QWidget* m_barActions = nullptr;
    QLabel* m_logo = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_body = nullptr;
    QWidget* m_customerBox = nullptr;
    TypeAheadField* m_field = nullptr;
    QPointer<QWidget> m_selling;
    QPointer<QWidget> m_quick;
    QList<QPointer<QWidget>> m_rebuilt;
    QPointer<QWidget> m_speedDial;
};
