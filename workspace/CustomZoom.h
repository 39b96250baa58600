#pragma once
// A zoom percentage (or, in the mode nothing opens, a page number) typed for
// the workspace's page viewer. The session's DialogMode says which: "ZOOM"
// or "GOTO". The value is applied to the viewer before the dialog closes,
// never after a cancel; a number out of range is corrected in the box and
// the dialog stays open for the user to confirm it.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace mirl::core {
class Session;
}

namespace mirl::imaging {
class ImageEdit;
class PageDocument;
} // namespace mirl::imaging

namespace mirl::workspace {

class DigitKeys;

class CustomZoom : public QDialog {
    Q_OBJECT
public:
    // `viewer`: the workspace's page viewer, showing `document`; the dialog
    // takes `icon`.
    CustomZoom(core::Session& s, imaging::ImageEdit& viewer, imaging::PageDocument& document,
               const QIcon& icon, QWidget* parent = nullptr);

    QLabel* Label1;
    QLineEdit* Text1;
    QLabel* Label2;
    QPushButton* Command1;
    QPushButton* Command2;

    void Command1Click();
    void Command2Click();
    int droppedKeys() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    core::Session& s_;
    imaging::ImageEdit& viewer_;
    imaging::PageDocument& document_;
    DigitKeys* keys_ = nullptr;
};

} // namespace mirl::workspace
