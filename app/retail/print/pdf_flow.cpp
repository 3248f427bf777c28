#include "retail/print/pdf_flow.h"

#include <QPainter>
#include <QTextDocument>

// The layout engine lands in the next commit; these bodies only keep the interface building.

class PdfNode {
public:
    virtual ~PdfNode() = default;
};

struct PdfText::Data {};
struct PdfColumn::Data {};
struct PdfRow::Data {};
struct PdfBox::Data {};
struct PdfImage::Data {};
struct PdfTable::Data {};
struct PdfFlow::Data {
    std::optional<PdfTheme> theme;
    PdfPage page = PdfPage::a4();
};
struct PdfDocument::Data {};

PdfPage PdfPage::a4(qreal margin)
{
    return PdfPage(QPageSize(QPageSize::A4), QMarginsF(margin, margin, margin, margin));
}
PdfPage PdfPage::letter(qreal margin)
{
    return PdfPage(QPageSize(QPageSize::Letter), QMarginsF(margin, margin, margin, margin));
}
PdfPage PdfPage::custom(QSizeF points, qreal margin)
{
    return PdfPage(QPageSize(points, QPageSize::Point), QMarginsF(margin, margin, margin, margin));
}
PdfPage PdfPage::withMargins(qreal) const
{
    return *this;
}
PdfPage PdfPage::withMargins(QMarginsF) const
{
    return *this;
}
PdfPage PdfPage::landscape(bool) const
{
    return *this;
}
QSizeF PdfPage::size() const
{
    return m_size.size(QPageSize::Point);
}
QRectF PdfPage::body() const
{
    return {};
}
QPageLayout PdfPage::layout() const
{
    return {};
}

PdfItem PdfItem::fromBlock(std::shared_ptr<const PdfBlock>)
{
    return {};
}

PdfText::PdfText(const QString&, const PdfStyle&) {}
PdfText::PdfText(const char*, const PdfStyle&) {}
PdfText::Data& PdfText::edit()
{
    return *d;
}
PdfText& PdfText::span(const QString&, const PdfStyle&, const QString&)
{
    return *this;
}
PdfText& PdfText::size(qreal)
{
    return *this;
}
PdfText& PdfText::bold(bool)
{
    return *this;
}
PdfText& PdfText::italic(bool)
{
    return *this;
}
PdfText& PdfText::colour(const QColor&)
{
    return *this;
}
PdfText& PdfText::letterSpacing(qreal)
{
    return *this;
}
PdfText& PdfText::align(Qt::Alignment)
{
    return *this;
}
PdfText& PdfText::maxLines(int)
{
    return *this;
}
PdfText& PdfText::noWrap()
{
    return *this;
}
PdfText& PdfText::lineSpacing(qreal)
{
    return *this;
}
PdfText& PdfText::link(const QString&)
{
    return *this;
}
PdfText& PdfText::raw()
{
    return *this;
}
PdfText::operator PdfItem() const
{
    return {};
}

PdfColumn::PdfColumn(QList<PdfItem>) {}
PdfColumn::Data& PdfColumn::edit()
{
    return *d;
}
PdfColumn& PdfColumn::add(const PdfItem&)
{
    return *this;
}
PdfColumn& PdfColumn::space(qreal)
{
    return *this;
}
PdfColumn& PdfColumn::spacing(qreal)
{
    return *this;
}
bool PdfColumn::isEmpty() const
{
    return true;
}
PdfColumn::operator PdfItem() const
{
    return {};
}

PdfRow::Data& PdfRow::edit()
{
    return *d;
}
PdfRow& PdfRow::add(const PdfItem&, PdfWidth)
{
    return *this;
}
PdfRow& PdfRow::gap(qreal)
{
    return *this;
}
PdfRow& PdfRow::spacing(qreal)
{
    return *this;
}
PdfRow& PdfRow::align(Qt::Alignment)
{
    return *this;
}
PdfRow& PdfRow::stretch()
{
    return *this;
}
PdfRow::operator PdfItem() const
{
    return {};
}

