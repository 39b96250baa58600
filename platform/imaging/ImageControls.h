#pragma once
// The roles of the imaging controls that the core procedures drive on the
// document workspace: the page viewer, the thumbnail strip, the view for
// files that are not page images, and the scan control. Plain interfaces on
// Qt Core only, so core can hold them; the widgets of platform/imageview
// implement them, and so may a test.
//
// Pages count from 1, annotation groups from 0. Failures throw MirlError.

#include "platform/base/HeldFolder.h"
#include "platform/imaging/TiffSnapshot.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace mirl::imaging {

struct MarksShown;

// The fits of fitTo().
enum Fit : int { FitBest = 0, FitWidth = 1, FitHeight = 2, FitActualSize = 3 };

// The page viewer ("ImgEdit"): a view of a page document (the file, its
// pages, the marks not yet saved and the save live in the document, which
// its window owns and the view draws and follows).
class ImageEdit {
public:
    virtual ~ImageEdit() = default;

    // Size of the current page in image pixels, as drawn.
    virtual int imageWidth() const = 0;
    virtual int imageHeight() const = 0;

    // Zoom in percent of the page's own pixels; setting it ends a fit.
    virtual float zoom() const = 0;
    virtual void setZoom(float percent) = 0;
    virtual void fitTo(int fit) = 0;
    // The fit applied to every page shown, -1 once a zoom was set.
    virtual int fitMode() const = 0;
    virtual void refresh() = 0;

    // Which marks the viewer shows, so that a file's pages can be printed
    // as the viewer would show them.
    virtual MarksShown marksShown() const = 0;

    // The control's own visibility (not whether its window is on screen).
    virtual bool viewVisible() const = 0;
    virtual void setViewVisible(bool on) = 0;
};

// What a view is scaled by, to put back after another file was shown in it:
// a fit goes on fitting every page (a turned one too), a zoom stays.
struct ViewScale {
    int fit = FitBest;
    float zoom = 100;
};
inline ViewScale scaleOf(const ImageEdit& v) {
    return {v.fitMode(), v.zoom()};
}
inline void restoreScale(ImageEdit& v, const ViewScale& s) {
    if (s.fit >= 0)
        v.fitTo(s.fit);
    else
        v.setZoom(s.zoom);
}

// The thumbnail strip ("ImgThumbnail"): one small picture per page of a file.
class ThumbnailView {
public:
    virtual ~ThumbnailView() = default;
    virtual QString image() const = 0;
    // "" clears the strip.
    virtual void setImage(const QString& path) = 0;
    // The pages of a file as a viewer read it, from its descriptor (a null
    // snapshot clears the strip).
    virtual void setImage(const TiffSnapshot& file) = 0;
    virtual bool viewVisible() const = 0;
    virtual void setViewVisible(bool on) = 0;
};

// Opens a file that is not a page image in the program the desktop
// associates with it.
class ExternalViewer {
public:
    virtual ~ExternalViewer() = default;
    // Why the desktop could not show a file ("no program is set up for it
    // on this computer").
    using Failed = std::function<void(const QString& reason)>;
    using Shown = std::function<void()>;
    // False when no program could be started for it. Later, on the event
    // loop: `shown` once the desktop has handed the file to its program (or
    // has had the time to), or `failed` when the desktop reports that it
    // could not show the file, which it may also do after `shown`.
    virtual bool open(const QString& path, Failed failed, Shown shown) = 0;
};

// The pane that stands for files that are not page images ("WebBrowser"):
// navigating hands the file to the external viewer and says so in the pane.
class FileView {
public:
    virtual ~FileView() = default;
    virtual void navigate(const QString& path) = 0;
    // Hands over `path` (a copy of the user's own) and names it to the user
    // as `shownAs` (the document's stored file).
    virtual void navigate(const QString& path, const QString& shownAs) = 0;
    virtual QString location() const = 0;
    virtual bool viewVisible() const = 0;
    virtual void setViewVisible(bool on) = 0;
};

// Scanning ("ImgScan"). The chosen source and its settings are remembered
// by the scanning layer for every scan control of the user.
class ScanControl {
public:
    virtual ~ScanControl() = default;
    // Some source can be reached.
    virtual bool scannerAvailable() = 0;
    // A scan or the scan settings can go ahead: a source was chosen (the
    // scan opens it, and says so when it cannot, without looking for the
    // others), or looking for sources finds one.
    virtual bool scannerChosenOrAvailable() { return scannerAvailable(); }
    // The source selection and the scan settings; each returns when the user
    // closes it.
    virtual void selectScanner() = 0;
    virtual void scanPreferences() = 0;
    // The file the pages go to. One of a held folder is written through the
    // folder's descriptor, so the pages land in the folder that was opened
    // whatever its path leads to meanwhile.
    virtual FileAt destination() const = 0;
    virtual void setDestination(const FileAt& file) = 0;
    void setDestinationFile(const QString& path) { setDestination(FileAt(path)); }
    // Scans into the destination file (one multi-page TIFF, replaced). 0
    // when pages were written, 9254 when pages were written but the run
    // stopped early, otherwise an error number for the user.
    virtual long startScan() = 0;
    static constexpr long kScanned = 0;
    static constexpr long kPartlyScanned = 9254;
    // Whether startScan's result means pages were written.
    static bool pagesWritten(long code) { return code == kScanned || code == kPartlyScanned; }
    // What the last scan that gave no pages did not do, or why it stopped
    // early, worded for the user with the device's name; "" when there is
    // nothing to say.
    virtual QString lastError() const { return {}; }
    // Pages the last scan wrote.
    virtual int pagesScanned() const { return 0; }
    // What the user is told of the last scan that wrote its pages, a
    // sentence each: kept settings the scanner does not take, left out;
    // pages the scanner ended early, stored as the rows that came.
    virtual QStringList notices() const { return {}; }
};

} // namespace mirl::imaging
