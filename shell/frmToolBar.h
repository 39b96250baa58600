#pragma once
// "Options": an older three-button toolbar window (select, add, search) that
// was a child window of the main window. Nothing in the program shows it.

#include <QWidget>

class QPushButton;

namespace mirl::windowhost {
struct WindowContext;
}

namespace mirl::shell {

class frmToolBar : public QWidget {
    Q_OBJECT
public:
    explicit frmToolBar(windowhost::WindowContext& ctx, QWidget* parent = nullptr);

    QPushButton* cmdSelect;
    QPushButton* cmdAddFolder;
    QPushButton* cmdSearch;

    void cmdSelectClick();
    void cmdAddFolderClick();
    void cmdSearchClick();

private:
    // Shows the archive window modally; nothing calls it.
    void ShowArchive();

    windowhost::WindowContext& ctx_;
};

} // namespace mirl::shell
