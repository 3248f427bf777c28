#pragma once

// What the tests of the two ageing screens (payables, receivables) share: the window a screen
// sits in with its navigation, the texts it shows, the names of its rows, and the dismissal of
// what the rights check offers.

#include "../retail/books_fixture.h"
#include "harness.h"
#include "retail/nav/retail_nav.h"
#include "retail/widgets/r_data_table_view.h"
#include "widgets/overlay_layer.h"

#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>

namespace agetest {

// The texts of the labels below `root` that its window shows.
inline QStringList labelTexts(const QWidget* root)
{
    QStringList out;
    for (const QLabel* l : root->findChildren<QLabel*>()) {
        if (l->isVisibleTo(root->window())) {
            out << l->text();
        }
    }
    return out;
}

// The rights check may offer a manager's approval: for half a second whatever the window's
// overlay shows is closed.
inline void dismissOverlays(QWidget& window)
{
    kbtest::waitUntil(
        [&] {
            OverlayLayer* layer = OverlayLayer::of(&window);
            if (layer && layer->top()) {
                layer->closeAll();
            }
            return false;
        },
        std::chrono::milliseconds(500));
    kbtest::processEvents();
}

// A screen of type `Screen` against the books stand-in; the test makes `screen`.
template <typename Screen> class AgeingScreenTest : public retailtest::BooksTest {
protected:
    // The window the screen goes in, with a navigation for the forms it opens.
    void setUpWindow()
    {
        window.resize(1280, 800);
        OverlayLayer::attach(&window);
        RetailNavScope::attach(&window, &nav);
        auto* col = new QVBoxLayout(&window);
        col->setContentsMargins(0, 0, 0, 0);
    }

    bool settled() const { return screen && !screen->countLabel()->text().isEmpty(); }

    // The table's rows, each as `nameOf` reads its name.
    template <typename NameOf> QStringList namesShown(NameOf nameOf) const
    {
        QStringList names;
        for (const RRow& row : screen->table()->options().rows) {
            names << nameOf(row);
        }
        return names;
    }

    QWidget window;
    RetailNavState nav;
    QPointer<Screen> screen;
};

} // namespace agetest
