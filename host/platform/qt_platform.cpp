/*
 * Implements the host's window, screen, second-process, file dialog, clipboard, restart, package
 * and network services on top of Qt. The window methods test their widget before use, and the
 * lookups return an empty value when there is nothing to report. File dialogs share one path: a
 * picker builds a dialog, sets its mode and awaits a common runner that waits for the answer and
 * frees the dialog. The sharing and printer classes at the end answer at once without doing any
 * work.
 */
#include "qt_platform.h"

#include "build_info.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QCoroSignal>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QProcess>
#include <QScreen>
#include <QSysInfo>

// An empty string means ready; otherwise it is the reason. m_window is a QPointer that turns null
// when the widget is destroyed, which is why each method here tests it again.
QString QtWindowManager::prepare()
{
    return m_window ? QString() : QStringLiteral("no main window");
}

// geometry() and setGeometry() both leave out the window decoration, so a rectangle read here and
// passed to setFrame() does not shift by the height of the title bar.
QRect QtWindowManager::frame() const
{
    return m_window ? m_window->geometry() : QRect();
}

void QtWindowManager::setFrame(const QRect& frame)
{
    if (m_window) {
        m_window->setGeometry(frame);
    }
}

QString QtWindowManager::title() const
{
    return m_window ? m_window->windowTitle() : QString();
}

void QtWindowManager::setTitle(const QString& title)
{
    if (m_window) {
        m_window->setWindowTitle(title);
    }
}

bool QtWindowManager::isFullScreen() const
{
    return m_window && m_window->isFullScreen();
}

void QtWindowManager::setFullScreen(bool on)
{
    if (!m_window) {
        return;
    }
    if (on) {
        m_window->showFullScreen();
    } else {
        // showNormal() clears the maximised state as well, so a window that was maximised before
        // full screen does not come back maximised.
        m_window->showNormal();
    }
}

bool QtWindowManager::isMinimised() const
{
    return m_window && m_window->isMinimized();
}

void QtWindowManager::minimise()
{
    if (m_window) {
        m_window->showMinimized();
    }
}

void QtWindowManager::restore()
{
    if (m_window) {
        m_window->showNormal();
    }
}

void QtWindowManager::focus()
{
    if (m_window) {
        // Stacking and activation are separate requests: raise() alone does not move the keyboard
        // focus, and activateWindow() alone does not promise the top of the stack.
        m_window->raise();
        m_window->activateWindow();
    }
}

QList<ScreenInfo> QtScreenList::screens() const
{
    QList<ScreenInfo> out;
    for (QScreen* s : QGuiApplication::screens()) {
        // primaryId() returns the same name() that is stored first here, so a caller can find the
        // primary screen by comparing the two.
        out.append({s->name(), s->geometry(), s->availableGeometry(), s->devicePixelRatio()});
    }
    return out;
}

QString QtScreenList::primaryId() const
{
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->name() : QString();
}

// Starts the program again as a detached process and returns an empty string, or an error text if
// it could not be started. Success says nothing about whether the new window appeared.
QString ProcessSecondWindows::open(const SecondWindowRequest& request)
{
    const QString program =
        m_program.isEmpty() ? QCoreApplication::applicationFilePath() : m_program;
    // The child's environment is built in layers, and later ones overwrite earlier ones: this
    // process's variables, then the request's own entries, then the frame and the title.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = request.environment.cbegin(); it != request.environment.cend(); ++it) {
        env.insert(it.key(), it.value());
    }
    if (request.frame) {
        const QRect& f = *request.frame;
        // A window at 100,50 sized 800 by 600 travels as "100,50,800,600": width and height, not
        // the right and bottom edges.
        env.insert(SecondWindowRequest::kFrameVariable, QStringLiteral("%1,%2,%3,%4")
                                                            .arg(f.left())
                                                            .arg(f.top())
                                                            .arg(f.width())
                                                            .arg(f.height()));
    }
    if (!request.title.isEmpty()) {
        env.insert(SecondWindowRequest::kTitleVariable, request.title);
    }
    QProcess process;
    process.setProgram(program);
    // The order is fixed: the marker word, the window id, then the JSON, each as an argument of
    // its own, so the JSON needs no shell quoting.
    process.setArguments(
        {QStringLiteral("multi_window"), QString::number(request.windowId), request.json});
    process.setProcessEnvironment(env);
    // The member form is needed because the static startDetached() cannot carry an environment.
    // The child does not depend on the local QProcess, which goes away on return.
    if (!process.startDetached()) {
        return QStringLiteral("Could not open the window.");
    }
    return {};
}

