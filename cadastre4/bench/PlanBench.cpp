// Opens a boundary plan (STD_MP, schema 03 or 04) or a territorial-zones file (ZoneToGKN) in its
// document window without a display, saves it, opens the saved file and saves it again, and
// reports the time of each, the elements read and written and the peak resident memory.
//
//   plan-bench [--out FILE] [--repeat N] [--parcels N] [--points N] [--classifiers DIR] [FILE]
//
// Without FILE it writes schema-04 plans of new parcels of 50 points each (of N with --points; with
// the drawing they require) and uses those: N parcels with --parcels, else 1,000, 5,000 and 10,000
// in one run, each size's cost also as a ratio to the first and to the parser alone on the same
// file. "--parcels 1 --points 399000" is the plan of one large parcel (about 100 MB). Exit codes:
// 0 done; 1 the editor could not open or save a file (its message on standard error); 2 the
// second save differs from the first; 64 a wrong command line.

#include "cadastre/BoundaryPlan.h"
#include "cadastre/ControlException.h"
#include "cadastre/FormMP.h"
#include "cadastre/ZonesWindow.h"
#include "cadastre4/Cadastre4Services.h"
#include "cadastre4/Geodata4Model.h"
#include "core/Errors.h"
#include "platform/xml/SafeXml.h"
#include "widgets/UiServices.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUuid>
#include <QXmlStreamReader>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

namespace {

constexpr int DefaultPointsPerParcel = 50; // the closing point included

void Err(const QString& Text) {
    std::fprintf(stderr, "%s\n", Text.toUtf8().constData());
}

// The window's questions answered with their default button and said on standard error; the
// file dialogs answered from a list, as a user who picks the file the bench names.
class TEchoUiServices final : public IUiServices {
public:
    QStringList FileNames;
    int Errors = 0;

    TMsgResult MessageBox(QWidget*, const QString& Text, const QString& Caption, TMsgIcon Icon,
                          TMsgButtons Buttons) override {
        if (Icon == TMsgIcon::Error)
            ++Errors;
        const TMsgResult answer = Buttons == TMsgButtons::YesNo || Buttons == TMsgButtons::YesNoCancel
                                      ? TMsgResult::Yes
                                      : TMsgResult::Ok;
        QString shown = Text;
        shown.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        Err(QStringLiteral("%1: %2").arg(Caption, shown) +
            (Buttons == TMsgButtons::Ok ? QString()
                                        : QStringLiteral(" [") +
                                              (answer == TMsgResult::Yes ? QStringLiteral("Yes") : QStringLiteral("OK")) +
                                              QLatin1Char(']')));
        return answer;
    }
    QString OpenFileName(QWidget*, const QString&, const QString&, const QString&) override { return Next(); }
    QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override { return Next(); }
    bool OpenUrl(const QUrl&) override { return false; }

private:
    QString Next() { return FileNames.isEmpty() ? QString() : FileNames.takeFirst(); }
};

// One document window driven through its own commands.
class TWindowDriver {
public:
    virtual ~TWindowDriver() = default;
    // "Открыть..." with File chosen; false when the window refused it (its message said).
    virtual bool Open(const QString& File) = 0;
    // "Сохранить" with File as the document's name; the editor's failures propagate.
    virtual void Save(const QString& File) = 0;
};

// The editor window TWindow, whose document (DocumentOf) carries the file name it saves under.
template <class TWindow, auto DocumentOf> class TDocumentDriver final : public TWindowDriver {
public:
    template <class... A> explicit TDocumentDriver(TEchoUiServices& Ui, A&&... Args)
        : FUi(Ui), FWindow(std::forward<A>(Args)...) {}
    bool Open(const QString& File) override {
        const int errors = FUi.Errors;
        FUi.FileNames = {File};
        FWindow.ActionOpenExecute();
        return FUi.Errors == errors && FWindow.FFileName() == File;
    }
    void Save(const QString& File) override {
        (FWindow.*DocumentOf)().FileName = File;
        FWindow.UpdateCaption();
        FWindow.ActionSaveExecute();
    }

private:
    TEchoUiServices& FUi;
    TWindow FWindow;
};
using TPlanDriver = TDocumentDriver<TFormMP, &TFormMP::Plan>;
using TZonesDriver = TDocumentDriver<TFormMainZones, &TFormMainZones::Doc>;

// The name of the root element; empty when there is none to read.
QString RootName(const QString& File) {
    QFile f(File);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader r(&f);
    while (!r.atEnd())
        if (r.readNext() == QXmlStreamReader::StartElement)
            return r.name().toString();
    return {};
}

// Elements of a file, counted by a streaming reader so that counting adds nothing to the peak.
long long CountElements(const QString& File) {
    try {
        SafeXml::TStream stream(File);
        long long n = 0;
        while (stream.Read())
            if (stream.Type() == XML_READER_TYPE_ELEMENT)
                ++n;
        return n;
    } catch (const ETerravox&) {
        return -1;
    }
}

// The parser alone on a file: libxml2's streaming reader over every node, as "xmllint --stream"
// does, best of three; what the editor's load and save are measured against.
double ParserSeconds(const QString& File) {
    double best = -1;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        try {
            SafeXml::TStream stream(File);
            while (stream.Read()) {
            }
        } catch (const ETerravox&) {
            return -1;
        }
        const double s = double(t.nsecsElapsed()) / 1e9;
        best = best < 0 ? s : std::min(best, s);
    }
    return best;
}

long PeakRssKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLong();
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

QByteArray ReadAll(const QString& File) {
    QFile f(File);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A schema-04 plan of Parcels new parcels, each one contour of Points points, with the
// document, title and coordinate system its pages require. Written as the pages write these
// elements, so that the file reads back through the pages unchanged. When the formation
// section's pages exist, this is the one place to build the plan through them instead (add a
// parcel on the section, fill its page and its geodata frame, save through the window).
void WriteGeneratedPlan(const QString& File, int Parcels, int Points) {
    QSaveFile f(File);
    if (!f.open(QIODevice::WriteOnly))
        throw EInOutError(QStringLiteral("Не удалось создать файл \"%1\": %2").arg(File, f.errorString()));
    QTextStream o(&f);
    o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<STD_MP>"
      << "<eDocument GUID=\"" << BareGuidText(QUuid::createUuid()) << "\" Version=\"04\" CodeType=\"014\"/>"
      << "<Title><Contractor Date=\"2024-03-05\"><FIO><Surname>Петров</Surname><First>Пётр</First>"
      << "<Patronymic>Ильич</Patronymic></FIO><N_Certificate>77-11-123</N_Certificate>"
      << "<Telephone>+7 495 000-00-00</Telephone><Address>Москва, ул. Тверская, 1</Address>"
      << "<Organization>ООО \"Межа\"</Organization></Contractor><Purpose>Образование участков</Purpose>"
      << "<Reason>Образование земельных участков из земель</Reason><Client Date=\"2024-03-06\"><Governance>"
      << "<Name>Администрация района</Name><Agent><Surname>Орлов</Surname><First>Иван</First></Agent>"
      << "</Governance></Client></Title>"
      << "<Package><FormParcels Method=\"5\">";
    const int corners = Points - 1;
    // A regular polygon of radius 25 m, larger for many points so that neighbours stay a few
    // centimetres apart at two decimals; parcels on a grid 10 m further apart than their width.
    const double radius = std::max(25.0, corners * 0.005);
    const double spacing = 2 * radius + 10;
    for (int p = 0; p < Parcels; ++p) {
        const double cx = 450000 + (p % 100) * spacing, cy = 1300000 + (p / 100) * spacing;
        std::vector<TMyPoint> ring;
        for (int k = 0; k < corners; ++k) {
            const double a = 2 * std::numbers::pi * k / corners;
            TMyPoint pt;
            // Two decimals, as the map's coordinates reach the plan.
            pt.X = std::round((cx + radius * std::cos(a)) * 100) / 100;
            pt.Y = std::round((cy + radius * std::sin(a)) * 100) / 100;
            pt.Num = QString::number(p * corners + k + 1);
            ring.push_back(pt);
        }
        ring.push_back(ring.front());
        o << "<NewParcel Definition=\":ЗУ" << p + 1 << "\"><CadastralBlock>50:01:00" << 10000 + p / 100
          << "</CadastralBlock><Area><Area>1960</Area><Unit>055</Unit><Innccuracy>15</Innccuracy></Area>"
          << "<Location><Code_OKATO>46421000000</Code_OKATO><Code_KLADR>5000000100000</Code_KLADR><Region>50</Region><City Name=\"Клин\" Type=\"г\"/><Other>участок " << p + 1
          << "</Other></Location><Category Category=\"003001000000\"/>"
          << "<Utilization Utilization=\"141001000000\" ByDoc=\"для индивидуального жилищного строительства\"/>"
          << "<Entity_Spatial Ent_Sys=\"ID_1\"><Spatial_Element>";
        for (const TMyPoint& pt : ring)
            o << "<Spelement_Unit Type_Unit=\"Точка\"><NewOrdinate X=\"" << PlanXText(pt) << "\" Y=\""
              << PlanYText(pt) << "\" Num_Geopoint=\"" << pt.Num << "\" Point_Pref=\"н\" Delta_Geopoint=\"0.10\"/>"
              << "</Spelement_Unit>";
        o << "</Spatial_Element><Borders>";
        for (int k = 1; k < int(ring.size()); ++k)
            o << "<Border Spatial=\"1\" Point1=\"" << k << "\" Point2=\"" << k + 1 << "\"><Edge><Length>"
              << TwoDecimalsText(Geo04::EdgeLength(ring[k - 1], ring[k])) << "</Length></Edge></Border>";
        o << "</Borders></Entity_Spatial></NewParcel>";
    }
    o << "</FormParcels></Package><Coord_Systems><Coord_System Name=\"МСК-50, зона 2\" Cs_Id=\"ID_1\"/>"
      << "</Coord_Systems><Input_Data/><Diagram_Parcels_SubParcels><AppliedFile Name=\"Images\\drawing.pdf\" Kind=\"01\"/>"
      << "</Diagram_Parcels_SubParcels></STD_MP>\n";
    o.flush();
    if (!f.commit())
        throw EInOutError(QStringLiteral("Не удалось записать файл \"%1\": %2").arg(File, f.errorString()));
    // The drawing the plan must carry, in the folder its reference points into.
    const QString images = QFileInfo(File).absolutePath() + QStringLiteral("/Images");
    QDir().mkpath(images);
    QFile drawing(images + QStringLiteral("/drawing.pdf"));
    if (!drawing.open(QIODevice::WriteOnly) || drawing.write("%PDF-1.4\n%%EOF\n") < 0)
        throw EInOutError(QStringLiteral("Не удалось записать файл \"%1\": %2")
                              .arg(drawing.fileName(), drawing.errorString()));
}

// The processor time of the process so far: on a loaded machine the wall time says little.
double ProcessorSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct TTimes {
    std::vector<double> Values;
    std::vector<double> Processor;
    void Add(double S, double P) {
        Values.push_back(S);
        Processor.push_back(P);
    }
    double Best() const { return *std::min_element(Values.begin(), Values.end()); }
    double Mean() const {
        double s = 0;
        for (double v : Values)
            s += v;
        return s / double(Values.size());
    }
    double BestProcessor() const { return *std::min_element(Processor.begin(), Processor.end()); }
    QString Text() const {
        if (Values.size() == 1)
            return QStringLiteral("%1 s, processor %2 s").arg(Values.front(), 0, 'f', 3).arg(Processor.front(), 0, 'f', 3);
        return QStringLiteral("%1 s (best of %2, mean %3 s), processor best %4 s")
            .arg(Best(), 0, 'f', 3)
            .arg(Values.size())
            .arg(Mean(), 0, 'f', 3)
            .arg(BestProcessor(), 0, 'f', 3);
    }
};

double Seconds(const QElapsedTimer& T) {
    return double(T.nsecsElapsed()) / 1e9;
}

void Out(const QString& Text) {
    std::printf("%s\n", Text.toUtf8().constData());
    std::fflush(stdout);
}

QString Megabytes(qint64 Bytes) {
    return QStringLiteral("%1 MB").arg(double(Bytes) / (1024.0 * 1024.0), 0, 'f', 2);
}

// Forgets the peak resident memory so far, so that the next peak is that of the next run.
bool ResetPeakRss() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

long CurrentRssKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLong();
    return PeakRssKb();
}

