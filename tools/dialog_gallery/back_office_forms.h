#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QVBoxLayout;

#include <functional>
#include <memory>

namespace books {
class BooksBackend;
}

// "Back-office forms" of the gallery: the form kit's parts, rows and segments, its fields and
// searches, and the company, currency and country pieces, each saved as forms_<name>.png.
namespace gallery_forms {

struct FormFrame {
    QString name;
    // Fills the page (a plain back-office page 1280 × 800) and may open a dialog over it.
    std::function<void(QWidget* page)> open;
};

// Every frame of the section, in gallery order.
QList<FormFrame> formFrames();

// A plain back-office page, 1280 × 800 in the page colour, shown (off screen unless asked).
std::unique_ptr<QWidget> backOfficePage(bool offScreen = true);
// Points the program at `backend` on loopback, signed in to business 1 with the gallery's
// credential.
void signInTo(books::BooksBackend& backend);
// Lets the event loop run for `ms` milliseconds, so loads and layouts land before a picture.
void settle(int ms);
// A column layout on `page` with the gallery's 24 margins and 16 spacing.
QVBoxLayout* column(QWidget* page);

} // namespace gallery_forms

// Renders the section into `folder`; the number of pictures that failed.
int renderBackOfficeForms(const QString& folder);
