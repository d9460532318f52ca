// Speed of the cadastre import: documents and archives into layer tables through the in-process
// GIS engine, beside the time xmllint needs to parse the same XML.
//
//   cadastre-import-bench [--into DIR] [--plan-mb N] [FILE ...]
//
// Without files it writes a cadastral plan of a territory of at least 50 MB (N MB when given;
// blocks of a small plan repeated) and imports that. Exits 1 when an input failed, after importing the rest.

#include "platform/gis/GisCompanion.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "tables/CadastreImport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>

namespace {
long PeakRssKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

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

double XmllintSeconds(const QString& Path) {
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--stream"), Path});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return -1;
    return t.nsecsElapsed() / 1e9;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString into;
    const int at = args.indexOf(QStringLiteral("--into"));
    if (at >= 0) {
        into = args.value(at + 1);
        args.remove(at, 2);
    }
    qint64 planMb = 50;
    if (const int mb = args.indexOf(QStringLiteral("--plan-mb")); mb >= 0) {
        planMb = std::max(1, args.value(mb + 1).toInt());
        args.remove(mb, 2);
    }
    QTemporaryDir scratch;
    if (into.isEmpty())
        into = scratch.filePath(QStringLiteral("layers"));
    if (args.isEmpty()) {
        std::printf("Generating a territory plan of at least %lld MB...\n", planMb);
        args << MakePlan(scratch.path(), planMb << 20);
    }

    GisSession session;
    GisCompanionProgram& program = session.AddProgram(QStringLiteral("terravox.mbx"));
    GisCompanionEmulation emulation(session, program);
    TCadastreImporter importer(session, program);
    importer.Options.LayerRoot = into;
    importer.Options.ClassifierFolder = QStringLiteral(TERRAVOX_GKN_DIR);
    QStringList errors;
    importer.Log = [&](const QString& line) {
        if (line.startsWith(QStringLiteral("ОШИБКА")) || line.startsWith(QStringLiteral("Предупреждение")))
            errors << line;
    };
    importer.BeginRun(int(args.size()));

    double totalMb = 0, totalSeconds = 0;
    bool failed = false;
    std::map<QString, long long> before;
    for (int i = 0; i < args.size(); ++i) {
        const QString& file = args.at(i);
        QElapsedTimer t;
        t.start();
        const TCadastreItemResult r = importer.ImportFile(file, i + 1);
        const double seconds = t.nsecsElapsed() / 1e9;
        const double mb = r.XmlBytes / 1048576.0;
        totalMb += mb;
        totalSeconds += seconds;
        std::printf("%s\n  %s; XML %.2f MB in %.3f s, %.2f MB/s; peak RSS %.1f MB\n", qPrintable(file),
                    r.Ok ? "imported" : qPrintable(QStringLiteral("FAILED: ") + r.Error), mb, seconds,
                    seconds > 0 ? mb / seconds : 0.0, PeakRssKb() / 1024.0);
        failed = failed || !r.Ok;
        for (const auto& [table, rows] : importer.Layers().RowsWritten())
            if (rows != before[table])
                std::printf("    %-28s %lld rows\n", qPrintable(table), rows - before[table]);
        before = importer.Layers().RowsWritten();
        if (QFileInfo(file).suffix().compare(QStringLiteral("xml"), Qt::CaseInsensitive) == 0) {
            const double lint = XmllintSeconds(file);
            if (lint > 0)
                std::printf("  xmllint --noout --stream: %.3f s (import/xmllint = %.1f)\n", lint, seconds / lint);
        }
    }
    std::printf("Rows in the layer tables:\n");
    for (auto it = importer.Layers().NewRowsFrom().cbegin(); it != importer.Layers().NewRowsFrom().cend(); ++it)
        std::printf("    %-28s %s rows (%d before the run)\n", qPrintable(it.key()),
                    qPrintable(session.Eval(QStringLiteral("TableInfo(%1, 8)").arg(it.key()))), it.value());
    for (const QString& e : errors.mid(0, 20))
        std::printf("  log: %s\n", qPrintable(e));
    std::printf("Total: %.2f MB in %.3f s, %.2f MB/s; peak RSS %.1f MB; layers in %s\n", totalMb, totalSeconds,
                totalSeconds > 0 ? totalMb / totalSeconds : 0.0, PeakRssKb() / 1024.0, qPrintable(into));
    if (at >= 0)
        scratch.setAutoRemove(true);
    return failed ? 1 : 0;
}
