#include "retail/windows/second_screen.h"

#include "diagnostics/safe_run.h"
#include "platform/platform_services.h"
#include "platform/second_windows.h"
#include "platform/window_manager.h"
#include "retail/retail_nav_hooks.h"
#include "retail/retail_workspace.h"
#include "retail/services/books_access.h"
#include "retail/theme/retail_theme.h"
#include "services/app_product_service.h"

#include <QCoreApplication>
#include <QCoroLocalSocket>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kRetailPageKind = QStringLiteral("retail_page");

// The text form of a member; none when it is missing or null.
std::optional<QString> secondScreenMemberText(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    switch (v.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
        return std::nullopt;
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return v.toVariant().toString();
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    }
    return std::nullopt;
}

} // namespace

QJsonObject SecondScreenArgs::toJson() const
{
    return QJsonObject{{QStringLiteral("kind"), kRetailPageKind},
                       {QStringLiteral("module"), retailModuleName(module)},
                       {QStringLiteral("sub_tab"), subTab},
                       {QStringLiteral("title"), title}};
}

std::optional<SecondScreenArgs> SecondScreenArgs::tryParse(const QString& text)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    if (secondScreenMemberText(o, QStringLiteral("kind")) != kRetailPageKind) {
        return std::nullopt;
    }
    SecondScreenArgs args;
    const auto moduleName = secondScreenMemberText(o, QStringLiteral("module"));
    args.module = retailModuleByName(moduleName.value_or(QString())).value_or(RetailModule::sales);
    args.subTab = secondScreenMemberText(o, QStringLiteral("sub_tab")).value_or(QString());
    args.title = secondScreenMemberText(o, QStringLiteral("title")).value_or(QString());
    return args;
}

namespace {

const QRect kDefaultSecondWindowFrame(120, 120, 1180, 780);
const QString kTitleSuffix = QStringLiteral(" — KavroBooks");
constexpr auto kSendTimeout = std::chrono::seconds(3);
// A connection that has not finished its message by then is closed.
constexpr int kReceiveTimeoutMs = 5000;

// The main window's listener: the socket and this run's token.
struct MainListener {
    QPointer<QLocalServer> server;
    QByteArray token;
};
MainListener& mainListener()
{
    static MainListener listener;
    return listener;
}

// What a page window was given to reach the main window.
struct ChildChannel {
    QString server;
    QByteArray token;
};
ChildChannel& childChannel()
{
    static ChildChannel channel;
    return channel;
}

int& lastWindowId()
{
    static int id = 0;
    return id;
}

void registerSecondScreenReset()
{
    static bool registered = false;
    if (registered) {
        return;
    }
    registered = true;
    platform::onReset([] {
        MainListener& l = mainListener();
        if (l.server) {
            l.server->close();
            l.server->deleteLater();
        }
        l = {};
        childChannel() = {};
    });
}

QByteArray randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator* gen = QRandomGenerator::system();
    for (int i = 0; i < bytes; ++i) {
        raw[i] = char(gen->bounded(256));
    }
    return raw.toHex();
}

// Equal texts, compared in a time that does not depend on where they differ.
bool sameToken(const QByteArray& a, const QByteArray& b)
{
    if (a.isEmpty() || a.size() != b.size()) {
        return false;
    }
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    }
    return diff == 0;
}

QString memberOrEmpty(const QJsonObject& o, const QString& key)
{
    return secondScreenMemberText(o, key).value_or(QString());
}

// Reads newline-ended frames from one page window's connection, within the size and time limits.
void serveConnection(QLocalSocket* socket)
{
    auto* buffer = new QByteArray;
    QObject::connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
    deadline->start(kReceiveTimeoutMs);
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
        buffer->append(socket->readAll());
        qsizetype end = buffer->indexOf('\n');
        while (end >= 0) {
            const QByteArray frame = buffer->left(end);
            buffer->remove(0, end + 1);
            if (const auto message = SecondScreenBridge::accept(frame)) {
                SecondScreenBridge::handle(message->method, message->argument);
            } else {
                qWarning().noquote() << QStringLiteral("[second screen] dropped a message");
            }
            end = buffer->indexOf('\n');
        }
        if (buffer->size() > SecondScreenBridge::kMaxMessageBytes) {
            qWarning().noquote() << QStringLiteral("[second screen] dropped an oversized message");
            buffer->clear();
            socket->abort();
        }
    });
}

} // namespace

