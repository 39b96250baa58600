#pragma once
// A main window without windows, for a window tested on its own: every row
// is unknown, no window loads, every command does nothing. A test overrides
// what it watches.

#include "windowhost/ChildHost.h"
#include "windowhost/MainCommands.h"

namespace mirl::test {

class IdleMainWindow : public windowhost::MainCommands, public windowhost::ChildHost {
public:
    void setCommandEnabled(const QString&, bool) override {}
    bool commandEnabled(const QString&) const override { return false; }
    QAction* command(const QString&) const override { return nullptr; }
    QWidget* loadedWindow(const QString&) override { return nullptr; }
    QWidget* LoadWindow(const QString&) override { return nullptr; }
    QWidget* ShowWindow(const QString&) override { return nullptr; }
    bool UnloadWindow(const QString&) override { return true; }
    int ShowModal(const QString&, const std::function<void(QWidget*)>& = {}) override { return -1; }
    bool RunCommand(const QString&) override { return false; }
    void ShowSearch() override {}
    void SelectDocs() override {}
    void AddFolder() override {}
    void ShowAdmin() override {}
    void ShowArchive() override {}
    void ShowDocuShare() override {}
    void mnuNextClick(core::WorkspaceView&) override {}
    void ApplyPermissions() override {}
    void EnableCommonCommands() override {}
    windowhost::ChildHost& childHost() override { return *this; }

    QMdiArea* mdiArea() const override { return nullptr; }
    void showChild(QWidget*) override {}
    void listWindows(QMenu*, QList<QAction*>&) override {}
    QWidget* ownerWindow() override { return nullptr; }
};

} // namespace mirl::test
