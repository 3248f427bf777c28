#pragma once

#include <QCoroTask>
#include <QString>

// The side menu's database actions.
namespace main_drawer {

// Closes the company database and writes the empty reference database of the app's assets over
// the file at `path` when it exists, and over the shared default file too when that is another
// file (the wipe's guard counts its unsent rows as well). Their journals go with them; other
// companies' files stay. The next open starts from the empty copy. Gives the error text, empty
// when done.
QCoro::Task<QString> clearLocalDB(QString path);
// The shared default file, `dirarizi.sqlite`, in the app's support folder.
QString defaultDbPath();

} // namespace main_drawer

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

// The register's side menu, sliding over the left of the page it belongs to, with a scrim over
// the rest; a tap on the scrim or Escape closes it. Its entries are worked out again each time
// it opens: by edition, retail mode, window width, the business's scale switch and the number of
// companies on this computer. No entry is hidden for want of a right: a locked one carries a
// lock and asks for an approval when tapped. The last entry is always "Logout".
class MainDrawer final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxPanelWidth = 304;

    // `onRefresh`, when given, is the host screen's reload: the menu runs it once its database
    // sync has finished and when the admin hub closes reporting a change.
    explicit MainDrawer(QWidget* page, std::function<void()> onRefresh = {});

    void setReloadAction(std::function<void()> reload) { m_reload = std::move(reload); }
    bool hasReloadAction() const { return static_cast<bool>(m_reload); }
    // Runs the reload action, when there is one.
    void reloadCatalogue();

    void open();
    void close();
    bool isOpen() const { return isVisible(); }

    // Adds an entry of the host screen above "Logout" and answers its button (object name `name`).
    QAbstractButton* addEntry(const QString& name, const QString& label, const QString& icon,
                              std::function<void()> action);
    QAbstractButton* entry(const QString& name) const;
    QWidget* panel() const { return m_panel; }
    // The labels of the entries on show, top to bottom.
    QStringList entryLabels() const;
    // Whether the entry carries the lock mark.
    bool isLocked(const QString& name) const;
    // Whether the menu has read the user, the rights, the scale switch and the companies.
    bool isLoaded() const { return m_loaded; }
    QLabel* nameLabel() const { return m_name; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    struct Extra {
        QString name, label, icon;
        std::function<void()> action;
    };
    QAbstractButton* makeEntry(const QString& name, const QString& label, const QString& icon,
                               const QString& lockKey, std::function<void()> action);
    void rebuild();
    void place();
    void showName();
    static QCoro::Task<void> loadState(QPointer<MainDrawer> self);
    static QCoro::Task<void> askThenOpen(QPointer<MainDrawer> self, QString key,
                                         std::function<void(QWidget*)> open);
    static QCoro::Task<void> openFloorPlan(QPointer<MainDrawer> self);
    static QCoro::Task<void> openSettings(QPointer<MainDrawer> self);

    QPointer<QWidget> m_page;
    std::function<void()> m_reload;
    QWidget* m_panel;
    QVBoxLayout* m_entries;
    QLabel* m_name = nullptr;
    QList<Extra> m_extras;
    QString m_firstName;
    bool m_scaleOn = false;
    QSet<QString> m_locked;
    std::optional<int> m_companies;
    bool m_loaded = false;
    quint64 m_generation = 0;
};