QRect secondScreenVisibleFrame(const ScreenInfo& display)
{
    if (display.visibleFrame.isValid()) {
        return display.visibleFrame;
    }
    return QRect(QPoint(0, 0), display.frame.size());
}

std::optional<QRect> secondScreenFrame(const QList<ScreenInfo>& displays, const QString& primaryId)
{
    if (displays.size() < 2) {
        return std::nullopt;
    }
    const bool primaryKnown =
        !primaryId.isEmpty() &&
        std::any_of(displays.cbegin(), displays.cend(),
                    [&](const ScreenInfo& d) { return d.id == primaryId; });
    for (qsizetype i = 0; i < displays.size(); ++i) {
        const bool candidate = primaryKnown ? displays.at(i).id != primaryId : i > 0;
        if (candidate) {
            return secondScreenVisibleFrame(displays.at(i));
        }
    }
    return std::nullopt;
}

QCoro::Task<bool> openOnSecondScreen(RetailModule module, QString subTab, QString title)
{
    ScreenList& screens = platform::screenList();
    const std::optional<QRect> frame = secondScreenFrame(screens.screens(), screens.primaryId());

    const SecondScreenArgs args{module, subTab, title};
    SecondWindowRequest request;
    request.windowId = ++lastWindowId();
    request.json = QString::fromUtf8(QJsonDocument(args.toJson()).toJson(QJsonDocument::Compact));
    request.frame = frame.value_or(kDefaultSecondWindowFrame);
    request.title = title + kTitleSuffix;
    request.environment = SecondScreenBridge::childEnvironment();
    const QString error = platform::secondWindows().open(request);
    bool opened = true;
    if (!error.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[second screen] could not open: ") + error;
        opened = false;
    }
    co_return opened;
}

std::optional<QRect> secondWindowFrameFromEnvironment()
{
    const QStringList parts =
        qEnvironmentVariable(qPrintable(SecondWindowRequest::kFrameVariable)).split(QLatin1Char(','));
    if (parts.size() != 4) {
        return std::nullopt;
    }
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts.at(i).trimmed().toInt(&ok);
        if (!ok) {
            return std::nullopt;
        }
    }
    if (v[2] <= 0 || v[3] <= 0) {
        return std::nullopt;
    }
    return QRect(v[0], v[1], v[2], v[3]);
}

const QStringList& SecondScreenBridge::methods()
{
    static const QStringList names{QStringLiteral("qb_open_screen"), QStringLiteral("qb_open_page"),
                                   QStringLiteral("qb_command"), QStringLiteral("qb_menu_command")};
    return names;
}

void SecondScreenBridge::forwardToMain(RetailNavState& nav)
{
    registerSecondScreenReset();
    // The channel is read once and taken out of the environment, so nothing this window starts
    // inherits the token.
    ChildChannel& channel = childChannel();
    channel.server = qEnvironmentVariable(qPrintable(kServerVariable));
    channel.token = qgetenv(qPrintable(kTokenVariable));
    qunsetenv(qPrintable(kServerVariable));
    qunsetenv(qPrintable(kTokenVariable));

    auto sendScreen = [](const QString& module, const QString& subTab) {
        QJsonObject members{{QStringLiteral("module"), module}, {QStringLiteral("sub_tab"), subTab}};
        diagnostics::safeRun(
            [members] { return _send(QStringLiteral("qb_open_screen"), members); });
    };
    RetailNavHooks::setRetailGoHook(&nav, sendScreen);
    RetailNavHooks::setRetailPageHook(&nav, [](const QString& page, const QString& label) {
        QJsonObject members{{QStringLiteral("page"), page}, {QStringLiteral("label"), label}};
        diagnostics::safeRun([members] { return _send(QStringLiteral("qb_open_page"), members); });
    });
    RetailNavHooks::setRetailCommandHook(&nav, [](const QString& command) {
        QJsonObject members{{QStringLiteral("command"), command}};
        diagnostics::safeRun([members] { return _send(QStringLiteral("qb_command"), members); });
    });
    RetailNavHooks::setRetailMenuCommandHook(&nav, [](const QString& command) {
        QJsonObject members{{QStringLiteral("command"), command}};
        diagnostics::safeRun(
            [members] { return _send(QStringLiteral("qb_menu_command"), members); });
    });
    nav.setRedirect([sendScreen](RetailModule module, const QString& subTabId) {
        sendScreen(retailModuleName(module), subTabId);
    });
}

