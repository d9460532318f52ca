// An extract read as "Создание объектов по кадастровым выпискам" reads it: a generated plan of a
// block (parcels without a border first, the one with its border last, so the whole document is
// walked), of each size asked, read from its file; the time and the memory the read cost over the
// program before it, against the file's size.
//
//   extract-bench [--mb N,...]     (25, 100 and 200 MB by default)
#include "coords/Extract.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The high-water mark of this process's resident memory.
long PeakRssKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

void WritePlan(const QString& Path, qint64 Bytes) {
    QFile f(Path);
    if (!f.open(QIODevice::WriteOnly))
        std::exit(2);
    QTextStream o(&f);
    o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<KPT xmlns=\"urn://x-artefacts-rosreestr-ru/outgoing/kpt/10.0.1\"><CadastralBlocks>"
         "<CadastralBlock CadastralNumber=\"50:21:0110114\"><Parcels>\n";
    for (int n = 1; f.size() < Bytes; ++n) {
        o << "<Parcel CadastralNumber=\"50:21:0110114:" << n << "\" State=\"06\"><Area><Area>1200</Area>"
          << "<Unit>055</Unit></Area><Location><Address><Note>Московская обл., д. Сапроново, уч. " << n
          << "</Note></Address></Location><Category>003002000000</Category><Name>01</Name></Parcel>\n";
        if (n % 1000 == 0)
            o.flush();
    }
    o << "<Parcel CadastralNumber=\"50:21:0110114:1\"><EntitySpatial EntSys=\"ID0\"><SpatialElement>";
    const double Ring[][2] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
    for (int i = 0; i < 5; ++i)
        o << "<SpelementUnit TypeUnit=\"Точка\" SuNmb=\"" << (i % 4) + 1 << "\"><Ordinate X=\""
          << 461100 + Ring[i][0] << "\" Y=\"" << 2198600 + Ring[i][1] << "\" OrdNmb=\"1\"/></SpelementUnit>";
    o << "</SpatialElement></EntitySpatial></Parcel></Parcels></CadastralBlock></CadastralBlocks>"
         "<CoordSystems><CoordSystem Name=\"МСК-50\" CsId=\"ID0\"/></CoordSystems></KPT>\n";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QList<int> Sizes = {25, 100, 200};
    const QStringList Args = app.arguments();
    if (const qsizetype At = Args.indexOf(QStringLiteral("--mb")); At >= 0 && At + 1 < Args.size()) {
        Sizes.clear();
        for (const QString& S : Args[At + 1].split(u','))
            Sizes << S.toInt();
    }
    QTemporaryDir Dir;
    for (const int Mb : Sizes) {
        const QString Path = Dir.filePath(QStringLiteral("kpt%1.xml").arg(Mb));
        WritePlan(Path, qint64(Mb) << 20);
        std::fflush(stdout);
        // Each size in a process of its own, so that each high-water mark is its own.
        const pid_t Child = fork();
        if (Child == 0) {
            const long Before = PeakRssKb();
            QElapsedTimer T;
            T.start();
            const int Rings = int(ReadExtractFile(Path).size());
            const qint64 Ms = T.elapsed();
            std::printf("%4d MB plan: %d ring(s) in %lld ms, memory over the program %.1f MB\n", Mb, Rings,
                        static_cast<long long>(Ms), (PeakRssKb() - Before) / 1024.0);
            std::fflush(stdout);
            _exit(0);
        }
        int Status = 0;
        waitpid(Child, &Status, 0);
        QFile::remove(Path);
    }
    return 0;
}
