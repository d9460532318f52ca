// Speed of the cadastre import: documents and archives into layer tables through the GIS engine,
// beside the time xmllint needs to parse the same XML.
//
//   cadastre-import-bench [--bus [--bus-only]] [--real [--one-parcel N]] [--again] [--trees] [--into DIR] [--plan-mb N[,N...]]
//                         [--plans-in DIR] [FILE ...]
//   cadastre-import-bench --dump DIR
//   cadastre-import-bench --polygons N
//
// Without files it writes cadastral plans of a territory of 10, 25 and 50 MB (the sizes given by
// --plan-mb otherwise; blocks of a small plan repeated; kept in --plans-in) and imports each, so
// that the growth of the cost shows in one run. --real writes plans of one block instead, its
// parcels edge to edge and their point numbers recurring, each with the address, rights, cost and
// parts real parcels carry around their few coordinates, as real plans are; --one-parcel N puts
// one parcel of N points among them (--make-only: the plans are written, nothing imported). Each process's peak memory is given against the file's size
// (in process; over the bus the importer and gis-session apart). --again imports each
// plan a second time over the layers its first import wrote (on the same GIS), as next month's
// plan of a territory is imported over this month's, and gives that time beside the first's.
// The GIS session started is $TERRAVOX_GIS_SESSION when set (another build's), started with the
// allocator's tunables scripts/run.sh gives (this process takes them when started with
// GLIBC_TUNABLES set so, as scripts/run.sh does). In process the importer works on an engine of its own; with --bus it
// also works, in this process, against a gis-session started on a private session bus, as the
// program does, and both are shown beside xmllint. Exits 1 when an input failed, after importing
// the rest. --dump prints every table below DIR row by row (values, objects, styles), so that the
// tables two builds wrote can be compared. --polygons sends, over the private bus, what building N
// regions from a coordinate file and their undo send (the same verbs, globals and statements),
// once waiting for every call and once deferred.
//
// Built twice: cadastre-import-bench links the GIS engine; cadastre-bus-import-bench
// (TERRAVOX_BENCH_IN_PROCESS 0) does not, and imports over the bus only (--bus --bus-only implied,
// --dump refused), its process mapping what the program maps while it imports over the bus: the
// program loads the engine (GDAL, GEOS, PROJ) only for an import in its own process.

#include "ProcessMemory.h"
#include "core/MallocTunables.h"
#include "platform/gis/GisDeferred.h"
#include "platform/gis/GisPointRows.h"
#ifndef TERRAVOX_BENCH_IN_PROCESS
#error "TERRAVOX_BENCH_IN_PROCESS is given by the build: 1 with the GIS engine linked, 0 without"
#endif
#if TERRAVOX_BENCH_IN_PROCESS
#include "platform/gis/GisCompanion.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/companion/CompanionEmulation.h"
#endif
#include "platform/gis/dbus/GisBusProxy.h"
#include "tables/CadastreImport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>
#include <memory>
#include <tuple>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace {
// The high-water mark of a process's resident memory (this one's by default).
long PeakRssKb(qint64 Pid = 0) {
    return bench::StatusKb("VmHWM:", Pid);
}

using bench::ResetPeak;

// One parcel of a real-shaped plan: a ring of `points` ordinates and the closing one.
void WriteParcel(QTextStream& o, int block, int n) {
    const double x0 = 10000 + (n % 500) * 40.0, y0 = 20000 + (n / 500) * 40.0;
    o << "      <Parcel CadastralNumber=\"77:01:000" << 1000 + block << ':' << n << "\" State=\"06\" DateCreated=\"2008-04-21\">\n"
      << "        <Area><Area>1200</Area><Unit>055</Unit><Inaccuracy>12</Inaccuracy></Area>\n"
      << "        <Location><inBounds>1</inBounds><Address><Note>г. Москва, ул. Тверская, д. " << n
      << "</Note></Address></Location>\n"
      << "        <Category>003002000000</Category>\n"
      << "        <Utilization Utilization=\"141001000000\" ByDoc=\"для индивидуального жилищного строительства\"/>\n"
      << "        <Name>01</Name>\n"
      << "        <EntitySpatial EntSys=\"ID1\">\n          <SpatialElement>\n";
    const double dx[] = {0, 30, 30, 15, 0, 0};
    const double dy[] = {0, 0, 30, 35, 30, 0};
    for (int k = 0; k < 6; ++k) {
        const int num = k < 5 ? k + 1 : 1;
        o << "            <SpelementUnit TypeUnit=\"Точка\" SuNmb=\"" << num << "\"><Ordinate X=\""
          << QString::number(x0 + dx[k], 'f', 2) << "\" Y=\"" << QString::number(y0 + dy[k], 'f', 2)
          << "\" OrdNmb=\"" << num << "\" NumGeopoint=\"" << n * 10 + num
          << "\" DeltaGeopoint=\"0.1\"/></SpelementUnit>\n";
    }
    o << "          </SpatialElement>\n        </EntitySpatial>\n      </Parcel>\n";
}

