/*
 * Builds the register's side menu as a hidden child of the page it covers, and resets the local
 * database files from a bundled reference copy. Opening the menu shows it at once with the values
 * kept from the last load, then a coroutine reads locked rights, the scale switch and the company
 * count and rebuilds the entries. A tap runs the entry's action, either at once or in a coroutine
 * that may first ask for approval. Those coroutines can outlive the menu, so they hold it through
 * a QPointer and look again after waiting. The database functions share no state with the menu.
 */
#include "drawer/main_drawer.h"

#include "database_helper/local_db_engine.h"
#include "platform/app_folders.h"
#include "platform/assets.h"
#include "platform/platform_services.h"
#include "services/company_files.h"

#include "admin/admin_auth_gate.h"
#include "admin/admin_embed.h"
#include "admin/services/pos_permissions.h"
#include "config/app_version.h"
#include "diagnostics/safe_run.h"
#include "drawer/clock_in_out.h"
#include "drawer/drawer_actions.h"
#include "drawer/daily_sales_report.h"
#include "drawer/open_close_register.h"
#include "functions/common_functions.h"
#include "retail/retail_page_windows.h"
#include "navigator.h"
#include "platform/preference_store.h"
#include "provider/theme_provider.h"
#include "scale/scale_service.h"
#include "screens/app_settings.h"
#include "screens/customer_display_settings.h"
#include "screens/login.h"
#include "services/app_product_service.h"
#include "services/beep_service.h"
#include "services/company_registry.h"
#include "tab/plain_page.h"
#include "tab/tab_navigator.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"
#include "utils/retail_pos.h"
#include "widgets/kit_widgets.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace main_drawer {

namespace {

// Writes the reference database over the file and drops its journals; the error, empty when done.
QString resetDbFile(const QString& path, const QByteArray& reference)
{
    // QSaveFile writes to a temporary file and puts it in place in commit(). If opening, a short
    // write or the commit fails, the old database is still there with its own journals, because
    // those are removed further down.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(reference) != reference.size() ||
        !file.commit()) {
        return QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
    }
    // The old journal belongs to the replaced contents.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        // SQLite finds these files by the database's name, so leftovers could have old pages
        // applied to the new contents. A suffix with no file just makes remove() return false,
        // which is not an error here.
        QFile::remove(path + QLatin1String(suffix));
    }
    return QString();
}

} // namespace

QString defaultDbPath()
{
    return CompanyFiles::dbPath(platform::appFolders().support(), 0);
}

// The path is taken by value because the coroutine suspends before it uses it. Files that do not
// exist are skipped, not created, so with an empty path and an existing shared file there is one
// target.
QCoro::Task<QString> clearLocalDB(QString path)
{
    LocalDbEngine engine;
    // The connection has to be closed before the files are swapped: an open one could block the
    // replacement on Windows or go on using the old contents elsewhere.
    co_await engine.closeDataBase();
    QStringList targets;
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        targets << path;
    }
    const QString shared = defaultDbPath();
    // Comparing the two paths keeps the shared file from being written twice when it is also the
    // one asked for.
    if (shared != path && QFileInfo::exists(shared)) {
        targets << shared;
    }
    // Nothing to reset counts as success, and it is answered before the asset is read, so a
    // missing asset is no error in this case.
    if (targets.isEmpty()) {
        co_return QString();
    }
    // Read once, ahead of the first write, so that a missing asset leaves both files untouched.
    const std::optional<QByteArray> reference =
        platform::assets().read(LocalDbEngine::kReferenceAsset);
    if (!reference) {
        const QString missing = QStringLiteral("The reference database %1 is missing")
                                    .arg(LocalDbEngine::kReferenceAsset);
        co_return missing;
    }
    for (const QString& target : targets) {
        const QString error = resetDbFile(target, *reference);
        if (!error.isEmpty()) {
            // Stops at the first failure. If the second file fails, the first has already been
            // reset; a repeated call simply writes both again.
            co_return error;
        }
    }
    co_return QString();
}

} // namespace main_drawer

// ---------------------------------------------------------------- the side menu

namespace {

void pushOn(QWidget* page, std::function<QWidget*()> build)
{
    if (page) {
        TabNavigator::nearestNavigator(page).push(std::move(build));
    }
}

QLabel* drawerText(const QString& text, QWidget* parent, double points, const QColor& colour)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(points);
    label->setFont(font);
    setTextColour(label, colour);
    return label;
}

} // namespace

