#pragma once

#include "utils/ordered_json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>

// The outcome of one request of the sign-in security client.
struct SecurityResult {
    bool ok = false;
    // Never empty when ok is false.
    QString message;
    // The answer's JSON object; empty when the answer was no object or none came.
    QJsonObject data;
    // 200 when no answer came.
    int status = 200;

    // data at `key`; none when absent.
    std::optional<QJsonValue> operator[](const QString& key) const;
    // The text forms of a list at `key`; empty when there is no list there.
    QStringList strings(const QString& key) const;
};

// The REST client of two-step sign-in: the steps of a sign-in in progress (`two-factor/`, sent
// without a session) and the signed-in user's security requests (`security/`, with it). Never
// throws: every operation ends in a SecurityResult.
class SecurityApi {
public:
    static const QString kNoAnswerText;

    // How long an answer is awaited; tests shorten it. Goes back to 25 s at every reset.
    static void setTimeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds timeout();

    // The address of `path` (no leading slash) under the books backend's API base.
    static QUrl _u(const QString& path);

    // The one request of the client: "GET", or a POST of `body` (an empty object when none).
    static QCoro::Task<SecurityResult> _send(QByteArray verb, QString path,
                                             std::optional<OrderedJson> body = std::nullopt,
                                             bool auth = false);

    // A sign-in in progress.
    static QCoro::Task<SecurityResult> verify(QString challenge, QString method, QString code,
                                              bool rememberDevice);
    static QCoro::Task<SecurityResult> sendCode(QString challenge, QString method);
    static QCoro::Task<SecurityResult> link(QString challenge, QString proof, bool rememberDevice);
    static QCoro::Task<SecurityResult>
    passkeyStart(std::optional<QString> challenge = std::nullopt);
    static QCoro::Task<SecurityResult> passkeyPoll(QString poll, bool rememberDevice);

    // The signed-in user: a proof that this computer passed two-step sign-in.
    static QCoro::Task<SecurityResult> linkProof();

    // The result rules applied to an answer (status and body).
    static SecurityResult fromAnswer(int status, const QByteArray& body);
};
