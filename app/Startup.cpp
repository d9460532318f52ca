#include "Startup.h"

#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/SettingsFile.h"
#include "gislink/MapInfoChannel.h"
#include "widgets/UiServices.h"

#include <QCoreApplication>
#include <QLocale>
#include <utility>

TStartup* CurrentStartup = nullptr;

QString CheckNumberSeparators(const QString& T, const QString& D) {
    if (T == QLatin1String(".") || T == QLatin1String(",") || T == D)
        return StartupText::BadGroupSeparator;
    if (D != QLatin1String(".") && D != QLatin1String(","))
        return StartupText::BadDecimalSeparator;
    return {};
}

void LocaleNumberSeparators(QString& T, QString& D) {
    const QLocale locale = QLocale::system();
    // The C locale (no regional format chosen at all) does not group digits.
    T = locale.language() == QLocale::C ? QString() : locale.groupSeparator();
    D = locale.decimalPoint();
}

bool SplashAllowed() {
    return TIniFile(SettingsFilePath())
        .ReadBool(QStringLiteral("Parameters"), QStringLiteral("FShowSplash"), true);
}

const QStringList& StartupWindowOrder() {
    static const QStringList order = {
        QStringLiteral("OptionsDlg"),
        QStringLiteral("CoordsForm"),
        QStringLiteral("ToolWin"),
        QStringLiteral("ToolWin2"),
        QStringLiteral("TeodolitForm2"),
        QStringLiteral("SaveCoords"),
        QStringLiteral("fmAbout"),
        QStringLiteral("PackDlg"),
        QStringLiteral("MergeDlg"),
        QStringLiteral("ChangeProjDlg"),
        QStringLiteral("ImportMIFDlg"),
        QStringLiteral("ExportMIFDlg"),
        QStringLiteral("TransformDlg"),
        QStringLiteral("MasterResponseDlg"),
        QStringLiteral("fmLayerInfo"),
        QStringLiteral("rfmReference"),
        QStringLiteral("rfmAddLayer"),
        QStringLiteral("rfmAddObject"),
        QStringLiteral("fmQueryLibrary"),
        QStringLiteral("AddQueryDlg"),
        QStringLiteral("fmParse"),
        QStringLiteral("fmReports"),
        QStringLiteral("AddReportDlg"),
        QStringLiteral("ParseASCIIDlg"),
        QStringLiteral("FormMP"),
        QStringLiteral("FormAddress"),
        QStringLiteral("FormAddPerson"),
        QStringLiteral("FormAddGovernance"),
        QStringLiteral("FormAddOrganization"),
        QStringLiteral("FormAddDocument"),
        QStringLiteral("FormAddEncumbrance"),
        QStringLiteral("FormAddForeignOrganization4"),
        QStringLiteral("FormAddGovernance4"),
        QStringLiteral("FormAddPerson4"),
        QStringLiteral("FormAddRusOrganization4"),
        QStringLiteral("FormAddDocument4"),
        QStringLiteral("FormAddRelatedParcel4"),
        QStringLiteral("FormAddDocumentZones"),
        QStringLiteral("FormAddGovernanceZones"),
        QStringLiteral("FormAddPersonZones"),
        QStringLiteral("FormMainZones"),
        QStringLiteral("FormChooseZacrep"),
        QStringLiteral("ContourDlg"),
    };
    return order;
}

const QStringList& RestoredWindowsAfterSettings() {
    static const QStringList names = {QStringLiteral("rfmReference"), QStringLiteral("fmQueryLibrary"),
                                      QStringLiteral("fmReports"), QStringLiteral("FormMP")};
    return names;
}

namespace {

void Refuse(const QString& Text) {
    UiServices().MessageBox(nullptr, Text, StartupText::AppTitle, TMsgIcon::Error, TMsgButtons::Ok);
}

template <class F> void CallHook(const F& Hook) {
    if (Hook)
        Hook();
}

} // namespace

TStartup::TStartup(TStartupHooks Hooks) : FHooks(std::move(Hooks)) {
    FExitTimer.setSingleShot(true);
    FExitTimer.setInterval(100);
    QObject::connect(&FExitTimer, &QTimer::timeout, &FExitTimer, [this] {
        if (FMainWindow)
            FMainWindow->close();
        else
            QCoreApplication::quit();
    });
    CurrentStartup = this;
    ProgramWindows = this;
}

TStartup::~TStartup() {
    Finish();
    if (CurrentStartup == this)
        CurrentStartup = nullptr;
    if (ProgramWindows == this)
        ProgramWindows = nullptr;
}

QWidget* TStartup::Window(const QString& Name) const {
    const auto it = FWindows.find(Name);
    return it == FWindows.end() ? nullptr : it->second.data();
}

QWidget* TStartup::Create(const QString& Name, const std::function<QWidget*()>& Factory) {
    if (!Factory)
        return nullptr;
    try {
        return Factory();
    } catch (const EProgramEnd&) {
        throw;
    } catch (...) {
        if (FHooks.ReportFailure)
            FHooks.ReportFailure(Name, std::current_exception());
        return nullptr;
    }
}

