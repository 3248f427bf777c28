#pragma once

#include <QCoroTask>
#include <QString>

// The side menu's database actions.
namespace main_drawer {

// Closes the company database and writes the empty reference database of the app's assets over
// the file at `path` when it exists. The next open starts from the empty copy. Gives the error
// text, empty when done.
QCoro::Task<QString> clearLocalDB(QString path);

} // namespace main_drawer

#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QVBoxLayout;

// The register's side menu, sliding over the left of the page it belongs to, with a scrim over
// the rest; a tap on the scrim or Escape closes it. Every entry closes the menu, then acts. The
// last entry is always "Log out".
class MainDrawer final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxPanelWidth = 304;

    // `reload`, when given, is the screen's catalogue reload: the menu runs it once its
    // database sync has finished and when the admin hub closes reporting a change.
    explicit MainDrawer(QWidget* page, std::function<void()> reload = {});

    void setReloadAction(std::function<void()> reload) { m_reload = std::move(reload); }
    bool hasReloadAction() const { return static_cast<bool>(m_reload); }
    // Runs the reload action, when there is one.
    void reloadCatalogue();

    void open();
    void close();
    bool isOpen() const { return isVisible(); }

    // Adds an entry above "Log out" and answers its button (object name `name`).
    QAbstractButton* addEntry(const QString& name, const QString& label, const QString& icon,
                              std::function<void()> action);
    QAbstractButton* entry(const QString& name) const;
    QWidget* panel() const { return m_panel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QAbstractButton* makeEntry(const QString& name, const QString& label, const QString& icon,
                               std::function<void()> action);
    void place();

    QPointer<QWidget> m_page;
    std::function<void()> m_reload;
    QWidget* m_panel;
    QVBoxLayout* m_entries;
};
