#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

// Which outputs run for a saved document. All off when made; the picker flips them in place.
struct DocOutputs {
    bool print = false;    // open the PDF for printing
    bool savePdf = false;  // save the PDF as a file
    bool email = false;    // e-mail the PDF
    bool whatsApp = false; // send the PDF by WhatsApp

    bool any() const { return print || savePdf || email || whatsApp; }
};

// What a document's PDF builder answers: the bytes, or the error text when it could not build.
struct DocPdf {
    std::optional<QByteArray> bytes;
    QString error;

    static DocPdf built(QByteArray b) { return DocPdf{std::move(b), {}}; }
    static DocPdf failed(QString e) { return DocPdf{std::nullopt, std::move(e)}; }
};

// How a host screen describes one document to the outputs: the messages' texts, the offered
// recipients and the PDF builder. The outputs know nothing else of the document.
struct DocSpec {
    QString body;      // the e-mail's message
    QString ctaLabel;  // a button in the e-mail; empty for none
    QString docType;   // the document type sent to the backend, e.g. "stock_adjustment"
    QString emailTo;   // offered in the e-mail question; may be empty
    QString fileName;  // the base of the file name
    QString noun;      // the document's name in messages, e.g. "Found-stock note"
    std::function<QCoro::Task<DocPdf>()> pdf;
    QString subject;
    std::optional<qint64> transactionId;
    QString url; // a link placed in the e-mail; empty for none
    QString whatsAppMessage;
    QString whatsAppTo; // offered in the WhatsApp question; may be empty
};

// Builds the PDF once and runs the chosen outputs one after the other: print, save, e-mail,
// WhatsApp. Reports only through snack bars over `context`, and only while it is shown.
QCoro::Task<void> runDocOutputs(QWidget* context, DocOutputs outputs, DocSpec doc);

// A file name base safe on every file system: \ / : * ? " < > | become "-", each run of white
// space one space, trimmed; "Document" when nothing is left.
QString safeDocFileName(const QString& text);

// Asks for one line of text (an address, a number): the text on "Send" or Enter, none when
// cancelled or dismissed.
QCoro::Task<std::optional<QString>> askOneField(QWidget* context, QString title, QString initial);

// On an editor: four chips choosing which outputs run when the document is saved. Flips the
// host's flags in place and tells `onChanged` after each flip.
class DocOutputsPicker : public QWidget {
    Q_OBJECT
public:
    DocOutputsPicker(DocOutputs* outputs, std::function<void()> onChanged, const QString& title,
                     QWidget* parent = nullptr);

    // The chip of "Print", "Save PDF", "Email" or "WhatsApp"; null for another name.
    QWidget* chip(const QString& name) const;

private:
    void refresh();

    DocOutputs* m_outputs;
    std::function<void()> m_onChanged;
    QList<QWidget*> m_chips;
};

// On a document view: the four outputs as buttons, one output per press.
class DocOutputsButtons : public QWidget {
    Q_OBJECT
public:
    DocOutputsButtons(std::function<DocSpec()> doc, const QString& title,
                      std::function<QCoro::Task<bool>()> beforeRun = {}, QWidget* parent = nullptr);

    // The button of "Print", "Save PDF", "Email" or "WhatsApp"; null for another name.
    QWidget* button(const QString& name) const;

private:
    std::function<DocSpec()> m_spec;
    std::function<QCoro::Task<bool>()> m_beforeRun;
    QList<QWidget*> m_buttons;
};

// Told every message the outputs show, as (text, success); empty: nobody is told.
void setDocOutputsWatcher(std::function<void(const QString&, bool)> watcher);
