#include "CompanionEmulation.h"

#include "platform/gis/GisInterfaces.h"
#include "platform/gis/GisWindows.h"

#include <QDir>
#include <algorithm>
#include <cmath>

namespace {
// The program's globals with the values they hold when it starts.
const char* const kGlobals[][2] = {
    // Windows, binding and closing.
    {"ActiveWindow", "0"},
    {"Focused", "1"},
    {"TempDirectory", ""},
    {"bformhandle", "0"},
    {"EndClient", "0"},
    {"SelfIconic", "F"},
    {"EditableLayer", "0"},
    {"EditableLayerName", ""},
    {"SelInfoFlag", "0"},
    {"LayerInfoFlag", "0"},
    // Verb arguments.
    {"CurrentTable", ""},
    {"CurrentObjectType", ""},
    {"CurrentObject", "0"},
    {"CurrentPolygon", "0"},
    {"CurrentPoint", "0"},
    {"CoordsOfPointX", "0"},
    {"CoordsOfPointY", "0"},
    {"CurrentObjectType2", ""},
    {"CurrentObject2", "0"},
    {"CurrentPolygon2", "0"},
    {"CurrentPoint2", "0"},
    {"CoordsOfPointX2", "0"},
    {"CoordsOfPointY2", "0"},
    {"CurrentStyle", ""},
    {"DrawArrowsFlag", "0"},
    {"DrawNumPointsFlag", "0"},
    {"AllowOverlap", "0"},
    {"FixTempLayer", "0"},
    // The selection.
    {"SelectedTable", ""},
    {"NonEarthSelection", "0"},
    {"XYunit", "m"},
    {"AreaUnit", "sq m"},
    {"DistUnit", "m"},
    // The line tool.
    {"LineX1", "0"},
    {"LineY1", "0"},
    {"LineX2", "0"},
    {"LineY2", "0"},
    // Numbering and labels.
    {"CoordSystem", "0"},
    {"FDegrees", "F"},
    {"FSec", "F"},
    {"FThroughMethod", "0"},
    {"FcbExcludeAdjacent", "F"},
    {"FcbNumShowCoords", "F"},
    {"FcbThroughNumbering", "F"},
    {"FirstNumber", "1"},
    {"IntelliLabeling", "F"},
    {"LabelPrefix", ""},
    {"LabelPostfix", ""},
    {"LabelStyle", ""},
    {"NumberSymbol", ""},
    {"XYLRound", "2"},
    {"ReSetupNumPoints", "F"},
    // Grid.
    {"OldGridLayer", ""},
    {"GridLayer", ""},
    {"GridBegX", "0"},
    {"GridBegY", "0"},
    {"GridStep", "100"},
    {"GridSymbol", ""},
    {"GridScaleEffect", "0"},
    {"GridScaleMin", "0"},
    {"GridScaleMax", "0"},
    {"GridLabel", "0"},
    {"ShowGrid", "0"},
    // Node-point table.
    {"FCheckBoxPointTable", "F"},
    {"FEditPointTable", ""},
    {"FEditPointNameCol", ""},
    {"FEditPointXCol", ""},
    {"FEditPointYCol", ""},
    {"FPointInObject", "F"},
    {"LabelPTable", "-"},
    {"CurrentNum", ""},
    // Line chooser, third point.
    {"RefreshW", "0"},
    {"CoordsOfPointX3", "0"},
    {"CoordsOfPointY3", "0"},
    // Precision, cadastral grid, pickets, cut map.
    {"TruncPrec", "2"},
    {"TruncMethod", "0"},
    {"TableKvName", ""},
    {"VerstPolylineTable", ""},
    {"VerstPointTable", ""},
    {"VerstPointDistance", "100"},
    {"VerstDistanceEdizm", "m"},
    {"VerstNumPointColumn", ""},
    {"VerstFirstPointNumber", "0"},
    {"CutRowID", "0"},
    {"CurrentDirectory", ""},
    // Journal.
    {"CNumber", ""},
    {"CL", "0"},
    {"CAngle", "0"},
    {"CX1", "0"},
    {"CY1", "0"},
    {"CX2", "0"},
    {"CY2", "0"},
    {"CRemark", ""},
    // Transform and layer bounds.
    {"CM", "1"},
    {"CDX", "0"},
    {"CDY", "0"},
    {"COx", "0"},
    {"COy", "0"},
    {"LayerMinX", "0"},
    {"LayerMaxX", "0"},
    {"LayerMinY", "0"},
    {"LayerMaxY", "0"},
    {"NewLayerMinX", "0"},
    {"NewLayerMaxX", "0"},
    {"NewLayerMinY", "0"},
    {"NewLayerMaxY", "0"},
    // Circles and point rows.
    {"Radius", "0"},
    {"CurrentPointTable", ""},
    {"CurrentPointObject", "0"},
    // Reports, plan labels, reference book.
    {"NotRunMenuCommand2", "0"},
    {"LabelMinX", "0"},
    {"LabelMinY", "0"},
    {"LabelMaxX", "0"},
    {"LabelMaxY", "0"},
    {"ReferenceTable", " "},
    {"LoadValues", ""},
    {"CurrentColumnName", ""},
    {"CurrentColumnType", ""},
    {"CurrentID_REC_OWNER", "0"},
};
} // namespace

