#pragma once
// The state the windows of a session hand each other: the current folder and
// document, the page and viewer state, import and scan targets, batch
// capture, what a caller tells the dialog it opens (a dialog returns its own
// answer), the inactivity counters, whether DocuShare is logged on and which
// designer windows are open. What only DocuShare or workflow keeps lives in
// those subsystems (Session::subsystems).
//
// Everything starts as 0, false, empty text or no object.

#include "platform/base/HeldFolder.h"
#include "platform/imaging/TiffSnapshot.h"

#include <QString>
#include <QtGlobal>

namespace mirl::core {

struct Handover {
    // ---- Current folder, document and versions ------------------------------
    qint32 CurrentMainID = 0; // 0 = none
    qint32 CurrentDocID = 0;  // 0 = none
    bool ShowVersions = false;
    // The chain a deletion last worked on.
    qint32 NewVerDocID = 0;

    // ---- Page and viewer state ----------------------------------------------
    QString OrigImagePath;
    // The stored file as the first working copy was made of it: a "Yes"
    // writes the copy's changes into the stored file as it is then.
    imaging::TiffSnapshot OrigImageSnapshot;
    QString WorkingCopyPath;
    bool WorkingCopyActive = false;
    bool AnnotationMode = false;
    int AnnotGroupCount = 0;
    QString AnnotGroupName;
    int ImgPageCount = 0;
    bool ShowImageOnRowChange = false;
    // The file and page the thumbnail page viewer window opens at.
    QString ThumbImageFile;
    qint32 ThumbPage = 0;

    // ---- Import and scan targets --------------------------------------------
    QString DocFolderName;
    QString TargetFileName;
    QString TargetFilePath;
    bool FirstFileDialog = false;

    // ---- Batch capture ------------------------------------------------------
    qint32 CurrentBatchID = 0;
    QString CurrentBatchName;
    qint32 BatchThreshold = 0;
    int BatchDocSep = 0;
    QString BatchJobFolder;
    QString BatchFolderPath;
    // The batch folder its start made, held: the station finds it again
    // under its name only while that name still leads to this very folder.
    std::shared_ptr<const HeldFolder> BatchFolderHeld;

    // ---- What a caller tells the dialog it opens -----------------------------
    QString DialogMode; // "ZOOM", "GOTO" or the calendar caller's tag
    bool NewFieldMode = false;
    QString OrigFieldName;

    // ---- Inactivity ---------------------------------------------------------
    struct Idle {
        qint32 CursorX = 0;
        qint32 CursorY = 0;
        qint32 LastX = 0;
        qint32 LastY = 0;
        double IdleMs = 0;
        double IdleMinutes = 0;
    };
    Idle IdleState;

    // ---- DocuShare session --------------------------------------------------
    bool DSLoggedIn = false;
    // The folder shown where DocuShare was last asked for (the workspace's;
    // none from the main window): its log-on and log-out history rows name
    // it, not whatever another window made current.
    qint32 DSMainID = 0;

    // ---- Field designer -----------------------------------------------------
    bool DesignerOpen = false;
    bool AddFieldOpen = false;
};

} // namespace mirl::core
