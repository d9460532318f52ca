#pragma once
// A companion program running in the session: its globals as plain storage and a hook that
// carries out its verbs.

#include "GisInterfaces.h"
#include "GisNodeArrays.h"

#include <QHash>
#include <QString>
#include <array>
#include <functional>

class GisCompanionProgram : public IMapBasicApplication, public IMBGlobals, public IGisNodeArrays {
public:
    explicit GisCompanionProgram(QString name) : FName(std::move(name)) {}

    QString Name() override { return FName; }
    // Hands the text to the verb hook; without one every verb is refused.
    QString SendVerb(const QString& text) override;
    IMBGlobals& MBGlobals() override { return *this; }

    // Globals by name, case-insensitive; an unknown global is refused as the GIS refuses it.
    QString GetGlobal(const QString& name) override;
    void SetGlobal(const QString& name, const QString& value) override;
    // Declares a global (with its initial value); only declared globals can be read or set.
    void DeclareGlobal(const QString& name, const QString& value = QString());
    bool HasGlobal(const QString& name) const { return FGlobals.contains(name.toLower()); }
    // A global's value and, for a reader that reads it as a number, that number while the value
    // stays as it was read (setting the global forgets it).
    struct TGlobal {
        QString value;
        double number = 0;
        bool numberKnown = false;
    };
    // The global by name as GetGlobal finds it, or null; valid until a global is declared.
    TGlobal* FindGlobalEntry(const QString& name) { return FindGlobal(name); }

    // The program's arrays as plain storage: an element member is kept under its path
    // ("_Objects(1).P(2).Points(3).X"), an array's upper bound under the array's path ("_Objects",
    // "_Objects(1).P"). SendVerb answers "UBound(path)" and a stored path itself before any verb.
    void SetArrayValue(const QString& path, const QString& value);
    void SetArrayBound(const QString& arrayPath, int upperBound);
    // Drops an array with every element below it.
    void ClearArray(const QString& arrayPath);

    // Checks the array (GisCheckNodeArray) and hands it to the node hook; without one it is
    // refused, as a verb is without the verb hook.
    void AddNodes(int Polygon, int First, const double* XY, size_t Count) override;
    // Checks the point (GisCheckPoint) and hands it to the point hook.
    void SetPointObject(const QString& Table, int Row, double X, double Y) override;

    std::function<QString(const QString&)> verbHandler;
    std::function<void(int Polygon, int First, const double* XY, size_t Count)> nodesHandler;
    std::function<void(const QString& Table, int Row, double X, double Y)> pointHandler;
    // Called after a global is set by the program's peer (name, value).
    std::function<void(const QString&, const QString&)> onGlobalSet;

private:
    QString FName;
    QHash<QString, TGlobal> FGlobals;     // lower-case name -> value
    // Name as spelled -> its entry in FGlobals, so that a name asked for again is not lowered
    // and looked up again; emptied when a global is declared.
    QHash<QString, TGlobal*> FSpellings;
    struct TNameSlot {
        QString name;
        TGlobal* value = nullptr;
    };
    std::array<TNameSlot, 64> FNameSlots;
    TGlobal* FindGlobal(const QString& name);
    QHash<QString, QString> FArrayValues; // normalised path -> value
    QHash<QString, QString> FVerbKeys;    // verb as sent -> its normalised path
    const QString& VerbKey(const QString& text);
    QHash<QString, int> FArrayBounds;     // normalised array path -> upper bound
};
