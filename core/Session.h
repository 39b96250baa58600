#pragma once
// The state of one running session of the main program: the shared
// connection and recordsets, the database kind and paths, who is logged in
// with which rights and log switches, the current folder and document, the
// viewer, import, batch and dialog hand-over values, the inactivity counters
// and the mirrors of the stored settings.
//
// The program makes one and hands it to every window by reference; tests make
// a fresh one each. Everything starts as 0, false, empty text or no object.
// Only the window thread touches it, so nothing is guarded.

#include "platform/imaging/TiffSnapshot.h"

#include <QString>
#include <QtGlobal>

#include <memory>

namespace mirl::db {
class Connection;
class Recordset;
} // namespace mirl::db

namespace mirl::cipher {
class clsSerpent;
} // namespace mirl::cipher

namespace mirl::docushare {
class Server;
} // namespace mirl::docushare

namespace mirl::workflow {
struct WorkflowState;
} // namespace mirl::workflow

namespace mirl::core {

class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // ---- Database connection and shared objects ----------------------------
    // Objects created on first use: the accessors make a new, unopened one when
    // none is held, so resetting a member only releases the current instance.
    std::shared_ptr<db::Connection> SharedConn;
    std::shared_ptr<db::Recordset> SharedRS;
    std::shared_ptr<db::Recordset> SharedRS2;
    std::shared_ptr<cipher::clsSerpent> SharedCipher;
    db::Connection& sharedConn();
    db::Recordset& sharedRS();
    db::Recordset& sharedRS2();
    cipher::clsSerpent& sharedCipher();
    // The last built column list or query text.
    QString SharedSQL;

    // ---- Database kind and paths --------------------------------------------
    QString DBKind;           // "ACCESS" or "SQL"
    QString ConnStrUpper;     // connection string of SharedConn, upper case
    QString AccessDBPath;     // the embedded database file
    QString DBFolder;         // never set; stays empty
    QString ImageStoragePath; // image-store root, ending with "/" (or empty)
    QString SystemTempPath;   // the private temporary folder
    QString WorkTempPath;     // "MirlTemp" below it, emptied at every start

    // ---- Station, user, group and rights ------------------------------------
    QString StationID; // host name after the splash, IP address after log-in
    int UserGrpID = 0;
    bool PwdTyped = false;
    bool LookupOK = false;
    bool PermAdmin = false;
    bool PermArch = false;
    bool PermAdd = false;
    bool PermScan = false;
    bool PermIndex = false;
    bool PermDS = false;
    bool PermDel = false;
    bool PermEdit = false;
    bool PermExp = false;
    bool PermIM = false;
    bool PermSP = false;
    bool PermEmail = false;
    bool PermWF = false;
    bool PermMV = false;
    bool ForceAdminPanel = false;
    bool AdminPanelOpen = false;
    bool ReLogin = false;

    // ---- Log switches (one row of tblLogging) -------------------------------
    bool LogEnabled = false;
    bool LogAdd = false;
    bool LogArch = false;
    bool LogDel = false;
    bool LogUpdate = false;
    bool LogDS = false;
    bool LogIM = false;
    bool LogSP = false;
    bool LogWF = false;
    bool LogInOut = false;
    bool LogMV = false;

    // ---- Current folder, document and versions ------------------------------
    qint32 CurrentMainID = 0; // 0 = none
    qint32 CurrentDocID = 0;  // 0 = none
    bool ShowVersions = false;
    bool AddingNewVersion = false;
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
    int PageCounter = 0;
    bool FormLoading = false;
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

    // ---- Dialog hand-over values --------------------------------------------
    QString DialogMode; // "ZOOM", "GOTO" or the calendar caller's tag
    bool DialogCancelled = false;
    QString PageRangeChoice; // "CURRENT", "ALL" or "RANGE"
    qint32 PageRangeFrom = 0;
    qint32 PageRangeTo = 0;
    QString FlowAttachment; // "DOC", "FOLDER" or "NONE"
    QString MsgAnswer;      // "6" Yes, "7" No
    QString MsgAnswer2;
    bool NewFieldMode = false;
    QString OrigFieldName;
    bool ValidCharsFlag = false;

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
    QString DSLogonResult; // "0" = logged on
    bool DSLoggedIn = false;
    // The server object of the last log-on, kept for the rest of the run.
    std::shared_ptr<docushare::Server> DSServer;

    // ---- Workflow dialogs ----------------------------------------------------
    // The start dialogs' shared state (chosen template, mail session, start
    // document), kept for the rest of the run.
    std::shared_ptr<workflow::WorkflowState> Workflow;

    // ---- Mirrors of the stored settings (AppSettings.h) ---------------------
    QString RefreshRate;
    QString DataSource;
    QString AdminScreen;
    QString UploadPDF;
    QString ArchiveLocation;
    QString ArchiveDate;
    QString ArchiveFunction;
    QString DocuShareLocation;
    QString DSUserName;
    QString DSPwd; // enciphered
    QString DocuCentrePath;
    QString UseProxy;
    QString ProxyHostName;
    QString ProxyPort;
    QString InitialSettings;
    QString LoginUserName;
    QString LoginPassword; // enciphered
    QString RememberUser;
    QString MainLeft, MainTop, MainWidth, MainHeight, SplitterLeft;
    QString SrchLeft, SrchTop, SrchWidth, SrchHeight;
    QString SelLeft, SelTop, SelWidth, SelHeight;
    QString VwLeft, VwTop, VwWidth, VwHeight;
    QString DSLeft, DSTop, DSWidth, DSHeight, DSVBar, DSHBar;
    QString BSLeft, BSTop, BSWidth, BSHeight, BSVBar;
    QString DMLeft, DMTop, DMWidth, DMHeight;
    QString ArchLeft, ArchTop, ArchWidth, ArchHeight;

    // ---- Bookkeeping of the log-in and the field designer -------------------
    bool LoggedIn = false;
    int CurrentUserID = 0;
    QString DBName;
    bool DesignerOpen = false;
    bool AddFieldOpen = false;
};

} // namespace mirl::core
