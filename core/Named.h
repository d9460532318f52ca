#pragma once
// Names a widget or other object made in place (the name its window's settings and tests find it
// by) and gives it back, so that it can be made, named and laid out in one expression.

#include <QObject>
#include <QString>

#include <concepts>

template <std::derived_from<QObject> T> T* Named(T* Object, const QString& Name) {
    Object->setObjectName(Name);
    return Object;
}
