#pragma once
// Field descriptions the designer tests ask for.

#include "designer/UserFields.h"

#include <QStringList>

namespace mirl::test {

inline designer::FieldSpec text(const QString& name, int size, QStringList values = {},
                                QString ds = QStringLiteral("0")) {
    return {name, QStringLiteral("Text"), size, ds, values};
}
inline designer::FieldSpec of(const QString& name, const QString& word) {
    return {name, word, 0, QStringLiteral("0"), {}};
}

} // namespace mirl::test
