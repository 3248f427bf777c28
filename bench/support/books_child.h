#pragma once

// The pieces of the benchmarks that run the books stand-in in a child process (the program
// itself, started again with "--backend N") against a till with a home of its own.

#include "bench_platform.h"
#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"
#include "helpers/secure_auth_helper.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <cstdio>
#include <memory>

namespace benchbooks {

using benchplatform::useOwnHome;

// The child: the stand-in with a made-up catalogue of `products`, accepting `token` for
// business 1; prints "BACKEND <port>" and serves until killed.
inline int runBackend(const QString& token, int products)
{
    books::BooksBackend backend;
    backend.addCredential(token, {1});
    backend.catalogue().resize(products);
    const quint16 port = backend.start();
    std::printf("BACKEND %d\n", int(port));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// Starts the child and returns its port; 0 when it did not start.
inline int startBackend(QProcess& child, int products)
{
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--backend"), QString::number(products)});
    QByteArray line;
    while (!line.contains('\n') && child.waitForReadyRead(60'000)) {
        line += child.readAllStandardOutput();
    }
    return line.mid(line.indexOf("BACKEND ") + 8).trimmed().toInt();
}

// A till of business 1 with a home of its own at `home`, signed in with `token` to the child on
// `port`.
inline void signedInTill(const QString& home, int port, const QString& token)
{
    useOwnHome(home);
    QCoro::waitFor(platform::preferences().setString(
        QStringLiteral("books_base_url"),
        QStringLiteral("http://127.0.0.1:%1/connector/api/").arg(port)));
    QCoro::waitFor(platform::preferences().setInt(QStringLiteral("bid"), 1));
    QCoro::waitFor(SecureAuthHelper::saveToken(token));
}

} // namespace benchbooks
