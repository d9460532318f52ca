#include "terravoxX.h"

#include "FailureText.h"
#include "MapInfoChannel.h"
#include "core/ValueRefused.h"
#include "core/GlobalsFormat.h"
#include "core/NumberFormat.h"
#include "platform/gis/dbus/GisWaitGate.h"

#include <QDBusAbstractAdaptor>
#include <QDBusError>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QPointer>
#include <exception>

bool IAutomationTarget::ProgramWindowInForeground() {
    return QGuiApplication::focusWindow() != nullptr;
}

namespace {

// Stands for the other windows when the server was given none.
IAutomationTarget& NoWindows() {
    static struct : IAutomationTarget {
    } none;
    return none;
}

bool IsDigit(QChar C) {
    return C >= QLatin1Char('0') && C <= QLatin1Char('9');
}

// A number starts at a digit, or at a "-" right before one.
bool StartsNumber(const QString& Text, qsizetype I) {
    return IsDigit(Text[I]) || (Text[I] == QLatin1Char('-') && I + 1 < Text.size() && IsDigit(Text[I + 1]));
}

void SkipToNumber(const QString& Text, qsizetype& I) {
    while (I < Text.size() && !StartsNumber(Text, I))
        ++I;
}

// The number that starts at I, with the group and decimal separators inside it: a character
// belongs when it is a digit, or when it is no "-" and a digit follows. A "-" after the start
// begins the next number (as in "1234.56,-7890.12"), not a part of this one.
QString TakeNumberText(const QString& Text, qsizetype& I) {
    if (I >= Text.size())
        return {};
    const qsizetype start = I++;
    while (I < Text.size()) {
        const QChar c = Text[I];
        if (IsDigit(c) || (c != QLatin1Char('-') && I + 1 < Text.size() && IsDigit(Text[I + 1])))
            ++I;
        else
            break;
    }
    return Text.mid(start, I - start);
}

bool IsDmsText(const QString& Text) {
    return Text.contains(QChar(0x00B0)) && Text.contains(QLatin1Char('\'')) &&
           Text.contains(QLatin1Char('"'));
}

// Two angles split at the comma after the first one's seconds mark, so that a decimal comma in
// its seconds ("20,5\"") stays inside it.
void ParseDmsText(const QString& Text, double& X, double& Y) {
    qsizetype comma = Text.indexOf(QLatin1Char(','), Text.indexOf(QLatin1Char('"')));
    if (comma < 0)
        comma = Text.indexOf(QLatin1Char(','));
    // Without a comma both parts are empty and GetStringAsA refuses them.
    X = GetStringAsA(comma < 0 ? QString() : Text.left(comma));
    Y = GetStringAsA(comma < 0 ? QString() : Text.mid(comma + 1));
}

double NumberTextValue(const QString& NumberText) {
    // The digits of the GIS's own coordinate text; what keeps none of them was no position.
    return MyStrToFloatOrZero(NormalizeNumberText(NumberText));
}

bool MapInFront() {
    return StrToIntStrict(MBVars->GetGlobal(MBGlobal::ActiveWindow)) == 1;
}

void Restart(TWorkWindow& Window, int ATag) {
    Window.BeginOperation(Window.FStickyButton ? ATag : 10);
}

// The tracked step of the current state follows the cursor; every test reads the state afresh,
// as a routine may move it on.
void LivePreview(TWorkWindow& W) {
    if (W.FState == 22)
        W.TrackExtension();
    if (W.FState == 122)
        W.TrackRotatedRect(false);
    if (W.FState == 132)
        W.TrackOrthoSide();
    if (W.FState == 133)
        W.TrackOrthoRegion();
    if (W.FState == 142)
        W.TrackActiveAngleLine(false);
    if (W.FState == 202)
        W.TrackParallelMove(false);
    if (W.FState == 212)
        W.TrackRegionPlusSide();
    if (W.FState == 213)
        W.TrackRegionPlus();
    if (W.FState == 262)
        W.TrackRotation(false);
    if (W.FState == 282)
        W.TrackGeometryFix(false);
}

// Tells the companion program the front map's editable layer when it differs from Remembered,
// the number this publisher wrote last; the creation tools follow whether there is one at all.
void PublishEditableLayer(TWorkWindow& Window, int& Remembered) {
    const int n = StrToIntStrict(MapInfoApp->Eval(QStringLiteral("MapperInfo(FrontWindow(),10)")));
    if (n == -1) {
        Window.EnableCreationActions(false);
        return;
    }
    Window.EnableCreationActions(true);
    if (n == Remembered)
        return;
    MBVars->SetGlobal(MBGlobal::EditableLayer, QString::number(n));
    const QString name = MapInfoApp->Eval(QStringLiteral("LayerInfo(FrontWindow(), ") + QString::number(n) +
                                          QStringLiteral(", 1)"));
    MBVars->SetGlobal(MBGlobal::EditableLayerName, name);
    Remembered = n;
}

// Runs one call that came over the bus; a failure is answered with AutomationBus::FailedError and the
// failure's text (unless the caller wants no answer). While the program waits for the GIS the call
// waits its turn at the gate, and its answer with it; an object gone meanwhile answers nothing.
template <class F> void Serve(QObject* Object, const QDBusConnection& Connection, const QDBusMessage& Message, F Body) {
    const auto run = [Connection, Message, Body](bool Held) {
        QDBusMessage reply;
        try {
            Body();
            if (!Held)
                return;
            reply = Message.createReply();
        } catch (const EValueRefused&) {
            // The step stopped at a typed value the user is told about: no failure for the caller.
            if (!Held)
                return;
            reply = Message.createReply();
        } catch (...) {
            reply = Message.createErrorReply(AutomationBus::FailedError, FailureText(std::current_exception()));
        }
        if (Message.isReplyRequired()) {
            Message.setDelayedReply(true);
            QDBusConnection(Connection).send(reply);
        }
    };
    if (!GisWaitGate::Holds()) {
        run(false);
        return;
    }
    Message.setDelayedReply(true);
    GisWaitGate::Run([guard = QPointer<QObject>(Object), run] {
        if (guard)
            run(true);
    });
}

void Export(const QDBusConnection& Connection, QLatin1StringView Path, QObject* Object) {
    QDBusConnection connection(Connection);
    if (!connection.registerObject(Path, Object, QDBusConnection::ExportAdaptors))
        throw ETerravox(QStringLiteral("Не удалось опубликовать объект автоматизации %1 на шине D-Bus: %2")
                            .arg(Path, connection.lastError().message()));
}

class TApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "terravox.IApplication")
public:
    TApplicationAdaptor(TTerravoxApplication& App, const QDBusConnection& Connection)
        : QDBusAbstractAdaptor(&App), FApp(App), FConnection(Connection) {}
    void SetConnection(const QDBusConnection& Connection) { FConnection = Connection; }

