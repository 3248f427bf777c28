#include "retail/widgets/contact_pick_row.h"

#include "retail/theme/retail_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

RContactPickRow::RContactPickRow(const QString& namePrefix, const QString& title,
                                 const QString& subtitle, bool selected, bool enabled,
                                 std::function<void()> choose, QWidget* parent)
    : QFrame(parent), m_choose(std::move(choose)), m_title(title)
{
    setObjectName(namePrefix + QStringLiteral("_row"));
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setEnabled(enabled);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(12, 6, 12, 6);
    h->setSpacing(10);
    auto* mark = new QRadioButton;
    mark->setObjectName(namePrefix + QStringLiteral("_mark"));
    mark->setChecked(selected);
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    mark->setFocusPolicy(Qt::NoFocus);
    h->addWidget(mark);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    m_titleLabel = new QLabel;
    m_titleLabel->setObjectName(namePrefix + QStringLiteral("_title"));
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setStyleSheet(QStringLiteral("font-weight: 600;"));
    m_titleLabel->setText(title);
    m_titleLabel->setMinimumWidth(40);
    m_titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_titleLabel);
    if (!subtitle.isEmpty()) {
        auto* sub = new QLabel(subtitle);
        sub->setObjectName(namePrefix + QStringLiteral("_subtitle"));
        sub->setTextFormat(Qt::PlainText);
        sub->setStyleSheet(
            QStringLiteral("color: %1; font-size: 12px;").arg(RetailTheme::mutedText().name()));
        texts->addWidget(sub);
    }
    h->addLayout(texts, 1);
}

void RContactPickRow::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && isEnabled() && m_choose) {
        m_choose();
        return;
    }
    QFrame::mousePressEvent(e);
}

void RContactPickRow::resizeEvent(QResizeEvent* e)
{
    QFrame::resizeEvent(e);
    m_titleLabel->setText(m_titleLabel->fontMetrics().elidedText(
        m_title, Qt::ElideRight, std::max(40, m_titleLabel->width())));
}
