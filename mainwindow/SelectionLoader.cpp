#include "SelectionLoader.h"

#include "core/SelectionTypes.h"
#include "gislink/MapInfoChannel.h"

#include "core/Errors.h"

#include "platform/gis/GisDeferred.h"
#include "platform/gis/dbus/GisBusProxy.h"

#include <QBasicTimer>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QTimerEvent>
#include <QRegularExpression>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Answers read ahead for one load, taken in the loader's own order. Reading has no effect, so a
// GIS in another process is asked the values of a load in a few round trips (everything whose
// question is known, then what the answers make known) instead of one per value; the model,
// and where a load fails, come out as when each value is asked in turn.
class TReadAhead {
public:
    explicit TReadAhead(IGisVerbReading& AReader) : FReader(AReader) {}

    // One round trip; false when there was nothing to ask or too much.
    bool Read(const std::vector<TGisRead>& AReads) {
        if (AReads.empty() || FCount + AReads.size() > MaxReads)
            return false;
        FCount += AReads.size();
        const std::vector<TGisAnswer> Answers = FReader.ReadMany(AReads);
        for (size_t I = 0; I < AReads.size() && I < Answers.size(); ++I)
            FAnswers.insert(Key(AReads[I].Global, AReads[I].Text), Answers[I]);
        return true;
    }
    bool Has(bool AGlobal, const QString& AText) const { return FAnswers.contains(Key(AGlobal, AText)); }
    // The answer read ahead, once; nullopt when it was not.
    std::optional<TGisAnswer> Take(bool AGlobal, const QString& AText) {
        const auto It = FAnswers.find(Key(AGlobal, AText));
        if (It == FAnswers.end())
            return std::nullopt;
        TGisAnswer A = It.value();
        FAnswers.erase(It);
        return A;
    }
    // An integer answer read ahead, left in place; nullopt when there is none.
    std::optional<int> PeekInt(const QString& AText) const {
        const auto It = FAnswers.constFind(Key(false, AText));
        if (It == FAnswers.constEnd() || It->Refused)
            return std::nullopt;
        try {
            return StrToIntStrict(It->Text);
        } catch (const EConvertError&) {
            return std::nullopt;
        }
    }

private:
    // A selection this large is read value by value past this many.
    static constexpr size_t MaxReads = 200000;
    static QString Key(bool AGlobal, const QString& AText) {
        return (AGlobal ? QLatin1Char('G') : QLatin1Char('V')) + AText;
    }
    IGisVerbReading& FReader;
    QHash<QString, TGisAnswer> FAnswers;
    size_t FCount = 0;
};

TReadAhead* ReadAhead = nullptr;

// Loads begun so far.
int LoadsBegun = 0;

