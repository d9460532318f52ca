// Opens a territorial-zones file (ZoneToGKN) in the zones window without a display and, with
// --save, saves it; with --reopen, opens another file in the same window (the one open goes);
// reports the time of each step and its peak resident memory over the program with its empty
// window. --make writes a generated file to measure instead.
//
//   zones-bench --make FILE [--zones N] [--points N]
//   zones-bench [--save OUT] [--reopen OTHER] [--classifiers DIR] FILE
//
// Each run is one process, so that "/usr/bin/time -v" around it gives the peak of the open alone
// or of the open and the save. Exit codes: 0 done; 1 the window refused the file or the save (its
// message on standard error); 64 a wrong command line.

#include "cadastre/ControlException.h"
#include "cadastre/ZonesWindow.h"
#include "core/Errors.h"
#include "widgets/UiServices.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

void Err(const QString& Text) {
    std::fprintf(stderr, "%s\n", Text.toUtf8().constData());
}

void Out(const QString& Text) {
    std::printf("%s\n", Text.toUtf8().constData());
    std::fflush(stdout);
}

// The window's questions answered with their default button and said on standard error; the file
// dialogs answered with the file the bench names.
class TEchoUi final : public IUiServices {
public:
    QString FileName;
    int Errors = 0;
    TMsgResult MessageBox(QWidget*, const QString& Text, const QString& Caption, TMsgIcon Icon,
                          TMsgButtons Buttons) override {
        if (Icon == TMsgIcon::Error)
            ++Errors;
        Err(Caption + QStringLiteral(": ") + Text);
        return Buttons == TMsgButtons::YesNo || Buttons == TMsgButtons::YesNoCancel ? TMsgResult::Yes : TMsgResult::Ok;
    }
    QString OpenFileName(QWidget*, const QString&, const QString&, const QString&) override { return FileName; }
    QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override { return FileName; }
    bool OpenUrl(const QUrl&) override { return false; }
};

long StatusKb(const char* Field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith(Field))
                return line.mid(int(qstrlen(Field))).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Forgets the peak so far, so that the next peak is the next step's.
void ResetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Zones as the editor writes them: three territorial zones with a ring of Points points (the
// closing one included) to one special zone without geometry, all in one system.
void WriteZones(const QString& File, int Zones, int Points) {
    QSaveFile f(File);
    if (!f.open(QIODevice::WriteOnly))
        throw EInOutError(QStringLiteral("Не удалось создать файл \"%1\": %2").arg(File, f.errorString()));
    QByteArray o;
    const auto flush = [&] {
        if (f.write(o) != o.size())
            throw EInOutError(QStringLiteral("Не удалось записать файл \"%1\": %2").arg(File, f.errorString()));
        o.clear();
    };
    o += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZoneToGKN><eDocument Version=\"02\"/><Request_ZoneToGKN>"
         "<Title><Visit_Purpose>111</Visit_Purpose><Request_Text>Особая отметка</Request_Text></Title><Declarant>"
         "<Governance><Name>Администрация района</Name></Governance></Declarant><Zones>";
    const QByteArray documents = "<Documents><Document><Code_Document>558401010101</Code_Document><Name>Решение</Name>"
                                 "<Number>12</Number><Date>2024-03-05</Date></Document></Documents>";
    for (int z = 0; z < Zones; ++z) {
        const QByteArray number = QByteArray::number(z + 1);
        o += "<Zone><Cadastral_District>69:10</Cadastral_District>";
        if (z % 4 == 3) {
            o += "<Obj_Kind>002003001000</Obj_Kind><CodeZone>218010020000</CodeZone><NumberZone>С-" + number +
                 "</NumberZone>" + documents +
                 "<SpecialZone><ContentRestrictions>Запрет строительства</ContentRestrictions></SpecialZone></Zone>";
        } else {
            o += "<Obj_Kind>002003002000</Obj_Kind><CodeZone>218010010000</CodeZone><NameZone>Жилая</NameZone>"
                 "<NumberZone>Ж-" + number + "</NumberZone><Entity_Spatial Ent_Sys=\"ID_1\"><Spatial_Element>";
            // Rings of radius 200 m on a grid 500 m apart.
            const double cx = 100000 + (z % 200) * 500.0, cy = 200000 + (z / 200) * 500.0;
            const int corners = Points - 1;
            for (int k = 0; k < Points; ++k) {
                const double a = 2 * std::numbers::pi * (k % corners) / corners;
                o += "<Spelement_Unit Type_Unit=\"Точка\" Su_Nmb=\"" + QByteArray::number(k + 1) +
                     "\"><Ordinate X=\"" + QByteArray::number(cx + 200 * std::cos(a), 'f', 2) + "\" Y=\"" +
                     QByteArray::number(cy + 200 * std::sin(a), 'f', 2) + "\" Ord_Nmb=\"" + QByteArray::number(k + 1) +
                     "\" Num_Geopoint=\"" + QByteArray::number(k % corners + 1) + "\"/></Spelement_Unit>";
            }
            o += "</Spatial_Element></Entity_Spatial>" + documents +
                 "<TerritorialZone><PermittedUses><PermittedUse><TypePermittedUse>1</TypePermittedUse><LandUse>"
                 "141000000000</LandUse><PermittedUse>Жилье</PermittedUse></PermittedUse></PermittedUses>"
                 "<LimitSize><Min>7</Min></LimitSize></TerritorialZone></Zone>";
        }
        if (o.size() > (1 << 20))
            flush();
    }
    o += "</Zones><Coord_Systems><Coord_System Name=\"МСК-69\" Cs_Id=\"ID_1\"/></Coord_Systems></Request_ZoneToGKN>"
         "</ZoneToGKN>\n";
    flush();
    if (!f.commit())
        throw EInOutError(QStringLiteral("Не удалось записать файл \"%1\": %2").arg(File, f.errorString()));
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Opens a territorial-zones file in the zones window without a display (and saves it with --save); "
        "reports each step's time and peak memory. --make writes a generated file (18,775 zones of 56 points "
        "by default, about 120 MB)."));
    parser.addHelpOption();
    const QCommandLineOption make(QStringLiteral("make"), QStringLiteral("Writes a generated file instead."));
    const QCommandLineOption zones(QStringLiteral("zones"), QStringLiteral("Zones of the generated file."),
                                   QStringLiteral("N"), QStringLiteral("18775"));
    const QCommandLineOption points(QStringLiteral("points"),
                                    QStringLiteral("Points of each ring of the generated file, the closing one included."),
                                    QStringLiteral("N"), QStringLiteral("56"));
    const QCommandLineOption save(QStringLiteral("save"), QStringLiteral("Saves the opened file as OUT."),
                                  QStringLiteral("OUT"));
    const QCommandLineOption reopen(QStringLiteral("reopen"),
                                    QStringLiteral("Then opens OTHER in the same window."), QStringLiteral("OTHER"));
    const QCommandLineOption classifiers(QStringLiteral("classifiers"),
                                         QStringLiteral("The folder of the classifier schemas."), QStringLiteral("DIR"));
    parser.addOptions({make, zones, points, save, reopen, classifiers});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The zones file."));
    parser.process(app);
    if (parser.positionalArguments().size() != 1) {
        Err(QStringLiteral("zones-bench: one FILE"));
        return 64;
    }
    const QString file = QFileInfo(parser.positionalArguments().front()).absoluteFilePath();
    try {
        if (parser.isSet(make)) {
            bool okZones = false, okPoints = false;
            const int n = parser.value(zones).toInt(&okZones);
            const int p = parser.value(points).toInt(&okPoints);
            if (!okZones || n < 1 || !okPoints || p < 4) {
                Err(QStringLiteral("zones-bench: --zones needs a whole number from 1, --points one from 4"));
                return 64;
            }
            WriteZones(file, n, p);
            Out(QStringLiteral("written: %1, %2 zones, %3 MB").arg(file).arg(n).arg(double(QFileInfo(file).size()) / 1e6, 0, 'f', 1));
            return 0;
        }
        if (parser.isSet(classifiers))
            SetClassifierFolder(QFileInfo(parser.value(classifiers)).absoluteFilePath());
        TEchoUi ui;
        TUiServicesScope scope(ui);
        TFormMainZones window;
        const double size = double(QFileInfo(file).size());
        ResetPeak();
        const long base = StatusKb("VmRSS:");
        const auto step = [&](const char* Name, const auto& Do) {
            ResetPeak();
            QElapsedTimer t;
            t.start();
            Do();
            const double peak = double(StatusKb("VmHWM:") - base) * 1024.0;
            Out(QStringLiteral("%1: %2 s, peak %3 MB over the empty window, %4 x the file")
                    .arg(QLatin1String(Name))
                    .arg(double(t.nsecsElapsed()) / 1e9, 0, 'f', 3)
                    .arg(peak / 1e6, 0, 'f', 1)
                    .arg(peak / size, 0, 'f', 2));
        };
        Out(QStringLiteral("file: %1, %2 MB").arg(file).arg(size / 1e6, 0, 'f', 1));
        step("open", [&] {
            ui.FileName = file;
            window.ActionOpenExecute();
        });
        if (ui.Errors || window.FFileName() != file)
            return 1;
        if (parser.isSet(save))
            step("save", [&] {
                window.Doc().FileName = QFileInfo(parser.value(save)).absoluteFilePath();
                window.ActionSaveExecute();
            });
        if (parser.isSet(reopen)) {
            const QString other = QFileInfo(parser.value(reopen)).absoluteFilePath();
            step("reopen", [&] {
                ui.FileName = other;
                window.ActionOpenExecute();
            });
            if (ui.Errors || window.FFileName() != other)
                return 1;
        }
    } catch (const ETerravox& e) {
        Err(e.Message());
        return 1;
    }
    return 0;
}
