#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>

// The LAN terminal's wire frames: STX LF, the JSON text, LF ETX LF.
namespace terminal_frames {

inline constexpr QChar kStx = QChar(0x02);
inline constexpr QChar kEtx = QChar(0x03);

// The frame of a JSON text.
QString frame(const QString& json);

// The keep-alive READY in the line layout: 56 bytes.
QString keepAliveFrame();

// A value of a terminal message as text: strings as sent, numbers in their shortest form,
// objects and arrays as compact JSON, none (absent or null) as the empty text.
QString valueText(const QJsonValue& value);

} // namespace terminal_frames

// Cuts the text received on one connection back into messages. A message ends at ETX; STX and
// white space around its JSON are ignored; a whole JSON object left without ETX is taken too.
// Each connection keeps its own splitter (the text kept between chunks lives here).
//
// The kept text is held as UTF-8, as the JSON parser reads it. Only the new chunk is searched for
// ETX, and a running brace depth (outside strings) says when the kept text could be a whole
// object, so a long reply arriving in many chunks is parsed once, without copies of it.
class TerminalFrameSplitter {
public:
    // Called for a message that is not JSON: its length in characters and the parser's error.
    using DecodeFailureLog = std::function<void(qsizetype length, const QString& error)>;

    // The default hook logs "[GLOBAL_TERMINAL] frame decode failed (<n>b): <error>".
    TerminalFrameSplitter();
    explicit TerminalFrameSplitter(DecodeFailureLog log);

    // Adds a chunk and appends the messages it completes (JSON objects) to `out`, in order.
    void drain(const QString& chunk, QList<QJsonObject>& out);

    // The text kept for the next chunk.
    QString kept() const { return QString::fromUtf8(m_kept); }
    // Its size in bytes (UTF-8), without a copy.
    qsizetype keptBytes() const { return m_kept.size(); }
    void clear();

private:
    void decodeMessage(qsizetype from, qsizetype to, QList<QJsonObject>& out);
    void scanFrom(qsizetype from);
    void resetScan();

    DecodeFailureLog m_log;
    QByteArray m_kept;
    // The scan of the kept text for a whole object without ETX.
    qsizetype m_scanned = 0;
    int m_depth = 0;
    bool m_inString = false;
    bool m_escape = false;
    bool m_started = false; // the first significant character was '{'
    bool m_closed = false;  // the depth came back to 0 after it, at m_closedAt
    qsizetype m_closedAt = 0;
    bool m_junk = false;    // not an object, or an object that does not parse
};
