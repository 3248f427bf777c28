#pragma once

#include <QString>

// What a statement sent by a client till may do on the server till's shared connection: read,
// insert, update, delete, create tables and indexes, and read pragmas. Everything else (attach,
// detach and so vacuum, drop, alter, triggers, views, transactions, pragma writes, extension
// loading) is refused. Called by SQLite's authorizer for each action it prepares or runs;
// answers the reason for a refusal, or an empty text.
QString lanStatementRefusal(int action, const char* first, const char* second);

// The policy of a statement list run as one transaction on this till: everything but
// transaction control (BEGIN, COMMIT, ROLLBACK, SAVEPOINT, RELEASE), which the list's runner
// owns. Same contract as lanStatementRefusal.
QString transactionControlRefusal(int action, const char* first, const char* second);
