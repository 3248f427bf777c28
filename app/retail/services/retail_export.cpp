/*
 * Exports a table of already formatted texts as CSV, an Excel workbook or a PDF, then saves and
 * opens it. RetailExport::run drives the whole path: it names the file, builds all bytes in
 * memory, asks for a destination, writes the file and reports the outcome in a snack bar. The
 * three builders share asNumber and columnIsNumeric, which decide from the text what counts as a
 * number. Empty bytes mean a failed build, and an empty error text from writeWhole means success;
 * saveBytes offers just the choosing and writing for bytes made elsewhere.
 */
#include "retail/services/retail_export.h"

#include "platform/app_folders.h"
#include "platform/clock.h"
#include "platform/file_picker.h"
#include "platform/platform_services.h"
#include "platform/url_opener.h"
#include "retail/print/pdf_chrome.h"
#include "retail/print/pdf_flow.h"
#include "widgets/overlay_layer.h"

#include <QColor>
#include <QDebug>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>
#include <QWidget>

#include <zip.h>

#include <exception>
#include <vector>

namespace {

const QColor kExportGreen(0x15, 0x80, 0x3D);
const QColor kExportRed(0xB9, 0x1C, 0x1C);

// Gives for example "For: Acme" when no label is set. CSV and the workbook use this line; the PDF
// passes label and name on separately.
QString partyHeading(const RetailExportTable& t)
{
    return t.partyLabel.value_or(QStringLiteral("For")) + QStringLiteral(": ") +
           t.partyName.value_or(QString());
}

// Guards the party lines too: without a name, all three formats leave them out. The PDF also
// dereferences partyName on the strength of this check.
bool hasParty(const RetailExportTable& t)
{
    return t.partyName && !t.partyName->isEmpty();
}

// ---- CSV -----------------------------------------------------------------------------------

// Backend text must not turn into a formula when the file is opened in a spreadsheet: a field
// that a spreadsheet would read as one gets a leading apostrophe. Numbers stay as they are.
QString csvField(const QString& value)
{
    QString v = value;
    // A lone hyphen stands for an empty value and is left as it is.
    if (!v.isEmpty() && v != QLatin1String("-")) {
        const QChar c = v.front();
        const bool risky = c == QLatin1Char('=') || c == QLatin1Char('+') ||
                           c == QLatin1Char('-') || c == QLatin1Char('@') ||
                           c == QLatin1Char('\t') || c == QLatin1Char('\r');
        // "-12.50" parses as a number and stays untouched, while "=A1" becomes "'=A1" and "-abc"
        // becomes "'-abc".
        if (risky && !RetailExport::asNumber(v)) {
            v.prepend(QLatin1Char('\''));
        }
    }
    // Quoting comes after the apostrophe so that the apostrophe ends up inside the quotes. Inner
    // quotes are doubled before the outer pair is added; the other way round, the outer pair would
    // be doubled as well.
    if (v.contains(QLatin1Char(',')) || v.contains(QLatin1Char('"')) ||
        v.contains(QLatin1Char('\n')) || v.contains(QLatin1Char('\r'))) {
        v.replace(QLatin1String("\""), QLatin1String("\"\""));
        return QLatin1Char('"') + v + QLatin1Char('"');
    }
    return v;
}

// ---- XLSX ----------------------------------------------------------------------------------

const char kSpreadsheetNs[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char kRelationshipsNs[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// XML text escaping; control characters XML cannot carry are dropped.
QString xmlText(const QString& s)
{
    QString out;
    out.reserve(s.size() + 8);
    for (QChar c : s) {
        const char16_t u = c.unicode();
        switch (u) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        default:
            // Tab, line feed and carriage return are the control characters XML 1.0 allows. Other
            // UTF-16 units are copied one by one in order, so surrogate pairs stay whole.
            if (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) {
                break;
            }
            out += c;
        }
    }
    return out;
}

// The shortest decimal that reads back as the same double; whole numbers end in ".0".
QString numberText(double v)
{
    // The 'f' format keeps exponents out of the sheet: 12 gives "12.0" and 0.1 gives "0.1".
    QString s = QString::number(v, 'f', QLocale::FloatingPointShortest);
    if (!s.contains(QLatin1Char('.'))) {
        s += QLatin1String(".0");
    }
    return s;
}

// How one sheet row is written. The style numbers are positions in the xfs table of stylesXml, so
// reordering that table changes the look of every row that uses them.
struct RowOptions {
    bool header = false;
    // Keeps the first cell as text even when it reads as a number, so an account code such as
    // "4000" is not shown as 4,000.00.
    bool labelFirstColumn = false;
    int depth = 0;
    int textStyle = 0;
    int numberStyle = 5;
    // When set, it replaces both the text and the number style for the whole row.
    std::optional<int> onlyStyle;
};

RowOptions styled(int style)
{
    RowOptions o;
    o.onlyStyle = style;
    return o;
}

// Builds the rows of the sheet as one growing XML string and numbers them as it goes. It holds a
// reference to the caller's numeric flags, so that vector must outlive the writer. m_row is the
// 1-based number of the row to be written next, which lets xlsxBytes learn where the headings will
// land.
class SheetWriter {
public:
    explicit SheetWriter(const std::vector<bool>& numeric) : m_numeric(numeric) {}

    void writeRow(const QStringList& values, const RowOptions& o)
    {
        const QString n = QString::number(m_row);
        m_xml += QLatin1String("<row r=\"") + n + QLatin1String("\">");
        for (int i = 0; i < values.size(); ++i) {
            const QString& value = values[i];
            const QString ref = RetailExport::colName(i) + n;
            std::optional<double> number;
            // Headings are never parsed, so a column headed "2024" keeps its text.
            if (!o.header && !(o.labelFirstColumn && i == 0)) {
                number = RetailExport::asNumber(value);
            }
            if (number) {
                const int style = o.onlyStyle.value_or(o.numberStyle);
                m_xml += QLatin1String("<c r=\"") + ref + QLatin1String("\" s=\"") +
                         QString::number(style) + QLatin1String("\"><v>") + numberText(*number) +
                         QLatin1String("</v></c>");
                continue;
            }
            int style = o.textStyle;
            if (o.onlyStyle) {
                style = *o.onlyStyle;
            } else if (o.header) {
                // Headings over numeric columns use the right-aligned style 2, the others style 1.
                // The first column stays at 1 even when it is numeric, and the size check covers
                // rows longer than the flags.
                style = (i > 0 && i < int(m_numeric.size()) && m_numeric[i]) ? 2 : 1;
            } else if (i == 0 && o.depth >= 1 && o.textStyle == 0) {
                // Depths 1 to 4 map to the indent styles 11 to 14, so depth 3 gives 13; deeper
                // rows stay at 14. A row with a text style of its own, such as a total, keeps that
                // style instead of the indent.
                style = o.depth <= 4 ? 10 + o.depth : 14;
            }
            // Inline strings keep the text in the cell itself, so the package needs no shared
            // string part. The preserve attribute keeps leading and trailing spaces.
            m_xml += QLatin1String("<c r=\"") + ref + QLatin1String("\" t=\"inlineStr\" s=\"") +
                     QString::number(style) + QLatin1String("\"><is><t xml:space=\"preserve\">") +
                     xmlText(value) + QLatin1String("</t></is></c>");
        }
        m_xml += QLatin1String("</row>");
        ++m_row;
    }

    int nextRow() const { return m_row; }
    const QString& xml() const { return m_xml; }

private:
    const std::vector<bool>& m_numeric;
    QString m_xml;
    int m_row = 1;
};

// Writes the style sheet whose cellXfs order gives meaning to the style numbers used by RowOptions
// and xlsxBytes. Fonts, fills and borders are likewise referred to by position, and the count
// attributes are written by hand, so an added entry needs its count raised.
QString stylesXml()
{
    QString s = QString::fromLatin1(kXmlDeclaration);
    s += QLatin1String("<styleSheet xmlns=\"") + QLatin1String(kSpreadsheetNs) +
         QLatin1String("\">");
    // Custom number formats start at id 164, since lower ids belong to the built-in ones.
    s += QLatin1String("<numFmts count=\"1\"><numFmt numFmtId=\"164\" "
                       "formatCode=\"#,##0.00;\\-#,##0.00\"/></numFmts>");
    s += QLatin1String(
        "<fonts count=\"5\">"
        "<font><sz val=\"10\"/><name val=\"Calibri\"/></font>"
        "<font><b/><sz val=\"10\"/><name val=\"Calibri\"/></font>"
        "<font><b/><sz val=\"14\"/><name val=\"Calibri\"/></font>"
        "<font><i/><sz val=\"10\"/><color rgb=\"FF595959\"/><name val=\"Calibri\"/></font>"
        "<font><b/><sz val=\"10\"/><color rgb=\"FFC00000\"/><name val=\"Calibri\"/></font>"
        "</fonts>");
    // Spreadsheets reserve the first two fills for none and gray125, so the heading grey has to
    // come third, as index 2.
    s += QLatin1String("<fills count=\"3\">"
                       "<fill><patternFill patternType=\"none\"/></fill>"
                       "<fill><patternFill patternType=\"gray125\"/></fill>"
                       "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFEDEDED\"/>"
                       "<bgColor indexed=\"64\"/></patternFill></fill>"
                       "</fills>");
    s += QLatin1String(
        "<borders count=\"4\">"
        "<border><left/><right/><top/><bottom/><diagonal/></border>"
        "<border><left/><right/><top/><bottom style=\"thin\"><color auto=\"1\"/></bottom>"
        "<diagonal/></border>"
        "<border><left/><right/><top style=\"thin\"><color auto=\"1\"/></top><bottom/>"
        "<diagonal/></border>"
        "<border><left/><right/><top style=\"thin\"><color auto=\"1\"/></top>"
        "<bottom style=\"double\"><color auto=\"1\"/></bottom><diagonal/></border>"
        "</borders>");
    s += QLatin1String("<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
                       "borderId=\"0\"/></cellStyleXfs>");

    struct Xf {
        int numFmt, font, fill, border;
        const char* alignment; // attributes of <alignment>, or null
    };
    // The position in this table is the style number: 0 plain text, 1 and 2 headings, 3 title, 4
    // subtitle, 5 numbers, 6 and 7 numbers of total and grand rows, 8 bold labels, 9 and 10 texts
    // of total and grand rows, 11 to 14 indents, 15 notes. New entries belong at the end, with the
    // array size and the cellXfs count raised together.
    static const Xf xfs[16] = {
        {0, 0, 0, 0, nullptr},
        {0, 1, 2, 1, nullptr},
        {0, 1, 2, 1, "horizontal=\"right\""},
        {0, 2, 0, 0, nullptr},
        {0, 3, 0, 0, nullptr},
        {164, 0, 0, 0, nullptr},
        {164, 1, 0, 2, nullptr},
        {164, 1, 0, 3, nullptr},
        {0, 1, 0, 0, nullptr},
        {0, 1, 0, 2, nullptr},
        {0, 1, 0, 3, nullptr},
        {0, 0, 0, 0, "horizontal=\"left\" indent=\"1\""},
        {0, 0, 0, 0, "horizontal=\"left\" indent=\"2\""},
        {0, 0, 0, 0, "horizontal=\"left\" indent=\"3\""},
        {0, 0, 0, 0, "horizontal=\"left\" indent=\"4\""},
        {0, 4, 0, 0, nullptr},
    };
    s += QLatin1String("<cellXfs count=\"16\">");
    for (const Xf& x : xfs) {
        s += QStringLiteral("<xf numFmtId=\"%1\" fontId=\"%2\" fillId=\"%3\" borderId=\"%4\" "
                            "xfId=\"0\"")
                 .arg(x.numFmt)
                 .arg(x.font)
                 .arg(x.fill)
                 .arg(x.border);
        // Index 0 is the default for each of these, so the apply flag is written only for a choice
        // that differs.
        if (x.numFmt) {
            s += QLatin1String(" applyNumberFormat=\"1\"");
        }
        if (x.font) {
            s += QLatin1String(" applyFont=\"1\"");
        }
        if (x.fill) {
            s += QLatin1String(" applyFill=\"1\"");
        }
        if (x.border) {
            s += QLatin1String(" applyBorder=\"1\"");
        }
        if (x.alignment) {
            s += QLatin1String(" applyAlignment=\"1\"><alignment ") + QLatin1String(x.alignment) +
                 QLatin1String("/></xf>");
        } else {
            s += QLatin1String("/>");
        }
    }
    s += QLatin1String("</cellXfs></styleSheet>");
    return s;
}

// The part names here must match the paths xlsxBytes packs; a part that moves has to change in
// both places and in the relationships.
QString contentTypesXml()
{
    return QString::fromLatin1(kXmlDeclaration) +
           QLatin1String(
               "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
               "<Default Extension=\"rels\" "
               "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
               "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
               "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
               "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
               "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/"
               "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
               "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/"
               "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
               "</Types>");
}

QString rootRelsXml()
{
    return QString::fromLatin1(kXmlDeclaration) +
           QLatin1String(
               "<Relationships "
               "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
               "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/"
               "officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
               "</Relationships>");
}

// rId1 is the id the sheet element of workbookXml refers to. Targets are relative to the xl
// folder.
QString workbookRelsXml()
{
    return QString::fromLatin1(kXmlDeclaration) +
           QLatin1String(
               "<Relationships "
               "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
               "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/"
               "officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
               "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/"
               "officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
               "</Relationships>");
}

// Names the single sheet and makes the heading row repeat on every printed page. With the sheet
// "Bob's" and headings in row 5 the print title reads 'Bob''s'!$5:$5: the apostrophe is doubled
// for the reference first, and the XML escaping comes after.
QString workbookXml(const QString& title, int headingRow)
{
    const QString sheet = RetailExport::sheetName(title);
    QString quoted = sheet;
    quoted.replace(QLatin1String("'"), QLatin1String("''"));
    const QString h = QString::number(headingRow);
    return QString::fromLatin1(kXmlDeclaration) + QLatin1String("<workbook xmlns=\"") +
           QLatin1String(kSpreadsheetNs) + QLatin1String("\" xmlns:r=\"") +
           QLatin1String(kRelationshipsNs) + QLatin1String("\"><sheets><sheet name=\"") +
           xmlText(sheet) +
           QLatin1String("\" sheetId=\"1\" r:id=\"rId1\"/></sheets><definedNames>"
                         "<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"0\">") +
           xmlText(QLatin1Char('\'') + quoted + QLatin1String("'!$") + h + QLatin1String(":$") +
                   h) +
           QLatin1String("</definedName></definedNames></workbook>");
}

// Packs the parts, in order, into a zip in memory; empty when the zip writer fails.
QByteArray zipParts(const QList<QPair<QString, QByteArray>>& parts)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) {
        zip_error_fini(&error);
        return {};
    }
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    // A failed open leaves the buffer source with this function, so it is freed here.
    if (!archive) {
        zip_source_free(buffer);
        zip_error_fini(&error);
        return {};
    }
    // The archive takes over the source and drops its reference when closed. This extra reference
    // keeps the buffer alive so the finished bytes can be read back, and it is why each later exit
    // frees the source once itself.
    zip_source_keep(buffer);
    bool ok = true;
    for (const auto& [name, data] : parts) {
        // The final 0 tells libzip not to free the data, and the data is not copied either. The
        // parts must therefore stay alive and unchanged until zip_close, which is when they are
        // read.
        zip_source_t* src =
            zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
        const QByteArray utf8Name = name.toUtf8();
        const zip_int64_t index =
            src ? zip_file_add(archive, utf8Name.constData(), src, ZIP_FL_ENC_UTF_8) : -1;
        // A successful zip_file_add gives the source to the archive; only after a failed one does
        // it still have to be freed here.
        if (index < 0) {
            if (src) {
                zip_source_free(src);
            }
            ok = false;
            break;
        }
        // Level 0 asks for the default deflate level, not for storing without compression.
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 0);
    }
    if (!ok) {
        zip_discard(archive);
        zip_source_free(buffer);
        zip_error_fini(&error);
        return {};
    }
    // The compressing happens here, so errors can still turn up at this point. A failed close
    // leaves the archive open, hence the discard.
    if (zip_close(archive) < 0) {
        zip_discard(archive);
        zip_source_free(buffer);
        zip_error_fini(&error);
        return {};
    }
    QByteArray out;
    if (zip_source_open(buffer) == 0) {
        // The length is found by seeking to the end, and the position must go back to the start
        // before reading. A short read clears the result, so callers see empty bytes instead of a
        // cut file.
        zip_source_seek(buffer, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(buffer);
        zip_source_seek(buffer, 0, SEEK_SET);
        if (size > 0) {
            out.resize(qsizetype(size));
            if (zip_source_read(buffer, out.data(), zip_uint64_t(size)) != size) {
                out.clear();
            }
        }
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    zip_error_fini(&error);
    return out;
}

// ---- saving --------------------------------------------------------------------------------

// Writes the whole file beside the target and renames it over, so a reader never sees half.
QString writeWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString();
    }
    // The error text is taken before cancelWriting, and the early return means commit is never
    // reached after a short write, so an existing target keeps its content.
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    // The target is replaced only at this step. An empty return value stands for success, so
    // callers test the text and not a flag.
    if (!file.commit()) {
        return file.errorString();
    }
    return {};
}

