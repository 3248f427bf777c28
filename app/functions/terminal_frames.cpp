#include "functions/terminal_frames.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>

#include "utils/ordered_json.h"

#include <cmath>

namespace terminal_frames {

QString valueText(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        if (std::floor(d) == d && std::abs(d) < 1e15) {
            return QString::number(static_cast<qint64>(d));
        }
        return QString::number(d, 'g', 15);
    }
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object:
    case QJsonValue::Array:
        return OrderedJson::fromVariant(v.toVariant()).toJson();
    default:
        return QString();
    }
}

QString frame(const QString& json)
{
    QString out;
    out.reserve(json.size() + 5);
    out += kStx;
    out += QLatin1Char('\n');
    out += json;
    out += QLatin1Char('\n');
    out += kEtx;
    out += QLatin1Char('\n');
    return out;
}

QString keepAliveFrame()
{
    // The line layout: LF, the opening brace on its own line, one member per line.
    return frame(QStringLiteral("\n{\n\"message\":\"READY\",\n\"data\":\"\",\n\"keepalive\":true\n}"));
}

} // namespace terminal_frames

namespace {

void logFrameDecodeFailure(qsizetype length, const QString& error)
{
    qInfo().noquote() << QStringLiteral("[GLOBAL_TERMINAL] frame decode failed (%1b): %2")
                             .arg(length)
                             .arg(error);
}

constexpr char kStxByte = 0x02;
constexpr char kEtxByte = 0x03;

bool isBlank(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f';
}

// The bytes [from, to) without STX and without white space at both ends. Shares the kept bytes
// when there is no STX inside (the usual case), so a long message is not copied.
QByteArray messageBytes(const QByteArray& kept, qsizetype from, qsizetype to)
{
    while (from < to && (isBlank(kept[from]) || kept[from] == kStxByte)) {
        ++from;
    }
    while (to > from && (isBlank(kept[to - 1]) || kept[to - 1] == kStxByte)) {
        --to;
    }
    const QByteArrayView view(kept.constData() + from, to - from);
    if (!view.contains(kStxByte)) {
        return QByteArray::fromRawData(view.data(), view.size());
    }
    QByteArray copy = view.toByteArray();
    copy.removeIf([](char c) { return c == kStxByte; });
    return copy.trimmed();
}

} // namespace

TerminalFrameSplitter::TerminalFrameSplitter() : m_log(&logFrameDecodeFailure) {}

TerminalFrameSplitter::TerminalFrameSplitter(DecodeFailureLog log)
    : m_log(log ? std::move(log) : DecodeFailureLog(&logFrameDecodeFailure))
{
}

void TerminalFrameSplitter::clear()
{
    m_kept.clear();
    resetScan();
}

void TerminalFrameSplitter::resetScan()
{
    m_scanned = 0;
    m_depth = 0;
    m_inString = false;
    m_escape = false;
    m_started = false;
    m_closed = false;
    m_closedAt = 0;
    m_junk = false;
}

// UTF-8 continuation and lead bytes never equal the ASCII characters looked at here.
void TerminalFrameSplitter::scanFrom(qsizetype from)
{
    const char* data = m_kept.constData();
    const qsizetype size = m_kept.size();
    m_scanned = size;
    for (qsizetype i = from; i < size && !m_junk; ++i) {
        const char c = data[i];
        if (c == kStxByte) {
            continue; // removed before decoding, wherever it stands
        }
        if (m_inString) {
            if (m_escape) {
                m_escape = false;
            } else if (c == '\\') {
                m_escape = true;
            } else if (c == '"') {
                m_inString = false;
            }
            continue;
        }
        if (isBlank(c)) {
            continue;
        }
        if (!m_started) {
            if (c != '{') {
                m_junk = true; // not an object: only an ETX completes it
                return;
            }
            m_started = true;
            m_depth = 1;
            continue;
        }
        if (c == '"') {
            m_inString = true;
        } else if (c == '{') {
            ++m_depth;
        } else if (c == '}' && --m_depth == 0) {
            m_closed = true;
            m_closedAt = i;
            m_scanned = i + 1;
            return; // what follows is looked at once this object is taken
        }
    }
}

void TerminalFrameSplitter::decodeMessage(qsizetype from, qsizetype to, QList<QJsonObject>& out)
{
    const QByteArray message = messageBytes(m_kept, from, to);
    if (message.isEmpty()) {
        return;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(message, &error);
    if (error.error != QJsonParseError::NoError) {
        m_log(QString::fromUtf8(message).size(), error.errorString());
        return;
    }
    if (doc.isObject()) {
        out.append(doc.object());
    }
}

void TerminalFrameSplitter::drain(const QString& chunk, QList<QJsonObject>& out)
{
    const qsizetype before = m_kept.size();
    m_kept += chunk.toUtf8();
    // The kept text held no ETX, so only the new chunk can.
    qsizetype etx = m_kept.indexOf(kEtxByte, before);
    if (etx >= 0) {
        qsizetype start = 0;
        while (etx >= 0) {
            decodeMessage(start, etx, out);
            start = etx + 1;
            etx = m_kept.indexOf(kEtxByte, start);
        }
        m_kept.remove(0, start);
        resetScan();
    }
    scanFrom(m_scanned);

    // A terminal that leaves out the closing ETX is still understood once its object is whole,
    // also when the next object follows it in the same chunk.
    bool took = false;
    while (m_started && m_closed && !m_junk) {
        const qsizetype end = m_closedAt + 1;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(messageBytes(m_kept, 0, end), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            m_junk = true; // it cannot become whole without an ETX now
            break;
        }
        out.append(doc.object());
        took = true;
        m_kept.remove(0, end);
        resetScan();
        scanFrom(0);
    }
    if (took && !m_started && !m_junk) {
        clear(); // only white space was left behind the object
    }
}
