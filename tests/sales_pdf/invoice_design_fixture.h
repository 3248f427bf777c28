#pragma once

// Small invoices for the design tests, and reading their PDFs back with poppler.

#include "harness.h"
#include "pdf_flow_fixture.h"
#include "retail/print/invoice_templates/invoice_template_data.h"

#include <gtest/gtest.h>

namespace invoice_design_test {

// pdftotext -layout of the PDF, one entry per page (saved in the test's home as `name`).
inline QStringList layoutPages(const QByteArray& pdf, const QString& name = "invoice.pdf")
{
    return pdftest::pageTexts(pdftest::save(pdf, name), /*layout=*/true);
}

// True when every part occurs in `text` in this order.
inline bool inOrder(const QString& text, const QStringList& parts)
{
    qsizetype at = 0;
    for (const QString& part : parts) {
        at = text.indexOf(part, at);
        if (at < 0) {
            return false;
        }
        at += part.size();
    }
    return true;
}

// The line of `text` that holds `anchor`, and the one `below` lines under it; empty when none.
inline QString lineOf(const QString& text, const QString& anchor, int below = 0)
{
    const QStringList lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(anchor)) {
            return i + below < lines.size() ? lines[i + below] : QString();
        }
    }
    return {};
}

inline InvoiceLine line(const QString& sku, const QString& name, double qty, double rate)
{
    InvoiceLine l;
    l.sku = sku;
    l.name = name;
    l.qty = qty;
    l.unit = QStringLiteral("ea");
    l.rate = rate;
    l.taxLabel = QStringLiteral("GST 5%");
    l.taxRate = 5;
    return l;
}

// An invoice of `lines` lines of 10.00 each with GST 5%.
inline InvoiceTemplateData sample(int lines = 2)
{
    InvoiceTemplateData d;
    d.number = QStringLiteral("INV-1042");
    d.date = QDateTime(QDate(2026, 3, 5), QTime(10, 0));
    d.terms = QStringLiteral("Net 30");
    d.company.name = QStringLiteral("Northwind Market");
    d.company.addressLines = {QStringLiteral("12 Main St"), QStringLiteral("Springfield, ON")};
    d.company.email = QStringLiteral("hello@northwind.test");
    d.company.phone = QStringLiteral("555-0100");
    d.billTo.name = QStringLiteral("Ada Lovelace");
    d.billTo.lines = {QStringLiteral("4 Analytical Row")};
    for (int i = 1; i <= lines; ++i) {
        d.lines.append(
            line(QStringLiteral("SKU-%1").arg(i), QStringLiteral("Widget %1").arg(i), 1, 10));
    }
    d.money.subtotal = 10.0 * lines;
    d.money.taxes = {{QStringLiteral("GST 5%"), d.money.subtotal, d.money.subtotal * 0.05}};
    d.money.total = d.money.subtotal * 1.05;
    d.money.balanceDue = d.money.total;
    return d;
}

} // namespace invoice_design_test
