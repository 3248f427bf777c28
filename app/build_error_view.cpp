/*
 * Shows a fixed message on white in place of a screen that could not be built, and registers
 * itself with Navigator as the view for that case.
 */
#include "build_error_view.h"

#include "navigator.h"

#include <QLabel>
#include <QVBoxLayout>

BuildErrorView::BuildErrorView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("BuildErrorView"));
    // Without auto-fill the white set in the palette below would not be painted.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* label = new QLabel(kText, this);
    label->setObjectName(QStringLiteral("message"));
    label->setAlignment(Qt::AlignCenter);
    // Keeps the English text left to right even when the application's layout runs the other way.
    label->setLayoutDirection(Qt::LeftToRight);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSize(14);
    label->setFont(font);
    QPalette textPal = label->palette();
    textPal.setColor(QPalette::WindowText, QColor(0, 0, 0, 138)); // black at 54 %
    label->setPalette(textPal);
    layout->addWidget(label, 0, Qt::AlignCenter);
}

void BuildErrorView::install()
{
    // The factory makes a new view without a parent on each call.
    Navigator::setBuildErrorView([] { return new BuildErrorView; });
}
