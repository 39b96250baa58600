#pragma once
// The mirrors of the stored settings (AppSettings.h) a session reads and
// writes. Everything starts as empty text.

#include <QString>

namespace mirl::core {

struct SettingsMirror {
    QString RefreshRate;
    QString DataSource;
    QString AdminScreen;
    QString UploadPDF;
    QString ArchiveLocation;
    QString ArchiveDate;
    QString ArchiveFunction;
    QString ArchiveFolders; // the installation's: read, never written
    QString BatchFolders;   // the installation's: read, never written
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
};

} // namespace mirl::core