struct TRun {
    TTimes Load, Save, Reload, Resave;
    long GrowthKb = 0; // peak resident memory over the program with its empty window
    long StepKb[4] = {0, 0, 0, 0}; // the same peak within each step: load, save, reload, resave
    qint64 InputSize = 0;
    double Parser = -1; // the parser alone on the input
};

// Opens Input in its window, saves it to First (Repeat times), opens First and saves it to
// Second. False when the editor refused a file (its message already said); the editor's
// failures propagate.
bool RunFile(TEchoUiServices& Ui, const QString& Input, const QString& First, const QString& Second, int Repeat,
             TRun& Run) {
    const bool zones = RootName(Input) == QLatin1String("ZoneToGKN");
    Run.InputSize = QFileInfo(Input).size();
    Out(QStringLiteral("file: %1 (%2), %3")
            .arg(QDir::toNativeSeparators(Input), zones ? QStringLiteral("territorial zones")
                                                        : QStringLiteral("boundary plan"),
                 Megabytes(Run.InputSize)));
    std::unique_ptr<TWindowDriver> window;
    if (zones)
        window = std::make_unique<TZonesDriver>(Ui);
    else
        window = std::make_unique<TPlanDriver>(Ui, &Plan4Pages());
    // The empty program: the window open on its new document.
    const bool reset = ResetPeakRss();
    const long baseRss = reset ? CurrentRssKb() : PeakRssKb();

    // Each step's own peak, where the system lets the peak be reset; the run's peak is the greatest.
    long peakKb = baseRss;
    const auto timed = [&](TTimes& Times, const auto& Step, int Index) {
        const bool stepReset = reset && ResetPeakRss();
        QElapsedTimer t;
        t.start();
        const double processor = ProcessorSeconds();
        const auto result = Step();
        Times.Add(Seconds(t), ProcessorSeconds() - processor);
        const long peak = PeakRssKb();
        peakKb = std::max(peakKb, peak);
        if (stepReset)
            Run.StepKb[Index] = std::max(Run.StepKb[Index], std::max(0L, peak - baseRss));
        return result;
    };
    for (int i = 0; i < Repeat; ++i) {
        if (!timed(Run.Load, [&] { return window->Open(Input); }, 0))
            return false;
        timed(Run.Save, [&] { window->Save(First); return true; }, 1);
    }
    if (!timed(Run.Reload, [&] { return window->Open(First); }, 2))
        return false;
    timed(Run.Resave, [&] { window->Save(Second); return true; }, 3);
    Run.GrowthKb = std::max(0L, std::max(peakKb, PeakRssKb()) - baseRss);
    window.reset();
    // After the editor's runs: the parser's passes leave nothing behind that the first load pays for.
    Run.Parser = ParserSeconds(Input);

    Out(QStringLiteral("load: %1 (first %2 s, processor %3 s)")
            .arg(Run.Load.Text())
            .arg(Run.Load.Values.front(), 0, 'f', 3)
            .arg(Run.Load.Processor.front(), 0, 'f', 3));
    Out(QStringLiteral("save: %1, %2").arg(Run.Save.Text(), Megabytes(QFileInfo(First).size())));
    Out(QStringLiteral("load of the saved file: %1").arg(Run.Reload.Text()));
    Out(QStringLiteral("second save: %1").arg(Run.Resave.Text()));
    if (Run.Parser > 0)
        Out(QStringLiteral("parser alone (streaming reader, best of 3): %1 s; first load x%2, save x%3 of it")
                .arg(Run.Parser, 0, 'f', 3)
                .arg(Run.Load.Values.front() / Run.Parser, 0, 'f', 1)
                .arg(Run.Save.Best() / Run.Parser, 0, 'f', 1));
    Out(QStringLiteral("elements: read %1, written %2 (second save %3)")
            .arg(CountElements(Input))
            .arg(CountElements(First))
            .arg(CountElements(Second)));
    const double growth = double(Run.GrowthKb) * 1024.0;
    Out(QStringLiteral("memory: peak %1 MB over the program with its empty window%2, %3 x the file's size")
            .arg(growth / (1024.0 * 1024.0), 0, 'f', 1)
            .arg(reset ? QString() : QStringLiteral(" (peak since start: the system keeps no reset)"))
            .arg(Run.InputSize > 0 ? growth / double(Run.InputSize) : 0.0, 0, 'f', 1));
    if (reset) {
        const auto mb = [](long Kb) { return QString::number(double(Kb) / 1024.0, 'f', 1); };
        Out(QStringLiteral("memory by step (peak over the empty window, MB): load %1, save %2, load of the saved "
                           "file %3, second save %4")
                .arg(mb(Run.StepKb[0]), mb(Run.StepKb[1]), mb(Run.StepKb[2]), mb(Run.StepKb[3])));
    }
    const auto met = [](bool Met) { return Met ? QStringLiteral("met") : QStringLiteral("missed"); };
    // Against a small file the window's own pages outweigh the document: the memory target holds
    // from 1 MB on.
    const QString memory = Run.InputSize < 1024 * 1024 ? QStringLiteral("not measured (file under 1 MB)")
                                                       : met(growth <= 3.0 * double(Run.InputSize));
    Out(QStringLiteral("targets: first load under 1 s %1, save under 1 s %2, memory growth within 3 x the "
                       "file's size %3")
            .arg(met(Run.Load.Values.front() < 1.0), met(Run.Save.Best() < 1.0), memory));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Opens a boundary plan or a territorial-zones file in its document window without a "
                       "display, saves it, opens the saved file and saves it again; reports the times, the "
                       "elements and the memory. Without FILE schema-04 plans of 1,000, 5,000 and 10,000 new "
                       "parcels are made (or of --parcels N)."));
    parser.addHelpOption();
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Where the first save goes."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption repeatOption(QStringLiteral("repeat"),
                                          QStringLiteral("Opens and saves N times (best and mean)."),
                                          QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption parcelsOption(QStringLiteral("parcels"),
                                           QStringLiteral("Parcels of the generated plan (no FILE)."),
                                           QStringLiteral("N"));
    const QCommandLineOption classifiersOption(
        QStringLiteral("classifiers"),
        QStringLiteral("The folder of the classifier schemas (default: GKN beside the program)."),
        QStringLiteral("DIR"));
    const QCommandLineOption pointsOption(
        QStringLiteral("points"),
        QStringLiteral("Points of each parcel of the generated plan, the closing point included (no FILE)."),
        QStringLiteral("N"), QString::number(DefaultPointsPerParcel));
    parser.addOptions({outOption, repeatOption, parcelsOption, pointsOption, classifiersOption});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("A plan (STD_MP) or a zones file (ZoneToGKN)."));
    parser.process(app);
    bool ok = false;
    const int repeat = parser.value(repeatOption).toInt(&ok);
    if (!ok || repeat < 1) {
        Err(QStringLiteral("plan-bench: --repeat needs a whole number from 1"));
        return 64;
    }
    QList<int> sizes{1000, 5000, 10000};
    if (parser.isSet(parcelsOption)) {
        const int parcels = parser.value(parcelsOption).toInt(&ok);
        if (!ok || parcels < 1) {
            Err(QStringLiteral("plan-bench: --parcels needs a whole number from 1"));
            return 64;
        }
        sizes = {parcels};
    }
    const int points = parser.value(pointsOption).toInt(&ok);
    if (!ok || points < 4) {
        Err(QStringLiteral("plan-bench: --points needs a whole number from 4"));
        return 64;
    }
    if (parser.positionalArguments().size() > 1) {
        Err(QStringLiteral("plan-bench: one FILE at most"));
        return 64;
    }

    if (parser.isSet(classifiersOption)) {
        const QString folder = parser.value(classifiersOption);
        if (!QFileInfo(folder).isDir()) {
            Err(QStringLiteral("plan-bench: no folder \"%1\"").arg(folder));
            return 64;
        }
        SetClassifierFolder(QFileInfo(folder).absoluteFilePath());
    } else if (!QFileInfo(ClassifierFolder()).isDir()) {
        // The classifiers beside the program, as the editor has them; else the repository's.
        SetClassifierFolder(QStringLiteral(TERRAVOX_GKN_DIR));
    }
    TEchoUiServices ui;
    TUiServicesScope scope(ui);

    QTemporaryDir work;
    if (!work.isValid()) {
        Err(QStringLiteral("plan-bench: no temporary folder: %1").arg(work.errorString()));
        return 1;
    }
    const bool generated = parser.positionalArguments().isEmpty();
    if (!generated)
        sizes = {0};
    // The first save goes where asked, else into the temporary folder; the second save always
    // goes into the temporary folder, beside nothing the user owns.
    const QString first = parser.isSet(outOption) ? QFileInfo(parser.value(outOption)).absoluteFilePath()
                                                  : work.filePath(QStringLiteral("first/plan.xml"));
    const QString second = work.filePath(QStringLiteral("second/plan.xml"));
    QDir().mkpath(QFileInfo(first).absolutePath());
    QDir().mkpath(QFileInfo(second).absolutePath());

    std::vector<TRun> runs;
    for (int parcels : sizes) {
        QString input;
        if (generated) {
            input = work.filePath(QStringLiteral("generated-%1/plan.xml").arg(parcels));
            QDir().mkpath(QFileInfo(input).absolutePath());
            QElapsedTimer t;
            t.start();
            try {
                WriteGeneratedPlan(input, parcels, points);
            } catch (const ETerravox& e) {
                Err(e.Message());
                return 1;
            }
            Out(QStringLiteral("generated: %1 new parcels of %2 points in %3 s")
                    .arg(parcels)
                    .arg(points)
                    .arg(Seconds(t), 0, 'f', 3));
        } else {
            input = QFileInfo(parser.positionalArguments().front()).absoluteFilePath();
        }
        TRun run;
        try {
            if (!RunFile(ui, input, first, second, repeat, run))
                return 1;
        } catch (const ETerravox& e) {
            Err(e.Message());
            return 1;
        }
        if (ReadAll(first) != ReadAll(second)) {
            Err(QStringLiteral("plan-bench: the second save differs from the first"));
            return 2;
        }
        Out(QStringLiteral("round trip: the second save is identical to the first"));
        runs.push_back(run);
    }
    if (runs.size() > 1) {
        Out(QStringLiteral("parcels | MB | parser s | first load s | save s | load/parser | save/parser | first load "
                           "processor s | save processor s"));
        for (size_t i = 0; i < runs.size(); ++i) {
            const TRun& r = runs[i];
            const double parser = r.Parser > 0 ? r.Parser : 0;
            Out(QStringLiteral("%1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 | %9")
                    .arg(sizes[int(i)])
                    .arg(double(r.InputSize) / (1024.0 * 1024.0), 0, 'f', 1)
                    .arg(parser, 0, 'f', 3)
                    .arg(r.Load.Values.front(), 0, 'f', 3)
                    .arg(r.Save.Best(), 0, 'f', 3)
                    .arg(parser > 0 ? r.Load.Values.front() / parser : 0.0, 0, 'f', 1)
                    .arg(parser > 0 ? r.Save.Best() / parser : 0.0, 0, 'f', 1)
                    .arg(r.Load.Processor.front(), 0, 'f', 3)
                    .arg(r.Save.BestProcessor(), 0, 'f', 3));
        }
        // How cost grows with the plan: each size against the first, with the parcels' ratio.
        const TRun& base = runs.front();
        for (size_t i = 1; i < runs.size(); ++i) {
            const double n = double(sizes[int(i)]) / sizes.front();
            const double load = runs[i].Load.Values.front() / base.Load.Values.front();
            const double save = runs[i].Save.Best() / base.Save.Best();
            const double loadProcessor = runs[i].Load.Processor.front() / base.Load.Processor.front();
            const double saveProcessor = runs[i].Save.BestProcessor() / base.Save.BestProcessor();
            Out(QStringLiteral("growth: %1 parcels against %2 (x%3): first load x%4, save x%5 (processor time: "
                               "x%8, x%9); target at most x%6 %7")
                    .arg(sizes[int(i)])
                    .arg(sizes.front())
                    .arg(n, 0, 'f', 0)
                    .arg(load, 0, 'f', 2)
                    .arg(save, 0, 'f', 2)
                    .arg(1.2 * n, 0, 'f', 0)
                    .arg(load <= 1.2 * n && save <= 1.2 * n ? QStringLiteral("met") : QStringLiteral("missed"))
                    .arg(loadProcessor, 0, 'f', 2)
                    .arg(saveProcessor, 0, 'f', 2));
        }
    }
    if (parser.isSet(outOption))
        Out(QStringLiteral("saved: %1").arg(QDir::toNativeSeparators(first)));
    return 0;
}
