#include "retail/print/document_printer_section.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

DocumentPrinterSection::QueueSource& queueSource()
{
    static DocumentPrinterSection::QueueSource source;
    return source;
}

const bool kQueueSourceReset = [] {
    platform::onReset([] { queueSource() = {}; });
    return true;
}();

} // namespace

void DocumentPrinterSection::setQueueSource(QueueSource source)
{
    queueSource() = std::move(source);
}

QStringList DocumentPrinterSection::systemQueues()
{
    if (queueSource()) {
        return queueSource()();
    }
    return QPrinterInfo::availablePrinterNames();
}

DocumentPrinterSection::DocumentPrinterSection(Kind kind, QWidget* parent) : QWidget(parent), m_kind(kind)
{
    setObjectName(kind == Kind::Document ? QStringLiteral("documentPrinterSection")
                                         : QStringLiteral("labelPrinterSection"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new QFrame(this);
    card->setFrameShape(QFrame::StyledPanel);
    auto* col = new QVBoxLayout(card);
    auto* title = new QLabel(this->title(), card);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    col->addWidget(title);
    m_queues = new QComboBox(card);
    m_queues->setObjectName(QStringLiteral("queues"));
    col->addWidget(m_queues);
    m_refresh = new QPushButton(QStringLiteral("Look for printers again"), card);
    m_refresh->setObjectName(QStringLiteral("refresh"));
    col->addWidget(m_refresh);
    outer->addWidget(card);
    connect(m_refresh, &QPushButton::clicked, this, &DocumentPrinterSection::refresh);
    connect(m_queues, &QComboBox::activated, this, [this](int index) {
        choose(m_queues->itemData(index).toString());
    });
    refresh();
}

QString DocumentPrinterSection::title() const
{
    return m_kind == Kind::Document ? QStringLiteral("Document printer") : QStringLiteral("Barcode label printer");
}

QString DocumentPrinterSection::settingKey() const
{
    return m_kind == Kind::Document ? kDocumentKey : kLabelKey;
}

QString DocumentPrinterSection::chosen() const
{
    return platform::preferences().getString(settingKey()).value_or(QString());
}

void DocumentPrinterSection::refresh()
{
    const QString current = chosen();
    QStringList names = systemQueues();
    m_queues->clear();
    if (names.isEmpty()) {
        m_queues->addItem(QStringLiteral("No system printers found"), QString());
    } else {
        m_queues->addItem(QStringLiteral("Not chosen"), QString());
    }
    // A stored queue that is gone stays listed, so the choice is not lost silently.
    if (!current.isEmpty() && !names.contains(current)) {
        names.prepend(current);
    }
    for (const QString& name : names) {
        m_queues->addItem(name, name);
    }
    m_queues->setCurrentIndex(std::max(0, m_queues->findData(current)));
}

void DocumentPrinterSection::choose(const QString& name)
{
    (void)platform::preferences().setString(settingKey(), name);
}