void TStartup::RestoreVisibility(const QString& Name) {
    QWidget* w = Window(Name);
    if (w && FHooks.OpenOnStart && FHooks.OpenOnStart(Name))
        w->show();
}

int TStartup::Run() {
    // One atomic take: two starts at the same moment cannot both pass.
    switch (FHooks.TakeLock ? FHooks.TakeLock() : TLockResult::Taken) {
    case TLockResult::Taken:
        FLockTaken = true;
        break;
    case TLockResult::HeldHere:
        return ExitCode::PriorInstance;
    case TLockResult::HeldByOtherUser:
        Refuse(StartupText::OtherSession);
        return ExitCode::PriorInstance;
    case TLockResult::Failed:
        Refuse(StartupText::LockFailed);
        return ExitCode::Failure;
    }

    if (FHooks.InitServer) {
        QString report;
        if (!FHooks.InitServer(report)) {
            if (!report.isEmpty())
                UiServices().MessageBox(nullptr, report, StartupText::AppTitle, TMsgIcon::Information,
                                        TMsgButtons::Ok);
            return ExitCode::Ok;
        }
    }

    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->setProperty("title", StartupText::AppTitle);
        app->setProperty("helpFile", StartupText::HelpFile);
    }

    MapInfoIs64 = false;
    if (FHooks.BindGis) {
        FGis = FHooks.BindGis(GisName32);
        if (!FGis) {
            FGis = FHooks.BindGis(GisName64);
            MapInfoIs64 = FGis != nullptr;
        }
    }
    if (!FGis) {
        Refuse(StartupText::NoGis);
        return ExitCode::NoGis;
    }
    MapInfoApp = FGis.get();
    // Settings that cannot be read leave their defaults; the program still starts.
    FSettingsRead = true;
    try {
        CallHook(FHooks.LoadSettings);
    } catch (...) {
        if (FHooks.ReportFailure)
            FHooks.ReportFailure(QStringLiteral("Settings"), std::current_exception());
    }

    CallHook(FHooks.CreateDataModule);
    FSplash = Create(QStringLiteral("fmSplash"), FHooks.CreateSplash);

    QString t, d;
    if (FHooks.Separators)
        FHooks.Separators(t, d);
    const QString refusal = CheckNumberSeparators(t, d);
    if (!refusal.isEmpty()) {
        Refuse(refusal);
        return ExitCode::BadSeparators;
    }

    CallHook(FHooks.InstallExceptionTracking);

    try {
        FMainWindow = Create(QStringLiteral("ButtonsForm"), FHooks.CreateMainWindow);
    } catch (const EProgramEnd& e) {
        return e.Code;
    }

    // No event loop runs before every window exists: the splash is painted, and calls from the
    // GIS are served, once start-up is over.
    if (FSplash && FHooks.SplashAllowed && FHooks.SplashAllowed())
        FSplash->show();

    for (const QString& name : StartupWindowOrder()) {
        const auto it = FHooks.Windows.find(name);
        if (it != FHooks.Windows.end())
            FWindows[name] = Create(name, it->second);
    }

    RestoreVisibility(FirstRestoredWindow);
    CallHook(FHooks.ApplySettings);
    for (const QString& name : RestoredWindowsAfterSettings())
        RestoreVisibility(name);
    CallHook(FHooks.RestoreTopmost);

    FServing = true;
    CallHook(FHooks.StartServing);
    if (FExitRequested)
        ArmExitTimer();
    CallHook(FHooks.StartUpdateCheck);
    return -1;
}

void TStartup::RequestExit() {
    FExitRequested = true;
    if (FServing)
        ArmExitTimer();
}

void TStartup::ArmExitTimer() {
    if (FHooks.ArmExitTimer)
        FHooks.ArmExitTimer();
    else
        FExitTimer.start();
}

void TStartup::Finish() {
    FExitTimer.stop();
    // The windows go before the lock, in reverse order of creation; each saves its own section.
    const QStringList& order = StartupWindowOrder();
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (auto w = FWindows.find(*it); w != FWindows.end())
            delete w->second.data();
    FWindows.clear();
    // The settings dialog, the owner of the settings, is gone: what the run changed goes to the
    // file now, however the run ended.
    if (std::exchange(FSettingsRead, false) && FHooks.SaveSettings) {
        try {
            FHooks.SaveSettings();
        } catch (...) {
            UiServices().MessageBox(nullptr,
                                    StartupText::SettingsNotSaved + QStringLiteral("\r\n") +
                                        FailureText(std::current_exception()),
                                    StartupText::AppTitle, TMsgIcon::Error, TMsgButtons::Ok);
        }
    }
    delete FMainWindow.data();
    delete FSplash.data();
    if (MapInfoApp.get() == FGis.get())
        MapInfoApp = nullptr;
    FGis.reset();
    if (FLockTaken) {
        FLockTaken = false;
        CallHook(FHooks.ReleaseLock);
    }
}