PdfBox::PdfBox(const PdfItem&) {}
PdfBox::Data& PdfBox::edit()
{
    return *d;
}
PdfBox& PdfBox::padding(qreal)
{
    return *this;
}
PdfBox& PdfBox::padding(qreal, qreal)
{
    return *this;
}
PdfBox& PdfBox::padding(QMarginsF)
{
    return *this;
}
PdfBox& PdfBox::margin(QMarginsF)
{
    return *this;
}
PdfBox& PdfBox::fill(const QColor&)
{
    return *this;
}
PdfBox& PdfBox::border(qreal, const QColor&)
{
    return *this;
}
PdfBox& PdfBox::radius(qreal)
{
    return *this;
}
PdfBox& PdfBox::width(qreal)
{
    return *this;
}
PdfBox& PdfBox::shrink()
{
    return *this;
}
PdfBox& PdfBox::align(Qt::Alignment)
{
    return *this;
}
PdfBox& PdfBox::minHeight(qreal)
{
    return *this;
}
PdfBox::operator PdfItem() const
{
    return {};
}

PdfSpace::operator PdfItem() const
{
    return {};
}
PdfRule::operator PdfItem() const
{
    return {};
}

PdfImage::PdfImage(QImage, QSizeF) {}
PdfImage& PdfImage::align(Qt::Alignment)
{
    return *this;
}
PdfImage::operator PdfItem() const
{
    return {};
}

PdfPaint::PdfPaint(qreal height, Painter paint, qreal naturalWidth)
    : m_height(height), m_width(naturalWidth), m_paint(std::move(paint))
{
}
PdfPaint::operator PdfItem() const
{
    return {};
}

PdfRichText::PdfRichText(std::shared_ptr<QTextDocument> document) : m_document(std::move(document))
{
}
PdfRichText::operator PdfItem() const
{
    return {};
}

PdfCell& PdfCell::padding(QMarginsF)
{
    return *this;
}
PdfCell& PdfCell::fill(const QColor&)
{
    return *this;
}
PdfCell& PdfCell::valign(Qt::Alignment)
{
    return *this;
}

PdfTableRow& PdfTableRow::cell(const PdfCell&)
{
    return *this;
}
PdfTableRow& PdfTableRow::fill(const QColor&)
{
    return *this;
}
PdfTableRow& PdfTableRow::topRule(qreal, const QColor&)
{
    return *this;
}
PdfTableRow& PdfTableRow::bottomRule(qreal, const QColor&)
{
    return *this;
}

PdfTable::PdfTable(QList<PdfWidth>) {}
PdfTable::Data& PdfTable::edit()
{
    return *d;
}
PdfTable& PdfTable::grid(qreal, const QColor&)
{
    return *this;
}
PdfTable& PdfTable::rowRules(qreal, const QColor&)
{
    return *this;
}
PdfTable& PdfTable::cellPadding(qreal, qreal)
{
    return *this;
}
PdfTable& PdfTable::cellPadding(QMarginsF)
{
    return *this;
}
PdfTable& PdfTable::header(const PdfTableRow&, bool)
{
    return *this;
}
PdfTable& PdfTable::row(const PdfTableRow&)
{
    return *this;
}
int PdfTable::rowCount() const
{
    return 0;
}
int PdfTable::columnCount() const
{
    return 0;
}
PdfTable::operator PdfItem() const
{
    return {};
}

PdfFlow::PdfFlow(std::optional<PdfTheme> theme, PdfPage page) : d(std::make_unique<Data>())
{
    d->theme = std::move(theme);
    d->page = std::move(page);
}
PdfFlow::~PdfFlow() = default;
PdfFlow::PdfFlow(PdfFlow&&) noexcept = default;
PdfFlow& PdfFlow::operator=(PdfFlow&&) noexcept = default;
PdfFlow& PdfFlow::add(const PdfItem&)
{
    return *this;
}
PdfFlow& PdfFlow::space(qreal)
{
    return *this;
}
PdfFlow& PdfFlow::newPage()
{
    return *this;
}
PdfFlow& PdfFlow::header(PdfPageItem)
{
    return *this;
}
PdfFlow& PdfFlow::footer(PdfPageItem)
{
    return *this;
}
PdfFlow& PdfFlow::title(const QString&)
{
    return *this;
}
const PdfPage& PdfFlow::page() const
{
    return d->page;
}
const std::optional<PdfTheme>& PdfFlow::theme() const
{
    return d->theme;
}
void PdfFlow::into(PdfDocument&) {}
QByteArray PdfFlow::finish()
{
    return {};
}

PdfDocument::PdfDocument(const QString&) : d(std::make_unique<Data>()) {}
PdfDocument::~PdfDocument() = default;
PdfDocument& PdfDocument::addPage(const PdfPage&, PagePainter)
{
    return *this;
}
QByteArray PdfDocument::finish()
{
    return {};
}
int PdfDocument::pageCount() const
{
    return 0;
}
QList<QStringList> PdfDocument::pageTexts() const
{
    return {};
}
void PdfDocument::append(PdfFlow::Data&&) {}