// The menu is a child of the page but in no layout, so it sizes itself in place(). It is hidden
// explicitly, which keeps it from appearing along with the page, and takes strong focus so that
// open() can direct the keyboard to it.
MainDrawer::MainDrawer(QWidget* page, std::function<void()> onRefresh)
    : QWidget(page), m_page(page), m_reload(std::move(onRefresh))
{
    setObjectName(QStringLiteral("mainDrawer"));
    setFocusPolicy(Qt::StrongFocus);
    hide();
    const AppTheme& theme = ThemeProvider::instance().currentTheme();
    const ThemeTextRoles roles = textRoles(theme);
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("mainDrawerPanel"));
    // The panel needs a background of its own, as the scrim is painted across the whole menu and
    // would show through.
    m_panel->setAutoFillBackground(true);
    QPalette palette = m_panel->palette();
    palette.setColor(QPalette::Window, theme.surface);
    m_panel->setPalette(palette);
    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(0);

    // The header: the logo for the primary colour, the version and the signed-in first name.
    auto* header = new QWidget(m_panel);
    header->setObjectName(QStringLiteral("drawerHeader"));
    header->setAutoFillBackground(true);
    QPalette headerPalette = header->palette();
    headerPalette.setColor(QPalette::Window, theme.primary);
    header->setPalette(headerPalette);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(16, 16, 16, 12);
    auto* logo = new QLabel(header);
    logo->setObjectName(QStringLiteral("drawerLogo"));
    const QString logoName = Login::logoFor(theme.primary);
    logo->setProperty("logoName", logoName);
    const QWidget* win = page ? page->window() : nullptr;
    // Without a window, or before it has a height, 800 is assumed, which gives a logo 53 pixels
    // high. A 1920x1080 window gives 1080 / 15 = 72, and a 2560x1440 one 1440 / 20 = 72, since the
    // larger divisor applies above a width of 2000. The result does not drop below 16.
    const int winHeight = win && win->height() > 0 ? win->height() : 800;
    const int logoHeight = std::max(16, winHeight / ((win && win->width() > 2000) ? 20 : 15));
    if (const auto bytes = platform::assets().read(logoName)) {
        QPixmap pixmap;
        if (pixmap.loadFromData(*bytes)) {
            logo->setPixmap(pixmap.scaledToHeight(logoHeight, Qt::SmoothTransformation));
        }
    }
    headerColumn->addWidget(logo, 0, Qt::AlignLeft);
    auto* version =
        drawerText(QStringLiteral("Version: ") + appVersionText(), header, 10, roles.onPrimary);
    version->setObjectName(QStringLiteral("drawerVersion"));
    headerColumn->addWidget(version, 0, Qt::AlignRight);
    m_name = drawerText(QString(), header, 10, roles.onPrimary);
    m_name->setObjectName(QStringLiteral("drawerUserName"));
    m_name->hide();
    headerColumn->addWidget(m_name, 0, Qt::AlignRight);
    column->addWidget(header);

    auto* scroll = new QScrollArea(m_panel);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    m_entries = new QVBoxLayout(list);
    m_entries->setContentsMargins(0, 0, 0, 0);
    m_entries->setSpacing(0);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    auto* legal = drawerText(DrawerActions::legalNotice(), m_panel, 9, roles.onSurfaceMuted);
    legal->setObjectName(QStringLiteral("drawerLegal"));
    column->addWidget(legal, 0, Qt::AlignHCenter);
    auto* mail = drawerText(DrawerActions::supportEmail(), m_panel, 9, roles.onSurfaceMuted);
    mail->setObjectName(QStringLiteral("drawerSupport"));
    column->addWidget(mail, 0, Qt::AlignHCenter);
    // This first build uses the defaults: no locks, no scale entry and an unknown company count.
    // It lets entry() find buttons before the menu is first opened, and it needs m_entries to be
    // set.
    rebuild();
    // Lets eventFilter() see the page's size changes, as no layout passes them on.
    page->installEventFilter(this);
}

