#pragma once
// "Search...": finds folders or latest documents by up to four field
// conditions and an optional folder condition, lists the hits, and opens a
// double-clicked hit in the document workspace. A child window of the main
// window, opened and closed by its Search command.
//
// The statement is built on the window thread; it runs on a connection of
// its own on a worker thread, so that a long search never stops the window
// from painting. searchFinished() follows every run that started.

#include "search/SearchQuery.h"
#include "search/Searcher.h"

#include <QWidget>

#include <array>
#include <memory>
#include <thread>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeView;

namespace mirl::core {
class Session;
}
namespace mirl::windowhost {
class MainCommands;
}

namespace mirl::search {

class ResultModel;
struct Hit;

class frmSearch : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFolderRow = 4;

    frmSearch(core::Session& s, windowhost::MainCommands& main, QWidget* parent = nullptr);
    ~frmSearch() override;

    // Controls (control-array index; the folder row is index 4).
    QGroupBox* Frame2;
    QRadioButton* Option1(int i) const { return option1_.at(size_t(i)); }
    QLabel* Label1;
    QComboBox* cboSearch(int i) const { return cboSearch_.at(size_t(i)); }
    QLabel* Label2(int i) const { return label2_.at(size_t(i)); }
    QLineEdit* txtSearch(int i) const { return txtSearch_.at(size_t(i)); }
    QComboBox* cboList(int i) const { return cboList_.at(size_t(i)); }
    QPushButton* cmdOperator(int i) const { return cmdOperator_.at(size_t(i)); }
    QGroupBox* Frame3;
    QLabel* Label4;
    QCheckBox* chkArch;
    QPushButton* cmdSearch;
    QPushButton* cmdClear;
    QPushButton* cmdSelect;
    QPushButton* cmdAddFolder;
    QLabel* Label3;
    QGroupBox* Frame1;
    QTreeView* ListView1;
    ResultModel& results() const { return *model_; }

    // Operations.
    void LoadSearchFields();
    void DisableSearch();
    void ResizeForm();
    // Grows the window to what its controls need at least (never shrinks).
    void growToContents();
    void ChgCaption();
    void PopulateDropdown(qint16 myIndex);
    void PopulateFolderList();
    void LoadFolFields();
    void DisableFromFol();
    // The criteria as the controls hold them.
    SearchRequest request() const;
    // The statements of the current criteria ("" and a box when they cannot
    // be built); the enabled value boxes of rows 0-3 are trimmed first.
    Statement BuildSQL();
    Statement BuildSQLFol();
    void Search1();
    bool searching() const { return running_; }

    // Event handlers, callable by tests as a user's actions.
    void cboSearchClick(int row);
    void txtSearchChange(int row);
    void txtSearchLostFocus(int row);
    void cmdOperatorClick(int k);
    void cmdClearClick();
    void Option1Click();
    void cboListClick(int row, int entry);
    void ListView1DblClick();

signals:
    void searchFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    QGroupBox* buildKindChoice();
    QGridLayout* buildSearchRows();
    QGroupBox* buildFolderRow();
    // Row `i`'s field chooser, "=", value box and pick list, made in `parent`.
    void buildRow(int i, QWidget* parent);
    // Row `i`'s controls into columns 1 to 4 of line `at` of `grid`.
    void placeRow(QGridLayout* grid, int at, int i) const;
    QPushButton* buildOperator(int i);
    QHBoxLayout* buildButtons();
    QGroupBox* buildResultList();
    void FormLoad();
    bool folderSearch() const;
    bool hasField(int row) const;
    void setNoField(int row);
    void setValue(int row, const QString& text);
    void applyStoredGeometry();
    void recordGeometry();
    QWidget* frame() const;
    // Trims the enabled value boxes of rows 0-3.
    void trimValues();
    void finishSearch(core::Result<QList<Hit>> found);
    void joinWorker();

    core::Session& s_;
    Searcher searcher_;
    windowhost::MainCommands& main_;
    std::array<QRadioButton*, 2> option1_{};
    std::array<QComboBox*, 5> cboSearch_{};
    std::array<QLabel*, 5> label2_{};
    std::array<QLineEdit*, 5> txtSearch_{};
    std::array<QComboBox*, 5> cboList_{};
    std::array<QPushButton*, 3> cmdOperator_{};
    std::array<Op, 3> ops_{Op::And, Op::And, Op::And};
    ResultModel* model_;
    bool geometryApplied_ = false;
    bool resizing_ = false;
    std::thread worker_;
    bool running_ = false;
};

} // namespace mirl::search
