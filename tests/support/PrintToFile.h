#pragma once
// The print dialog of a test: every print goes into one PDF file (replaced
// at each print); `asked` runs while the dialog is open.

#include "platform/print/PagePrinting.h"
#include "tests/support/TestEnv.h"

#include <QFile>
#include <QPrinter>
#include <QString>

#include <functional>

namespace mirl::test {

class PrintToFile final : public print::DialogService {
public:
    bool ask(QPrinter& printer, print::Choice&, int, QWidget*) override {
        QFile::remove(output);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(output);
        if (asked) asked();
        return true;
    }
    QString output = freshDir(QStringLiteral("print")) + QStringLiteral("/out.pdf");
    std::function<void()> asked;
};

} // namespace mirl::test
