// Batch and job names that differ only in the case of letters beyond ASCII
// are one name on both database kinds, as the user meets them in the batch
// and job windows.

#include "batch/frmBatchInfo.h"
#include "batch/frmJobSetup.h"
#include "tests/batch/BatchFixture.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/User.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

using namespace mirl;
using namespace mirl::batch;
namespace user = mirl::test::user;

namespace {

class NameCaseTest : public test::BatchTest {
protected:
    // Opens the drop-down list and clicks the row that shows `text`.
    static void choose(QComboBox* box, const QString& text) {
        const int row = box->findText(text);
        ASSERT_GE(row, 0) << text.toStdString();
        user::click(box);
        user::click(box->view(), box->model()->index(row, 0));
        ASSERT_EQ(box->currentText(), text);
    }
};

TEST_P(NameCaseTest, ANameInAnotherCaseOfItsAccentedLettersIsTaken) {
    const qint32 job = addJob(QStringLiteral("Ärzte"), jobs);
    addFolder();
    addBatch(job, QStringLiteral("Müller"), batch::status::IndexReady);

    frmBatchInfo batchWindow(s, [] {});
    choose(batchWindow.cboJobs, QStringLiteral("Ärzte"));
    choose(batchWindow.cboFolders, batchWindow.cboFolders->itemText(0));
    user::type(batchWindow.txtBatchName, QStringLiteral("MÜLLER"));
    prompt->answer(ui::vbOK, QStringLiteral("Batch name already exists. Please enter a unique name."));
    user::click(batchWindow.cmdOK);
    EXPECT_EQ(count(QStringLiteral("tblBatch")), 1);
    batchWindow.close();

    frmJobSetup jobWindow(s);
    user::click(jobWindow.cmdAdd);
    user::type(jobWindow.txtJobName, QStringLiteral("ÄRZTE"));
    user::type(jobWindow.txtJobFolder, test::freshDir(QStringLiteral("second")));
    user::type(jobWindow.txtThreshold, QStringLiteral("10"));
    prompt->answer(ui::vbOK, QStringLiteral("Job Name already exists. Please enter a different name."));
    user::pressEnter(jobWindow.txtThreshold); // Update is the default button
    EXPECT_EQ(count(QStringLiteral("tblJobs")), 1);
    EXPECT_FALSE(prompt->pending());
}

MIRL_DB_TEST_SUITE(NameCaseTest);

} // namespace
