#pragma once

#include "app_view.h"
#include "widgets/app_zoom.h"

#include <QWidget>

#include <memory>

// The window an entry runs in, for tests: keeps the root view it was given.
class RecordingView final : public AppView {
public:
    void runApp(QWidget* root, const QString& title) override
    {
        this->root.reset(root);
        this->title = title;
        ++runs;
    }

    // The root, or the content the zoom layer holds for it.
    template <typename T> T* rootAs() const
    {
        if (auto* zoom = qobject_cast<AppZoom*>(root.get())) {
            return qobject_cast<T*>(zoom->child());
        }
        return qobject_cast<T*>(root.get());
    }

    std::unique_ptr<QWidget> root;
    QString title;
    int runs = 0;
};
