/*
 * Reads a 64-bit ELF file's section header table straight from disk and answers from it: the
 * section names, the defined dynamic symbols, and, across a folder tree, which files are ELF and
 * which of them carry debug sections. sectionHeaders reads and checks the file header, then
 * appends a copy of the names' table header so callers find it last. elfSections and
 * elfExportedSymbols both loop over all entries but that appended last one.
 */
#include "tests/support/Elf.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <elf.h>

namespace mirl::test {
namespace {

// False on a failed seek or a short read, so a truncated file reads as no header rather than as a
// partly filled one.
template <class T> bool readAt(QFile& f, quint64 at, T& into) {
    return f.seek(qint64(at)) && f.read(reinterpret_cast<char*>(&into), sizeof into) == qint64(sizeof into);
}

// The section headers of a 64-bit ELF file; empty for any other file.
QList<Elf64_Shdr> sectionHeaders(QFile& f) {
    Elf64_Ehdr eh{};
    if (!readAt(f, 0, eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_shentsize < sizeof(Elf64_Shdr))
        return {};
    QList<Elf64_Shdr> out;
    for (int i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh{};
        // Entries are stepped by e_shentsize from the file, which may exceed the struct size; any
        // unreadable entry empties the whole list.
        if (!readAt(f, eh.e_shoff + quint64(i) * eh.e_shentsize, sh)) return {};
        out << sh;
    }
    // The section names' table last.
    if (eh.e_shstrndx >= out.size()) return {};
    out << out[eh.e_shstrndx];
    return out;
}

QByteArray contents(QFile& f, const Elf64_Shdr& sh) {
    return f.seek(qint64(sh.sh_offset)) ? f.read(qint64(sh.sh_size)) : QByteArray();
}

} // namespace

QStringList elfSections(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QList<Elf64_Shdr> headers = sectionHeaders(f);
    if (headers.isEmpty()) return {};
    const QByteArray table = contents(f, headers.last());
    QStringList out;
    for (qsizetype i = 0; i + 1 < headers.size(); ++i)
        if (headers[i].sh_name < quint64(table.size()))
            out << QString::fromLatin1(table.constData() + headers[i].sh_name);
    return out;
}

QStringList elfExportedSymbols(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QList<Elf64_Shdr> headers = sectionHeaders(f);
    QStringList out;
    for (qsizetype i = 0; i + 1 < headers.size(); ++i) {
        const Elf64_Shdr& sh = headers[i];
        // sh_link names the section that holds the symbols' names; a link that points past the
        // real headers (the appended copy excluded) skips the table.
        if (sh.sh_type != SHT_DYNSYM || sh.sh_link >= quint64(headers.size() - 1)) continue;
        const QByteArray names = contents(f, headers[qsizetype(sh.sh_link)]);
        const QByteArray symbols = contents(f, sh);
        for (qsizetype at = 0; at + qsizetype(sizeof(Elf64_Sym)) <= symbols.size(); at += sizeof(Elf64_Sym)) {
            Elf64_Sym sym{};
            std::memcpy(&sym, symbols.constData() + at, sizeof sym);
            // Undefined entries are imports, not definitions, so they are left out.
            if (sym.st_shndx != SHN_UNDEF && sym.st_name < quint64(names.size()))
                out << QString::fromLatin1(names.constData() + sym.st_name);
        }
    }
    return out;
}

ElfScan scanElfFiles(const QString& folder) {
    ElfScan scan;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // Links are skipped, so each listed file is one found by its own path.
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