// Makes the button but leaves adding it to the layout to the caller. The theme is read again here,
// so entries take up a changed theme at the next rebuild().
QAbstractButton* MainDrawer::makeEntry(const QString& name, const QString& label,
                                       const QString& icon, const QString& lockKey,
                                       std::function<void()> action)
{
    const AppTheme& theme = ThemeProvider::instance().currentTheme();
    const ThemeTextRoles roles = textRoles(theme);
    auto* button = new QToolButton(m_entries->parentWidget());
    button->setObjectName(name);
    button->setText(label);
    button->setIcon(asset_icons::icon(icon, theme.primary, 22));
    button->setIconSize(QSize(22, 22));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(48);
    // The arguments are matched by number, not by position in the text: %1 is the text colour, %2
    // the hover background and %3 the bottom border, although %3 appears before %2.
    button->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; text-align: left; padding: 0 16px;"
                       " border: none; border-bottom: 1px solid %3;"
                       " font-size: 16px; }"
                       "QToolButton:hover { background: %2; }")
            .arg(roles.onSurface.name(), theme.surfaceVariant.name(), theme.outlineVariant.name()));
    // An empty key means the entry has no right to show as locked. The mark is display only: a
    // click runs the action whether it is set or not, so the action has to do its own checking.
    const bool locked = !lockKey.isEmpty() && m_locked.contains(lockKey);
    button->setProperty("locked", locked);
    if (locked) {
        // The label does not handle mouse presses, so a tap on the lock still reaches the button
        // beneath.
        auto* lock = new QLabel(button);
        lock->setObjectName(QStringLiteral("lockMark"));
        lock->setPixmap(
            asset_icons::icon(QStringLiteral("lock"), roles.onSurfaceMuted, 16).pixmap(16, 16));
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(0, 0, 16, 0);
        row->addStretch(1);
        row->addWidget(lock);
    }
    connect(button, &QToolButton::clicked, this, [action] {
        if (action) {
            action();
        }
    });
    return button;
}