public slots:
    void GetNewCoords(const QDBusMessage& m) {
        Serve(this, FConnection, m, [this] { FApp.GetNewCoords(); });
    }
    void ExtensionXY(const QDBusMessage& m) {
        Serve(this, FConnection, m, [this] { FApp.ExtensionXY(); });
    }
    void NewFocus(const QDBusMessage& m) {
        Serve(this, FConnection, m, [this] { FApp.NewFocus(); });
    }
    void EndProgram(const QDBusMessage& m) {
        Serve(this, FConnection, m, [this] { FApp.EndProgram(); });
    }
    void MILooseFocus(const QDBusMessage& m) {
        Serve(this, FConnection, m, [this] { FApp.MILooseFocus(); });
    }
    void TakeLineCoords(const QDBusMessage& m) {
        Serve(this, FConnection, m, [this] { FApp.TakeLineCoords(); });
    }
    void OrthoAddPoint(const QDBusMessage& m) {
        Serve(this, FConnection, m, [this] { FApp.OrthoAddPoint(); });
    }
    void OrthoEnd(const QDBusMessage& m) {
        Serve(this, FConnection, m, [this] { FApp.OrthoEnd(); });
    }
    void RefreshReference(const QDBusMessage& m) {
        Serve(this, FConnection, m, [this] { FApp.RefreshReference(); });
    }
    void GetMouseCoords(double AX, double AY, const QDBusMessage& m) {
        Serve(this, FConnection, m, [this, AX, AY] { FApp.GetMouseCoords(AX, AY); });
    }
    void GetMouseCoordsStr(const QString& AStr, const QDBusMessage& m) {
        Serve(this, FConnection, m, [this, AStr] { FApp.GetMouseCoordsStr(AStr); });
    }
    void LayerChanged(const QDBusMessage& m) {
        Serve(this, FConnection, m, [this] { FApp.LayerChanged(); });
    }

private:
    TTerravoxApplication& FApp;
    QDBusConnection FConnection;
};

class TCallBackAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "terravox.IMICallBack")
public:
    TCallBackAdaptor(TMICallBack& CallBack, const QDBusConnection& Connection)
        : QDBusAbstractAdaptor(&CallBack), FCallBack(CallBack), FConnection(Connection) {}
    void SetConnection(const QDBusConnection& Connection) { FConnection = Connection; }

