#pragma once
// The unattended mode's calls on the document server and its settings,
// below the connector's settings key ("Zorp_0" of the root in force):
//   MFDLocation      the device's job folder (the settings dialog's folder)
//   PollingEnabled   "TRUE" turns polling on; default "TRUE" once a folder is set
//   PollInterval     seconds between passes; default "60"
//   PollClass        the document class of filed jobs; default "DOC"
//   nrCustom1..30    the description under which custom field N is filled:
//                    a job's metadata field of that name gives its value

#include "imanage/JobPoll.h"
#include "imanage/JobTemplate.h"
#include "imanage/Upload.h"

#include <QString>

#include <array>

namespace mirl::imanage {

// SettingsRoot + "\Zorp_0": the key these settings live under.
QString settingsKey();

// Logs in anew to iServer: an earlier session of that server is dropped, a
// new one added and logged in (iUserID and iPassword when iType is not 0,
// else the operating-system account) and made the working session. Shows
// nothing: a failure throws MirlError.
void LoginToServer();

// The profile a job is filed with (texts as the upload dialog's boxes would
// hold them): author the logged-in user, class PollClass, the file type the
// database gives the document's extension, and each linked custom field the
// placeholder of the job's metadata field named as its description.
struct PollProfileSettings {
    QString docClass;
    std::array<QString, 31> links; // 1..30: nrCustomN
};
PollProfileSettings loadPollProfileSettings();
ProfileTexts pollProfile(const PollProfileSettings& settings, const JobMetaData& meta, const QString& userId,
                         const QString& fileType);

// JobFolder, PollingEnabled and PollInterval from the settings.
void loadPollSettings(JobPoller& poller);

// login = LoginToServer, upload = one quiet upload through the working
// session, close = the session manager's close.
PollServer connectorPollServer();

} // namespace mirl::imanage