// Empty when the platform registers no folders; chooseSavePath then tries the documents folder or
// leaves the dialog to start where it likes.
QString downloadsFolder()
{
    const auto& folders = platform::registry().appFolders;
    return folders ? folders->downloads() : QString();
}

struct SaveTarget {
    std::optional<QString> path; // none: cancelled, or no folder (see error)
    QString error;
};

// The save dialog, or the downloads folder when the dialog cannot be shown.
QCoro::Task<SaveTarget> chooseSavePath(QString title, QString name, QString extension)
{
    // A missing picker also sets the reason text, so the function has returned before picker is
    // dereferenced further down.
    FilePicker* picker = platform::registry().filePicker.get();
    const QString unavailable = picker ? picker->saveDialogUnavailable()
                                       : QStringLiteral("no save dialog on this platform");
    if (!unavailable.isEmpty()) {
        qDebug().noquote() << QStringLiteral("[RETAIL_EXPORT] save dialog unavailable: ") +
                                  unavailable;
        QString folder = downloadsFolder();
        if (folder.isEmpty()) {
            const auto& folders = platform::registry().appFolders;
            folder = folders ? folders->documents() : QString();
        }
        if (folder.isEmpty()) {
            co_return SaveTarget{std::nullopt, QStringLiteral("no folder to save the file in")};
        }
        // No dialog took place, so the suggested name is used as it stands in the folder found.
        co_return SaveTarget{folder + QLatin1Char('/') + name, {}};
    }
    FileSaveOptions options;
    options.title = title;
    options.directory = downloadsFolder();
    options.suggestedName = name;
    // "pdf" gives the filter "PDF (*.pdf)"; an empty extension leaves the dialog without a filter.
    if (!extension.isEmpty()) {
        options.nameFilters << extension.toUpper() + QStringLiteral(" (*.") + extension +
                                   QLatin1Char(')');
    }
    // A cancelled dialog gives no path and an empty error, which is how callers tell it from a
    // failure.
    const std::optional<QString> chosen = co_await picker->pickSavePath(options);
    co_return SaveTarget{chosen, {}};
}

