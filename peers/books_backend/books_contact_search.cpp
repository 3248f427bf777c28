// The contact search of the sales documents' customer picker: GET `contactapi` with the query
// items `type`, `name`, `biz_name`, `mobile_num` and `per_page`.

#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"

#include <QJsonArray>
#include <QJsonObject>

namespace books {

// Answers a name search by scanning the business's contacts, plus one extra contact that the paged
// list leaves out, until `per_page` matches are found. Each accepted query is first recorded in
// `m_contactSearches`, whatever it finds. The type filter runs before the text match, and the
// answer is then held back by the delay set for that name. A request without a `name` item gets no
// answer here.
std::optional<Answer> BooksBackend::contactSearchAnswer(const QByteArray& method,
                                                        const QString& path,
                                                        const QUrlQuery& query, int business)
{
    // Without a `name` it is the paged contact list the sync reads.
    if (method != "GET" || path != QStringLiteral("contactapi") ||
        !query.hasQueryItem(QStringLiteral("name"))) {
        return std::nullopt;
    }
    m_contactSearches.append(query);
    const auto item = [&query](const char* key) {
        return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded).trimmed();
    };
    const QString type = item("type");
    const QStringList needles{item("name"), item("biz_name"), item("mobile_num")};
    // A missing or unreadable `per_page` reads as 0 and becomes 1; 500 becomes 100.
    const int perPage = std::clamp(item("per_page").toInt(), 1, 100);
    QJsonArray data;
    const int count = business == Catalogue::kBusinessId ? m_catalogue->contactCount() : 0;
    // The extra index, equal to `count`, stands for unsyncedContact, so it comes after all listed
    // contacts and is reached only if the page isn't full yet. Another business searches nothing.
    const int searched = business == Catalogue::kBusinessId ? count + 1 : 0;
    for (int i = 0; i < searched && data.size() < perPage; ++i) {
        const QJsonObject c = i < count ? m_catalogue->contact(i) : unsyncedContact();
        const QString kind = c.value(QStringLiteral("type")).toString();
        if (!type.isEmpty() && kind != type && kind != QStringLiteral("both")) {
            continue;
        }
        const QStringList hay{c.value(QStringLiteral("name")).toString(),
                              c.value(QStringLiteral("supplier_business_name")).toString(),
                              c.value(QStringLiteral("mobile")).toString()};
        bool found = false;
        for (qsizetype k = 0; k < needles.size() && !found; ++k) {
            // Needles and fields pair up by position, and one matching pair is enough. Empty
            // needles must be skipped, since every string contains the empty string and all
            // contacts would match.
            found = !needles.at(k).isEmpty() && hay.at(k).contains(needles.at(k), Qt::CaseInsensitive);
        }
        if (found) {
            data.append(c);
        }
    }
    return Answer::json(200, QJsonObject{{QStringLiteral("data"), data}})
        .after(contactSearchDelayFor(item("name")));
}

} // namespace books
