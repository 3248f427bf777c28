#pragma once

// Reads what a rendered window shows: the contrast of each text against the pixels behind it,
// and whether every child stays inside the window. Used by the look checks of the dialog kit
// and the sign-in screen.

#include "themes/theme_style.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <algorithm>

namespace lookcheck {

struct TextContrast {
    QString widget; // object name, else class name, with the text's start
    double ratio = 0;
    double needed = 0;
};

inline QString describe(const QWidget* w, const QString& text)
{
    const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                   : w->objectName();
    return QStringLiteral("%1 \"%2\"").arg(name, text.left(24));
}

// The contrast inside `area` of `shot`: the commonest colour is the background, the pixel
// farthest from it the text (antialiased edges only ever read lower than the text's colour).
inline double contrastIn(const QImage& shot, const QRect& area)
{
    const QRect r = area.intersected(shot.rect());
    if (r.isEmpty()) {
        return 21;
    }
    QHash<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            ++counts[line[x] | 0xFF000000u];
        }
    }
    QRgb bg = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            bg = it.key();
        }
    }
    const QColor background = QColor::fromRgb(bg);
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        best = std::max(best, contrastRatio(QColor::fromRgb(it.key()), background));
    }
    return best;
}

// Whether `w` is drawn: visible, and not scrolled out of a scroll area's viewport.
inline bool drawnIn(const QWidget* w, const QWidget* root)
{
    if (!w->isVisibleTo(root) || w->width() <= 0 || w->height() <= 0) {
        return false;
    }
    QRect r(w->mapTo(root, QPoint(0, 0)), w->size());
    for (const QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget()) {
        r = r.intersected(QRect(p->mapTo(root, QPoint(0, 0)), p->size()));
    }
    return !r.isEmpty();
}

// Every text of `root` whose measured contrast in `shot` (a grab of `root`) is below the
// threshold for its size.
inline QList<TextContrast> lowContrastTexts(QWidget* root, const QImage& shot)
{
    QList<TextContrast> out;
    const double dpr = shot.devicePixelRatio();
    const auto measure = [&](QWidget* w, const QString& text, QRect local) {
        if (text.trimmed().isEmpty() || !drawnIn(w, root)) {
            return;
        }
        QRect r(w->mapTo(root, local.topLeft()), local.size());
        for (const QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget()) {
            r = r.intersected(QRect(p->mapTo(root, QPoint(0, 0)), p->size()));
        }
        const QRect px(qRound(r.x() * dpr), qRound(r.y() * dpr), qRound(r.width() * dpr),
                       qRound(r.height() * dpr));
        const double needed = isLargeText(w->font()) ? kLargeContrast : kTextContrast;
        const double ratio = contrastIn(shot, px);
        if (ratio < needed) {
            out.append({describe(w, text), ratio, needed});
        }
    };
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (auto* label = qobject_cast<QLabel*>(w)) {
            measure(label, label->text(), label->contentsRect());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            // A kit button's label is a child label, measured on its own.
            if (!button->findChild<QLabel*>()) {
                const int inset = std::min(8, button->height() / 4);
                measure(button, button->text(), button->rect().adjusted(inset, inset, -inset, -inset));
            }
        } else if (auto* field = qobject_cast<QLineEdit*>(w)) {
            const QString shown = field->text().isEmpty() ? field->placeholderText() : QString();
            if (!shown.isEmpty()) {
                measure(field, shown, field->rect().adjusted(6, 4, -6, -4));
            }
        }
    }
    return out;
}

// Every drawn child of `root` whose rectangle leaves it. Children inside a scroll area's viewport
// may lie outside it (they are scrolled), so only the viewport itself is held to the window.
inline QStringList outsideWindow(QWidget* root)
{
    QStringList out;
    const QRect window = root->rect();
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root)) {
            continue;
        }
        bool scrolled = false;
        for (const QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget()) {
            if (auto* area = qobject_cast<const QAbstractScrollArea*>(p)) {
                scrolled = scrolled || area->viewport() != w;
            }
        }
        if (scrolled) {
            continue;
        }
        const QRect r(w->mapTo(root, QPoint(0, 0)), w->size());
        if (!window.contains(r)) {
            out << QStringLiteral("%1 at (%2,%3 %4x%5)")
                       .arg(describe(w, QString()))
                       .arg(r.x())
                       .arg(r.y())
                       .arg(r.width())
                       .arg(r.height());
        }
    }
    return out;
}

} // namespace lookcheck
