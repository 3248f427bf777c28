/*
 * Builds two pieces that dialogs are assembled from: a header card and the message for an empty
 * list. Both take their text styles from the same two functions of the theme. They pass functions
 * rather than finished colours or styles, and GlyphView calls its colour function again on each
 * paint.
 */
#include "ui_widgets/dialog_cards.h"

#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

TextStyle cardTitleStyle(const AppTheme& t)
{
    return DialogTextStyles::getTitle(t);
}

TextStyle cardSubtitleStyle(const AppTheme& t)
{
    return DialogTextStyles::getSubtitle(t);
}

} // namespace

IconHeaderCard::IconHeaderCard(Glyph glyph, const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);
    // Stretch 0 keeps the glyph at its fixed 28 pixels. The text column has stretch 1 and takes
    // the remaining width, where long titles wrap.
    row->addWidget(new GlyphView(glyph, 28, [] { return ThemeApplier::current().primary; }, this), 0,
                   Qt::AlignVCenter);
    auto* col = new QVBoxLayout;
    col->setSpacing(4);
    m_title = new ThemedLabel(title, cardTitleStyle, this);
    m_title->setWordWrap(true);
    col->addWidget(m_title);
    m_subtitle = new ThemedLabel(subtitle, cardSubtitleStyle, this);
    m_subtitle->setWordWrap(true);
    col->addWidget(m_subtitle);
    row->addLayout(col, 1);
}

void IconHeaderCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The decoration is looked up on each paint and nothing is kept between paints. Child widgets
    // paint after their parent, so the glyph and labels land on top of it.
    paintDecoration(p, QRectF(rect()), DialogTheme::getCardDecoration(this));
}

QWidget* emptyStateMessage(const QString& title, const QString& message)
{
    // Created without a parent, so it belongs to the caller until it is put in a layout or given
    // one.
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 16, 0, 8);
    col->setSpacing(8);
    col->addWidget(new GlyphView(Glyph::Info, 48, [] {
                       return textRoles(ThemeApplier::current()).onSurfaceMuted;
                   }, w),
                   0, Qt::AlignHCenter);
    auto* heading = new ThemedLabel(title, cardTitleStyle, w);
    heading->setAlignment(Qt::AlignHCenter);
    col->addWidget(heading);
    auto* line = new ThemedLabel(message, cardSubtitleStyle, w);
    line->setAlignment(Qt::AlignHCenter);
    line->setWordWrap(true);
    col->addWidget(line);
    return w;
}
