/*
 * Carries out the two start options that link tills, without showing any page, and turns each
 * outcome into a process exit code. The command functions deal with arguments, standard input and
 * output, while the TillLinkSetup coroutines do the work and report through small result structs.
 * Server setup runs in a fixed order: parse, store the settings, set the role, get the token.
 * Pairing drives a DatabaseSettings object through address, token, check and save. Either one
 * stops at the first step that fails.
 */
#include "till_link_setup.h"

#include "Local_db/database_server.h"
#include "Local_db/server_initialization_service.h"
#include "Local_db/server_link_config.h"
#include "headless_command.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "screens/database_settings.h"
#include "services/terminal_identity.h"

#include <QHostAddress>

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

// An unset field means the input did not mention it, so the stored preference stays as it is. When
// error is not empty the other fields may be half filled, so callers must look at error first.
struct ServerSettings {
    std::optional<QString> bindAddress;
    std::optional<int> port;
    QString error;
};

ServerSettings parseServerSettings(const QString& text)
{
    ServerSettings s;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) {
            continue;
        }
        // A line without "=" is taken as a key with an empty value: a bare "port" then fails the
        // number check, and a bare "hello" is reported as unknown. For a key given twice, the last
        // line wins.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? line : line.left(eq).trimmed();
        const QString value = eq < 0 ? QString() : line.mid(eq + 1).trimmed();
        if (key == QLatin1String("bind_address")) {
            const QHostAddress address(value);
            if (address.isNull() || address.protocol() != QAbstractSocket::IPv4Protocol) {
                s.error = QStringLiteral("bind_address is not an IPv4 address: ") + value;
                return s;
            }
            s.bindAddress = address.toString();
        } else if (key == QLatin1String("port")) {
            bool number = false;
            const int port = value.toInt(&number);
            // "port=70000" parses as a number but is refused by the range; "port=" fails in toInt.
            // 0 is refused too.
            if (!number || port < 1 || port > 65535) {
                s.error = QStringLiteral("port is not a port number: ") + value;
                return s;
            }
            s.port = port;
        } else {
            s.error = QStringLiteral("unknown setting: ") + key;
            return s;
        }
    }
    return s;
}

// The token goes only into a pipe, to the program reading it; a terminal or a file would keep
// or show it.
bool stdoutIsPipe()
{
    // A failed fstat counts as "not a pipe", so in doubt the token is not printed.
    struct stat st {};
    return fstat(fileno(stdout), &st) == 0 && S_ISFIFO(st.st_mode);
}

QCoro::Task<int> serverTillCommand(QStringList)
{
    const QString settings = readStandardInput();
    const TillLinkSetup::ServerTill r = co_await TillLinkSetup::serverTill(settings);
    if (!r.ok) {
        fprintf(stderr, "server till setup: %s\n", qPrintable(r.error));
        co_return 1;
    }
    // Progress and errors go to stderr, so the reader of the pipe receives the token line and
    // nothing else from this function.
    if (stdoutIsPipe()) {
        printf("%s\n", qPrintable(r.token));
        fflush(stdout);
        fprintf(stderr, "server till setup: done; the access token went to the pipe\n");
    } else {
        fprintf(stderr, "server till setup: done; the access token is shown in Database "
                        "Settings on this till\n");
    }
    co_return 0;
}

QCoro::Task<int> pairWithCommand(QStringList args)
{
    const qsizetype at = args.indexOf(QStringLiteral("--pair-with"));
    const QString address = at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
    // In "--pair-with --other" the next option would be taken for the address, so a value starting
    // with "--" counts as missing. This exits with 2, before standard input is read; a failed
    // pairing exits with 1.
    if (address.isEmpty() || address.startsWith(QLatin1String("--"))) {
        fprintf(stderr, "pairing: --pair-with needs the server till's address\n");
        co_return 2;
    }
    const QString input = readStandardInput();
    // Takes the text before the first newline, so the newline that ends piped output does not
    // become part of the token.
    const QString token = input.section(QLatin1Char('\n'), 0, 0);
    const TillLinkSetup::Pairing r = co_await TillLinkSetup::pairWith(address, token);
    fprintf(r.ok ? stdout : stderr, "pairing: %s\n", qPrintable(r.message));
    co_return r.ok ? 0 : 1;
}

} // namespace

QCoro::Task<TillLinkSetup::ServerTill> TillLinkSetup::serverTill(QString settings)
{
    const ServerSettings s = parseServerSettings(settings);
    if (!s.error.isEmpty()) {
        co_return ServerTill{false, s.error + QStringLiteral("; nothing was stored"), {}};
    }
    PreferenceStore& prefs = platform::preferences();
    bool saved = true;
    // saved starts as true, so empty input skips both writes and goes straight on to the role. If
    // the address write fails, the port is not tried; if the port write fails, the address has
    // already been stored.
    if (s.bindAddress) {
        saved = co_await prefs.setString(DatabaseServer::kBindAddressKey, *s.bindAddress);
    }
    if (saved && s.port) {
        saved = co_await prefs.setInt(ServerInitializationService::kServerPortKey, *s.port);
    }
    if (!saved) {
        co_return ServerTill{false, QStringLiteral("the settings could not be saved"), {}};
    }
    const QString role = AppTypeDetector::kServer;
    const AppTypeDetector::SetResult r = co_await AppTypeDetector::instance().setAppType(role);
    if (!r.ok) {
        co_return ServerTill{false, r.error, {}};
    }
    // Runs last, so a failure here leaves the settings and the server role in place.
    const std::optional<QString> token = co_await ServerLinkConfig::ensureToken();
    if (!token) {
        co_return ServerTill{false, QStringLiteral("the access token could not be stored"), {}};
    }
    co_return ServerTill{true, {}, *token};
}

QCoro::Task<TillLinkSetup::Pairing> TillLinkSetup::pairWith(QString address, QString tokenText)
{
    DatabaseSettings page;
    page.setAddress(address);
    page.setToken(tokenText);
    const QString message = co_await page.check();
    // canSave() after the check decides whether to go on; the text from check() is passed back for
    // both outcomes.
    if (!page.canSave()) {
        co_return Pairing{false, message};
    }
    const bool saved = co_await page.save();
    if (!saved) {
        co_return Pairing{false, QStringLiteral("The pairing could not be saved.")};
    }
    co_return Pairing{true, message};
}

std::optional<int> runTillLinkSetupIfAsked(int argc, char* argv[])
{
    // With both options present, server setup wins and pairing is not run. An empty result tells
    // the caller that neither option was given.
    if (hasOption(argc, argv, "--server-till-setup")) {
        return runHeadless(argc, argv, &serverTillCommand);
    }
    if (hasOption(argc, argv, "--pair-with")) {
        return runHeadless(argc, argv, &pairWithCommand);
    }
    return std::nullopt;
}
