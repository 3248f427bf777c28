#pragma once

// Building one invoice design for the design tests: the PDF bytes, or the texts of page 1 as
// drawn (blanks kept, which pdftotext squeezes).

#include "invoice_design_fixture.h"
#include "retail/print/invoice_templates/invoice_template_designs.h"

#include <QJsonDocument>

namespace invoice_design_test {

inline InvoiceDesignOptions designOptions(const char* json)
{
    return InvoiceDesignOptions(QJsonDocument::fromJson(json).object().toVariantMap());
}

inline QByteArray buildDesign(InvoiceDesign design, const InvoiceTemplateData& data,
                              std::optional<QColor> colour = std::nullopt,
                              std::optional<InvoiceDesignOptions> options = std::nullopt)
{
    return kbtest::wait(
        buildInvoiceTemplate(design, data, colour, std::nullopt, nullptr, std::move(options)));
}

// `count` of the texts drawn on page 1, from the one `before` the first text `anchor`; empty
// when there is no such text.
inline QStringList drawnRow(InvoiceDesign design, const InvoiceTemplateData& data,
                            const QString& anchor, int before, int count)
{
    PdfDocument doc;
    kbtest::wait(buildInvoiceTemplate(design, data, std::nullopt, std::nullopt, &doc));
    EXPECT_FALSE(doc.finish().isEmpty());
    const QStringList texts = doc.pageTexts().value(0);
    const qsizetype at = texts.indexOf(anchor);
    return at < before ? QStringList() : texts.mid(at - before, count);
}

} // namespace invoice_design_test
