// What the back-office shell asks as it opens: the Amazon and EDI links' health, the books setup
// state (answered late on demand) and the accountant-firm pages.

#include "books_backend/books_backend.h"

#include <QJsonArray>
#include <QJsonObject>

namespace books {

namespace {

// A link that is merely not set up still counts as a success: NotConnected gives 200 with
// data.status "idle" and no connected key, while Connected gives data.connected true. Only Failing
// turns into an error status.
Answer healthAnswer(LinkHealth health)
{
    switch (health) {
    case LinkHealth::Connected:
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                             {QStringLiteral("data"),
                                              QJsonObject{{QStringLiteral("connected"), true}}}});
    case LinkHealth::NotConnected:
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                             {QStringLiteral("data"),
                                              QJsonObject{{QStringLiteral("status"),
                                                           QStringLiteral("idle")}}}});
    case LinkHealth::Failing:
        // Leaves the switch for the 500 below, so a value outside the named cases also gets an
        // answer instead of running off the end of the function.
        break;
    }
    return Answer::json(500, QJsonObject{{QStringLiteral("success"), false},
                                         {QStringLiteral("msg"),
                                          QStringLiteral("Link status unavailable")}});
}

} // namespace

// Names match whatever their case, and the loop runs on after a match, so each user with that name
// gets the edition. An unknown name changes nothing.
void BooksBackend::setEditionOf(const QString& username, const QString& appType)
{
    for (DemoUser& user : m_users) {
        if (user.username.compare(username, Qt::CaseInsensitive) == 0) {
            user.appType = appType;
        }
    }
}

// An empty optional means the request is not one of these, which leaves the caller free to try
// elsewhere. Paths are compared whole, without a leading slash.
std::optional<Answer> BooksBackend::shellLinkAnswer(const QByteArray& method, const QString& path)
{
    if (method != "GET") {
        return std::nullopt;
    }
    if (path == QStringLiteral("amazon-accounting/health")) {
        return healthAnswer(m_amazonHealth);
    }
    if (path == QStringLiteral("sps/health")) {
        return healthAnswer(m_spsHealth);
    }
    if (path == QStringLiteral("books/setup")) {
        // The flags and the delay are read from m_booksSetup at each request, so a change there
        // shows in the next answer.
        const QJsonObject data{{QStringLiteral("offer_on_open"), m_booksSetup.offerOnOpen},
                               {QStringLiteral("can_run"), m_booksSetup.canRun}};
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                             {QStringLiteral("data"), data}})
            .after(m_booksSetup.delayMs);
    }
    if (path == QStringLiteral("firm/dashboard")) {
        // An empty firm object keeps the key present for the reader, as the empty links array does
        // below.
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                             {QStringLiteral("data"),
                                              QJsonObject{{QStringLiteral("firm"), QJsonObject{}}}}});
    }
    if (path == QStringLiteral("firm/my-firms")) {
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                             {QStringLiteral("data"),
                                              QJsonObject{{QStringLiteral("links"), QJsonArray{}}}}});
    }
    return std::nullopt;
}

} // namespace books
