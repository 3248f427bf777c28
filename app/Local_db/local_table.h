#pragma once

#include <QCoroTask>
#include <QString>

// Whether the till's database (on a client till, the server till's) has the table. Tables that
// arrive with later work are asked about first, so reading one that is not there yet is not
// reported as a database fault. False when the database cannot answer.
QCoro::Task<bool> localTableExists(QString table);
