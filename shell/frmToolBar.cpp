/*
 * Builds a three-button toolbar window. Each button asks the main window's commands, through the
 * WindowContext, to show a named window. Add also clears the hand-over's CurrentMainID before
 * showing frmMainQV.
 */
#include "shell/frmToolBar.h"

#include "core/Session.h"
#include "windowhost/Artwork.h"
#include "windowhost/MainCommands.h"
#include "windowhost/WindowRegistry.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace mirl::shell {

frmToolBar::frmToolBar(windowhost::WindowContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("frmToolBar"));
    setWindowTitle(QStringLiteral("Options"));

    // Each button gets a toolbar icon looked up by picture name, a caption whose & marks its
    // keyboard shortcut, and a tooltip.
    const auto button = [this](const char* name, const char* caption, const char* tip, const char* picture) {
        auto* b = new QPushButton(windowhost::toolbarIcon(QString::fromLatin1(picture)),
                                  QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(QString::fromLatin1(tip));
        return b;
    };
    cmdSelect = button("cmdSelect", "Se&lect", "Select", "Select");
    cmdAddFolder = button("cmdAddFolder", "&Add", "Add", "AddFolder");
    cmdSearch = button("cmdSearch", "&Search", "Search", "Search");
    auto* layout = new QHBoxLayout(this);
    for (QPushButton* b : {cmdSelect, cmdAddFolder, cmdSearch})
        layout->addWidget(b);

    connect(cmdSelect, &QPushButton::clicked, this, [this] { cmdSelectClick(); });
    connect(cmdAddFolder, &QPushButton::clicked, this, [this] { cmdAddFolderClick(); });
    connect(cmdSearch, &QPushButton::clicked, this, [this] { cmdSearchClick(); });
}

void frmToolBar::cmdSelectClick() {
    ctx_.main.ShowWindow(QStringLiteral("frmSelect"));
}

void frmToolBar::cmdAddFolderClick() {
    // CurrentMainID is reset first, so the shared hand-over holds 0 rather than an ID left by
    // earlier work when frmMainQV is shown.
    ctx_.session.handover.CurrentMainID = 0;
    ctx_.main.ShowWindow(QStringLiteral("frmMainQV"));
}

void frmToolBar::cmdSearchClick() {
    ctx_.main.ShowWindow(QStringLiteral("frmSearch"));
}

void frmToolBar::ShowArchive() {
    ctx_.main.ShowModal(QStringLiteral("frmArchive"));
}

} // namespace mirl::shell