// The windows' repaints held back while a reload the program asked for is on its way: the reload
// comes first, then the windows redraw what it left (each window that asked to, once). What
// holds them: an event filter on the application while held, nothing otherwise.
class THeldRepaints final : public QObject {
public:
    using QObject::QObject;
    void Hold(int AUntilLoad) {
        FUntilLoad = AUntilLoad;
        if (FHeld)
            return;
        FHeld = true;
        QCoreApplication::instance()->installEventFilter(this);
        // A reload that does not come (the GIS refused the request) holds nothing long.
        FBound.start(HoldBoundMs, this);
    }
    void LoadEnded() {
        if (FHeld && LoadsBegun >= FUntilLoad)
            Release();
    }
    bool Held() const { return FHeld; }
    void AfterRelease(QObject* AContext, std::function<void()> AWork) {
        FAfter.push_back({QPointer<QObject>(AContext), std::move(AWork)});
    }
    void Release() {
        if (!FHeld)
            return;
        FHeld = false;
        FBound.stop();
        QCoreApplication::instance()->removeEventFilter(this);
        const auto After = std::exchange(FAfter, {});
        for (const auto& [Context, Work] : After)
            if (Context)
                Work();
        for (const QPointer<QObject>& W : std::as_const(FWidgets))
            if (W)
                QCoreApplication::postEvent(W, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
        FWidgets.clear();
    }

protected:
    bool eventFilter(QObject* AObject, QEvent* AEvent) override {
        if (AEvent->type() != QEvent::UpdateRequest || !AObject->isWidgetType())
            return false;
        if (!FWidgets.contains(AObject))
            FWidgets << QPointer<QObject>(AObject);
        return true;
    }
    void timerEvent(QTimerEvent* AEvent) override {
        if (AEvent->timerId() == FBound.timerId())
            Release();
    }

private:
    static constexpr int HoldBoundMs = 250;
    bool FHeld = false;
    int FUntilLoad = 0;
    QBasicTimer FBound;
    QList<QPointer<QObject>> FWidgets;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> FAfter;
};

// Made with the first hold, owned by the application.
QPointer<THeldRepaints> HeldRepaints;

// With TERRAVOX_GIS_COUNTS naming a file, every load appends a line of what the program sent the
// GIS over the bus so far: "load <seconds since the epoch> <messages> <items> <waits> <ns waited>"
// (for the benchmarks: what a step cost is the difference of two lines).
void NoteGisCalls() {
    static const QString Path = qEnvironmentVariable("TERRAVOX_GIS_COUNTS");
    if (Path.isEmpty())
        return;
    const auto* Proxy = dynamic_cast<const GisBusProxy*>(MapInfoApp.get());
    if (!Proxy)
        return;
    QFile File(Path);
    if (!File.open(QIODevice::Append | QIODevice::Text))
        return;
    const GisBusProxy::TStats& S = Proxy->Stats();
    File.write(QStringLiteral("load %1 %2 %3 %4 %5\n")
                   .arg(double(QDateTime::currentMSecsSinceEpoch()) / 1000, 0, 'f', 3)
                   .arg(S.Messages)
                   .arg(S.Items)
                   .arg(S.Waits)
                   .arg(S.WaitNs)
                   .toUtf8());
}

// Operation states of the node overlays, during which the point names must not be reloaded.
bool OverlayState(int State) {
    return State == 63 || State == 73 || State == 74;
}

QString Answered(const TGisAnswer& A) {
    if (A.Refused)
        throw EGisRefused(A.Text);
    return A.Text;
}

QString Ask(const QString& Expression) {
    if (ReadAhead)
        if (const std::optional<TGisAnswer> A = ReadAhead->Take(false, Expression))
            return Answered(*A);
    return MBApp->SendVerb(Expression);
}

QString Global(const QString& Name) {
    if (ReadAhead)
        if (const std::optional<TGisAnswer> A = ReadAhead->Take(true, Name))
            return Answered(*A);
    return MBVars->GetGlobal(Name);
}

int AskInt(const QString& Expression) {
    return StrToIntStrict(Ask(Expression));
}

double AskReal(const QString& Expression) {
    return SelectionRealAnswer(Ask(Expression));
}

QString Obj(int I) {
    return QStringLiteral("_Objects(%1)").arg(I);
}

QString Section(int I, int J) {
    return Obj(I) + QStringLiteral(".P(%1)").arg(J);
}

TMyPoint ReadNode(int I, int J, int K) {
    const QString node = Section(I, J) + QStringLiteral(".Points(%1)").arg(K);
    TMyPoint p;
    p.X = AskReal(node + QStringLiteral(".X"));
    p.Y = AskReal(node + QStringLiteral(".Y"));
    p.ObjectIndex = I - 1;
    p.RingIndex = J - 1;
    p.PointIndex = K - 1;
    return p;
}

// The closing node carries only the coordinates of the first.
TMyPoint ClosingNode(const TMyPoints& Nodes) {
    TMyPoint p;
    if (!Nodes.isEmpty()) {
        p.X = Nodes.first().X;
        p.Y = Nodes.first().Y;
    }
    return p;
}

void ReadSections(TSelectedObject& O, int I, bool Region) {
    const int s = AskInt(QStringLiteral("UBound(") + Obj(I) + QStringLiteral(".P)"));
    O.Rings.resize(qMax(s, 0));
    O.PAreaOrLength.resize(qMax(s, 0));
    if (Region)
        O.InPolygon.resize(qMax(s, 0));
    for (int j = 1; j <= s; ++j) {
        O.PAreaOrLength[j - 1] = AskReal(Section(I, j) + QStringLiteral(".PAreaOrLength"));
        if (Region)
            O.InPolygon[j - 1] = AskInt(Section(I, j) + QStringLiteral(".InPolygon"));
        const int m = AskInt(QStringLiteral("UBound(") + Section(I, j) + QStringLiteral(".Points)"));
        TMyPoints& ring = O.Rings[j - 1];
        for (int k = 1; k <= m; ++k)
            ring.append(ReadNode(I, j, k));
        // A polyline section without points stays empty: there is no first node to repeat.
        if (!Region && m > 0)
            ring.append(ClosingNode(ring));
    }
}

QString NodeX(int I, int J, int K) {
    return Section(I, J) + QStringLiteral(".Points(%1).X").arg(K);
}

QString NodeY(int I, int J, int K) {
    return Section(I, J) + QStringLiteral(".Points(%1).Y").arg(K);
}

// The places of the previous model that a reload of the same objects asks again, read with the
// first wave: the objects' types and rows and, by their kinds then, their measures, section
// counts, sections' values and node counts, and a line's or a point's nodes. A reload after the
// program's own node edits then takes two round trips (these, then the nodes). Nodes of sections
// are left out, as is everything past a bound: a selection of other objects wastes little.
// The number of objects guessed.
constexpr size_t GuessBound = 256;
int GuessFromPreviousModel(std::vector<TGisRead>& AWave) {
    const auto Verb = [&](const QString& T) { AWave.push_back(TGisRead{false, T}); };
    const size_t From = AWave.size();
    int I = 1;
    for (; I <= SelectedObjects.size() && AWave.size() - From < GuessBound; ++I) {
        const TSelectedObject& O = SelectedObjects[I - 1];
        for (const char* Member : {".Type", ".RowID", ".SelectionRowID"})
            Verb(Obj(I) + QLatin1String(Member));
        if (O.Kind == KindRegion || O.Kind == KindPolyline) {
            Verb(Obj(I) + QStringLiteral(".AreaOrLength"));
            Verb(QStringLiteral("UBound(") + Obj(I) + QStringLiteral(".P)"));
            for (int J = 1; J <= O.Rings.size(); ++J) {
                Verb(Section(I, J) + QStringLiteral(".PAreaOrLength"));
                if (O.Kind == KindRegion)
                    Verb(Section(I, J) + QStringLiteral(".InPolygon"));
                Verb(QStringLiteral("UBound(") + Section(I, J) + QStringLiteral(".Points)"));
            }
        } else if (O.Kind == KindLine || O.Kind == KindPoint) {
            if (O.Kind == KindLine)
                Verb(Obj(I) + QStringLiteral(".AreaOrLength"));
            for (int K = 1; K <= (O.Kind == KindLine ? 2 : 1); ++K) {
                Verb(NodeX(I, 1, K));
                Verb(NodeY(I, 1, K));
            }
        }
    }
    return I - 1;
}

// An object the previous model did not have is guessed to be the commonest kind, a region or a
// polyline of one section: with its type and rows go its measure and section count, its first
// section's values and node count and that section's first two nodes, which are asked of a line
// as well. A point wastes six reads, a line four.
void GuessNewObject(std::vector<TGisRead>& AWave, int I) {
    const auto Verb = [&](const QString& T) { AWave.push_back(TGisRead{false, T}); };
    Verb(Obj(I) + QStringLiteral(".AreaOrLength"));
    Verb(QStringLiteral("UBound(") + Obj(I) + QStringLiteral(".P)"));
    Verb(Section(I, 1) + QStringLiteral(".PAreaOrLength"));
    Verb(Section(I, 1) + QStringLiteral(".InPolygon"));
    Verb(QStringLiteral("UBound(") + Section(I, 1) + QStringLiteral(".Points)"));
    for (int K = 1; K <= 2; ++K) {
        Verb(NodeX(I, 1, K));
        Verb(NodeY(I, 1, K));
    }
}

// Reads ahead, wave by wave, what the load will ask: the globals and the object count; each
// object's type and rows; by type its measure and section count or its nodes; each section's
// values and node count; the nodes. What an earlier wave read already is not asked again, and a
// wave with nothing left to ask does not go out. An answer that is refused or no integer ends
// the read ahead there: the load asks the rest itself and fails where it would.
void ReadAheadOfLoad(TReadAhead& R) {
    const auto Verb = [](const QString& T) { return TGisRead{false, T}; };
    const auto Global = [](const QString& T) { return TGisRead{true, T}; };
    std::vector<TGisRead> Wave{Global(MBGlobal::SelectedTable), Global(MBGlobal::NonEarthSelection),
                               Verb(MBVerb::UBoundObjects),     Global(MBGlobal::XYunit),
                               Global(MBGlobal::AreaUnit),      Global(MBGlobal::DistUnit)};
    const int Guessed = GuessFromPreviousModel(Wave);
    R.Read(Wave);
    // Whether the wave went out, or had nothing left to ask.
    const auto ReadNew = [&R](std::vector<TGisRead>& AWave) {
        std::erase_if(AWave, [&R](const TGisRead& A) { return R.Has(A.Global, A.Text); });
        const bool Sent = AWave.empty() || R.Read(AWave);
        AWave.clear();
        return Sent;
    };
    const int N = R.PeekInt(MBVerb::UBoundObjects).value_or(0);
    Wave.clear();
    for (int I = 1; I <= N; ++I) {
        for (const char* Member : {".Type", ".RowID", ".SelectionRowID"})
            Wave.push_back(Verb(Obj(I) + QLatin1String(Member)));
        if (I > Guessed && size_t(I - Guessed) * 9 <= GuessBound)
            GuessNewObject(Wave, I);
    }
    if (!ReadNew(Wave))
        return;
    QVector<int> Sectioned; // objects whose sections are read next
    for (int I = 1; I <= N; ++I) {
        const std::optional<int> Type = R.PeekInt(Obj(I) + QStringLiteral(".Type"));
        if (!Type)
            break;
        if (*Type == 7 || *Type == 4) {
            Wave.push_back(Verb(Obj(I) + QStringLiteral(".AreaOrLength")));
            Wave.push_back(Verb(QStringLiteral("UBound(") + Obj(I) + QStringLiteral(".P)")));
            Sectioned << I;
        } else if (*Type == 3 || *Type == 5) {
            if (*Type == 3)
                Wave.push_back(Verb(Obj(I) + QStringLiteral(".AreaOrLength")));
            for (int K = 1; K <= (*Type == 3 ? 2 : 1); ++K) {
                Wave.push_back(Verb(NodeX(I, 1, K)));
                Wave.push_back(Verb(NodeY(I, 1, K)));
            }
        }
    }
    if (!ReadNew(Wave))
        return;
    QVector<std::pair<int, int>> Sections; // sections whose nodes are read next
    for (int I : std::as_const(Sectioned)) {
        const std::optional<int> S = R.PeekInt(QStringLiteral("UBound(") + Obj(I) + QStringLiteral(".P)"));
        if (!S)
            break;
        const bool Region = R.PeekInt(Obj(I) + QStringLiteral(".Type")) == 7;
        for (int J = 1; J <= *S; ++J) {
            Wave.push_back(Verb(Section(I, J) + QStringLiteral(".PAreaOrLength")));
            if (Region)
                Wave.push_back(Verb(Section(I, J) + QStringLiteral(".InPolygon")));
            Wave.push_back(Verb(QStringLiteral("UBound(") + Section(I, J) + QStringLiteral(".Points)")));
            Sections.push_back({I, J});
        }
    }
    if (!ReadNew(Wave))
        return;
    for (const auto& [I, J] : std::as_const(Sections)) {
        const std::optional<int> M =
            R.PeekInt(QStringLiteral("UBound(") + Section(I, J) + QStringLiteral(".Points)"));
        if (!M)
            break;
        for (int K = 1; K <= *M; ++K) {
            Wave.push_back(Verb(NodeX(I, J, K)));
            Wave.push_back(Verb(NodeY(I, J, K)));
        }
    }
    ReadNew(Wave);
}

} // namespace