bool SecondScreenBridge::listenInMain()
{
    registerSecondScreenReset();
    MainListener& listener = mainListener();
    if (listener.server) {
        return true;
    }
    auto* server = new QLocalServer(QCoreApplication::instance());
    // Only this user of the machine may connect.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    server->setMaxPendingConnections(8);
    const QString name = QStringLiteral("kavrobooks-second-screen-") + QString::fromLatin1(randomHex(12));
    if (!server->listen(name)) {
        qWarning().noquote() << QStringLiteral("[second screen] listen: ") + server->errorString();
        delete server;
        return false;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            serveConnection(socket);
        }
    });
    listener.server = server;
    listener.token = randomHex(32);
    return true;
}

QMap<QString, QString> SecondScreenBridge::childEnvironment()
{
    const MainListener& listener = mainListener();
    if (!listener.server) {
        return {};
    }
    return {{kServerVariable, listener.server->fullServerName()},
            {kTokenVariable, QString::fromLatin1(listener.token)}};
}

void SecondScreenBridge::handle(const QString& method, const QString& argument)
{
    const QJsonDocument doc = QJsonDocument::fromJson(argument.toUtf8());
    const QJsonObject members = doc.isObject() ? doc.object() : QJsonObject();
    if (method == QLatin1String("qb_open_screen")) {
        const auto module = retailModuleByName(memberOrEmpty(members, QStringLiteral("module")));
        if (!module) {
            return;
        }
        _front();
        QString subTab = memberOrEmpty(members, QStringLiteral("sub_tab"));
        if (subTab.isEmpty()) {
            subTab = retailSubTabFor(*module, QString()).id;
        }
        RetailNavHooks::retailGo(retailModuleName(*module), subTab);
    } else if (method == QLatin1String("qb_open_page")) {
        _front();
        RetailNavHooks::retailPage(memberOrEmpty(members, QStringLiteral("page")),
                                   memberOrEmpty(members, QStringLiteral("label")));
    } else if (method == QLatin1String("qb_command")) {
        _front();
        RetailNavHooks::retailCommand(memberOrEmpty(members, QStringLiteral("command")));
    } else if (method == QLatin1String("qb_menu_command")) {
        _front();
        RetailNavHooks::retailMenuCommand(memberOrEmpty(members, QStringLiteral("command")));
    }
}