// A plan shaped as real ones are: one block of thousands of parcels laid edge to edge, each
// numbering its own boundary points, so that neighbours share their ordinates but hardly a point
// (number and ordinates) recurs beyond the ring's closing one. Each parcel is a square with two
// points on each side between its corners, on a grid the whole block shares. Around its few
// coordinates a parcel carries what real ones do, in the proportions of a real block of 9,950
// parcels, 144,000 ordinates, 132,500 distinct points and 50 MB: its address in full, its rights
// with their registration, its cadastral cost, and on two parcels in seven a part (a lease or a
// utility zone) with its encumbrance, the encumbrance's document and a ring of its own.
//
// OneParcel > 0: among them, about halfway through the file, one parcel whose ring has that many
// points (a large estate or a linear object), on a circle beside the grid. Its units are written
// as documents of that size mostly are, unindented and with their unit number only, so that
// 390,000 of them fit a 50 MB block with other parcels around; each is a point of its own.
QString MakeRealPlan(const QString& Folder, qint64 MinBytes, int OneParcel, int& Parcels, qint64& Ordinates,
                     qint64& Distinct) {
    const QString path = Folder + QStringLiteral("/kpt-block.xml");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    QTextStream o(&f);
    o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KPT xmlns=\"urn://x-artefacts-rosreestr-ru/outgoing/kpt/10.0.1\">\n"
      << "  <CadastralBlocks>\n   <CadastralBlock CadastralNumber=\"77:01:0001001\">\n"
      << "    <Area><Total>2500000</Total><Unit>055</Unit></Area>\n    <Parcels>\n";
    constexpr int kColumns = 100, kSteps = 3;
    constexpr double kSide = 24.0, kStep = kSide / kSteps;
    // Point numbers run through the block, parcel after parcel.
    int nextNumber = 1;
    QSet<QString> points;
    const auto ordinate = [&](const char* Indent, int Su, double X, double Y, int Number) {
        const QString x = QString::number(400000 + X, 'f', 2), y = QString::number(1300000 + Y, 'f', 2);
        o << Indent << "<SpelementUnit TypeUnit=\"Точка\" SuNmb=\"" << Su << "\"><Ordinate X=\"" << x << "\" Y=\"" << y
          << "\" OrdNmb=\"" << Su << "\" NumGeopoint=\"" << Number << "\" DeltaGeopoint=\"0.1\"/></SpelementUnit>\n";
        ++Ordinates;
        points.insert(QString::number(Number) + QLatin1Char(' ') + x + QLatin1Char(' ') + y);
    };
    Parcels = 0;
    Ordinates = 0;
    // The large parcel goes where the others before it and after it weigh about the same.
    constexpr qint64 kLargeUnitBytes = 110;
    const qint64 largeAt = std::max<qint64>(0, (MinBytes - OneParcel * kLargeUnitBytes) / 2);
    bool largeWritten = OneParcel <= 0;
    const auto writeLarge = [&] {
        const int house = ++Parcels;
        o << "      <Parcel CadastralNumber=\"77:01:0001001:" << house << "\" State=\"06\" DateCreated=\"2008-04-21\">\n"
          << "        <Area><Area>78539816</Area><Unit>055</Unit><Inaccuracy>3100</Inaccuracy></Area>\n"
          << "        <Location><inBounds>0</inBounds><Address><Note>г. Москва, р-н Северный, лесной массив"
          << "</Note></Address></Location>\n"
          << "        <Category>003005000000</Category>\n"
          << "        <Utilization Utilization=\"141001000000\" ByDoc=\"для размещения лесопарка\"/>\n"
          << "        <Name>01</Name>\n"
          << "        <CadastralCost Value=\"987654321.00\" Unit=\"383\"/>\n"
          << "        <EntitySpatial EntSys=\"ID1\">\n          <SpatialElement>\n";
        // A circle 5 km across west of the grid: neighbouring points 8 cm apart at 390,000 of them.
        constexpr double kRadius = 5000, kPi = 3.14159265358979323846;
        for (int k = 0; k <= OneParcel; ++k) {
            const int su = k < OneParcel ? k + 1 : 1;
            const double a = 2 * kPi * (k < OneParcel ? k : 0) / OneParcel;
            const QString x = QString::number(394000 + kRadius * std::cos(a), 'f', 2),
                          y = QString::number(1301200 + kRadius * std::sin(a), 'f', 2);
            o << "<SpelementUnit TypeUnit=\"Точка\" SuNmb=\"" << su << "\"><Ordinate X=\"" << x << "\" Y=\"" << y
              << "\"/></SpelementUnit>\n";
            ++Ordinates;
            if (k < OneParcel)
                points.insert(QString::number(su) + QLatin1Char(' ') + x + QLatin1Char(' ') + y);
        }
        o << "          </SpatialElement>\n        </EntitySpatial>\n      </Parcel>\n";
        o.flush();
        largeWritten = true;
    };
    while (f.size() < MinBytes || !largeWritten) {
        if (!largeWritten && f.size() >= largeAt) {
            writeLarge();
            continue;
        }
        const int n = Parcels++;
        const int i = n % kColumns, j = n / kColumns;
        const int house = n + 1;
        o << "      <Parcel CadastralNumber=\"77:01:0001001:" << house << "\" State=\"06\" DateCreated=\"2008-04-21\">\n"
          << "        <Area><Area>576</Area><Unit>055</Unit><Inaccuracy>8</Inaccuracy></Area>\n"
          << "        <Location><inBounds>1</inBounds><Placed>Почтовый адрес ориентира: г. Москва, ул. Садовая</Placed>\n"
          << "          <Address><OKATO>45286590000</OKATO><KLADR>77000000000077100</KLADR><OKTMO>45375000</OKTMO>"
          << "<PostalCode>1250" << 10 + n % 90 << "</PostalCode><Region>77</Region>"
          << "<District Name=\"Северный\" Type=\"р-н\"/><City Name=\"Москва\" Type=\"г\"/>"
          << "<Locality Name=\"Дмитровское\" Type=\"п\"/><Street Name=\"Садовая\" Type=\"ул\"/>"
          << "<Level1 Type=\"д\" Value=\"" << house << "\"/><Level2 Type=\"корп\" Value=\"" << 1 + n % 3 << "\"/>"
          << "<Other>участок находится примерно в " << 40 + n % 200 << " м от ориентира по направлению на "
          << "северо-восток</Other>\n"
          << "          <Note>г. Москва, р-н Северный, п. Дмитровское, ул. Садовая, д. " << house << ", корп. "
          << 1 + n % 3 << "</Note></Address></Location>\n"
          << "        <Category>003002000000</Category>\n"
          << "        <Utilization Utilization=\"141001000000\" ByDoc=\"для индивидуального жилищного строительства\"/>\n"
          << "        <Name>01</Name>\n"
          << "        <Rights>\n"
          << "          <Right><Name>Собственность</Name><Type>001001000000</Type><ShareText>1/2</ShareText>"
          << "<Registration><RegNumber>77-77/012-77/012/004/2015-" << house << "/1</RegNumber>"
          << "<RegDate>2015-06-01</RegDate></Registration>\n"
          << "            <Documents><Document><CodeDocument>558401010100</CodeDocument><Name>Договор купли-продажи "
          << "земельного участка</Name><Number>" << house << "/1-КП</Number><Date>2015-05-14</Date>"
          << "<IssueOrgan>Нотариус г. Москвы</IssueOrgan></Document></Documents></Right>\n"
          << "          <Right><Name>Общая долевая собственность</Name><Type>001002000000</Type><ShareText>1/2</ShareText>"
          << "<Registration><RegNumber>77-77/012-77/012/004/2015-" << house << "/2</RegNumber>"
          << "<RegDate>2015-06-01</RegDate></Registration>\n"
          << "            <Documents><Document><CodeDocument>558401010100</CodeDocument><Name>Свидетельство о праве на "
          << "наследство по закону</Name><Number>" << house << "/2-Н</Number><Date>2015-04-02</Date>"
          << "<IssueOrgan>Нотариус г. Москвы</IssueOrgan></Document></Documents></Right>\n"
          << "        </Rights>\n";
        const int I0 = i * kSteps, J0 = j * kSteps;
        const int first = nextNumber;
        nextNumber += 4 * kSteps;
        if (n % 7 == 0 || n % 7 == 4) {
            // A strip along one side of the parcel: the side's corner nodes and two points inside.
            const bool lease = n % 7 == 0;
            o << "        <SubParcels>\n          <SubParcel NumberRecord=\"1\" State=\"06\">\n"
              << "            <Area><Area>" << (lease ? 96 : 48) << "</Area><Unit>055</Unit></Area>\n"
              << "            <Encumbrance><Name>"
              << (lease ? "Аренда (в том числе, субаренда)" : "Охранная зона инженерных коммуникаций (кабель связи)")
              << "</Name><Type>" << (lease ? "022006000000" : "022004000000") << "</Type>\n"
              << "              <Registration><RegNumber>77-77/012-77/012/011/2016-" << house
              << "/1</RegNumber><RegDate>2016-02-10</RegDate></Registration>\n"
              << "              <Document><CodeDocument>558203000000</CodeDocument><Name>"
              << (lease ? "Договор аренды земельного участка" : "Постановление об установлении охранной зоны")
              << "</Name><Number>" << house << "-АЗ</Number><Date>2016-01-20</Date>"
              << "<IssueOrgan>Департамент городского имущества города Москвы</IssueOrgan></Document>\n"
              << "            </Encumbrance>\n"
              << "            <EntitySpatial EntSys=\"ID1\">\n              <SpatialElement>\n";
            // Set back from the parcel's side, with points of its own.
            const double depth = lease ? 4.0 : 2.0, x0 = J0 * kStep + 0.5, y0 = I0 * kStep + 0.5;
            const int own = nextNumber;
            nextNumber += 4;
            ordinate("                ", 1, x0, y0, own);
            ordinate("                ", 2, x0, y0 + kSide - 1, own + 1);
            ordinate("                ", 3, x0 + depth, y0 + kSide - 1, own + 2);
            ordinate("                ", 4, x0 + depth, y0, own + 3);
            ordinate("                ", 1, x0, y0, own);
            o << "              </SpatialElement>\n            </EntitySpatial>\n          </SubParcel>\n"
              << "        </SubParcels>\n";
        }
        o << "        <CadastralCost Value=\"" << 3456789 + n % 1000 << ".12\" Unit=\"383\"/>\n"
          << "        <EntitySpatial EntSys=\"ID1\">\n          <SpatialElement>\n";
        // The perimeter's grid nodes anticlockwise from the south-west corner, and that corner again.
        QVector<std::pair<int, int>> ring;
        for (int k = 0; k < kSteps; ++k)
            ring.push_back({I0 + k, J0});
        for (int k = 0; k < kSteps; ++k)
            ring.push_back({I0 + kSteps, J0 + k});
        for (int k = 0; k < kSteps; ++k)
            ring.push_back({I0 + kSteps - k, J0 + kSteps});
        for (int k = 0; k < kSteps; ++k)
            ring.push_back({I0, J0 + kSteps - k});
        ring.push_back(ring.front());
        for (int k = 0; k < ring.size(); ++k) {
            const auto [I, J] = ring.at(k);
            ordinate("            ", k + 1 < ring.size() ? k + 1 : 1, J * kStep, I * kStep,
                     first + (k + 1 < ring.size() ? k : 0));
        }
        o << "          </SpatialElement>\n        </EntitySpatial>\n      </Parcel>\n";
        if (n % 64 == 0)
            o.flush();
    }
    o << "    </Parcels>\n    <SpatialData><EntitySpatial EntSys=\"ID1\"><SpatialElement>\n";
    const double side = kSide * kColumns, depth = kSide * ((Parcels + kColumns - 1) / kColumns);
    for (int k = 0; k < 5; ++k)
        o << "     <SpelementUnit TypeUnit=\"Точка\" SuNmb=\"" << (k % 4) + 1 << "\"><Ordinate X=\""
          << QString::number(400000 + (k == 1 || k == 2) * depth, 'f', 2) << "\" Y=\""
          << QString::number(1300000 + (k == 2 || k == 3) * side, 'f', 2) << "\" OrdNmb=\"" << (k % 4) + 1
          << "\"/></SpelementUnit>\n";
    o << "    </SpatialElement></EntitySpatial></SpatialData>\n   </CadastralBlock>\n  </CadastralBlocks>\n"
      << "  <CertificationDoc><Organization>Управление Росреестра</Organization>"
      << "<Date>2015-03-12</Date><Number>77/501/15-12345</Number><Appointment>Инженер</Appointment>"
      << "<FIO>Иванов И. И.</FIO></CertificationDoc>\n"
      << "  <CoordSystems><CoordSystem Name=\"МСК-77\" CsId=\"ID1\"/></CoordSystems>\n</KPT>\n";
    o.flush();
    Distinct = points.size();
    return path;
}