double SelectionRealAnswer(const QString& Text) {
    // Either decimal separator, whatever the locale: a coordinate "12,5" is 12.5, not 12.
    static const QRegularExpression number(
        QStringLiteral(R"(^\s*[+-]?(\d+([.,]\d*)?|[.,]\d+)([eE][+-]?\d+)?\s*$)"));
    if (number.match(Text).hasMatch()) {
        QString t = Text.trimmed();
        t.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double v = t.toDouble(&ok);
        if (ok && std::isfinite(v))
            return v;
    }
    throw EConvertError(QStringLiteral("'%1' не является допустимым числом").arg(Text));
}

void HoldRepaintsUntilReload() {
    if (!HeldRepaints && QCoreApplication::instance())
        HeldRepaints = new THeldRepaints(QCoreApplication::instance());
    if (HeldRepaints)
        HeldRepaints->Hold(LoadsBegun + 1);
}

bool RepaintsHeld() {
    return HeldRepaints && HeldRepaints->Held();
}

void WhenRepaintsGoOn(QObject* Context, std::function<void()> Work) {
    if (RepaintsHeld())
        HeldRepaints->AfterRelease(Context, std::move(Work));
    else
        Work();
}

void LoadSelectionModel(QString& SelectedTable, ISelectionLoadHost* Host) {
    ++LoadsBegun;
    // Repaints held for this load go on once it has run, whatever its end; the calls are counted.
    struct TRepaintsAfter {
        ~TRepaintsAfter() {
            NoteGisCalls();
            if (HeldRepaints)
                HeldRepaints->LoadEnded();
        }
    } RepaintsAfter;
    // Over the bus the values come read ahead; in process each is asked in turn.
    std::optional<TReadAhead> Ahead;
    if (auto* Reader = dynamic_cast<IGisVerbReading*>(MBApp.get())) {
        Ahead.emplace(*Reader);
        ReadAheadOfLoad(*Ahead);
    }
    struct TReadAheadScope {
        explicit TReadAheadScope(TReadAhead* A) { ReadAhead = A; }
        ~TReadAheadScope() { ReadAhead = nullptr; }
    } Scope(Ahead ? &*Ahead : nullptr);

    SelectedTable = Global(MBGlobal::SelectedTable);
    SelectionUnits.ForceDecimalCoords = StrToIntStrict(Global(MBGlobal::NonEarthSelection));

    SelectedObjects.clear();
    const int n = AskInt(MBVerb::UBoundObjects);
    SelectedObjects.resize(qMax(n, 0));
    int regions = 0, polylines = 0, lines = 0, points = 0;
    for (int i = 1; i <= n; ++i) {
        TSelectedObject& o = SelectedObjects[i - 1];
        const int type = AskInt(Obj(i) + QStringLiteral(".Type"));
        o.RowID = AskInt(Obj(i) + QStringLiteral(".RowID"));
        o.SelectionRowID = AskInt(Obj(i) + QStringLiteral(".SelectionRowID"));
        switch (type) {
        case 7:
            o.KindNumber = ++regions;
            o.Kind = KindRegion;
            o.AreaOrLength = AskReal(Obj(i) + QStringLiteral(".AreaOrLength"));
            ReadSections(o, i, true);
            break;
        case 4:
            o.KindNumber = ++polylines;
            o.Kind = KindPolyline;
            o.AreaOrLength = AskReal(Obj(i) + QStringLiteral(".AreaOrLength"));
            ReadSections(o, i, false);
            break;
        case 3: {
            o.KindNumber = ++lines;
            o.Kind = KindLine;
            o.AreaOrLength = AskReal(Obj(i) + QStringLiteral(".AreaOrLength"));
            TMyPoints ring{ReadNode(i, 1, 1), ReadNode(i, 1, 2)};
            ring.append(ClosingNode(ring));
            o.Rings = {ring};
            break;
        }
        case 5: {
            o.KindNumber = ++points;
            o.Kind = KindPoint;
            TMyPoints ring{ReadNode(i, 1, 1)};
            ring.append(ClosingNode(ring));
            o.Rings = {ring};
            break;
        }
        default:
            break;
        }
    }

    SelectionUnits.XYUnit = Global(MBGlobal::XYunit);
    SelectionUnits.AreaUnit = Global(MBGlobal::AreaUnit);
    SelectionUnits.DistUnit = Global(MBGlobal::DistUnit);
    // The refreshes below ask the GIS themselves.
    ReadAhead = nullptr;

    if (!Host)
        return;
    Host->UpdateSelectionSource();
    Host->ProcessSelection();
    if (!OverlayState(Host->State()))
        Host->LoadPointNames();
    Host->CoordsBox1Change();
}
