#pragma once

#include <QWidget>

// What a screen that failed to build shows in its place.
class BuildErrorView final : public QWidget {
    Q_OBJECT
public:
    static inline const QString kText =
        QStringLiteral("Something went wrong here.\nPlease go back and try again.");

    explicit BuildErrorView(QWidget* parent = nullptr);

    // Makes every navigator show this view for a screen that fails to build.
    static void install();
};