// Throws away the buttons and makes them again from the current members; it loads nothing itself.
// The order of the add() calls is the order on screen. Button pointers obtained earlier must not
// be used after this.
void MainDrawer::rebuild()
{
    // takeAt() hands over the layout item but not its widget, so the two are freed separately. The
    // stretch at the end is an item without a widget.
    while (QLayoutItem* item = m_entries->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the menu at once; deleted later, as a tap may be running in it.
            w->hide();
            // Without a parent the old button is out of entry()'s search, which would otherwise
            // meet two buttons of the same name until the deletion.
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    const bool books = AppProductService::isBooks();
    const bool retail = retail_pos::isRetailPos(m_page, false);
    const QWidget* win = m_page ? m_page->window() : nullptr;
    // Measured on the window, not the page: 650 shows the monitor entry and 649 does not, while no
    // window counts as wide. Resizing an open menu moves it but does not decide this again until
    // the next rebuild().
    const bool wide = !win || win->width() >= 650;
    QPointer<MainDrawer> self(this);
    QPointer<QWidget> page = m_page;
    // Turns a right and a page opener into a click action: the sound comes at the tap, and the
    // opener runs later from askThenOpen() if access is granted. The entries pass the same key to
    // add(), so the lock mark and the check speak of the same right.
    const auto ask = [self](const QString& key, std::function<void(QWidget*)> open) {
        return [self, key, open] {
            BeepService::instance().beep();
            diagnostics::safeRun([self, key, open] { return askThenOpen(self, key, open); });
        };
    };
    const auto plain = [](const QString& name, const QString& arrives) {
        return [name, arrives](QWidget* at) { DrawerActions::openPlainPage(at, name, arrives); };
    };
    const auto add = [this](bool shown, const char* name, const char* label, const char* icon,
                            const QString& lockKey, std::function<void()> action) {
        // An entry that is not shown is not built at all, so entry() gives null for it.
        if (shown) {
            QAbstractButton* button = makeEntry(QLatin1String(name), QLatin1String(label),
                                                QLatin1String(icon), lockKey, std::move(action));
            m_entries->addWidget(button);
            button->show(); // at once, not on the next turn of the event loop
        }
    };
    const QString dsr = QStringLiteral("pos.daily_sales_report");
    const QString printer = QStringLiteral("pos.printer_setup");
    const QString display = QStringLiteral("pos.customer_display");
    const QString kot = QStringLiteral("pos.kot_mapping");
    const QString recent = QStringLiteral("pos.recent_transactions");
    const QString register_ = QStringLiteral("pos.open_close_register");
    const QString sync = QStringLiteral("pos.sync_database");
    const QString settings = QStringLiteral("pos.settings");
    const QString kds = QStringLiteral("pos.kds_cleanup");

    add(!books, "dsr", "DSR(Daily Sale Report)", "note", dsr,
        ask(dsr, [](QWidget* at) { pushOn(at, [] { return new DailySalesReport; }); }));
    add(true, "addEditPrinter", "Add/Edit Printer", "plus", printer,
        ask(printer, [](QWidget* at) { DrawerActions::openPrinterSetup(at); }));
    // Shares the printer setup's right, so both entries lock together. The flag comes from
    // loadState(), so before the first load has finished this entry is absent.
    add(m_scaleOn, "weighingScale", "Add Weighing Scale", "height", printer,
        ask(printer,
            plain(QStringLiteral("WeighingScaleScreen"), QStringLiteral("the scale setup"))));
    add(!books && wide, "multiMonitor", "Multi Monitor", "monitor", display,
        ask(display, [](QWidget* at) { pushOn(at, [] { return new CustomerDisplaySettings; }); }));
    add(!books && !retail, "kotMapping", "KOT Mapping", "grid", kot,
        ask(kot, plain(QStringLiteral("KOTList"), QStringLiteral("the kitchen ticket mapping"))));
    add(!books, "recentTransaction", "Recent Transaction", "ticket", recent,
        ask(recent, plain(QStringLiteral("RecentTransaction"), QStringLiteral("recent sales"))));
    add(!books, "openCloseRegister", "Open/Close Register", "till", register_,
        ask(register_, [](QWidget* at) { pushOn(at, [] { return new OpenAndCloseRegister; }); }));
    add(true, "clockInOut", "Clock In/Clock Out", "edit", QString(), [self, page] {
        BeepService::instance().beep();
        if (self) {
            self->close();
        }
        clockInOut::showClockInOutDialog(page);
    });
    add(true, "admin", "Admin", "person", QString(), [self, page] {
        BeepService::instance().beep();
        // The menu closes when access is granted, not at the tap, so a refused approval leaves it
        // open.
        const auto onAllowed = [self] {
            if (self) {
                self->close();
            }
        };
        // The hub may report back long after the menu has closed, so the reload runs regardless,
        // while the rebuild is for a menu that is open again by then.
        const auto onDone = [self] {
            if (self) {
                self->reloadCatalogue();
                if (self->isOpen()) {
                    self->rebuild();
                }
            }
        };
        diagnostics::safeRun(
            [page, onDone, onAllowed] { return DrawerActions::admin(page, onDone, onAllowed); });
    });
    add(true, "knowledgebase", "Knowledgebase", "info", QString(), [self, page] {
        BeepService::instance().beep();
        if (self) {
            self->close();
        }
        // With the back office's runner registered the command goes there; otherwise the page is
        // pushed near the menu's own page.
        if (DrawerActions::menuCommandRunner) {
            DrawerActions::menuCommandRunner(QStringLiteral("knowledgebase"));
        } else {
            DrawerActions::openPlainPage(page, QStringLiteral("KnowledgebaseScreen"),
                                         QStringLiteral("the knowledge base"));
        }
    });
    add(true, "syncDatabase", "Sync DataBase", "refresh", sync, [self, page] {
        const auto onDone = [self] {
            if (self && self->isOpen()) {
                self->close();
            }
            // Kept apart from the check above: a menu closed during the sync still has to reload
            // the host screen.
            if (self) {
                self->reloadCatalogue();
            }
        };
        diagnostics::safeRun(
            [page, onDone] { return DrawerActions::syncCompanyData(page, onDone); });
    });
    add(!books && !retail, "floorPlanDesigner", "Floor Plan Designer", "table", QString(),
        [self] { diagnostics::safeRun([self] { return openFloorPlan(self); }); });
    // An unknown count is taken as 0, so the entry stays away until a load has found at least two
    // companies. With one there is nothing to switch to.
    if (m_companies.value_or(0) >= 2) {
        add(true, "switchCompany", "Switch Company", "split", QString(), [self] {
            if (self) {
                self->close();
            }
            navigatorKey().push([] {
                return new PlainPage(QStringLiteral("Switch Company"),
                                     QStringLiteral("the company switcher"));
            });
        });
    }
    add(true, "settings", "Settings", "tune", settings,
        [self] { diagnostics::safeRun([self] { return openSettings(self); }); });
    add(!books && !retail, "kdsCleanup", "KDS Cleanup", "clear_all", kds,
        ask(kds, plain(QStringLiteral("KdsCleanupSettingsScreen"),
                       QStringLiteral("the kitchen display cleanup"))));
    add(true, "appTheme", "App Theme", "star", QString(), [self, page] {
        BeepService::instance().beep();
        if (self) {
            self->close();
        }
        DrawerActions::openPlainPage(page, QStringLiteral("ThemeSettingsScreen"),
                                     QStringLiteral("the theme picker"));
    });
    add(true, "clearDb", "Clear DB", "storage", QString(),
        [page] { diagnostics::safeRun([page] { return DrawerActions::clearLocalData(page); }); });
    // The host screen's entries are made again from m_extras, since the buttons themselves do not
    // survive a rebuild. The empty lock key means they carry no lock.
    for (const Extra& extra : m_extras) {
        QAbstractButton* button =
            makeEntry(extra.name, extra.label, extra.icon, QString(), extra.action);
        m_entries->addWidget(button);
        button->show();
    }
    // Signs out at once; only back-office windows holding unsaved work are asked about first,
    // and one the user keeps keeps the session.
    add(true, "logOut", "Logout", "logout", QString(), [page] {
        diagnostics::safeRun([page]() -> QCoro::Task<void> {
            QWidget* const over = page;
            const bool released = co_await retailCloseWindowsBeforeLeaving(over);
            if (!released || !page) {
                co_return;
            }
            co_await CommonFunctions::logoutAndNavigateToLogin(page, false);
        });
    });
    // Takes up the spare height, keeping the entries together at the top.
    m_entries->addStretch(1);
}

// Static, with its arguments by value, because the menu may be destroyed while the approval is
// pending; a member coroutine would resume with a dangling `this`.
QCoro::Task<void> MainDrawer::askThenOpen(QPointer<MainDrawer> self, QString key,
                                          std::function<void(QWidget*)> open)
{
    if (!self) {
        co_return;
    }
    QPointer<QWidget> page = self->m_page;
    const bool granted = co_await PosPermissions::ensure(page.data(), key);
    // A menu closed while the question was up counts as a withdrawal: even with the right granted,
    // nothing opens.
    if (!granted || !self || !self->isOpen()) {
        co_return;
    }
    self->close();
    open(page.data());
}

// Goes through the administrator dialog instead of a right's key, which is why its entry shows no
// lock. The sound follows the approval here, not the tap.
QCoro::Task<void> MainDrawer::openFloorPlan(QPointer<MainDrawer> self)
{
    if (!self) {
        co_return;
    }
    QPointer<QWidget> page = self->m_page;
    AdminAuthOptions options;
    options.actionLabel = QStringLiteral("Access Designer");
    // Each visit is approved on its own: an approval is not left behind for the next person.
    options.oneShot = true;
    const bool granted = co_await showAdminAuthDialog(
        page.data(), QStringLiteral("Floor Plan Designer Access"), options);
    if (!granted || !self || !self->isOpen()) {
        co_return;
    }
    BeepService::instance().beep();
    self->close();
    DrawerActions::openPlainPage(page, QStringLiteral("FloorPlanDesigner"),
                                 QStringLiteral("the floor plan designer"));
}

QCoro::Task<void> MainDrawer::openSettings(QPointer<MainDrawer> self)
{
    if (!self) {
        co_return;
    }
    QPointer<QWidget> page = self->m_page;
    const bool granted =
        co_await PosPermissions::ensure(page.data(), QStringLiteral("pos.settings"));
    if (!granted || !self || !self->isOpen()) {
        co_return;
    }
    // The menu is left open while this is awaited and closed afterwards, so it has to be checked
    // once more.
    const QVariant closed =
        co_await admin_embed::adminOpen(QStringLiteral("Settings"), [] { return new AppSettings; });
    (void)closed;
    BeepService::instance().beep();
    if (self) {
        self->close();
    }
    // Outside the check on the menu, so it runs even if the menu was destroyed in the meantime.
    co_await CommonFunctions::userPermission();
}

// Collects the answers in locals and stores them together after the last wait, so a rebuild in
// between does not see a mix of old and new values.
QCoro::Task<void> MainDrawer::loadState(QPointer<MainDrawer> self)
{
    if (!self) {
        co_return;
    }
    const quint64 generation = self->m_generation;
    PosPermissions::instance().invalidate();
    const QStringList locked = co_await PosPermissions::lockedKeys();
    const bool scale = co_await ScaleService::isEnabledForBusiness();
    const int companies = co_await CompanyRegistry::knownCount();
    // Drops the answers of an outdated opening. If the menu is opened, closed and opened again,
    // the first load holds 1 while the counter stands at 2, so it leaves the members to the second
    // load.
    if (!self || generation != self->m_generation) {
        co_return;
    }
    self->m_locked = QSet<QString>(locked.begin(), locked.end());
    self->m_scaleOn = scale;
    self->m_companies = companies;
    self->m_loaded = true;
    // A closed menu still keeps the values, and the next open() starts from them.
    if (self->isOpen()) {
        self->rebuild();
    }
}

// Runs at each opening, so a change of user shows the next time. An empty name hides the label, as
// the symbol would otherwise stand alone.
void MainDrawer::showName()
{
    m_firstName = platform::preferences().getString(QStringLiteral("_name")).value_or(QString());
    m_name->setText(QStringLiteral("\U0001F464 ") + m_firstName);
    m_name->setVisible(!m_firstName.isEmpty());
}

// Stores the entry so that later rebuilds bring it back, and wraps its action to close the menu
// first. The returned button lives until the next rebuild(), which open() also triggers, so
// callers should fetch it again through entry(). Names need to be unique, because the lookup goes
// by name.
QAbstractButton* MainDrawer::addEntry(const QString& name, const QString& label,
                                      const QString& icon, std::function<void()> action)
{
    QPointer<MainDrawer> self(this);
    m_extras.append({name, label, icon, [self, action] {
                         if (self) {
                             self->close();
                         }
                         if (action) {
                             action();
                         }
                     }});
    rebuild();
    return entry(name);
}

QAbstractButton* MainDrawer::entry(const QString& name) const
{
    return m_panel->findChild<QAbstractButton*>(name);
}

QStringList MainDrawer::entryLabels() const
{
    QStringList labels;
    for (int i = 0; i < m_entries->count(); ++i) {
        // The closing stretch has no widget; the cast then gives null and it is skipped.
        if (auto* b = qobject_cast<QAbstractButton*>(m_entries->itemAt(i)->widget())) {
            labels << b->text();
        }
    }
    return labels;
}

// An entry that is not in the menu answers false, the same as an unlocked one.
bool MainDrawer::isLocked(const QString& name) const
{
    QAbstractButton* b = entry(name);
    return b && b->property("locked").toBool();
}

// Shows the menu straight away with the last known state and refreshes it when loadState() is
// done. The counter has to go up before that call, as the load copies it at its start to recognise
// a later opening.
void MainDrawer::open()
{
    ++m_generation;
    m_loaded = false;
    showName();
    place();
    rebuild();
    show();
    raise();
    // Without the focus, Escape would not reach keyPressEvent().
    setFocus(Qt::PopupFocusReason);
    QPointer<MainDrawer> self(this);
    diagnostics::safeRun([self] { return loadState(self); });
}

// Hides without destroying, so the entries and loaded values stay for the next opening. A load
// still under way is not cancelled.
void MainDrawer::close()
{
    hide();
}

void MainDrawer::place()
{
    if (!m_page) {
        return;
    }
    setGeometry(m_page->rect());
    // The panel takes 85 percent of the page up to the maximum: a page 320 wide gives 272, and
    // from 358 on the result is 304. The rest stays free for the closing tap.
    const int width = std::min(kMaxPanelWidth, m_page->width() * 85 / 100);
    m_panel->setGeometry(0, 0, width, m_page->height());
}

bool MainDrawer::eventFilter(QObject* watched, QEvent* event)
{
    // A hidden menu can skip this, because open() places it anew. The event is passed on, so the
    // page still handles its own resize.
    if (watched == m_page && event->type() == QEvent::Resize && isVisible()) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void MainDrawer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Covers the full area; the panel is a child and is painted on top.
    p.fillRect(rect(), withOpacity(ThemeProvider::instance().currentTheme().scrim, 0.54));
}

void MainDrawer::mousePressEvent(QMouseEvent* e)
{
    // Both positions are in the menu's coordinates. The test is needed because presses that the
    // panel's children leave unhandled, such as on the header, also arrive here.
    if (!m_panel->geometry().contains(e->position().toPoint())) {
        close();
    }
}

void MainDrawer::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    // Other keys go to the base class, which leaves them for the parent.
    QWidget::keyPressEvent(e);
}

void MainDrawer::reloadCatalogue()
{
    if (m_reload) {
        m_reload();
    }
}