public slots:
    void SetStatusText(const QString& text, const QDBusMessage& m) {
        Serve(this, FConnection, m, [this, text] { FCallBack.SetStatusText(text); });
    }

private:
    TMICallBack& FCallBack;
    QDBusConnection FConnection;
};

} // namespace

// --- Coordinate text

QString NormalizeNumberText(const QString& Text) {
    const QChar separator = LocaleDecimalSeparator();
    QString out;
    bool rightmostSeen = false;
    for (qsizetype i = Text.size() - 1; i >= 0; --i) {
        const QChar c = Text[i];
        if (IsDigit(c) || c == QLatin1Char('-')) {
            out.prepend(c);
        } else if (!rightmostSeen) {
            rightmostSeen = true;
            if (c == QLatin1Char(',') || c == QLatin1Char('.') || c == separator)
                out.prepend(separator);
        }
    }
    return out;
}

void ParseCoordinateText(const QString& Text, double& X, double& Y) {
    if (IsDmsText(Text)) {
        ParseDmsText(Text, X, Y);
        return;
    }
    // A label before the first number ("X: 10 Y: 20") is skipped rather than taken for an empty X.
    qsizetype i = 0;
    SkipToNumber(Text, i);
    const QString xText = TakeNumberText(Text, i);
    SkipToNumber(Text, i);
    const QString yText = TakeNumberText(Text, i);
    if (!xText.isEmpty())
        X = NumberTextValue(xText);
    if (!yText.isEmpty())
        Y = NumberTextValue(yText);
}

// --- Start-up switches

