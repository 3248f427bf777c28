#pragma once

#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

class SqliteConnection;

// One stored open document.
struct SavedDraft {
    QString slot;
    std::optional<QString> invoiceId;
    std::optional<QString> invoiceNo;
    OrderedJson payload{}; // an object
    // The payload's JSON text when the writer has it already (else made from `payload`).
    QString payloadText{};

    // The payload's "cart" when it is an object, else none.
    std::optional<OrderedJson> cart() const;
};

// Everything stored for one business.
struct SavedDrafts {
    qint64 bid = 0;
    QList<SavedDraft> drafts; // in the order read
    std::optional<QString> liveSlot;
    std::optional<QString> currentEditDoc;
    std::optional<QString> switchingTo;

    // The first draft of that slot, or none.
    std::optional<SavedDraft> draft(const QString& slot) const;
};

// The drafts file "dirarizi_drafts.sqlite" in the app's support folder: per business, every open
// sales document, which one was live, which correction was in front and, between a swap's two
// writes, which document the swap was going to. It stays on this machine. Statements run on a
// thread of the file's own; writes are one transaction each.
class DraftStore {
public:
    static inline const QString kFileName = QStringLiteral("dirarizi_drafts.sqlite");

    // Replaces everything stored for `bid`; false (logged) when it could not.
    static QCoro::Task<bool> write(qint64 bid, std::optional<QString> currentEditDoc,
                                   QList<SavedDraft> drafts, std::optional<QString> liveSlot,
                                   std::optional<QString> switchingTo = std::nullopt);
    // Everything stored for `bid`; none when nothing is (or the file is missing or unreadable).
    static QCoro::Task<std::optional<SavedDrafts>> read(qint64 bid);

    // Applies the file's settings to a newly opened connection.
    static bool configure(SqliteConnection& db, QString* error);
    // Creates both tables when missing.
    static bool createTables(SqliteConnection& db, QString* error);

    static QString _path();
    // Whether the file is open already or exists.
    static bool _exists();
    // Test seam: the next writes fail with this error (empty: none).
    static void failWritesForTests(int count);
};
