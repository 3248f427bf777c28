#pragma once

#include "database_helper/db_result.h"

#include <QCoroTask>
#include <QString>

// Where a client till finds its server till, and what it reads there.
class ClientServerHelper {
public:
    static inline const QString kNotConfigured = QStringLiteral(
        "LOCAL SERVER URL NOT CONFIGURED: Please configure server_url, server_ip, or server_port "
        "in app settings");
    static constexpr int kDefaultPort = 19091;

    // `server_url` when set, else http://<server_ip>:<server_port, 19091 when unset>; fails with
    // kNotConfigured when neither is set. The address is for showing and for checks only:
    // statements and the pairing token go only to the paired server till's URL.
    static DbResult<QString> getLocalServerUrl();
    // The server till's held orders not yet on the books backend (`is_offline` 1 or `is_sent`
    // 0), read through the paired link; an empty list on any failure.
    static QCoro::Task<DbRows> getRealTimeDataFromLocalServer();
};