bool DesktopUrlOpener::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

namespace {

// A dialog left unanswered this long counts as cancelled and is deleted.
constexpr auto kFileDialogWait = std::chrono::hours(24);

// May be null when no window of the application is active; the dialog then has no parent.
QWidget* dialogParent()
{
    return QApplication::activeWindow();
}

// Shows the dialog and frees it afterwards, so each dialog from makeFileDialog() should end up
// here. Cancelling, the timeout, an empty selection and a destroyed dialog all give nullopt. A
// list that is returned is never empty, and the callers rely on that when they take first().
QCoro::Task<std::optional<QStringList>> runFileDialog(QFileDialog* dlg)
{
    // The dialog is a child of the window that was active, so closing that window can destroy it
    // during the wait.
    QPointer<QFileDialog> guard(dlg);
    dlg->open();
    const auto done = co_await qCoro(dlg, &QDialog::finished, kFileDialogWait);
    if (!guard) {
        co_return std::nullopt;
    }
    std::optional<QStringList> out;
    if (done && *done == QDialog::Accepted && !dlg->selectedFiles().isEmpty()) {
        out = dlg->selectedFiles();
    }
    dlg->deleteLater();
    co_return out;
}

QFileDialog* makeFileDialog(const QString& title, const QString& dir, const QStringList& filters)
{
    auto* dlg = new QFileDialog(dialogParent(), title, dir);
    if (!filters.isEmpty()) {
        dlg->setNameFilters(filters);
    }
    return dlg;
}

} // namespace

QCoro::Task<std::optional<QStringList>> DialogFilePicker::pickFiles(FilePickOptions options)
{
    auto* dlg = makeFileDialog(options.title, options.directory, options.nameFilters);
    dlg->setAcceptMode(QFileDialog::AcceptOpen);
    dlg->setFileMode(options.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    auto r = co_await runFileDialog(dlg);
    co_return r;
}

QCoro::Task<std::optional<QString>> DialogFilePicker::pickSavePath(FileSaveOptions options)
{
    auto* dlg = makeFileDialog(options.title, options.directory, options.nameFilters);
    dlg->setAcceptMode(QFileDialog::AcceptSave);
    dlg->setFileMode(QFileDialog::AnyFile);
    dlg->selectFile(options.suggestedName);
    auto r = co_await runFileDialog(dlg);
    if (!r) {
        co_return std::nullopt;
    }
    co_return r->first();
}

// QFileDialog is a widget and needs a QApplication; under a plain QCoreApplication or
// QGuiApplication the cast fails and the reason is returned. Empty means dialogs can be used.
QString DialogFilePicker::saveDialogUnavailable() const
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return QStringLiteral("file dialogs need a widget application");
    }
    return {};
}

// Picks exactly one existing file; unlike pickFiles(), it ignores options.multiple.
QCoro::Task<std::optional<QString>> DialogFilePicker::selectFile(FilePickOptions options)
{
    auto* dlg = makeFileDialog(options.title, options.directory, options.nameFilters);
    dlg->setAcceptMode(QFileDialog::AcceptOpen);
    dlg->setFileMode(QFileDialog::ExistingFile);
    auto r = co_await runFileDialog(dlg);
    if (!r) {
        co_return std::nullopt;
    }
    co_return r->first();
}

std::optional<QImage> ClipboardPasteboard::image() const
{
    const QImage img = QGuiApplication::clipboard()->image();
    if (img.isNull()) {
        return std::nullopt;
    }
    return img;
}