// Adds the extension when the chosen path lacks it: "report" becomes "report.pdf" and "report.v2"
// becomes "report.v2.pdf", while "report.PDF" is kept because case is ignored.
QCoro::Task<SaveTarget> destination(QString name, RetailExportFormat format)
{
    const QString extension = RetailExport::extension(format);
    const QString title = QStringLiteral("Save export");
    SaveTarget target = co_await chooseSavePath(title, name, extension);
    if (target.path) {
        const QString suffix = QLatin1Char('.') + extension;
        if (!target.path->endsWith(suffix, Qt::CaseInsensitive)) {
            *target.path += suffix;
        }
    }
    co_return target;
}

void showOutcome(const QPointer<QWidget>& context, const QString& text, const QColor& colour)
{
    // The widget may have been destroyed while the dialog was open; the QPointer is then null and
    // no message is shown.
    if (context) {
        showSnackBar(context, text, std::chrono::seconds(4), colour);
    }
}

// ---- PDF -----------------------------------------------------------------------------------

const QColor kPdfStripe(0xFA, 0xFB, 0xFE);
const QColor kPdfGrandFill(0xEE, 0xF1, 0xFE);
const QColor kPdfNegative(0xC2, 0x2F, 0x2F);

// Key figures side by side, wrapping: each a label in capitals over its value.
class SummaryBlock final : public PdfBlock {
public:
    // Texts go through pdfSafe once here, so measuring, painting and texts() all work on the same
    // strings.
    explicit SummaryBlock(const QList<QPair<QString, QString>>& pairs)
    {
        for (const auto& [label, value] : pairs) {
            m_items.append({RetailExport::pdfSafe(label.toUpper()), RetailExport::pdfSafe(value)});
        }
    }

