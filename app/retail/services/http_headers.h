#pragma once

#include <QByteArray>
#include <QList>

#include <utility>

// Request headers in the order they go on the wire.
using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;