std::optional<QString> ClipboardPasteboard::text() const
{
    // The mime data belongs to the clipboard and may be replaced when its content changes, so it
    // is read at once and not kept.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr || !data->hasText()) {
        return std::nullopt;
    }
    return data->text();
}

void ClipboardPasteboard::setText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

void ProcessAppRestart::restart()
{
    QStringList args = QCoreApplication::arguments();
    // The first argument is the program itself, which startDetached() supplies again; left in, the
    // new process would see it as an extra argument.
    args.removeFirst();
    QProcess::startDetached(QCoreApplication::applicationFilePath(), args);
    // The new process is started before this one ends, so the two overlap for a while. quit() only
    // asks the event loop to finish, and code after this call still runs.
    QCoreApplication::quit();
}

PackageInfoResult BuildPackageInfo::read() const
{
    // QStringLiteral accepts only string literals, so both macros must expand to one and the
    // values are fixed at compile time.
    return {true, QStringLiteral(KB_APP_VERSION), QStringLiteral(KB_BUILD_NUMBER), {}};
}

std::optional<QString> QtNetworkInfo::localIPv4() const
{
    const QStringList addresses = lanIPv4Addresses();
    if (addresses.isEmpty()) {
        return std::nullopt;
    }
    return addresses.first();
}

// A configured address is returned alone and as it stands, without being checked against the
// interfaces. Otherwise the order is the one in which Qt lists them, and localIPv4() takes the
// first.
QStringList QtNetworkInfo::lanIPv4Addresses() const
{
    if (!m_override.isEmpty()) {
        return {m_override};
    }
    QStringList out;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        // Both flags are required because an interface can be switched on and still not be
        // running, for example with no cable plugged in.
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack)) {
            continue;
        }
        for (const QNetworkAddressEntry& e : iface.addressEntries()) {
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol && !e.ip().isLoopback()) {
                out.append(e.ip().toString());
            }
        }
    }
    return out;
}

QString QtNetworkInfo::hostName() const
{
    return QSysInfo::machineHostName();
}



QCoro::Task<QString> UnavailableSharing::share(QStringList, QString)
{
    co_return kNotAvailableText;
}

// Nothing is awaited in this or the following methods, so each task is already complete when the
// caller gets it.
QCoro::Task<QList<UsbPrinterDevice>> UnavailableUsbPrinter::getUSBDeviceList()
{
    co_return QList<UsbPrinterDevice>{};
}

QCoro::Task<bool> UnavailableUsbPrinter::connect(int, int)
{
    co_return false;
}

QCoro::Task<bool> UnavailableUsbPrinter::printBytes(QByteArray)
{
    co_return false;
}

QCoro::Task<bool> UnavailableBluetoothPrinter::isConnected()
{
    co_return false;
}

QCoro::Task<void> UnavailableBluetoothPrinter::disconnect()
{
    co_return;
}

QCoro::Task<QList<BluetoothDevice>> UnavailableBluetoothPrinter::getBondedDevices()
{
    co_return QList<BluetoothDevice>{};
}

QCoro::Task<bool> UnavailableBluetoothPrinter::connect(BluetoothDevice)
{
    co_return false;
}

QCoro::Task<bool> UnavailableBluetoothPrinter::writeBytes(QByteArray)
{
    co_return false;
}

// The steps that return void give no sign that nothing was printed; a caller learns it only from
// the false of isConnected(), connect() or writeBytes().
QCoro::Task<void> UnavailableBluetoothPrinter::paperCut()
{
    co_return;
}

QCoro::Task<void> UnavailableBluetoothPrinter::printNewLine()
{
    co_return;
}

QCoro::Task<void> UnavailableBluetoothPrinter::printCustom(QString, int, int, QString)
{
    co_return;
}

QCoro::Task<void> UnavailableBluetoothPrinter::printLeftRight(QString, QString, int, QString)
{
    co_return;
}

QCoro::Task<void> UnavailableBluetoothPrinter::print3Column(QString, QString, QString, int, QString)
{
    co_return;
}

QCoro::Task<void> UnavailableBluetoothPrinter::print4Column(QString, QString, QString, QString, int,
                                                            QString)
{
    co_return;
}
