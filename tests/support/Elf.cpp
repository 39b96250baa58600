#include "tests/support/Elf.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <elf.h>

namespace mirl::test {
namespace {

template <class T> bool readAt(QFile& f, quint64 at, T& into) {
    return f.seek(qint64(at)) && f.read(reinterpret_cast<char*>(&into), sizeof into) == qint64(sizeof into);
}

} // namespace

QStringList elfSections(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    Elf64_Ehdr eh{};
    if (!readAt(f, 0, eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_shentsize < sizeof(Elf64_Shdr))
        return {};
    const auto header = [&](int i, Elf64_Shdr& sh) {
        return readAt(f, eh.e_shoff + quint64(i) * eh.e_shentsize, sh);
    };
    Elf64_Shdr names{};
    if (!header(eh.e_shstrndx, names) || !f.seek(qint64(names.sh_offset))) return {};
    const QByteArray table = f.read(qint64(names.sh_size));
    QStringList out;
    for (int i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh{};
        if (!header(i, sh) || sh.sh_name >= quint64(table.size())) continue;
        out << QString::fromLatin1(table.constData() + sh.sh_name);
    }
    return out;
}

ElfScan scanElfFiles(const QString& folder) {
    ElfScan scan;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (QFileInfo(file).isSymLink()) continue;
        const QStringList sections = elfSections(file);
        if (sections.isEmpty()) continue;
        scan.files << file;
        for (const QString& s : sections)
            if (s.startsWith(QLatin1String(".debug_"))) {
                scan.withDebugInfo << file;
                break;
            }
    }
    return scan;
}

} // namespace mirl::test
