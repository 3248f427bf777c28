#pragma once

#include "database_helper/db_result.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class PosMenuChips;

// The register's top bar. `homeBar` is the bar of the register homes: the menu button (which
// opens the side menu), the logo, the online or offline picture that follows the process-wide
// offline flag, room for more controls, and the screen's own actions at its end.
class AppBarWidget final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;

    // With `posMenus` of two rows or more the bar shows one chip per menu, the one of
    // `activeMenuId` highlighted; a tap hands the menu's id to `onMenuSelected` (without it the
    // chips do not react).
    static AppBarWidget* homeBar(std::function<void()> openMenu, const QList<QWidget*>& actions,
                                 QWidget* parent = nullptr, const QList<DbRow>& posMenus = {},
                                 std::optional<qint64> activeMenuId = std::nullopt,
                                 std::function<void(qint64)> onMenuSelected = {});
    // The bar of a register page pushed over the homes (payment screens, reports, settings): a
    // back arrow that closes `screen`, the logo, a Help button when `helpKey` is given and the
    // online or offline picture. Null when `screen` sits in the back office's embedded pages,
    // which have a bar of their own.
    static AppBarWidget* widget(QWidget* screen, const QString& helpKey = {},
                                QWidget* parent = nullptr);
    // The help topic the page's Help button opens (empty: no button).
    QString helpKey() const { return m_helpKey; }
    QAbstractButton* backButton() const { return m_back; }
    QAbstractButton* helpButton() const { return m_help; }

    // Shows the menus' chips again (the register's menus changed).
    void setPosMenus(const QList<DbRow>& posMenus, std::optional<qint64> activeMenuId,
                     std::function<void(qint64)> onMenuSelected);
    // The chips, none until menus were given.
    PosMenuChips* menuChips() const { return m_chips; }

    QAbstractButton* menuButton() const { return m_menu; }
    QLabel* logo() const { return m_logo; }
    // The picture of the connection: property "pictureName" names the asset shown.
    QLabel* statusPicture() const { return m_status; }
    // Room between the logo and the actions (chips of the register's menus go here).
    QHBoxLayout* middle() const { return m_middle; }
    // Adds a control at the end of the bar.
    void addAction(QWidget* action);
    // Colours of the bar's controls, from the current theme.
    QColor foreground() const;

    // The asset shown for the offline flag.
    static QString statusPictureFor(bool offline);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    explicit AppBarWidget(QWidget* parent);
    void showStatus(bool offline);
    // The logo and the connection picture, shared by the bars.
    void addLogo(QHBoxLayout* row);
    void addStatus(QHBoxLayout* row);
    QAbstractButton* barIcon(const QString& objectName, const QString& icon,
                             const QString& tooltip);

signals:
    // The Help button was pressed for `helpKey`.
    void helpRequested(const QString& helpKey);

private:

    QAbstractButton* m_menu = nullptr;
    QAbstractButton* m_back = nullptr;
    QAbstractButton* m_help = nullptr;
    QString m_helpKey;
    QLabel* m_logo = nullptr;
    QLabel* m_status = nullptr;
    QHBoxLayout* m_middle = nullptr;
    QHBoxLayout* m_actions = nullptr;
    PosMenuChips* m_chips = nullptr;
};
