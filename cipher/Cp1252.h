#pragma once
// Text <-> single bytes in the Windows-1252 code page, the form every stored
// enciphered value of the suite assumes (one byte per character).

#include <QByteArray>
#include <QString>

namespace mirl::cipher {

// One byte per character. A character the code page lacks becomes '?'; a
// character outside the basic plane (a surrogate pair) is one '?'.
QByteArray toCp1252(const QString& text);

// One character per byte, every byte kept (NUL included). The five bytes
// the code page leaves undefined come back as the C1 controls of the same
// number, so any byte string survives a trip through text and back.
QString fromCp1252(const QByteArray& bytes);

} // namespace mirl::cipher
