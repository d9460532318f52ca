#include "GisCompanion.h"

#include <algorithm>

namespace {
// Paths compare without blanks and letter case: "_objects( 1 ).x" is "_Objects(1).X".
QString NormalisedPath(const QString& path) {
    QString out(path.size(), Qt::Uninitialized);
    QChar* to = out.data();
    for (QChar c : path) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            if (u == u' ' || (u >= u'\t' && u <= u'\r'))
                continue;
            *to++ = QChar(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u);
        } else if (!c.isSpace()) {
            *to++ = c.toLower();
        }
    }
    out.truncate(to - out.constData());
    return out;
}
} // namespace

void GisCompanionProgram::SetArrayValue(const QString& path, const QString& value) {
    FArrayValues.insert(NormalisedPath(path), value);
}

void GisCompanionProgram::SetArrayBound(const QString& arrayPath, int upperBound) {
    FArrayBounds.insert(NormalisedPath(arrayPath), upperBound);
}

void GisCompanionProgram::ClearArray(const QString& arrayPath) {
    const QString key = NormalisedPath(arrayPath);
    const auto below = [&key](const QString& k) {
        return k == key || (k.startsWith(key) &&
                            (k.at(key.size()) == QLatin1Char('(') || k.at(key.size()) == QLatin1Char('.')));
    };
    for (auto it = FArrayValues.begin(); it != FArrayValues.end();)
        it = below(it.key()) ? FArrayValues.erase(it) : std::next(it);
    for (auto it = FArrayBounds.begin(); it != FArrayBounds.end();)
        it = below(it.key()) ? FArrayBounds.erase(it) : std::next(it);
}

const QString& GisCompanionProgram::VerbKey(const QString& text) {
    // The same few verbs are sent for every node: each spelling is normalised once.
    if (const auto it = FVerbKeys.constFind(text); it != FVerbKeys.constEnd())
        return it.value();
    if (FVerbKeys.size() >= 4096)
        FVerbKeys.clear();
    return FVerbKeys.insert(text, NormalisedPath(text)).value();
}

QString GisCompanionProgram::SendVerb(const QString& text) {
    if (!FArrayValues.isEmpty() || !FArrayBounds.isEmpty()) {
        const QString key = VerbKey(text);
        if (key.startsWith(QLatin1String("ubound(")) && key.endsWith(QLatin1Char(')'))) {
            const auto it = FArrayBounds.constFind(key.mid(7, key.size() - 8));
            if (it != FArrayBounds.constEnd())
                return QString::number(it.value());
        }
        if (const auto it = FArrayValues.constFind(key); it != FArrayValues.constEnd())
            return it.value();
    }
    if (!verbHandler)
        throw EGisRefused(QStringLiteral("Программа %1 не обрабатывает сообщение «%2».").arg(FName, text));
    return verbHandler(text);
}

void GisCompanionProgram::AddNodes(int Polygon, int First, const double* XY, size_t Count) {
    // As no "Add Point" at all.
    if (Count == 0)
        return;
    GisCheckNodeArray(Polygon, First, XY, Count);
    if (!nodesHandler)
        throw EGisRefused(QStringLiteral("Программа %1 не принимает узлы объекта числами.").arg(FName));
    nodesHandler(Polygon, First, XY, Count);
}

void GisCompanionProgram::SetPointObject(const QString& Table, int Row, double X, double Y) {
    GisCheckPoint(X, Y);
    if (!pointHandler)
        throw EGisRefused(QStringLiteral("Программа %1 не принимает точки числами.").arg(FName));
    pointHandler(Table, Row, X, Y);
}

GisCompanionProgram::TGlobal* GisCompanionProgram::FindGlobal(const QString& name) {
    // The callers name globals by literals, the same text at the same place every time: the
    // place picks a slot, and an equal name in it answers without hashing the name.
    const quintptr at = quintptr(name.constData());
    TNameSlot& slot = FNameSlots[((at >> 3) ^ (at >> 11)) % FNameSlots.size()];
    if (slot.value && slot.name.size() == name.size() &&
        (slot.name.constData() == name.constData() || QStringView(slot.name) == QStringView(name)))
        return slot.value;
    TGlobal* value = nullptr;
    if (const auto spelled = FSpellings.constFind(name); spelled != FSpellings.constEnd()) {
        value = spelled.value();
    } else {
        const auto it = FGlobals.find(name.toLower());
        if (it == FGlobals.end())
            return nullptr;
        value = &it.value();
        FSpellings.insert(name, value);
    }
    slot = {name, value};
    return value;
}

QString GisCompanionProgram::GetGlobal(const QString& name) {
    const TGlobal* global = FindGlobal(name);
    if (!global)
        throw EGisRefused(QStringLiteral("Переменная %1 не определена.").arg(name));
    return global->value;
}

void GisCompanionProgram::SetGlobal(const QString& name, const QString& value) {
    TGlobal* global = FindGlobal(name);
    if (!global)
        throw EGisRefused(QStringLiteral("Переменная %1 не определена.").arg(name));
    global->numberKnown = false;
    QString* const stored = &global->value;
    // The same globals are set again and again with texts of about one length: into the room
    // the global has, so the caller's text stays its own to be written into again.
    if (!value.isNull() && stored->isDetached() && stored->capacity() >= value.size()) {
        stored->resize(value.size());
        std::copy_n(value.constData(), value.size(), stored->data());
    } else {
        *stored = value;
    }
    if (onGlobalSet)
        onGlobalSet(name, value);
}

void GisCompanionProgram::DeclareGlobal(const QString& name, const QString& value) {
    FGlobals.insert(name.toLower(), TGlobal{value});
    // The values may have moved.
    FSpellings.clear();
    FNameSlots = {};
}