QString MakePlan(const QString& Folder, qint64 MinBytes) {
    const QString path = Folder + QStringLiteral("/kpt-bench.xml");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    QTextStream o(&f);
    o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KPT xmlns=\"urn://x-artefacts-rosreestr-ru/outgoing/kpt/10.0.1\">\n"
      << "  <CadastralBlocks>\n";
    int block = 0;
    while (f.size() < MinBytes) {
        o << "   <CadastralBlock CadastralNumber=\"77:01:000" << 1000 + block << "\">\n"
          << "    <Area><Total>250000</Total><Unit>055</Unit></Area>\n    <Parcels>\n";
        for (int n = 1; n <= 2000; ++n)
            WriteParcel(o, block, n);
        o << "    </Parcels>\n    <Zones>\n     <Zone><AccountNumber>77.01.2." << block
          << "</AccountNumber><Description>Охранная зона \"Кабель\"</Description><SpecialZone/>\n"
          << "      <EntitySpatial EntSys=\"ID1\"><SpatialElement>\n";
        for (int k = 0; k < 5; ++k)
            o << "        <SpelementUnit TypeUnit=\"Точка\" SuNmb=\"" << (k % 4) + 1 << "\"><Ordinate X=\""
              << 9000 + (k == 1 || k == 2) * 100 << "\" Y=\"" << 19000 + (k == 2 || k == 3) * 100 << "\" OrdNmb=\""
              << (k % 4) + 1 << "\"/></SpelementUnit>\n";
        o << "      </SpatialElement></EntitySpatial>\n     </Zone>\n    </Zones>\n"
          << "    <SpatialData><EntitySpatial EntSys=\"ID1\"><SpatialElement>\n";
        for (int k = 0; k < 5; ++k)
            o << "     <SpelementUnit TypeUnit=\"Точка\" SuNmb=\"" << (k % 4) + 1 << "\"><Ordinate X=\""
              << 10000 + (k == 1 || k == 2) * 20000 << "\" Y=\"" << 20000 + (k == 2 || k == 3) * 2000
              << "\" OrdNmb=\"" << (k % 4) + 1 << "\"/></SpelementUnit>\n";
        o << "    </SpatialElement></EntitySpatial></SpatialData>\n   </CadastralBlock>\n";
        o.flush();
        ++block;
    }
    o << "  </CadastralBlocks>\n  <CertificationDoc><Organization>Управление Росреестра</Organization>"
      << "<Date>2015-03-12</Date><Number>77/501/15-12345</Number><Appointment>Инженер</Appointment>"
      << "<FIO>Иванов И. И.</FIO></CertificationDoc>\n"
      << "  <CoordSystems><CoordSystem Name=\"МСК-77\" CsId=\"ID1\"/></CoordSystems>\n</KPT>\n";
    o.flush();
    return path;
}

