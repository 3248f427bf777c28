// A 1 MB batch report reply (2,000 detail records) fed to the LAN terminal's frame splitter in
// 1,460-byte chunks, beside one QJsonDocument parse of the same reply. Prints the medians of 30
// runs and, last, the ratio. Goal: within 3x.
#include "functions/terminal_frames.h"
#include "lan_terminal/lan_terminal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRecords = 2000;
constexpr qsizetype kChunkBytes = 1460;
constexpr int kRuns = 30;

// The stand-in's batch report with longer records (receipt text and EMV data, as real terminals
// send), about 1 MB in all.
QByteArray batchReply()
{
    QJsonObject payload = lanterm::LanTerminal::batchReport(1, kRecords);
    QJsonObject record = payload.value(QStringLiteral("batchRecord")).toObject();
    QJsonArray details = record.value(QStringLiteral("batchDetailRecords")).toArray();
    for (qsizetype i = 0; i < details.size(); ++i) {
        QJsonObject d = details[i].toObject();
        d.insert(QStringLiteral("receiptText"),
                 QStringLiteral("Café Dirar ☕ — merchant copy — thank you, come again. ").repeated(5));
        d.insert(QStringLiteral("emv"), QJsonObject{{QStringLiteral("84"), QStringLiteral("A0000000031010")},
                                                    {QStringLiteral("95"), QStringLiteral("0000008000")},
                                                    {QStringLiteral("9B"), QStringLiteral("E800")}});
        details[i] = d;
    }
    record.insert(QStringLiteral("batchDetailRecords"), details);
    payload.insert(QStringLiteral("batchRecord"), record);
    const QJsonObject message{
        {QStringLiteral("message"), QStringLiteral("MSG")},
        {QStringLiteral("data"),
         QJsonObject{{QStringLiteral("cmdResult"), QJsonObject{{QStringLiteral("result"), QStringLiteral("Success")}}},
                     {QStringLiteral("data"), payload}}}};
    return lanterm::LanTerminal::frameOf(message, {});
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QByteArray frame = batchReply();
    // The chunks as the connection hands them over: cut at bytes, decoded by one stateful decoder.
    QStringList chunks;
    QStringDecoder decoder(QStringDecoder::Utf8);
    for (qsizetype at = 0; at < frame.size(); at += kChunkBytes) {
        chunks << decoder.decode(frame.mid(at, kChunkBytes));
    }
    const QByteArray json = frame.mid(2, frame.size() - 5); // without STX LF and LF ETX LF

    std::vector<double> splitMs;
    std::vector<double> parseMs;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        TerminalFrameSplitter splitter;
        QList<QJsonObject> out;
        for (const QString& chunk : std::as_const(chunks)) {
            splitter.drain(chunk, out);
        }
        splitMs.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        if (out.size() != 1) {
            std::fprintf(stderr, "the splitter gave %lld messages\n", static_cast<long long>(out.size()));
            return 1;
        }

        t.restart();
        const QJsonDocument doc = QJsonDocument::fromJson(json);
        parseMs.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        if (!doc.isObject()) {
            std::fprintf(stderr, "the reply does not parse\n");
            return 1;
        }
    }
    const double split = median(splitMs);
    const double parse = median(parseMs);
    std::printf("reply: %lld bytes, %d records, %lld chunks of %lld bytes\n",
                static_cast<long long>(frame.size()), kRecords, static_cast<long long>(chunks.size()),
                static_cast<long long>(kChunkBytes));
    std::printf("splitter, all chunks: median %.2f ms\n", split);
    std::printf("one QJsonDocument parse: median %.2f ms\n", parse);
    std::printf("ratio splitter / parse: %.2f (goal: within 3)\n", split / parse);
    return 0;
}