GisCompanionEmulation::GisCompanionEmulation(GisSession& session, GisCompanionProgram& program)
    : FSession(session), FProgram(program) {
    for (const auto& g : kGlobals)
        FProgram.DeclareGlobal(QString::fromUtf8(g[0]), QString::fromUtf8(g[1]));
    FProgram.verbHandler = [this](const QString& text) { return SendVerb(text); };
    // The session outlives nothing here: hooks stay registered after the emulation goes, so they
    // check that it is still there.
    const std::weak_ptr<bool> alive = FAlive;
    FSession.onSelectionChanged.push_back([this, alive] {
        if (!alive.expired())
            PublishSelection();
    });
    const auto windowsChanged = [this, alive](int) {
        if (!alive.expired())
            UpdateWindowGlobals();
    };
    FSession.Windows().onFrontWindowChanged.push_back(windowsChanged);
    FSession.Windows().onWindowChanged.push_back(windowsChanged);
    UpdateWindowGlobals();
    RegisterObjectVerbs(*this);
    RegisterDrawingVerbs(*this);
    // The program asks for the selection as soon as it binds, selected or not.
    PublishSelection();
}

GisCompanionEmulation::~GisCompanionEmulation() {
    FAlive.reset();
    FProgram.verbHandler = nullptr;
    FProgram.nodesHandler = nullptr;
    FProgram.pointHandler = nullptr;
}

void GisCompanionEmulation::UpdateWindowGlobals() {
    const GisWindow* front = FSession.Windows().Find(FSession.Windows().FrontWindow());
    SetGlobal(QStringLiteral("ActiveWindow"),
              front && front->IsMap() ? QStringLiteral("1") : QStringLiteral("0"));
    SetGlobal(QStringLiteral("Focused"), front ? QStringLiteral("1") : QStringLiteral("0"));
}

QString CompanionExponentText(double v) {
    // " 1.23450000000000E+0003": sign or blank, 15 significant digits, four exponent digits.
    QString t = QString::number(std::fabs(v), 'E', 14);
    const int e = t.indexOf(QLatin1Char('E'));
    const QString mantissa = t.left(e);
    const int exponent = t.mid(e + 1).toInt();
    return (v < 0 ? QStringLiteral("-") : QStringLiteral(" ")) + mantissa + QLatin1Char('E') +
           (exponent < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1").arg(std::abs(exponent), 4, 10, QLatin1Char('0'));
}

void GisCompanionEmulation::RegisterVerb(const QString& name, VerbHandler handler) {
    FVerbs.insert(name.toLower(), std::move(handler));
    // The handlers may have moved.
    FVerbSpellings.clear();
    FVerbSlots = {};
}

QString GisCompanionEmulation::SendVerb(const QString& text) {
    const quintptr at = quintptr(text.constData());
    TVerbSlot& slot = FVerbSlots[((at >> 3) ^ (at >> 9)) % FVerbSlots.size()];
    if (slot.handler && slot.text.constData() == text.constData() && slot.text.size() == text.size() &&
        !text.isNull())
        return (*slot.handler)(*this, text);
    if (const auto spelled = FVerbSpellings.constFind(text); spelled != FVerbSpellings.constEnd()) {
        if (!text.isNull())
            slot = {text, spelled.value()};
        return (*spelled.value())(*this, text);
    }
    const QString verb = text.trimmed();
    const QString lower = verb.toLower();
    auto it = FVerbs.constFind(lower);
    if (it != FVerbs.constEnd() && verb == text)
        FVerbSpellings.insert(text, &it.value());
    if (it == FVerbs.constEnd()) {
        const int paren = verb.indexOf(QLatin1Char('('));
        if (paren > 0)
            it = FVerbs.constFind(verb.left(paren).trimmed().toLower() + QLatin1Char('('));
    }
    if (it == FVerbs.constEnd())
        throw EGisRefused(
            QStringLiteral("Программа %1 не обрабатывает сообщение «%2».").arg(FProgram.Name(), verb));
    return it.value()(*this, verb);
}

double GisCompanionEmulation::GlobalNumber(const QString& name) {
    // A point's coordinates are read by the verb that adds the node and again by the one that
    // gives its row the point: the number read first is kept while the global stays.
    GisCompanionProgram::TGlobal* const global = FProgram.FindGlobalEntry(name);
    if (global && global->numberKnown)
        return global->number;
    const QString value = Global(name);
    // Read in place: a copy is made only for a "," to become ".".
    const QStringView trimmed = QStringView(value).trimmed();
    bool ok = false;
    double v = 0;
    if (trimmed.contains(QLatin1Char(',')))
        v = GisTextToDouble(trimmed.toString().replace(QLatin1Char(','), QLatin1Char('.')), &ok);
    else
        v = GisTextToDouble(trimmed, &ok);
    if (!ok || !std::isfinite(v))
        throw EGisRefused(
            QStringLiteral("Значение переменной %1 не является числом: «%2».").arg(name, Global(name)));
    if (global) {
        global->number = v;
        global->numberKnown = true;
    }
    return v;
}

int GisCompanionEmulation::GlobalInteger(const QString& name) {
    const QString value = Global(name);
    // Node and row numbers are plain digits: read here, anything else as toInt reads it.
    const QStringView digits = QStringView(value).trimmed();
    if (digits.size() > 0 && digits.size() <= 9 &&
        std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        int n = 0;
        for (const QChar c : digits)
            n = n * 10 + (c.unicode() - u'0');
        return n;
    }
    bool ok = false;
    const int v = value.trimmed().toInt(&ok);
    if (!ok)
        throw EGisRefused(
            QStringLiteral("Значение переменной %1 не является целым числом: «%2».").arg(name, Global(name)));
    return v;
}

QString GisCompanionEmulation::NumberText(double v) const {
    QString t = GisNumberText(v);
    if (localNumberFormat)
        t.replace(QLatin1Char('.'), localSeparator);
    return t;
}
