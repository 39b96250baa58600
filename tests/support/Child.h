#pragma once
// Controls of a window found by their object names, as a user finds them by
// sight. A name that is missing, given twice or held by another kind of
// object fails the test loudly (and throws, so the test goes no further).

#include <QObject>
#include <QString>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace mirl::test {

template <class T> T* child(const QObject& parent, const QString& name) {
    const QList<T*> found = parent.findChildren<T*>(name);
    if (found.size() == 1) return found.first();
    std::string why;
    if (found.size() > 1)
        why = "more than one control is named ";
    else if (const QObject* other = parent.findChild<QObject*>(name))
        why = std::string("a ") + other->metaObject()->className() + " is named ";
    else
        why = "no control is named ";
    const std::string msg = why + name.toStdString() + " in " + parent.objectName().toStdString();
    ADD_FAILURE() << msg;
    throw std::runtime_error(msg);
}

template <class T> T* child(const QObject* parent, const QString& name) {
    return child<T>(*parent, name);
}

// A member of a control array: "Text1", 3 is the box named "Text1_3".
template <class T> T* child(const QObject& parent, const QString& name, int index) {
    return child<T>(parent, name + QLatin1Char('_') + QString::number(index));
}

template <class T> T* child(const QObject* parent, const QString& name, int index) {
    return child<T>(*parent, name, index);
}

} // namespace mirl::test