TStartMode AutomationStartMode(const QStringList& Arguments) {
    const auto has = [&](QLatin1StringView Name) {
        for (qsizetype i = 1; i < Arguments.size(); ++i) {
            QStringView a(Arguments[i]);
            if (a.startsWith(u"--"))
                a = a.mid(2);
            else if (a.startsWith(u'-') || a.startsWith(u'/'))
                a = a.mid(1);
            else
                continue;
            if (a.compare(Name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    if (has(QLatin1StringView("REGSERVER")))
        return smRegServer;
    if (has(QLatin1StringView("UNREGSERVER")))
        return smUnregServer;
    if (has(QLatin1StringView("AUTOMATION")) || has(QLatin1StringView("EMBEDDING")))
        return smAutomation;
    return smNormal;
}

bool InitComServer(const QStringList& Arguments, QString& Report) {
    Report.clear();
    // A failure here must not stop the program: it then starts as without a switch.
    try {
        switch (AutomationStartMode(Arguments)) {
        case smRegServer:
            Report = QStringLiteral("Сервер автоматизации \"terravox.Application\" не требует регистрации: "
                                    "программа занимает это имя на сеансовой шине D-Bus, пока работает.");
            return false;
        case smUnregServer:
            Report = QStringLiteral("Сервер автоматизации \"terravox.Application\" ничего не записывал при "
                                    "регистрации: удалять нечего.");
            return false;
        case smAutomation: // started by a client: on the bus this runs as a normal start
        case smNormal:
            return true;
        }
    } catch (...) {
        Report.clear();
    }
    return true;
}

// --- Running object

void TTerravoxApplication::Revoke() {
    if (FRegistration.isEmpty())
        return;
    QDBusConnection(FRegistration).unregisterService(AutomationBus::ServiceName);
    FRegistration.clear();
}

TTerravoxApplication::TTerravoxApplication(TWorkWindow* Window, IAutomationTarget* Target, QObject* Parent)
    : QObject(Parent), FWindow(Window), FTarget(Target ? Target : &NoWindows()) {}

TTerravoxApplication::~TTerravoxApplication() = default;

void TTerravoxApplication::Initialize(const QDBusConnection& Connection) {
    QDBusConnection connection(Connection);
    if (auto* adaptor = findChild<TApplicationAdaptor*>(QString(), Qt::FindDirectChildrenOnly))
        adaptor->SetConnection(connection);
    else
        new TApplicationAdaptor(*this, connection);
    Export(connection, AutomationBus::ApplicationPath, this);
    if (!connection.registerService(AutomationBus::ServiceName)) {
        const QString reason = connection.lastError().message();
        connection.unregisterObject(AutomationBus::ApplicationPath);
        throw ETerravox(
            QStringLiteral("Не удалось зарегистрировать сервер автоматизации \"%1\" на шине D-Bus: %2")
                .arg(AutomationBus::ServiceName, reason));
    }
    FRegistration = connection.name();
}

void TTerravoxApplication::GetNewCoords() {
    if (!Window() || GisChannel.SuppressSelChange)
        return;
    Window()->LoadSelection();
}

void TTerravoxApplication::ExtensionXY() {
    if (!Window())
        return;
    TWorkWindow& w = *Window();
    // The extension's accept refreshes the selection, registers its undo and restarts itself.
    if (w.FState == 22)
        w.AcceptExtension();
    if (w.FState == 122) {
        w.TrackRotatedRect(true);
        Restart(w, 120);
    }
    if (w.FState == 142) {
        w.TrackActiveAngleLine(true);
        Restart(w, 140);
    }
    if (w.FState == 202) {
        w.TrackParallelMove(true);
        FTarget->RequestSelectionRefresh();
        Restart(w, 200);
    }
    if (w.FState == 262) {
        w.TrackRotation(true);
        FTarget->RequestSelectionRefresh();
        Restart(w, 260);
    }
}

void TTerravoxApplication::NewFocus() {
    if (!Window() || !GisChannel.TrackFrontWindow)
        return;
    if (FTarget->LayerWindowVisible())
        FTarget->RefreshLayerList();
    Window()->UpdateMapActions(MapInFront());
    if (Window()->FState == 341 && FTarget->TransformPickPointDown())
        Window()->HoldMapDisplay();
}

void TTerravoxApplication::EndProgram() {
    // The program must end even when detaching fails; the failure still goes to the caller.
    try {
        if (Window())
            Window()->DetachMapInfo();
    } catch (...) {
        FTarget->StartExitTimer();
        throw;
    }
    FTarget->StartExitTimer();
}

void TTerravoxApplication::MILooseFocus() {
    if (!Window())
        return;
    if (FTarget->ProgramWindowInForeground())
        return;
    Window()->HideAllWindows(false);
}

void TTerravoxApplication::TakeLineCoords() {
    if (Window())
        Window()->ProcessSelection();
}

void TTerravoxApplication::OrthoAddPoint() {
    if (!Window())
        return;
    TWorkWindow& w = *Window();
    switch (w.FState) {
    case 131:
    case 132:
    case 211:
    case 212:
        w.ProcessSelection();
        break;
    case 133:
        w.AddOrthoPoint();
        break;
    case 213:
        w.AddRegionPlusPoint();
        break;
    case 282:
        w.TrackGeometryFix(true);
        FTarget->RequestSelectionRefresh();
        Restart(w, 280);
        break;
    default:
        break;
    }
}

void TTerravoxApplication::OrthoEnd() {
    if (!Window())
        return;
    TWorkWindow& w = *Window();
    if (w.FState == 133) {
        w.FinishOrthoRegion();
        Restart(w, 130);
    }
    if (w.FState == 213) {
        w.FinishRegionPlus();
        Restart(w, 210);
    }
    if (w.FState == 282)
        w.SelectFixSide();
}

void TTerravoxApplication::RefreshReference() {
    FTarget->RefreshReference();
}

void TTerravoxApplication::GetMouseCoords(double AX, double AY) {
    if (!Window())
        return;
    Window()->FCursorX = AX;
    Window()->FCursorY = AY;
    LivePreview(*Window());
}

void TTerravoxApplication::GetMouseCoordsStr(const QString& AStr) {
    if (!Window())
        return;
    ParseCoordinateText(AStr, Window()->FCursorX, Window()->FCursorY);
    LivePreview(*Window());
}

void TTerravoxApplication::LayerChanged() {
    if (Window())
        PublishEditableLayer(*Window(), FNotifiedEditableLayer);
}

// --- Status-bar callback

TMICallBack::TMICallBack(TWorkWindow* Window, QObject* Parent) : QObject(Parent), FWindow(Window) {}

void TMICallBack::Export(const QDBusConnection& Connection) {
    if (auto* adaptor = findChild<TCallBackAdaptor*>(QString(), Qt::FindDirectChildrenOnly))
        adaptor->SetConnection(Connection);
    else
        new TCallBackAdaptor(*this, Connection);
    ::Export(Connection, AutomationBus::CallBackPath, this);
}

void TMICallBack::SetStatusText(const QString& lpszMessage) {
    if (!ServingWindow(FWindow) || !MapInFront())
        return;
    const qsizetype tab = lpszMessage.indexOf(QLatin1Char('\t'));
    if (tab < 0)
        return;
    const QString firstField = lpszMessage.left(tab);
    if (!firstField.contains(QStringLiteral("Размер")) && !firstField.contains(QStringLiteral("Масштаб")))
        ParseCoordinateText(firstField, ServingWindow(FWindow)->FCursorX, ServingWindow(FWindow)->FCursorY);
    PublishEditableLayer(*ServingWindow(FWindow), FStatusEditableLayer);
    LivePreview(*ServingWindow(FWindow));
}

#include "terravoxX.moc"
