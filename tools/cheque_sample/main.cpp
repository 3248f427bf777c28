// Writes a sample cheque run and the alignment tests as PDF, for checking the cheque layouts by
// eye or against real stock: a run of two cheques (one paying 13 bills) on a voucher sheet and on
// single cheques, a run that wrote no cheques, the setup dialog's alignment test and the layout
// designer's outlined one.
//
//   build/tools/kb_cheque_sample [output folder]   (default: cheque_sample/)
#include "build_info.h"
#include "platform/clock.h"
#include "platform/folder_services.h"
#include "platform/memory_platform.h"
#include "platform/platform_services.h"
#include "retail/print/cheque_pdf.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// Builds one cheque in the JSON form the PDF builder reads. The amount is split evenly over the
// bills without rounding, so 8,765.43 over 13 gives about 674.264 each. The words are passed in,
// not derived, and must be kept in step with the amount by hand.
QJsonObject sampleCheque(const QString& number, double amount, const QString& words, int bills)
{
    QJsonArray list;
    for (int i = 1; i <= bills; ++i) {
        // References count up from BILL-2401 and days from 2025-02-01, so thirteen bills end at
        // BILL-2413 on 2025-02-13. More than 28 bills would run past the end of February.
        list.append(
            QJsonObject{{"ref_no", QStringLiteral("BILL-%1").arg(2400 + i)},
                        {"date", QStringLiteral("2025-02-%1").arg(i, 2, 10, QLatin1Char('0'))},
                        {"amount", amount / bills}});
    }
    // The time is late evening at five hours behind UTC, where it is already 04:30 on 6 March. A
    // layout that converted to UTC would print the wrong day.
    return QJsonObject{{"cheque_no", number},
                       {"date", "2025-03-05T23:30:00-05:00"},
                       {"payee", "Harbourside Paper & Packaging Ltd."},
                       {"address", QJsonArray{"40 Wharf Street", "Unit 3", "Halifax, NS  B3J 1A1"}},
                       {"amount", amount},
                       {"amount_in_words", words},
                       {"bills", list}};
}

// Saves one result and returns whether it worked. Both a failed build and a short write count as
// failures. The path goes to stdout only on success, errors to stderr.
bool write(const QString& dir, const QString& name, const ChequePdfResult& pdf)
{
    if (!pdf.ok()) {
        fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(pdf.error));
        return false;
    }
    const QString path = QDir(dir).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(pdf.bytes) != pdf.bytes.size()) {
        fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    printf("%s\n", qPrintable(path));
    return true;
}

// Takes the folder by value because a coroutine keeps its own copy across each co_await, where a
// reference could outlive its string. The result is the process exit code.
QCoro::Task<int> writeSamples(QString dir)
{
    const QJsonObject run{
        {"run", QJsonObject{{"ref_no", "PR-0042"}, {"date", "2025-03-05"}}},
        {"cheques",
         QJsonArray{
             sampleCheque("1001", 1234.5, "One thousand two hundred thirty-four and 50/100", 1),
             sampleCheque("1002", 8765.43, "Eight thousand seven hundred sixty-five and 43/100",
                          13)}}};
    // A run with no cheques and no date, to show what the builder makes of it.
    const QJsonObject empty{{"run", QJsonObject{{"ref_no", "PR-0043"}}}, {"cheques", QJsonArray{}}};
    bool ok = true;
    ChequePdfResult pdf = co_await buildChequePdf(run, ChequeStock::top);
    // write stands before ok so that it still runs after an earlier failure; the other way round,
    // && would skip every later sample.
    ok = write(dir, QStringLiteral("sample_run_top.pdf"), pdf) && ok;
    pdf = co_await buildChequePdf(run, ChequeStock::single);
    ok = write(dir, QStringLiteral("sample_run_single.pdf"), pdf) && ok;
    pdf = co_await buildChequePdf(empty, ChequeStock::top);
    ok = write(dir, QStringLiteral("empty_run.pdf"), pdf) && ok;
    pdf = co_await buildChequeAlignmentPdf(ChequeStock::top);
    ok = write(dir, QStringLiteral("alignment_test_top.pdf"), pdf) && ok;
    pdf = co_await buildChequeAlignmentPdf(ChequeStock::single);
    ok = write(dir, QStringLiteral("alignment_test_single.pdf"), pdf) && ok;
    pdf = co_await buildChequeAlignmentPdf(ChequeStock::middle, true);
    ok = write(dir, QStringLiteral("alignment_test_outlined.pdf"), pdf) && ok;
    co_return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Must be set before the application object is made, which picks its platform plugin then. The
    // tool can so run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // A relative folder is resolved against the current directory.
    const QString outDir = QDir().absoluteFilePath(argc > 1 ? QString::fromLocal8Bit(argv[1])
                                                            : QStringLiteral("cheque_sample"));
    QDir().mkpath(outDir);

    // Deleted with its contents when main returns, so the app folders rooted here last only for
    // this run.
    QTemporaryDir home;
    // The registry is shared by the whole process and has to be filled before writeSamples starts
    // building PDFs.
    PlatformServices& r = platform::registry();
    r.clock = std::make_shared<SystemClock>();
    r.preferences = std::make_shared<MemoryPreferenceStore>();
    r.secureStore = std::make_shared<MemorySecureStore>();
    r.appFolders = std::make_shared<RootedAppFolders>(home.path());
    r.assets = std::make_shared<DirectoryAssets>(QStringLiteral(KB_ASSETS_BUILD_DIR));

    // Runs the event loop until the coroutine is done, so main can stay an ordinary function.
    const int rc = QCoro::waitFor(writeSamples(outDir));
    // Runs while the application object and the temporary folder still exist, as both are
    // destroyed only on return.
    platform::runResetHooks();
    return rc;
}
