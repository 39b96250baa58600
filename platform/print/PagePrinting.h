#pragma once
// Printing page files: the print dialog (printer, copies, page range, how
// the page is scaled and whether its annotations print), then the pages of
// one or more TIFF files, or of the viewer, as one print job, painted on a
// worker thread under a progress window with Cancel so the windows keep
// painting. Other files go whole to the printer the dialog chose, through
// the system's print service (CUPS "lp"); a file the dialog was asked for
// takes page files only.

#include <QList>
#include <QString>

#include "platform/base/MirlError.h"

#include <functional>
#include <memory>
#include <optional>

class QObject;
class QPrinter;
class QProgressDialog;
class QWidget;

namespace mirl {
class OpenedFile;
}

namespace mirl::imaging {
class ShownPages;
struct MarksShown;
} // namespace mirl::imaging

namespace mirl::print {

enum class Scale { FitToPage = 0, ActualSize = 1 };

// What the user chose. lastPage 0 means to the end. `printer` is the print
// service's name of the printer chosen (destination() of the dialog's
// printer), "" when the output goes to a file: files that are not pages go
// there.
struct Choice {
    int firstPage = 1;
    int lastPage = 0;
    Scale scale = Scale::FitToPage;
    bool annotations = true;
    QString printer;
};

class DialogService {
public:
    virtual ~DialogService() = default;
    // Shows the print dialog for a file of `pageCount` pages; sets up
    // `printer` and `choice` and returns true when the user chose to print.
    virtual bool ask(QPrinter& printer, Choice& choice, int pageCount, QWidget* owner) = 0;
};

// The dialog in force (Qt's print dialog unless a test installed one).
DialogService& dialogs();
// Installs a dialog (not owned); nullptr restores Qt's.
void setDialogService(DialogService* service);

// One document of a job: the pages of its file, read when they print, or
// the pages a viewer shows.
struct Document {
    QString file;
    std::shared_ptr<const imaging::ShownPages> shown;
    // The file already open (a stored file, opened through its folders):
    // read from this descriptor, never by `file`, which then only names it.
    std::shared_ptr<const OpenedFile> opened;
};

// Prints the chosen pages of every document, in order, as one job: a file's
// pages with the marks saved in it that `marks` shows, a viewer's as it
// shows them. Each page goes into the job at its own resolution and
// without loss. Throws MirlError: the file layer's numbers for a file it
// cannot read, 32755 when the user cancelled (the pages sent before Cancel
// still print), 482 when the printer refuses the job.
void printPages(QPrinter& printer, const QList<Document>& documents, const Choice& choice,
                const imaging::MarksShown& marks, QWidget* owner);
// The same for the pages a viewer shows, as it shows them (edits and marks
// not yet saved included); nothing is read from or written to their file.
void printPages(QPrinter& printer, std::shared_ptr<const imaging::ShownPages> shown, const Choice& choice,
                QWidget* owner);

// Called on the window thread after each page report (tests press Cancel).
using ProgressWatcher = std::function<void(QProgressDialog& progress, int done, int total)>;
void setProgressWatcher(ProgressWatcher watcher);

// The print service's name of the printer the dialog chose; "" when the
// output goes to a file.
QString destination(const QPrinter& printer);
// What the print service did with a file: nothing when it took it, else
// why not.
using FileSent = std::function<void(const std::optional<MirlError>& error)>;
// Sends a file whole, `copies` times, to the print service's printer
// `destination` ("lp -d"), which prints it through its own filters. The
// window thread never waits on the service: `sent` is told on the event
// loop once it answered, never before this returns: MirlError 53 when the
// file is missing, 482 with the service's words when it does not take the
// file or does not answer in time, 32755 when the user cancelled the wait.
// Meanwhile a window under `owner` says what is waited for (`shownAs`
// names the file); closing `owner` ends the wait, and `sent` is not told.
void printFile(const QString& path, const QString& destination, int copies, const QString& shownAs,
               QObject* owner, FileSent sent);

} // namespace mirl::print