std::optional<SecondScreenMessage> SecondScreenBridge::accept(const QByteArray& frame)
{
    if (frame.size() > kMaxMessageBytes) {
        return std::nullopt;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(frame);
    if (!doc.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    const QJsonValue token = o.value(QStringLiteral("token"));
    const QJsonValue method = o.value(QStringLiteral("method"));
    const QJsonValue argument = o.value(QStringLiteral("argument"));
    if (!token.isString() || !method.isString() || !argument.isString()) {
        return std::nullopt;
    }
    if (!sameToken(token.toString().toLatin1(), mainListener().token)) {
        return std::nullopt;
    }
    if (!methods().contains(method.toString())) {
        return std::nullopt;
    }
    return SecondScreenMessage{method.toString(), argument.toString()};
}

QByteArray SecondScreenBridge::frameFor(const QString& token, const QString& method,
                                        const QString& argument)
{
    const QJsonObject o{{QStringLiteral("token"), token},
                        {QStringLiteral("method"), method},
                        {QStringLiteral("argument"), argument}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

QCoro::Task<void> SecondScreenBridge::_send(QString method, QJsonObject members)
{
    const ChildChannel channel = childChannel();
    const QString prefix = QStringLiteral("[second screen] ") + method + QStringLiteral(": ");
    if (channel.server.isEmpty() || channel.token.isEmpty()) {
        qWarning().noquote() << prefix + QStringLiteral("the main window cannot be reached");
        co_return;
    }
    const QString argument =
        QString::fromUtf8(QJsonDocument(members).toJson(QJsonDocument::Compact));
    const QByteArray frame = frameFor(QString::fromLatin1(channel.token), method, argument);
    if (frame.size() > kMaxMessageBytes) {
        qWarning().noquote() << prefix + QStringLiteral("the message is too large");
        co_return;
    }
    QLocalSocket socket;
    const QString server = channel.server;
    const QIODevice::OpenMode mode = QIODevice::ReadWrite;
    const std::chrono::milliseconds timeout = kSendTimeout;
    auto coSocket = qCoro(socket);
    auto connecting = coSocket.connectToServer(server, mode, timeout);
    const bool connected = co_await std::move(connecting);
    if (!connected) {
        qWarning().noquote() << prefix + socket.errorString();
        co_return;
    }
    socket.write(frame);
    while (socket.bytesToWrite() > 0) {
        auto writing = coSocket.waitForBytesWritten(timeout);
        const auto written = co_await std::move(writing);
        if (!written) {
            qWarning().noquote() << prefix + socket.errorString();
            co_return;
        }
    }
    socket.disconnectFromServer();
}

void SecondScreenBridge::_front()
{
    WindowManager& window = platform::windowManager();
    if (window.isMinimised()) {
        window.restore();
    }
    window.focus();
}

SecondScreenApp::~SecondScreenApp()
{
    dispose();
}

RetailNavState& SecondScreenApp::_nav()
{
    if (!m_nav) {
        m_nav = new RetailNavState(this);
        m_nav->syncTo(m_args.module, m_args.subTab);
    }
    return *m_nav;
}

QCoro::Task<void> SecondScreenApp::_boot()
{
    QPointer<SecondScreenApp> self(this);
    try {
        co_await AppProductService::load();
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[second screen] boot: ") + QString::fromUtf8(e.what());
    }
    try {
        co_await BooksAccess::instance().load();
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[second screen] boot: ") + QString::fromUtf8(e.what());
    }
    if (!self) {
        co_return;
    }
    self->m_ready = true;
    self->build();
}

void SecondScreenApp::build()
{
    if (!m_ready) {
        if (!findChild<QProgressBar*>(QStringLiteral("bootProgress"))) {
            auto* progress = new QProgressBar(this);
            progress->setObjectName(QStringLiteral("bootProgress"));
            progress->setRange(0, 0);
            progress->setMaximumWidth(240);
            static_cast<QVBoxLayout*>(layout())->addWidget(progress, 1, Qt::AlignCenter);
        }
        return;
    }
    if (findChild<RetailWorkspace*>()) {
        return;
    }
    delete findChild<QProgressBar*>(QStringLiteral("bootProgress"));
    layout()->addWidget(new RetailWorkspace(&_nav(), QStringLiteral("second-screen"), this));
}

void SecondScreenApp::dispose()
{
    if (m_nav) {
        RetailNavHooks::clearOwnedBy(m_nav);
        m_nav->setRedirect({});
    }
}

SecondScreenApp::SecondScreenApp(SecondScreenArgs args, QWidget* parent)
    : QWidget(parent), m_args(std::move(args))
{
    setObjectName(QStringLiteral("SecondScreenApp"));
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    QFont f = font();
    f.setFamily(QStringLiteral("Segoe UI"));
    setFont(f);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, RetailTheme::bg());
    setPalette(pal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Made before the start so that the page window's own moves go to the main window.
    SecondScreenBridge::forwardToMain(_nav());
    build();
    QPointer<SecondScreenApp> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) {
            diagnostics::safeRun([self] { return self->_boot(); });
        }
    });
}