    // Height and painting both come from layout, so the space reserved matches what is drawn as
    // long as width and device agree.
    qreal heightFor(qreal width, QPaintDevice* device) const override
    {
        return layout(width, device).height;
    }

    void paint(QPainter& p, const QRectF& r) const override
    {
        const Layout l = layout(r.width(), p.device());
        const QFont labelFont = pdfFont(6.5);
        const QFont valueFont = pdfFont(11.5, true);
        const qreal labelH = QFontMetricsF(labelFont, p.device()).height();
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            const QPointF at = r.topLeft() + l.positions[i];
            const qreal w = l.widths[i];
            p.setFont(labelFont);
            p.setPen(pdfcolour::muted);
            p.drawText(QRectF(at.x(), at.y(), w, labelH), Qt::AlignLeft | Qt::AlignTop,
                       m_items[i].first);
            p.setFont(valueFont);
            p.setPen(pdfcolour::ink);
            p.drawText(QRectF(at.x(), at.y() + labelH, w, l.itemHeight - labelH),
                       Qt::AlignLeft | Qt::AlignTop, m_items[i].second);
        }
    }

    QStringList texts() const override
    {
        QStringList out;
        for (const auto& [label, value] : m_items) {
            out << label << value;
        }
        return out;
    }

private:
    struct Layout {
        QList<QPointF> positions;
        QList<qreal> widths;
        qreal itemHeight = 0;
        qreal height = 0;
    };

    // Places the items from left to right with a gap of 20 and starts a new line when the next one
    // does not fit. At width 200 with items 90 wide, the first two sit at 0 and 110 and end
    // exactly at 200; the third would start at 220, so it goes to 0 on the next line, 6 below.
    Layout layout(qreal width, QPaintDevice* device) const
    {
        const QFontMetricsF labelFm(pdfFont(6.5), device);
        const QFontMetricsF valueFm(pdfFont(11.5, true), device);
        Layout l;
        l.itemHeight = labelFm.height() + valueFm.height();
        qreal x = 0;
        qreal y = 0;
        for (const auto& [label, value] : m_items) {
            // One extra unit leaves slack for rounding when the text is drawn, and the cap keeps a
            // long value within the block.
            const qreal w =
                qMin(width,
                     qMax(labelFm.horizontalAdvance(label), valueFm.horizontalAdvance(value)) + 1);
            // The check on x keeps an item that fills the whole width from wrapping off an empty
            // line.
            if (x > 0 && x + w > width) {
                x = 0;
                y += l.itemHeight + 6;
            }
            l.positions << QPointF(x, y);
            l.widths << w;
            x += w + 20;
        }
        l.height = m_items.isEmpty() ? 0 : y + l.itemHeight;
        return l;
    }

    QList<QPair<QString, QString>> m_items;
};

// Column widths by weight: the first column 3, numbers 1.15, other text 1.4.
QList<PdfWidth> pdfColumnWidths(const RetailExportTable& t, const std::vector<bool>& numeric)
{
    QList<PdfWidth> widths;
    for (int c = 0; c < int(t.columns.size()); ++c) {
        widths << PdfWidth::flex(c == 0 ? 3 : (numeric[size_t(c)] ? 1.15 : 1.4));
    }
    return widths;
}

PdfText pdfCell(const QString& text, qreal size, bool bold, const QColor& colour, bool right)
{
    return PdfText(text).size(size).bold(bold).colour(colour).align(right ? Qt::AlignRight
                                                                          : Qt::AlignLeft);
}

