// The sign-in diagnostics log of LoginState: one JSON line per event, keys in a fixed order.
#include "screens/login_state.h"

#include "functions/common_functions.h"
#include "helpers/error_helper.h"
#include "platform/app_folders.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "screens/login_view.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString diagnosticsTimestamp()
{
    // The format writes milliseconds but no UTC offset, so a line's time has to be read against
    // the zone the clock reports in.
    return platform::clock().now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

void warnDiagnosticsFailure(const QString& error)
{
    // Goes to Qt's own log, not through logEvent, which would run into the same file trouble
    // again.
    qWarning().noquote() << QStringLiteral("[LOGIN] Failed to write login diagnostics: ") + error;
}

// Past the size limit the log moves aside (one older generation kept), so it cannot grow
// without end on a till that fails to sign in for weeks.
bool rotateDiagnostics(const QString& path, QString* error)
{
    const QFileInfo info(path);
    // A missing file counts as success because the append open in logEvent creates it. The size is
    // checked before the write, so the log can pass the limit by the length of its last line.
    if (!info.exists() || info.size() < LoginState::kLogRotateBytes) {
        return true;
    }
    const QString older = path + QStringLiteral(".1");
    // QFile::rename does not overwrite, so the older generation has to go first. The result is
    // ignored: usually nothing is there to remove, and a file that could not be removed makes the
    // rename fail.
    QFile::remove(older);
    if (!QFile::rename(path, older)) {
        *error = QStringLiteral("cannot move ") + path + QStringLiteral(" aside");
        return false;
    }
    return true;
}

} // namespace

OrderedJson LoginState::details(std::initializer_list<std::pair<QString, OrderedJson>> members)
{
    OrderedJson o = OrderedJson::object();
    for (const auto& [key, value] : members) {
        o.insert(key, value);
    }
    return o;
}

std::optional<QString> LoginState::_loginDiagnosticsFile(QString* error)
{
    const QString folder = platform::appFolders().support() + QStringLiteral("/login_diagnostics");
    // mkpath also succeeds when the folder already exists, so this can run for every event.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        if (error) {
            *error = QStringLiteral("cannot create ") + folder;
        }
        return std::nullopt;
    }
    return folder + QStringLiteral("/login_debug.log");
}

QCoro::Task<void> LoginState::_writeLoginDiagnostic(QString stage, std::optional<OrderedJson> data,
                                                    QString level)
{
    // Nothing is awaited here: the line is written, or the failure warned about, before the task
    // completes.
    logEvent(stage, data, level);
    co_return;
}

void LoginState::logEvent(const QString& stage, const std::optional<OrderedJson>& data,
                          const QString& level)
{
    OrderedJson line = OrderedJson::object();
    line.insert(QStringLiteral("ts"), diagnosticsTimestamp());
    line.insert(QStringLiteral("level"), level);
    line.insert(QStringLiteral("stage"), stage);
    // Absent, non-object and empty data all leave the key out, so such a line holds just ts, level
    // and stage.
    if (data && data->isObject() && data->size() > 0) {
        line.insert(QStringLiteral("data"), *data);
    }
    QString error;
    const std::optional<QString> path = _loginDiagnosticsFile(&error);
    if (!path) {
        warnDiagnosticsFailure(error);
        return;
    }
    // When the log cannot be moved aside the event is dropped, which keeps the size limit in
    // force.
    if (!rotateDiagnostics(*path, &error)) {
        warnDiagnosticsFailure(error);
        return;
    }
    QFile file(*path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        warnDiagnosticsFailure(file.errorString());
        return;
    }
    const QByteArray bytes = (line.toJson() + QLatin1Char('\n')).toUtf8();
    // write takes bytes, so the comparison uses the UTF-8 size, not the character count. The flush
    // brings out errors still held in QFile's buffer while they can be reported.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        warnDiagnosticsFailure(file.errorString());
    }
}

QCoro::Task<void> LoginState::_reportLoginFailure(OrderedJson extra, QString error, QString stage)
{
    reportFailure(extra, error, stage);
    co_return;
}

void LoginState::reportFailure(const OrderedJson& extra, const QString& error, const QString& stage)
{
    OrderedJson data = OrderedJson::object();
    data.insert(QStringLiteral("error"), error);
    for (const auto& [key, value] : extra.members()) {
        data.insert(key, value);
    }
    logEvent(stage, data, QStringLiteral("ERROR"));
    // Conditions that count as the user's own still reach the log at ERROR level; they are only
    // kept from ErrorHelper.
    if (!CommonFunctions::isUserCondition(error)) {
        ErrorHelper::reportAuthError(error, stage, m_username.trimmed());
    }
}

void LoginState::_showLoginFailure(const QString& text)
{
    if (viewShown()) {
        m_view->showFailure(text);
    }
}