// Processor seconds: on a loaded machine the wall clock tells more of the others than of the
// import, so ratios are given of both.
double CpuSeconds(int Who) {
    rusage u{};
    getrusage(Who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double CpuSecondsOf(qint64 Pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(Pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = f.readAll();
    // Fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// Wall and processor seconds of xmllint --stream on the file: the least of three runs, as on a
// loaded machine one run of a fraction of a second varies by half.
std::pair<double, double> XmllintSeconds(const QString& Path) {
    std::pair<double, double> best{-1, -1};
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer t;
        t.start();
        const double cpu = CpuSeconds(RUSAGE_CHILDREN);
        QProcess p;
        p.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--stream"), Path});
        if (!p.waitForFinished(-1) || p.exitCode() != 0)
            return {-1, -1};
        const double wall = t.nsecsElapsed() / 1e9, used = CpuSeconds(RUSAGE_CHILDREN) - cpu;
        if (best.first < 0 || wall < best.first)
            best.first = wall;
        if (best.second < 0 || used < best.second)
            best.second = used;
    }
    return best;
}

// Counts what the importer asks of the GIS and of its program, and the time spent in it. A
// million calls are timed, so each is stamped by the processor's cycle counter (a few
// nanoseconds) rather than the clock (some 30 here), which would add to the import it measures.
struct TCalls {
    qint64 Statements = 0, Evals = 0, Globals = 0, Verbs = 0;
    quint64 Ticks = 0;
    qint64 All() const { return Statements + Evals + Globals + Verbs; }
};

quint64 Ticks() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return quint64(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

class TTimed {
public:
    explicit TTimed(TCalls& C) : FCalls(C), FStart(Ticks()) {}
    ~TTimed() { FCalls.Ticks += Ticks() - FStart; }

private:
    TCalls& FCalls;
    quint64 FStart;
};

class TCountingProgram final : public IMapBasicApplication, public IMBGlobals, public IGisVerbPosting,
                               public IGisNodeArrays, public IGisPointRows {
public:
    TCountingProgram(IMapBasicApplication& P, TCalls& C)
        : FP(P), FC(C), FArrays(dynamic_cast<IGisNodeArrays*>(&P)), FPointRows(dynamic_cast<IGisPointRows*>(&P)) {}
    // A point's row and object in one call pass through as the program wrapped takes them,
    // counted as the statement and the verb it stands for.
    bool TakesPointRows() override { return FPointRows && FPointRows->TakesPointRows(); }
    void InsertPointRow(const QString& Table, const QStringList& Columns, std::span<const GisGivenValue> Values,
                        int Row, double X, double Y) override {
        TTimed t(FC);
        ++FC.Statements;
        ++FC.Verbs;
        FPointRows->InsertPointRow(Table, Columns, Values, Row, X, Y);
    }
    // Coordinates as numbers go through as the program wrapped takes them.
    bool TakesNodeArrays() override { return FArrays && FArrays->TakesNodeArrays(); }
    void AddNodes(int Polygon, int First, const double* XY, size_t Count) override {
        TTimed t(FC);
        ++FC.Verbs;
        FArrays->AddNodes(Polygon, First, XY, Count);
    }
    void SetPointObject(const QString& Table, int Row, double X, double Y) override {
        TTimed t(FC);
        ++FC.Verbs;
        FArrays->SetPointObject(Table, Row, X, Y);
    }
    QString Name() override { return FP.Name(); }
    QString SendVerb(const QString& Text) override {
        TTimed t(FC);
        ++FC.Verbs;
        return FP.SendVerb(Text);
    }
    void PostVerb(const QString& Text) override {
        TTimed t(FC);
        ++FC.Verbs;
        GisPostVerb(FP, Text);
    }
    IMBGlobals& MBGlobals() override { return *this; }
    QString GetGlobal(const QString& Name) override {
        TTimed t(FC);
        ++FC.Globals;
        return FP.MBGlobals().GetGlobal(Name);
    }
    void SetGlobal(const QString& Name, const QString& Value) override {
        TTimed t(FC);
        ++FC.Globals;
        FP.MBGlobals().SetGlobal(Name, Value);
    }

private:
    IMapBasicApplication& FP;
    TCalls& FC;
    IGisNodeArrays* FArrays;
    IGisPointRows* FPointRows;
};

class TCountingGis final : public IGisApplication,
                           public IGisDeferring,
                           public IGisValueRows,
                           public IGisCommitRun,
                           public IGisReadAhead {
public:
    TCountingGis(IGisApplication& G, TCalls& C) : FG(G), FC(C), FRows(dynamic_cast<IGisValueRows*>(&G)) {}
    // Rows as values pass through to the GIS it wraps, counted as statements.
    bool TakesValueRows() override { return FRows && FRows->TakesValueRows(); }
    void InsertValues(const QString& T, const QStringList& C, std::span<const GisGivenValue> V) override {
        TTimed t(FC);
        ++FC.Statements;
        FRows->InsertValues(T, C, V);
    }
    // Reads ahead pass through as the GIS takes them.
    void ReadTableAhead(const QString& P) override { GisReadTableAhead(FG, P); }
    void DropTablesAhead() override { GisDropTablesAhead(FG); }
    void Do(const QString& S) override {
        TTimed t(FC);
        ++FC.Statements;
        FG.Do(S);
    }
    QString Eval(const QString& E) override {
        TTimed t(FC);
        ++FC.Evals;
        return FG.Eval(E);
    }
    void RunCommand(const QString& S) override {
        TTimed t(FC);
        ++FC.Statements;
        FG.RunCommand(S);
    }
    void RunMenuCommand(int Id) override { FG.RunMenuCommand(Id); }
    void SetCallback(IStatusCallback* C) override { FG.SetCallback(C); }
    int MBApplicationCount() override { return FG.MBApplicationCount(); }
    IMapBasicApplication* MBApplication(int Position) override { return FG.MBApplication(Position); }
    QString Version() override { return FG.Version(); }
    // The wrapped GIS's own deferral, if it has one.
    void BeginDeferred() override {
        FDeferred.push_back(std::make_unique<TGisDeferred>(FG));
    }
    void EndDeferred() override {
        TTimed t(FC);
        std::unique_ptr<TGisDeferred> d = std::move(FDeferred.back());
        FDeferred.pop_back();
        d->Done();
    }
    void Flush() override {
        TTimed t(FC);
        GisFlush(FG);
    }
    // The importer commits its tables together where the GIS can: the wrapped one decides, as
    // it would unwrapped (in one batch where it cannot).
    void CommitRun(const std::vector<QString>& S, size_t& At) override {
        TTimed t(FC);
        FC.Statements += S.size();
        if (auto* r = dynamic_cast<IGisCommitRun*>(&FG))
            return r->CommitRun(S, At);
        TGisDeferred batch(FG);
        for (At = 0; At < S.size(); ++At)
            FG.Do(S[At]);
        batch.Done();
    }

private:
    IGisApplication& FG;
    TCalls& FC;
    IGisValueRows* FRows;
    std::vector<std::unique_ptr<TGisDeferred>> FDeferred;
};

// A private session bus for the whole run (libdbus keeps the first session bus address it reads).
class TPrivateBus {
public:
    bool Start(QString& Error) {
        FBus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                   QStringLiteral("--print-address=1")});
        if (!FBus.waitForReadyRead(10000)) {
            Error = QStringLiteral("dbus-daemon did not start");
            return false;
        }
        Address = FBus.readLine().trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", Address);
        return true;
    }
    ~TPrivateBus() {
        FBus.terminate();
        FBus.waitForFinished(10000);
    }
    QByteArray Address;

private:
    QProcess FBus;
};

// A gis-session on the private bus, for the life of the object.
class TBusSession {
public:
    bool Start(const QByteArray& Address, QString& Error) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(Address));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        PreferMallocTunables(env);
        FGis.setProcessEnvironment(env);
        FGis.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString exe = qEnvironmentVariable("TERRAVOX_GIS_SESSION", QStringLiteral(GIS_SESSION_EXE));
        FGis.start(exe, {QStringLiteral("--no-companion")});
        while (FGis.waitForReadyRead(30000))
            if (FGis.readAll().contains("ready"))
                break;
        Proxy = GisBusProxy::Bind(QStringLiteral("MapInfo.Application"));
        if (!Proxy) {
            Error = QStringLiteral("gis-session did not start on the private bus");
            return false;
        }
        for (int i = 1, n = Proxy->MBApplicationCount(); i <= n; ++i)
            if (IMapBasicApplication* p = Proxy->MBApplication(i); p && p->Name() == QLatin1String("terravox.mbx"))
                Program = p;
        if (!Program)
            Error = QStringLiteral("gis-session runs no terravox.mbx");
        return Program != nullptr;
    }
    ~TBusSession() {
        Proxy.reset();
        FGis.terminate();
        FGis.waitForFinished(10000);
    }

    long PeakKb() const { return PeakRssKb(FGis.processId()); }
    double Cpu() const { return CpuSecondsOf(FGis.processId()); }

    std::unique_ptr<GisBusProxy> Proxy;
    IMapBasicApplication* Program = nullptr;

private:
    QProcess FGis;
};

