#pragma once
// The machine's one pass phrase for stored enciphered values, and the
// helpers every caller uses to write and read them.
//
// Setting: per-machine, key "Software\Mirl 2004\Cipher", value "PassPhrase".
// Missing or empty means the built-in default, so existing stores, databases
// and settings written by any program of the suite stay readable. Every
// program on a machine (main program, viewer, MirlAdmin, SourcePick) must
// see the same value.

#include <QString>

namespace mirl::cipher {

inline constexpr const char* kPassPhraseKey = "Software\\Mirl 2004\\Cipher";
inline constexpr const char* kPassPhraseValue = "PassPhrase";
inline constexpr const char* kDefaultPassPhrase = "mulberry64";

QString passPhrase();

// The stored form of `text`: upper-case hexadecimal under passPhrase().
QString encipherStored(const QString& text);
// The clear text of a stored value, cut at its first NUL.
QString decipherStored(const QString& stored);

// Everything before the first NUL character.
QString cutAtNul(const QString& text);

} // namespace mirl::cipher
