#pragma once

// The server till of a client-till test, run as a child process with a home of its own: the
// register catalogue of business 1 in a server till's database, served on 127.0.0.1.

#include "Local_db/database_server.h"
#include "Local_db/server_link_config.h"
#include "child_process.h"
#include "register_fixture.h"
#include "services/terminal_identity.h"

namespace servertill {

// Makes this process a server till bound to loopback with the register catalogue; the error's
// text, empty when it is ready for the test's own rows.
inline QString prepare()
{
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), regfix::kBusiness));
    kbtest::wait(kbtest::prefs().setString(DatabaseServer::kBindAddressKey, QStringLiteral("127.0.0.1")));
    if (!kbtest::wait(AppTypeDetector::instance().setAppType(AppTypeDetector::kServer)).ok) {
        return QStringLiteral("could not become a server till");
    }
    return kbtest::wait(regfix::applyRegisterFixture());
}

// Serves the database and tells the parent "READY" with its port and link token; false when the
// server did not start.
inline bool serveAndAnnounce()
{
    installDatabaseLink();
    if (!kbtest::wait(DatabaseServer::instance().startServer(0)).has_value()) {
        return false;
    }
    const QString token = kbtest::wait(ServerLinkConfig::token()).value_or(QString());
    kbtest::tellParent("READY", {QString::number(DatabaseServer::instance().port()), token});
    return true;
}

} // namespace servertill
