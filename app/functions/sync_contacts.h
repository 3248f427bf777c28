#pragma once

#include "database_helper/local_db_engine.h"
#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <functional>

// Keeps the till's own `contacts` in step with the books backend, both ways: the pull inserts
// or updates the contacts changed since the recorded catalogue sync; the push sends the
// contacts edited here (`is_offline` 1) and clears the mark of each one accepted. Always the
// till's own file, also on a client till. Each direction runs once at a time in the process: a
// call while its previous run is under way does nothing.
class SyncContacts {
public:
    // Each request's time limit.
    static constexpr std::chrono::milliseconds kRequestLimit{90'000};

    explicit SyncContacts(LocalDbEngine engine = LocalDbEngine()) : m_engine(engine) {}

    // Fails when the request gets no answer or its body is not JSON, or when a row cannot be
    // written (the rows before it stay).
    QCoro::Task<DbResult<DbNothing>> getFromDB();
    // The number of contacts accepted; fails only when the waiting rows cannot be read.
    QCoro::Task<DbResult<int>> sendToDB();

    // What the push reads and writes through.
    class Store {
    public:
        virtual ~Store() = default;
        virtual QCoro::Task<DbResult<DbRows>> rows(QString sql) = 0;
        virtual QCoro::Task<DbResult<DbNothing>> exec(QString sql, QVariantList args) = 0;
    };
    // Sends one contact (its id as text, the contact object): true when the backend accepted
    // it; a failure carries the reason.
    using Sender = std::function<QCoro::Task<DbResult<bool>>(QString, OrderedJson)>;

    // Sends every waiting contact, one at a time, in the table's order; a contact whose row was
    // changed while it was on its way stays waiting. The number accepted.
    static QCoro::Task<DbResult<int>> pushOfflineEdits(Store& store, Sender send);
    // The object sent for one waiting row, in the backend's key order.
    static OrderedJson contactBody(const DbRow& row);

    static bool pulling();
    static bool pushing();

private:
    LocalDbEngine m_engine;
};

// The push's store over the till's own engine.
class _HelperStore final : public SyncContacts::Store {
public:
    explicit _HelperStore(LocalDbEngine engine) : m_engine(engine) {}
    QCoro::Task<DbResult<DbRows>> rows(QString sql) override;
    QCoro::Task<DbResult<DbNothing>> exec(QString sql, QVariantList args) override;

private:
    LocalDbEngine m_engine;
};
