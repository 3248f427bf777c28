/*
 * Unpacks an xlsx package from memory with libzip and pulls out the XML details the tests compare.
 * readWorkbook first stores every entry's name, compression method and bytes, then hands the same
 * Workbook to three readers, each of which scans one part and fills its own fields. Problems are
 * not thrown: they set ok to false and leave a text in error, where a later problem replaces an
 * earlier one. Callers should therefore check ok before trusting the other fields.
 */
#include "export_fixture.h"

#include <QXmlStreamReader>

#include <zip.h>

namespace {

// A single forward pass. ref and cell carry the open cell from its start tag, through its value,
// to its end tag.
void readSheet(Workbook& wb, const QByteArray& xml)
{
    QXmlStreamReader r(xml);
    QString ref;
    Cell cell;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            const auto a = r.attributes();
            const auto name = r.name();
            if (name == u"c") {
                ref = a.value("r").toString();
                // A cell without a t attribute is a number, the format's default. Any other starts
                // as "s" and is corrected below: inlineStr stays "s", while t="b" becomes "b". A
                // missing style attribute reads as 0.
                cell = Cell{a.hasAttribute("t") ? QStringLiteral("s") : QStringLiteral("n"),
                            a.value("s").toInt(), QString()};
                if (a.value("t") != u"inlineStr" && a.hasAttribute("t")) {
                    cell.type = a.value("t").toString();
                }
            } else if (name == u"v" || name == u"t") {
                // Numbers keep their text in v, inline strings in a nested t. readElementText also
                // consumes the end tag, so the loop goes on with the parent.
                cell.value = r.readElementText();
            } else if (name == u"pane") {
                // An absent attribute gives an empty string, so the four positions stay fixed.
                wb.pane =
                    QStringList{a.value("ySplit").toString(), a.value("topLeftCell").toString(),
                                a.value("activePane").toString(), a.value("state").toString()};
            } else if (name == u"autoFilter") {
                wb.autoFilter = a.value("ref").toString();
            } else if (name == u"pageSetup") {
                wb.orientation = a.value("orientation").toString();
            } else if (name == u"oddHeader") {
                wb.oddHeader = r.readElementText();
            } else if (name == u"oddFooter") {
                wb.oddFooter = r.readElementText();
            } else if (name == u"col") {
                // One entry for each col element in file order; an element that spans several
                // columns still adds just one.
                wb.colWidths << a.value("width").toString();
            }
        } else if (r.isEndElement() && r.name() == u"c") {
            // Stored at the end tag, when the value is known. A cell without a value is kept with
            // an empty one.
            wb.cells.insert(ref, cell);
        }
    }
    if (r.hasError()) {
        wb.ok = false;
        wb.error = QStringLiteral("sheet: ") + r.errorString();
    }
}

// Keeps one sheet name and one defined name; with several in the part, the last one wins.
void readWorkbookPart(Workbook& wb, const QByteArray& xml)
{
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == u"sheet") {
            wb.sheetName = r.attributes().value("name").toString();
        } else if (r.isStartElement() && r.name() == u"definedName") {
            wb.printTitles = r.readElementText();
        }
    }
    if (r.hasError()) {
        wb.ok = false;
        wb.error = QStringLiteral("workbook: ") + r.errorString();
    }
}

void readStyles(Workbook& wb, const QByteArray& xml)
{
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == u"cellXfs") {
            int n = 0;
            // Visits only the direct children of cellXfs. Skipping each one whole keeps nested
            // elements, such as an alignment, out of the count.
            while (r.readNextStartElement()) {
                ++n;
                r.skipCurrentElement();
            }
            wb.styleCount = n;
        }
    }
    if (r.hasError()) {
        wb.ok = false;
        wb.error = QStringLiteral("styles: ") + r.errorString();
    }
}

} // namespace

Workbook readWorkbook(const QByteArray& xlsx)
{
    Workbook wb;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It reads straight from xlsx, which must therefore
    // stay unchanged until zip_close.
    zip_source_t* src =
        zip_source_buffer_create(xlsx.constData(), zip_uint64_t(xlsx.size()), 0, &error);
    // ZIP_CHECKCONS adds stricter consistency checks, so a damaged package is refused here. On
    // success the archive owns src; only on failure does it have to be freed by hand.
    zip_t* archive = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!archive) {
        wb.error = QStringLiteral("not a zip: ") + QString::fromUtf8(zip_error_strerror(&error));
        if (src) {
            zip_source_free(src);
        }
        zip_error_fini(&error);
        return wb;
    }
    wb.ok = true;
    const zip_int64_t n = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_index(archive, zip_uint64_t(i), 0, &st);
        const QString name = QString::fromUtf8(st.name);
        wb.names << name;
        wb.compression[name] = st.comp_method;
        QByteArray data(qsizetype(st.size), Qt::Uninitialized);
        zip_file_t* f = zip_fopen_index(archive, zip_uint64_t(i), 0);
        // The buffer starts uninitialized, so a short read counts as a failure. The loop still
        // goes on and lists the remaining entries.
        if (!f || zip_fread(f, data.data(), st.size) != zip_int64_t(st.size)) {
            wb.ok = false;
            wb.error = QStringLiteral("cannot read ") + name;
        }
        if (f) {
            zip_fclose(f);
        }
        wb.parts[name] = data;
    }
    zip_close(archive);
    zip_error_fini(&error);
    // A part that is absent arrives as empty bytes, which the XML reader reports as an error, so
    // ok ends up false.
    if (wb.ok) {
        readSheet(wb, wb.parts.value(QStringLiteral("xl/worksheets/sheet1.xml")));
        readWorkbookPart(wb, wb.parts.value(QStringLiteral("xl/workbook.xml")));
        readStyles(wb, wb.parts.value(QStringLiteral("xl/styles.xml")));
    }
    return wb;
}