struct TRun {
    bool Ok = false;
    double Seconds = 0, Cpu = 0, Mb = 0;
    TCalls Calls;
};

// --trees: ordinary objects read as the library's trees (the events only for a document with a
// large object), so that the two readers can be weighed on the same plan.
bool gAsTrees = false;

// One source through the importer on the GIS given, into Into; the rows written are listed.
TRun Import(IGisApplication& Gis, IMapBasicApplication& Program, const QString& File, const QString& Into,
            bool Verbose) {
    TRun run;
    TCountingGis gis(Gis, run.Calls);
    TCountingProgram program(Program, run.Calls);
    TCadastreImporter importer(gis, program);
    // The counting wrapper defers whatever it wraps: the importer is told what the GIS itself is.
    importer.Layers().PrefetchKeys = dynamic_cast<IGisDeferring*>(&Gis) != nullptr;
#if TERRAVOX_BENCH_IN_PROCESS
    importer.Layers().Engine = dynamic_cast<GisSession*>(&Gis);
#endif
    importer.Options.LayerRoot = Into;
    importer.Options.ClassifierFolder = QStringLiteral(TERRAVOX_GKN_DIR);
    if (gAsTrees)
        importer.Options.CompactObjectTags = CadastreCompactObjectTags;
    QStringList errors;
    qint64 lines = 0;
    importer.Log = [&](const QString& line) {
        ++lines;
        if (line.startsWith(QStringLiteral("ОШИБКА")) || line.startsWith(QStringLiteral("Предупреждение")))
            errors << line;
    };
    importer.BeginRun(1);
    QElapsedTimer t;
    t.start();
    const double cpu = CpuSeconds(RUSAGE_SELF);
    const quint64 ticks = Ticks();
    const TCadastreItemResult r = importer.ImportFile(File, 1);
    run.Seconds = t.nsecsElapsed() / 1e9;
    // The counter's rate, from the import's own span.
    const double secondsPerTick = run.Seconds / double(std::max<quint64>(1, Ticks() - ticks));
    run.Cpu = CpuSeconds(RUSAGE_SELF) - cpu;
    run.Mb = r.XmlBytes / 1048576.0;
    run.Ok = r.Ok;
    if (!r.Ok)
        std::printf("    FAILED: %s\n", qPrintable(r.Error));
    if (Verbose)
        for (const auto& [table, rows] : importer.Layers().RowsWritten())
            std::printf("      %-28s %lld rows\n", qPrintable(table), rows);
    for (const QString& e : errors.mid(0, 5))
        std::printf("    log: %s\n", qPrintable(e));
    std::printf("    %lld log lines; %lld statements, %lld evals, %lld globals, %lld verbs (%.3f s in the calls)\n",
                lines, run.Calls.Statements, run.Calls.Evals, run.Calls.Globals, run.Calls.Verbs,
                double(run.Calls.Ticks) * secondsPerTick);
    try {
        importer.EndRun(false);
    } catch (const std::exception&) {
    }
    return run;
}
#if TERRAVOX_BENCH_IN_PROCESS
// Every table below Folder, opened afresh, as text: columns, then per row its values and object.
int Dump(const QString& Folder) {
    QStringList tabs;
    QDirIterator it(Folder, {QStringLiteral("*.tab"), QStringLiteral("*.TAB")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        tabs << it.next();
    tabs.sort();
    const auto number = [](double v) { return QString::number(v, 'g', 15); };
    for (const QString& path : tabs) {
        GisSession session;
        QString quoted = path;
        quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
        try {
            session.Do(QStringLiteral("Open Table \"%1\" As DumpedTable").arg(quoted));
        } catch (const EGisRefused& e) {
            std::printf("%s: %s\n", qPrintable(QDir(Folder).relativeFilePath(path)), qPrintable(e.Message()));
            continue;
        }
        const GisTable* t = session.FindTable(QStringLiteral("DumpedTable"));
        std::printf("== %s\n", qPrintable(QDir(Folder).relativeFilePath(path)));
        QStringList columns;
        for (const GisColumn& c : t->Columns())
            columns << c.name;
        std::printf("columns %s\n", qPrintable(columns.join(QLatin1Char('|'))));
        for (int pos = 1; pos <= t->RowCount(); ++pos) {
            if (t->IsDeleted(pos)) {
                std::printf("%d deleted\n", pos);
                continue;
            }
            QStringList values;
            for (int c = 0; c < t->Columns().size(); ++c)
                values << t->Value(pos, c).ToText();
            QString object = QStringLiteral("-");
            if (const GisObjectPtr o = t->Object(pos)) {
                object = QString::number(int(o->type));
                for (const auto& part : o->parts) {
                    object += QStringLiteral(" [");
                    for (const GisXY& p : part)
                        object += number(p.x) + QLatin1Char(',') + number(p.y) + QLatin1Char(' ');
                    object += QLatin1Char(']');
                }
                object += QLatin1Char(' ') + o->StyleClause2() + QLatin1Char(' ') + o->StyleClause3();
            }
            std::printf("%d %s || %s\n", pos, qPrintable(values.join(QLatin1Char('|'))), qPrintable(object));
        }
    }
    return 0;
}
#else
int Dump(const QString&) {
    std::printf("--dump: this bench has no GIS engine of its own; cadastre-import-bench has\n");
    return 1;
}
#endif
// N five-node regions built as the coordinate-file tool builds them, then removed as its undo
// removes them; each way once waiting for every answer and once deferred.
int Polygons(int N) {
    TPrivateBus privateBus;
    QString error;
    if (!privateBus.Start(error)) {
        std::printf("%s\n", qPrintable(error));
        return 1;
    }
    for (const bool deferred : {false, true}) {
        TBusSession gis;
        if (!gis.Start(privateBus.Address, error)) {
            std::printf("%s\n", qPrintable(error));
            return 1;
        }
        GisBusProxy& app = *gis.Proxy;
        IMBGlobals& vars = gis.Program->MBGlobals();
        app.Do(QStringLiteral("Create Table Polys (ID Integer)"));
        app.Do(QStringLiteral("Create Map For Polys CoordSys NonEarth Units \"m\" Bounds (0,0) (100000,100000)"));
        QElapsedTimer t;
        t.start();
        vars.SetGlobal(QStringLiteral("CurrentTable"), QStringLiteral("Polys"));
        const int before = gis.Program->SendVerb(QStringLiteral("TableInfo")).trimmed().toInt();
        {
            std::unique_ptr<TGisDeferred> step = deferred ? std::make_unique<TGisDeferred>(app) : nullptr;
            const auto verb = [&](const QString& v) {
                if (deferred)
                    GisPostVerb(*gis.Program, v);
                else
                    gis.Program->SendVerb(v);
            };
            for (int k = 0; k < N; ++k) {
                const double x0 = (k % 100) * 100.0, y0 = (k / 100) * 100.0;
                verb(QStringLiteral("Create Region WithOut Style"));
                vars.SetGlobal(QStringLiteral("CurrentPolygon"), QStringLiteral("1"));
                const double dx[] = {0, 50, 50, 25, 0}, dy[] = {0, 0, 50, 70, 50};
                for (int p = 0; p < 5; ++p) {
                    vars.SetGlobal(QStringLiteral("CurrentPoint"), QString::number(p + 1));
                    vars.SetGlobal(QStringLiteral("CoordsOfPointX"), QString::number(x0 + dx[p], 'E', 14));
                    vars.SetGlobal(QStringLiteral("CoordsOfPointY"), QString::number(y0 + dy[p], 'E', 14));
                    verb(QStringLiteral("Add Point"));
                }
                verb(QStringLiteral("ReConvertRegion"));
                verb(QStringLiteral("Insert Object"));
            }
            if (step)
                step->Done();
        }
        vars.SetGlobal(QStringLiteral("CurrentTable"), QStringLiteral("Polys"));
        const int after = gis.Program->SendVerb(QStringLiteral("TableInfo")).trimmed().toInt();
        app.Do(QStringLiteral("Select * From Polys Where RowID > %1 Into Temp Noselect").arg(before));
        const double built = t.nsecsElapsed() / 1e9;
        t.restart();
        {
            std::unique_ptr<TGisDeferred> step = deferred ? std::make_unique<TGisDeferred>(app) : nullptr;
            for (int row = before + 1; row <= after; ++row)
                app.Do(QStringLiteral("Delete From Polys Where RowID = %1").arg(row));
            if (step)
                step->Done();
        }
        const double undone = t.nsecsElapsed() / 1e9;
        std::printf("%s: %d regions built in %.3f s, removed in %.3f s; %s rows left\n",
                    deferred ? "deferred" : "waiting ", after - before, built, undone,
                    qPrintable(app.Eval(QStringLiteral("TableInfo(Polys, 8)"))));
    }
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--dump"))
        return Dump(args.value(1));
    if (args.value(0) == QLatin1String("--polygons"))
        return Polygons(std::max(1, args.value(1).toInt()));
    QString into;
    const int at = args.indexOf(QStringLiteral("--into"));
    if (at >= 0) {
        into = args.value(at + 1);
        args.remove(at, 2);
    }
    QList<qint64> sizes{10, 25, 50};
    if (const int mb = args.indexOf(QStringLiteral("--plan-mb")); mb >= 0) {
        sizes.clear();
        for (const QString& n : args.value(mb + 1).split(QLatin1Char(',')))
            sizes << std::max(1, n.toInt());
        args.remove(mb, 2);
    }
    // --one-parcel N: each generated plan of one block (--real) holds a parcel of N points.
    int oneParcel = 0;
    if (const int at = args.indexOf(QStringLiteral("--one-parcel")); at >= 0) {
        oneParcel = std::max(1, args.value(at + 1).toInt());
        args.remove(at, 2);
    }
    // --make-only: the generated plans are written (into --plans-in) and named, nothing imported.
    const bool makeOnly = args.removeAll(QStringLiteral("--make-only")) > 0;
    const bool bus = args.removeAll(QStringLiteral("--bus")) > 0 || !TERRAVOX_BENCH_IN_PROCESS;
    const bool real = args.removeAll(QStringLiteral("--real")) > 0;
    const bool again = args.removeAll(QStringLiteral("--again")) > 0;
    gAsTrees = args.removeAll(QStringLiteral("--trees")) > 0;
    // --whole: the import alone, xmllint left out, for timing the whole process from outside
    // (tables/bench/small-import.sh).
    const bool whole = args.removeAll(QStringLiteral("--whole")) > 0;
    // --bus-only: the in-process import left out, so that a profile of the run is the bus's alone.
    const bool busOnly = (args.removeAll(QStringLiteral("--bus-only")) > 0 || !TERRAVOX_BENCH_IN_PROCESS) && bus;
    // Named files are one run into one folder, as the wizard does them; generated plans each go
    // into a folder of their own and a GIS of their own, so that each size is measured alone.
    QTemporaryDir scratch;
    QString plans = scratch.path();
    if (const int at = args.indexOf(QStringLiteral("--plans-in")); at >= 0) {
        plans = args.value(at + 1);
        args.remove(at, 2);
    }
    const bool generated = args.isEmpty();
    if (into.isEmpty())
        into = scratch.filePath(QStringLiteral("layers"));
    if (args.isEmpty())
        for (const qint64 mb : sizes) {
            const QString folder = plans + QLatin1Char('/') + QString::number(mb);
            QDir().mkpath(folder);
            if (real) {
                int parcels = 0;
                qint64 ordinates = 0, distinct = 0;
                args << MakeRealPlan(folder, mb << 20, oneParcel, parcels, ordinates, distinct);
                std::printf("Generated a plan of one block, %d parcels%s, %lld ordinates, %lld distinct points, %.1f "
                            "MB\n",
                            parcels,
                            oneParcel > 0 ? qPrintable(QStringLiteral(" (one of %1 points)").arg(oneParcel)) : "",
                            ordinates, distinct, QFileInfo(args.last()).size() / 1048576.0);
            } else {
                std::printf("Generating a territory plan of at least %lld MB...\n", mb);
                args << MakePlan(folder, mb << 20);
            }
        }
    if (makeOnly) {
        for (const QString& file : std::as_const(args))
            std::printf("plan %s\n", qPrintable(file));
        return 0;
    }

    bool failed = false;
    struct TRow {
        QString File;
        double Mb, Lint, In, Bus;
        long Peak, BusPeak;
        long BusImporterPeak = 0; // this process's own over the bus
        double LintCpu = 0, InCpu = 0, BusCpu = 0;
        double InAgain = 0, BusAgain = 0; // the second import over the first's layers
        double InAgainCpu = 0, BusAgainCpu = 0;
    };
    std::vector<TRow> rows;
#if !TERRAVOX_BENCH_IN_PROCESS
    Q_UNUSED(busOnly)
    for (const QString& file : std::as_const(args))
        rows.push_back({file, QFileInfo(file).size() / 1048576.0, 0, 0, 0, 0, 0});
#else
    {
        GisSession session;
        GisCompanionProgram& program = session.AddProgram(QStringLiteral("terravox.mbx"));
        GisCompanionEmulation emulation(session, program);
        for (int i = 0; i < args.size(); ++i) {
            const QString& file = args.at(i);
            if (busOnly) {
                rows.push_back({file, QFileInfo(file).size() / 1048576.0, 0, 0, 0, 0, 0});
                continue;
            }
            std::printf("%s (in process)\n", qPrintable(file));
            const QString folder = generated ? into + QStringLiteral("/in-process-%1").arg(i) : into;
            ResetPeak();
            if (generated) {
                GisSession own;
                GisCompanionProgram& p = own.AddProgram(QStringLiteral("terravox.mbx"));
                GisCompanionEmulation e(own, p);
                const TRun r = Import(own, p, file, folder, false);
                rows.push_back({file, r.Mb, 0, r.Seconds, 0, PeakRssKb(), 0});
                rows.back().InCpu = r.Cpu;
                if (again) {
                    std::printf("  again over its layers\n");
                    const TRun a = Import(own, p, file, folder, false);
                    rows.back().InAgain = a.Seconds;
                    rows.back().InAgainCpu = a.Cpu;
                    failed = failed || !a.Ok;
                }
                const GisSession::ShapeStats shapes = own.Shapes();
                const double found = double(shapes.hits) / double(std::max<qint64>(1, shapes.hits + shapes.misses));
                std::printf("    statement shapes: %lld found parsed, %lld parsed anew (%.2f %% found)\n", shapes.hits,
                            shapes.misses, 100.0 * found);
                failed = failed || !r.Ok;
            } else {
                const TRun r = Import(session, program, file, folder, true);
                rows.push_back({file, r.Mb, 0, r.Seconds, 0, PeakRssKb(), 0});
                rows.back().InCpu = r.Cpu;
                if (again) {
                    std::printf("  again over its layers\n");
                    const TRun a = Import(session, program, file, folder, false);
                    rows.back().InAgain = a.Seconds;
                    rows.back().InAgainCpu = a.Cpu;
                    failed = failed || !a.Ok;
                }
                failed = failed || !r.Ok;
            }
        }
    }
#endif
    TPrivateBus privateBus;
    if (bus) {
        QString error;
        if (!privateBus.Start(error)) {
            std::printf("--bus: %s\n", qPrintable(error));
            return 1;
        }
        std::unique_ptr<TBusSession> shared;
        for (int i = 0; i < args.size(); ++i) {
            std::unique_ptr<TBusSession> own;
            if (generated || !shared) {
                auto s = std::make_unique<TBusSession>();
                if (!s->Start(privateBus.Address, error)) {
                    std::printf("--bus: %s\n", qPrintable(error));
                    return 1;
                }
                (generated ? own : shared) = std::move(s);
            }
            TBusSession* gis = generated ? own.get() : shared.get();
            const QString& file = args.at(i);
            std::printf("%s (over the bus)\n", qPrintable(file));
            const QString folder = generated ? into + QStringLiteral("/bus-%1").arg(i) : into + QStringLiteral("-bus");
            const GisBusProxy::TStats before = gis->Proxy->Stats();
            const double sessionCpu = gis->Cpu();
            ResetPeak();
            const TRun r = Import(*gis->Proxy, *gis->Program, file, folder, false);
            rows[size_t(i)].BusImporterPeak = PeakRssKb();
            // Both ends of the bus work for the import.
            rows[size_t(i)].BusCpu = r.Cpu + gis->Cpu() - sessionCpu;
            const GisBusProxy::TStats& after = gis->Proxy->Stats();
            std::printf("    bus: %lld messages carrying %lld calls, %lld waits for an answer (%.3f s waiting)\n",
                        after.Messages - before.Messages, after.Items - before.Items, after.Waits - before.Waits,
                        (after.WaitNs - before.WaitNs) / 1e9);
            rows[size_t(i)].Bus = r.Seconds;
            rows[size_t(i)].BusPeak = gis->PeakKb();
            failed = failed || !r.Ok;
            if (again) {
                std::printf("  again over its layers\n");
                const double againSessionCpu = gis->Cpu();
                const TRun a = Import(*gis->Proxy, *gis->Program, file, folder, false);
                rows[size_t(i)].BusAgain = a.Seconds;
                rows[size_t(i)].BusAgainCpu = a.Cpu + gis->Cpu() - againSessionCpu;
                failed = failed || !a.Ok;
            }
        }
    }
    for (TRow& r : rows)
        if (!whole && QFileInfo(r.File).suffix().compare(QStringLiteral("xml"), Qt::CaseInsensitive) == 0)
            std::tie(r.Lint, r.LintCpu) = XmllintSeconds(r.File);
    // Peaks: of this process after the file (in process), of the gis-session that imported it (bus).
    std::printf("\n%-40s %8s %9s %9s %8s %8s %9s %9s %8s %8s %9s\n", "file", "MB", "xmllint s", "import s", "ratio",
                "MB/s", "peak MB", "bus s", "ratio", "MB/s", "peak MB");
    for (const TRow& r : rows)
        std::printf("%-40s %8.2f %9.3f %9.3f %8.1f %8.2f %9.1f %9.3f %8.1f %8.2f %9.1f\n",
                    qPrintable(QFileInfo(r.File).fileName().right(40)), r.Mb, r.Lint, r.In,
                    r.Lint > 0 ? r.In / r.Lint : 0.0, r.In > 0 ? r.Mb / r.In : 0.0, r.Peak / 1024.0, r.Bus,
                    r.Lint > 0 && r.Bus > 0 ? r.Bus / r.Lint : 0.0, r.Bus > 0 ? r.Mb / r.Bus : 0.0,
                    r.BusPeak / 1024.0);
    std::printf("\nprocessor seconds (this process; over the bus, the gis-session's too)\n"
                "%-40s %8s %9s %9s %8s %9s %8s\n",
                "file", "MB", "xmllint", "import", "ratio", "bus", "ratio");
    for (const TRow& r : rows)
        std::printf("%-40s %8.2f %9.3f %9.3f %8.1f %9.3f %8.1f\n", qPrintable(QFileInfo(r.File).fileName().right(40)),
                    r.Mb, r.LintCpu, r.InCpu, r.LintCpu > 0 ? r.InCpu / r.LintCpu : 0.0, r.BusCpu,
                    r.LintCpu > 0 && r.BusCpu > 0 ? r.BusCpu / r.LintCpu : 0.0);
    if (again) {
        std::printf("\nagain over its own layers (wall seconds)\n%-40s %8s %9s %9s %8s %9s %9s %8s\n", "file", "MB",
                    "fresh", "again", "ratio", "bus fresh", "bus again", "ratio");
        for (const TRow& r : rows)
            std::printf("%-40s %8.2f %9.3f %9.3f %8.2f %9.3f %9.3f %8.2f\n",
                        qPrintable(QFileInfo(r.File).fileName().right(40)), r.Mb, r.In, r.InAgain,
                        r.In > 0 ? r.InAgain / r.In : 0.0, r.Bus, r.BusAgain, r.Bus > 0 ? r.BusAgain / r.Bus : 0.0);
        std::printf("\nagain over its own layers (processor seconds; over the bus, the gis-session's too)\n"
                    "%-40s %8s %9s %9s %8s %9s %9s %8s\n",
                    "file", "MB", "fresh", "again", "ratio", "bus fresh", "bus again", "ratio");
        for (const TRow& r : rows)
            std::printf("%-40s %8.2f %9.3f %9.3f %8.2f %9.3f %9.3f %8.2f\n",
                        qPrintable(QFileInfo(r.File).fileName().right(40)), r.Mb, r.InCpu, r.InAgainCpu,
                        r.InCpu > 0 ? r.InAgainCpu / r.InCpu : 0.0, r.BusCpu, r.BusAgainCpu,
                        r.BusCpu > 0 ? r.BusAgainCpu / r.BusCpu : 0.0);
    }
    // Each process's peak against the file: the in-process engine and importer are one process;
    // over the bus the importer (this process, its peak set back before) and gis-session apart.
    std::printf("\npeaks, MB (x the file)\n%-40s %8s %17s %17s %17s\n", "file", "MB", "in process",
                "bus importer", "gis-session");
    const auto times = [](long Kb, double Mb) { return Mb > 0 ? Kb / 1024.0 / Mb : 0.0; };
    for (const TRow& r : rows)
        std::printf("%-40s %8.2f %9.1f (%5.2fx) %9.1f (%5.2fx) %9.1f (%5.2fx)\n",
                    qPrintable(QFileInfo(r.File).fileName().right(40)), r.Mb, r.Peak / 1024.0, times(r.Peak, r.Mb),
                    r.BusImporterPeak / 1024.0, times(r.BusImporterPeak, r.Mb), r.BusPeak / 1024.0,
                    times(r.BusPeak, r.Mb));
    // The same figures for scripts: seconds, and peaks in kB (0 where the run was left out).
    for (const TRow& r : rows)
        std::printf("figures %s bytes %lld in-s %.3f bus-s %.3f in-peak-kb %ld importer-peak-kb %ld gis-peak-kb %ld\n",
                    qPrintable(r.File), QFileInfo(r.File).size(), r.In, r.Bus, r.Peak, r.BusImporterPeak, r.BusPeak);
    std::printf("peak RSS of the bench %.1f MB (in-process engine); layers in %s\n", PeakRssKb() / 1024.0,
                qPrintable(into));
    return failed ? 1 : 0;
}