// The table with its heading row, which opens every page the table continues on.
PdfTable exportTable(const RetailExportTable& t)
{
    // The numeric flags are worked out once per column and then steer the width, the alignment and
    // the colour of negative values.
    const int columns = int(t.columns.size());
    std::vector<bool> numeric(size_t(columns), false);
    for (int c = 0; c < columns; ++c) {
        numeric[size_t(c)] = RetailExport::columnIsNumeric(t, c);
    }
    PdfTable table(pdfColumnWidths(t, numeric));
    table.cellPadding(6, 4);
    PdfTableRow heading;
    for (int c = 0; c < columns; ++c) {
        heading.cell(pdfCell(t.columns[c], 8, true, pdfcolour::muted, numeric[size_t(c)]));
    }
    table.header(heading.fill(pdfcolour::shade).bottomRule(0.8, pdfcolour::rule));

    for (int r = 0; r < int(t.rows.size()); ++r) {
        // rowStyles and depths may be shorter than rows; rows beyond their end count as normal and
        // unindented. Negative depths are raised to 0.
        const RetailExportRowStyle style =
            r < t.rowStyles.size() ? t.rowStyles[r] : RetailExportRowStyle::normal;
        const int depth = r < t.depths.size() ? qMax(0, t.depths[r]) : 0;
        const bool emphasised = style != RetailExportRowStyle::normal;
        const qreal size = style == RetailExportRowStyle::grand ? 8.6 : 8;
        PdfTableRow row;
        switch (style) {
        case RetailExportRowStyle::grand:
            row.fill(kPdfGrandFill).topRule(1.2, pdfcolour::accent);
            break;
        case RetailExportRowStyle::total:
        case RetailExportRowStyle::subtotal:
            row.topRule(0.6, pdfcolour::rule);
            break;
        case RetailExportRowStyle::section:
            row.fill(pdfcolour::shade);
            break;
        case RetailExportRowStyle::normal:
            // Striping goes by the row's position in the table, so styled rows in between count
            // too.
            if (r % 2 == 1) {
                row.fill(kPdfStripe);
            }
            break;
        }
        const QStringList& cells = t.rows[r];
        for (int c = 0; c < columns; ++c) {
            // A row shorter than the headings is filled up with empty cells, and cells beyond the
            // last heading are not drawn.
            const QString text = c < cells.size() ? cells[c] : QString();
            const bool negative = numeric[size_t(c)] && text.startsWith(QLatin1Char('-'));
            const QColor colour =
                negative ? kPdfNegative : (emphasised ? pdfcolour::ink : pdfcolour::slate);
            PdfCell cell(pdfCell(text, size, emphasised, colour, numeric[size_t(c)]));
            if (c == 0 && depth > 0) {
                // Replaces the table's normal padding with 10 more on the left per level, so depth
                // 2 starts at 26 instead of 6.
                cell.padding(QMarginsF(6 + 10.0 * depth, 4, 6, 4));
            }
            row.cell(cell);
        }
        table.row(row);
    }
    return table;
}

PdfItem exportNotes(const QStringList& notes)
{
    PdfColumn column;
    column.add(PdfText("NOTES").size(6.5).bold().colour(pdfcolour::muted).letterSpacing(1));
    column.space(3);
    for (const QString& note : notes) {
        column.add(PdfText(note).size(7.5).colour(pdfcolour::slate)).space(2);
    }
    return PdfBox(column)
        .padding(8)
        .fill(pdfcolour::shade)
        .border(0.5, pdfcolour::rule)
        .margin(QMarginsF(0, 14, 0, 0));
}

QByteArray renderExportPdf(const RetailExportTable& t, const std::optional<PdfTheme>& theme,
                           const PdfBusiness& business, const QDateTime& now)
{
    // Seven columns or more turn the page sideways; xlsxBytes uses the same limit, so a change
    // belongs in both.
    const bool landscape = t.columns.size() >= 7;
    PdfFlow flow(theme, PdfPage::a4().withMargins(QMarginsF(34, 32, 34, 30)).landscape(landscape));
    flow.title(t.title);

    // From the second page on: the title and the business over a rule.
    const QString title = t.title;
    // The header callback captures copies of the title and the name, so it does not depend on the
    // table or the business staying alive.
    const QString businessName = business.name;
    flow.header([title, businessName](const PdfPageInfo& page) {
        // The first page already carries the letterhead, so it gets no running header.
        if (page.number == 1) {
            return PdfItem();
        }
        return PdfItem(
            PdfColumn({PdfRow()
                           .flex(1, PdfText(title).size(9).bold().noWrap())
                           .natural(PdfText(businessName).size(8).colour(pdfcolour::muted))
                           .spacing(12)
                           .align(Qt::AlignBottom),
                       PdfSpace(4), PdfRule(0.5, pdfcolour::rule), PdfSpace(10)}));
    });
    // The C locale keeps the month names English whatever the system language is.
    const QString note = QStringLiteral("Generated ") +
                         QLocale::c().toString(now, QStringLiteral("d MMM yyyy \u00B7 HH:mm"));
    flow.footer([note](const PdfPageInfo& page) {
        return PdfItem(PdfColumn({PdfSpace(8), pdfFooter({page.number, page.count}, note)}));
    });

    PdfLetterheadOptions head;
    head.subtitle = t.subtitle;
    flow.add(pdfLetterhead(business, QStringLiteral("Report"), t.title, head));
    if (hasParty(t)) {
        flow.add(pdfPartyBlock(t.partyLabel.value_or(QStringLiteral("For")), t.partyLines,
                               *t.partyName));
    }
    if (!t.summary.isEmpty()) {
        flow.space(12).add(std::make_shared<SummaryBlock>(t.summary));
    }
    // With no rows the table and its headings give way to a sentence; CSV and the workbook still
    // write their heading row.
    if (t.rows.isEmpty()) {
        flow.space(12).add(
            PdfText("Nothing matched these filters.").size(10).colour(pdfcolour::muted));
    } else {
        flow.space(12).add(exportTable(t));
    }
    if (!t.notes.isEmpty()) {
        flow.add(exportNotes(t.notes));
    }
    return flow.finish();
}

} // namespace

QString RetailExport::extension(RetailExportFormat format)
{
    switch (format) {
    case RetailExportFormat::csv:
        return QStringLiteral("csv");
    case RetailExportFormat::excel:
        return QStringLiteral("xlsx");
    case RetailExportFormat::pdf:
        return QStringLiteral("pdf");
    }
    return {};
}

