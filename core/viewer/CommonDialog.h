#pragma once
// The workspace's one Open-file dialog, shared by the file imports and the
// page insertion. Its properties keep what their last user set, among them
// whether a cancel is reported as error 32755 instead of an empty choice.
// Core sets it up and reads it; showing it is the window's: the workspace
// window's control (windowhost/CommonDialogControl.h) asks the prompt
// service.

#include "platform/ui/BoxStyle.h"

#include <QString>
#include <QStringList>

namespace mirl::core {

class CommonDialog {
public:
    virtual ~CommonDialog() = default;

    // Flag bits the callers set.
    static constexpr int cdlOFNAllowMultiselect = 0x200;
    static constexpr int cdlOFNFileMustExist = 0x1000;
    static constexpr int cdlOFNExplorer = 0x80000;

    QString InitDir;  // "" = where the last choice was made
    QString FileName; // the first chosen file after ShowOpen ("" = none)
    QString DialogTitle;
    QString Filter; // "Description|*.a;*.b|Description|..." ; a description without pattern means all files
    int Flags = 0;
    int MaxFileSize = 260;
    bool CancelError = false;

    // Shows the dialog; FileNames() holds every chosen path, in the order
    // given. A cancel leaves both empty, or with CancelError throws MirlError
    // 32755.
    void ShowOpen();
    QStringList FileNames() const { return files_; }

    // The filter in the prompt service's form ("TIF Files(*.tif) (*.tif *.tiff)").
    static QString qtFilter(const QString& filter);

protected:
    // The window's dialog for `req`: the chosen paths, none when cancelled.
    virtual QStringList choose(const ui::FileDialogRequest& req) = 0;

private:
    QStringList files_;
    QString lastFolder_;
};

} // namespace mirl::core
