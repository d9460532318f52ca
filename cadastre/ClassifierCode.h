#pragma once
// A code a page keeps from a pick list of a classifier (a kind of use, a fixing method), read as
// its declared field: the text by the field's rule, then the code among the classifier's.

#include "ControlException.h"
#include "core/ValueKinds.h"

// Why Code cannot stand for Field, in words that begin with the field's caption; empty when it can.
// An empty code is no value (the field's rule says whether one is needed). Without the classifier
// (its file missing, which is told where the list is read) a code cannot be checked and stands.
inline QString ClassifierCodeRefusal(const TFieldDecl& Field, const TClassifierList& List, const QString& Code,
                                     const QString& ClassifierFile) {
    try {
        ReadField(Field, Code);
    } catch (const EValueRefused& E) {
        return E.Message();
    }
    if (Code.isEmpty() || List.isEmpty() || IndexOfCode(List, Code) >= 0)
        return {};
    return QStringLiteral("«%1» = \"%2\": такого кода нет в классификаторе %3.").arg(Field.Caption, Code, ClassifierFile);
}