// Reads a formatted amount, or gives none when the text is something else. "(1,234.50)" gives
// -1234.5, "-$5" gives -5 and "0.75" gives 0.75, while "5%", "12 pcs", "1.", a lone dash and blank
// text give none. Spreadsheet cells, column alignment and the CSV formula check all depend on this
// answer, so a wider rule changes all three.
std::optional<double> RetailExport::asNumber(const QString& text)
{
    QString t = text.trimmed();
    if (t.isEmpty() || t == QStringLiteral("\u2014") || t == QLatin1String("-")) {
        return std::nullopt;
    }
    bool negative = false;
    if (t.startsWith(QLatin1Char('(')) && t.endsWith(QLatin1Char(')'))) {
        t = t.mid(1, t.size() - 2);
        negative = true;
    }
    // The minus sign U+2212 and the en dash U+2013 are read as a plain hyphen.
    t.replace(QChar(0x2212), QLatin1Char('-'));
    t.replace(QChar(0x2013), QLatin1Char('-'));
    // One leading sign is taken off, before any dollar sign, so "$-5" and "--5" are refused by the
    // digit check. Parentheses with a hyphen inside, as in "(-5)", still give -5, because both
    // merely set the flag.
    if (t.startsWith(QLatin1Char('-'))) {
        t.remove(0, 1);
        negative = true;
    }
    QString digits;
    digits.reserve(t.size());
    for (QChar c : t) {
        if (c != QLatin1Char('$') && c != QLatin1Char(',') && !c.isSpace()) {
            digits += c;
        }
    }
    if (digits.endsWith(QLatin1Char('%'))) {
        return std::nullopt;
    }
    // ^\d+(\.\d+)?$ with ASCII digits.
    qsizetype i = 0;
    const qsizetype n = digits.size();
    // The bounds test is part of the check, so the scans below stop at the end of the text by
    // themselves.
    auto isDigit = [&](qsizetype k) {
        return k < n && digits[k] >= QLatin1Char('0') && digits[k] <= QLatin1Char('9');
    };
    if (!isDigit(0)) {
        return std::nullopt;
    }
    while (isDigit(i)) {
        ++i;
    }
    if (i < n) {
        if (digits[i] != QLatin1Char('.') || !isDigit(i + 1)) {
            return std::nullopt;
        }
        ++i;
        while (isDigit(i)) {
            ++i;
        }
        if (i < n) {
            return std::nullopt;
        }
    }
    // Texts with leading zeros, such as "0042", are codes whose zeros a number would lose, so they
    // stay text. "0" and "0.75" pass.
    if (n > 1 && digits.startsWith(QLatin1Char('0')) && !digits.startsWith(QLatin1String("0."))) {
        return std::nullopt;
    }
    bool ok = false;
    const double v = digits.toDouble(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

// Empty cells, missing cells and em dashes do not count either way, but a lone hyphen or a
// percentage counts as text. With 7 numbers in 10 counted cells the column is numeric; with 2 in 3
// it is not.
bool RetailExport::columnIsNumeric(const RetailExportTable& table, int column)
{
    int considered = 0;
    int numeric = 0;
    for (const QStringList& row : table.rows) {
        if (column >= row.size()) {
            continue;
        }
        const QString cell = row[column].trimmed();
        if (cell.isEmpty() || cell == QStringLiteral("\u2014")) {
            continue;
        }
        ++considered;
        if (asNumber(cell)) {
            ++numeric;
        }
    }
    // The test for counted cells comes first, so an empty column is text and nothing is divided by
    // zero.
    return considered > 0 && double(numeric) / considered >= 0.7;
}

// Keeps ASCII letters, digits, spaces, underscores and hyphens, then turns each run of spaces into
// one hyphen: "Profit & Loss: Q1" becomes "Profit-Loss-Q1". Dots and slashes are dropped, so a
// title cannot add a folder or an extension. A title with none of the kept characters gives an
// empty text.
QString RetailExport::safeName(const QString& title)
{
    QString kept;
    for (QChar c : title) {
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
            u == ' ' || u == '_' || u == '-') {
            kept += c;
        }
    }
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    return kept.trimmed().replace(spaces, QStringLiteral("-"));
}

// The clock is read to the minute, so two exports of one title within the same minute suggest the
// same name.
QString RetailExport::fileNameFor(RetailExportFormat format, const QString& title)
{
    return safeName(title) + QLatin1Char('-') +
           platform::clock().now().toString(QStringLiteral("yyyyMMdd-HHmm")) + QLatin1Char('.') +
           extension(format);
}

QString RetailExport::sheetName(const QString& title)
{
    QString s = title;
    for (QChar& c : s) {
        // Excel does not accept these characters in a sheet name. Each becomes a space, so the
        // words around it stay apart.
        switch (c.unicode()) {
        case ':':
        case '\\':
        case '/':
        case '?':
        case '*':
        case '[':
        case ']':
            c = QLatin1Char(' ');
            break;
        default:
            break;
        }
    }
    // Excel allows at most 31 characters in a sheet name. Trimming comes first so that outer
    // spaces do not use up that room.
    s = s.trimmed().left(31);
    return s.isEmpty() ? QStringLiteral("Sheet1") : s;
}

// Turns a 0-based index into column letters: 0 is A, 25 is Z, 26 is AA. There is no zero digit,
// hence the n - 1 in each step: for 26, n starts at 27 and gives A with 1 left, which gives the
// second A.
QString RetailExport::colName(int column)
{
    QString out;
    int n = column + 1;
    while (n > 0) {
        const int rem = (n - 1) % 26;
        out.prepend(QChar('A' + rem));
        n = (n - 1) / 26;
    }
    return out;
}

QString RetailExport::pdfSafe(const QString& text)
{
    return pdfSafeText(text);
}

QByteArray RetailExport::csvBytes(const RetailExportTable& t)
{
    QString out;
    // The byte order mark lets spreadsheets recognise the file as UTF-8.
    out += QChar(0xFEFF);
    auto line = [&out](const QString& s) {
        out += s;
        out += QLatin1Char('\n');
    };
    if (!t.title.isEmpty()) {
        line(csvField(t.title));
    }
    if (!t.subtitle.isEmpty()) {
        line(csvField(t.subtitle));
    }
    if (hasParty(t)) {
        line(csvField(partyHeading(t)));
        for (const QString& l : t.partyLines) {
            if (!l.trimmed().isEmpty()) {
                line(csvField(l));
            }
        }
    }
    for (const QString& note : t.notes) {
        if (!note.trimmed().isEmpty()) {
            // The prefix goes on before csvField, so the formula check looks at "NOTE: " and not
            // at the first character of the note.
            line(csvField(QStringLiteral("NOTE: ") + note));
        }
    }
    for (const auto& [label, value] : t.summary) {
        line(csvField(label) + QLatin1Char(',') + csvField(value));
    }
    // An empty line parts the introduction from the table, and it is written even when nothing
    // comes before it.
    line(QString());
    // Rows are written with the cells they have; short ones are not filled up to the number of
    // headings.
    auto joined = [](const QStringList& cells) {
        QString s;
        for (int i = 0; i < cells.size(); ++i) {
            if (i) {
                s += QLatin1Char(',');
            }
            s += csvField(cells[i]);
        }
        return s;
    };
    line(joined(t.columns));
    for (const QStringList& row : t.rows) {
        line(joined(row));
    }
    return out.toUtf8();
}

// Writes the sheet rows first and assembles the worksheet XML around them, because the frozen
// pane, the filter range and the print titles all need the heading row's number. The result is
// empty when zipParts fails.
QByteArray RetailExport::xlsxBytes(const RetailExportTable& t)
{
    const int columnCount = int(t.columns.size());
    std::vector<bool> numeric(size_t(columnCount), false);
    for (int c = 0; c < columnCount; ++c) {
        numeric[size_t(c)] = columnIsNumeric(t, c);
    }
    auto depthOf = [&t](qsizetype r) { return r < t.depths.size() ? t.depths[r] : 0; };
    auto styleOf = [&t](qsizetype r) {
        return r < t.rowStyles.size() ? t.rowStyles[r] : RetailExportRowStyle::normal;
    };

    // Widths are in characters, from 8 to 60, with 2 spare. In the first column each level of
    // depth adds 2 more: a text of 20 characters at depth 2 asks for 26.
    std::vector<double> widths(size_t(columnCount), 8.0);
    for (int c = 0; c < columnCount; ++c) {
        widths[size_t(c)] = qMax(widths[size_t(c)], qMin<double>(t.columns[c].size() + 2, 60));
    }
    for (qsizetype r = 0; r < t.rows.size(); ++r) {
        const QStringList& row = t.rows[r];
        // Cells beyond the last heading have no width entry, so they are left out of the
        // measuring, though writeRow still writes them.
        const int n = qMin(columnCount, int(row.size()));
        for (int c = 0; c < n; ++c) {
            double candidate = row[c].size() + 2;
            if (c == 0) {
                candidate += 2.0 * depthOf(r);
            }
            widths[size_t(c)] = qMax(widths[size_t(c)], qMin(candidate, 60.0));
        }
    }

    SheetWriter w(numeric);
    if (!t.title.isEmpty()) {
        w.writeRow({t.title}, styled(3));
    }
    if (!t.subtitle.isEmpty()) {
        w.writeRow({t.subtitle}, styled(4));
    }
    if (hasParty(t)) {
        w.writeRow({partyHeading(t)}, styled(8));
        for (const QString& l : t.partyLines) {
            if (!l.trimmed().isEmpty()) {
                w.writeRow({l}, RowOptions{});
            }
        }
    }
    for (const QString& note : t.notes) {
        if (!note.trimmed().isEmpty()) {
            w.writeRow({QStringLiteral("NOTE: ") + note}, styled(15));
        }
    }
    for (const auto& [label, value] : t.summary) {
        RowOptions pair;
        // The label stays text even if it looks like a number, while the value becomes a real
        // number where asNumber accepts it.
        pair.labelFirstColumn = true;
        pair.textStyle = 8;
        pair.numberStyle = 6;
        w.writeRow({label, value}, pair);
    }
    w.writeRow({QString()}, RowOptions{});
    // Must be read after the introduction rows and before the heading row is written; elsewhere
    // the pane, filter and print titles would point at the wrong row.
    const int heading = w.nextRow();
    RowOptions headings;
    headings.header = true;
    w.writeRow(t.columns, headings);
    // Stays true only for a table without row styles and without any indented row; just such a
    // table gets the filter below.
    bool plain = t.rowStyles.isEmpty();
    for (qsizetype r = 0; r < t.rows.size(); ++r) {
        const int depth = depthOf(r);
        if (depth > 0) {
            plain = false;
        }
        RowOptions o;
        o.depth = depth;
        // Indented labels stay text, because the indent styles apply to text cells only.
        o.labelFirstColumn = depth > 0;
        switch (styleOf(r)) {
        case RetailExportRowStyle::normal:
            break;
        case RetailExportRowStyle::section:
            o.labelFirstColumn = true;
            o.textStyle = 8;
            break;
        case RetailExportRowStyle::subtotal:
        case RetailExportRowStyle::total:
            o.textStyle = 9;
            o.numberStyle = 6;
            break;
        case RetailExportRowStyle::grand:
            o.textStyle = 10;
            o.numberStyle = 7;
            break;
        }
        w.writeRow(t.rows[r], o);
    }

    const QString h = QString::number(heading);
    QString sheet = QString::fromLatin1(kXmlDeclaration);
    sheet.reserve(w.xml().size() + 4096);
    // The worksheet elements follow the order the format prescribes: view, default format,
    // columns, data, filter, margins, page setup, header and footer. Excel may report a damaged
    // file when they are moved around.
    sheet += QLatin1String("<worksheet xmlns=\"") + QLatin1String(kSpreadsheetNs) +
             QLatin1String("\"><sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr>");
    // With headings in row 5, rows 1 to 5 are frozen and A6 is the first cell that scrolls.
    const QString below = QLatin1Char('A') + QString::number(heading + 1);
    sheet += QLatin1String("<sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"") + h +
             QLatin1String("\" topLeftCell=\"") + below +
             QLatin1String("\" activePane=\"bottomLeft\" state=\"frozen\"/>"
                           "<selection pane=\"bottomLeft\" activeCell=\"") +
             below + QLatin1String("\" sqref=\"") + below +
             QLatin1String("\"/></sheetView></sheetViews>");
    sheet += QLatin1String("<sheetFormatPr defaultRowHeight=\"15\"/>");
    // The format requires at least one col inside cols, so the element is skipped when there are
    // no columns.
    if (columnCount > 0) {
        sheet += QLatin1String("<cols>");
        for (int c = 0; c < columnCount; ++c) {
            const QString k = QString::number(c + 1);
            sheet += QLatin1String("<col min=\"") + k + QLatin1String("\" max=\"") + k +
                     QLatin1String("\" width=\"") + QString::number(widths[size_t(c)], 'f', 1) +
                     QLatin1String("\" customWidth=\"1\"/>");
        }
        sheet += QLatin1String("</cols>");
    }
    sheet += QLatin1String("<sheetData>") + w.xml() + QLatin1String("</sheetData>");
    if (plain && columnCount > 0 && !t.rows.isEmpty()) {
        // The range covers the headings and the data: headings in row 5 with 10 rows and 4 columns
        // give A5:D15.
        sheet += QLatin1String("<autoFilter ref=\"A") + h + QLatin1Char(':') +
                 colName(columnCount - 1) + QString::number(heading + t.rows.size()) +
                 QLatin1String("\"/>");
    }
    sheet += QLatin1String("<pageMargins left=\"0.5\" right=\"0.5\" top=\"0.8\" bottom=\"0.8\" "
                           "header=\"0.3\" footer=\"0.3\"/>");
    // One page wide and as many pages high as needed; this takes effect through the fitToPage
    // setting written at the top of the sheet.
    sheet += QLatin1String("<pageSetup orientation=\"") +
             (columnCount >= 7 ? QLatin1String("landscape") : QLatin1String("portrait")) +
             QLatin1String("\" fitToWidth=\"1\" fitToHeight=\"0\"/>");
    QString headerTitle = t.title;
    // In a print header an ampersand starts a formatting code, so one in the title has to be
    // doubled. This is separate from the XML escaping, which follows.
    headerTitle.replace(QLatin1String("&"), QLatin1String("&&"));
    sheet += QLatin1String("<headerFooter><oddHeader>&amp;C&amp;B") + xmlText(headerTitle) +
             QLatin1String("</oddHeader><oddFooter>&amp;L&amp;8Printed &amp;D&amp;R&amp;8Page "
                           "&amp;P of &amp;N</oddFooter></headerFooter>");
    sheet += QLatin1String("</worksheet>");

    const QList<QPair<QString, QByteArray>> parts{
        {QStringLiteral("[Content_Types].xml"), contentTypesXml().toUtf8()},
        {QStringLiteral("_rels/.rels"), rootRelsXml().toUtf8()},
        {QStringLiteral("xl/workbook.xml"), workbookXml(t.title, heading).toUtf8()},
        {QStringLiteral("xl/_rels/workbook.xml.rels"), workbookRelsXml().toUtf8()},
        {QStringLiteral("xl/styles.xml"), stylesXml().toUtf8()},
        {QStringLiteral("xl/worksheets/sheet1.xml"), sheet.toUtf8()},
    };
    return zipParts(parts);
}

// The awaits come first, for the theme and the business details; the rendering itself then runs in
// one go. The table is taken by value, so the coroutine keeps its own copy while it waits.
QCoro::Task<QByteArray> RetailExport::pdfBytes(RetailExportTable table)
{
    const QString family = QStringLiteral("pt_sans");
    const std::optional<PdfTheme> theme = co_await pdfTheme(family);
    const PdfBusiness business = co_await PdfBusiness::load();
    const QByteArray bytes = renderExportPdf(table, theme, business, platform::clock().now());
    co_return bytes;
}

QCoro::Task<QByteArray> RetailExport::bytesFor(RetailExportFormat format, RetailExportTable table)
{
    switch (format) {
    case RetailExportFormat::csv:
        co_return csvBytes(table);
    case RetailExportFormat::excel:
        co_return xlsxBytes(table);
    case RetailExportFormat::pdf: {
        const QByteArray bytes = co_await pdfBytes(table);
        co_return bytes;
    }
    }
    // Reached only by a format value outside the three above; run treats the empty bytes as a
    // failed build.
    co_return QByteArray();
}

// Saves bytes that are already built and gives the path written. None covers both a cancelled
// dialog and a failure, and only the failure leaves a log line. The extension serves just as the
// dialog's filter and is not added to the path, unlike in destination.
QCoro::Task<std::optional<QString>> RetailExport::saveBytes(QByteArray bytes, QString fileName,
                                                            QString extension, QString dialogTitle)
{
    const SaveTarget target = co_await chooseSavePath(dialogTitle, fileName, extension);
    if (!target.path) {
        if (!target.error.isEmpty()) {
            qDebug().noquote() << QStringLiteral("[RETAIL_EXPORT] write failed: ") + target.error;
        }
        co_return std::nullopt;
    }
    const QString error = writeWhole(*target.path, bytes);
    if (!error.isEmpty()) {
        // Callers take a returned path as saved.
        qDebug().noquote() << QStringLiteral("[RETAIL_EXPORT] write failed: ") + error;
        co_return std::nullopt;
    }
    const std::optional<QString> path = target.path;
    co_return path;
}

// Carries out a whole export for the user. Success and cancelling return from inside the try
// block; any other way out leaves a reason in `failure` and reaches the red message at the end.
QCoro::Task<void> RetailExport::run(QPointer<QWidget> context, RetailExportFormat format,
                                    RetailExportTable table)
{
    QString failure;
    try {
        const QString name = fileNameFor(format, table.title);
        const QByteArray bytes = co_await bytesFor(format, table);
        // Checked before the dialog, so nobody is asked for a place for a file that cannot be
        // built.
        if (bytes.isEmpty()) {
            failure = QStringLiteral("the file could not be built");
        } else {
            const SaveTarget target = co_await destination(name, format);
            // The error is tested before the missing path, because a target with an error has no
            // path either and would pass for a cancelled dialog.
            if (!target.error.isEmpty()) {
                failure = target.error;
            } else if (!target.path) {
                co_return; // cancelled
            } else {
                const QString path = *target.path;
                failure = writeWhole(path, bytes);
                if (failure.isEmpty()) {
                    // The file is saved by now, so a failed opening is not an export failure; it
                    // only changes the text, which then says where the file is.
                    const bool opened = platform::urlOpener().openUrl(QUrl::fromLocalFile(path));
                    const QString text =
                        opened
                            ? QStringLiteral("Exported %1 row(s) to ").arg(table.rows.size()) + path
                            : QStringLiteral("Saved to ") + path +
                                  QStringLiteral(" \u2014 open it from there.");
                    showOutcome(context, text, kExportGreen);
                    co_return;
                }
            }
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        // Catches what does not derive from std::exception, so that too ends in the message
        // instead of leaving the task as an exception.
        failure = QStringLiteral("unknown error");
    }
    showOutcome(context, QStringLiteral("Export failed: ") + failure, kExportRed);
}
