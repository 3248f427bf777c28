#pragma once

#include "platform/screen_list.h"

#include <QCoroTask>
#include <QObject>
#include <QRect>
#include <QStringList>

#include <optional>

// Stretches the main window over every monitor, so that in-app windows can be dragged from one
// monitor to the next; switching it off puts the window back where it was.
class SecondScreenStretch : public QObject {
    Q_OBJECT
public:
    static inline const QString kEnabledKey = QStringLiteral("retail_stretch_all_monitors");
    static inline const QString kRestoreBoundsKey = QStringLiteral("retail_stretch_restore_bounds");

    static SecondScreenStretch& instance();

    bool enabled() const { return m_enabled; }
    // Once per process: follows the stored choice, spreading the window when it is on.
    void load();
    QCoro::Task<void> set(bool on);

    // The rectangle covering the visible frames of every display; none with fewer than two.
    static std::optional<QRect> stretchBounds(const QList<ScreenInfo>& displays);
    // Four decimal texts: left, top, width, height; none unless width and height are above 0.
    static std::optional<QRect> _parse(const QStringList& stored);
    // 80 % × 85 % of the primary display's visible frame, centred in it.
    static std::optional<QRect> _defaultBounds();

signals:
    void enabledChanged(bool on);

private:
    SecondScreenStretch() = default;
    void _apply();
    void _remember();
    void _restore();

    bool m_enabled = false;
    bool m_loaded = false;
};
