#pragma once
// Page files of typed text on paper (PaperPages.h) as the program has
// stored scanned grey and colour pages over time, for benchmarks that read
// what users already have:
//
//   Current    the program's own page writer as it codes a scan now;
//   Strips16K  earlier scans: strips of at most 16 KB with the predictor,
//              libdeflate level 2, a strip after one that coded to more
//              than half its size at level 1;
//   Strips256K earlier still: strips of about 256 KB with the predictor,
//              libdeflate level 6;
//   OneStrip   the first scans, and a page turned or marked since: one
//              strip with the predictor, coded by libtiff at its own level.

#include "bench/support/PaperPages.h"

#include <QString>

namespace mirl::bench {

enum class Layout { Current, Strips16K, Strips256K, OneStrip };

struct StoredPaper {
    Paper paper = Paper::MildNoise;
    bool colour = false;
    int width = 0;
    int height = 0;
    int dpi = 300;
    int pages = 1;
    Layout layout = Layout::Current;
};

// Writes `path` (replaced) with pages 1 to s.pages of that paper.
void writeStoredPaper(const QString& path, const StoredPaper& s);

// The paper documents the PDF benchmark converts, by name.
struct PaperDocument {
    const char* name;
    StoredPaper paper;
};
extern const PaperDocument kPaperDocuments[];
extern const int kPaperDocumentCount;

// "<dir>/<name>.tif", written unless it is there already.
QString paperDocument(const QString& dir, const PaperDocument& d);

} // namespace mirl::bench
