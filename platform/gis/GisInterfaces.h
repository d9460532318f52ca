#pragma once
// The automation objects of the desktop GIS as the program sees them: the GIS application,
// a running companion program and that program's globals. Every value crosses as text.

#include <QByteArray>
#include <QString>
#include <exception>

// The GIS refused a statement, an expression or a verb; the message is the GIS's own text.
class EGisRefused : public std::exception {
public:
    explicit EGisRefused(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}
    const QString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

namespace gis {
// What the engine's statements, expressions and verbs throw when the GIS refuses them.
[[noreturn]] inline void Refuse(const QString& message) {
    throw EGisRefused(message);
}

[[noreturn]] inline void RefuseUndefined(const QString& name) {
    Refuse(QStringLiteral("Переменная или поле %1 не определено.").arg(name));
}
} // namespace gis

// The GIS process or the companion program is not there any more.
class EGisGone : public std::exception {
public:
    explicit EGisGone(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}
    const QString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// The companion program's global variables, touched by name at every use.
class IMBGlobals {
public:
    virtual ~IMBGlobals() = default;
    virtual QString GetGlobal(const QString& name) = 0;
    virtual void SetGlobal(const QString& name, const QString& value) = 0;
};

// A running companion program: a message in, a text answer out (empty when none).
class IMapBasicApplication {
public:
    virtual ~IMapBasicApplication() = default;
    virtual QString Name() = 0;
    virtual QString SendVerb(const QString& text) = 0;
    virtual IMBGlobals& MBGlobals() = 0;
};

// Receiver of the GIS's status-bar text.
class IStatusCallback {
public:
    virtual ~IStatusCallback() = default;
    virtual void SetStatusText(const QString& text) = 0;
};

// The GIS application object.
class IGisApplication {
public:
    virtual ~IGisApplication() = default;
    virtual void Do(const QString& statement) = 0;
    virtual QString Eval(const QString& expression) = 0;
    // Runs a text that may hold several statements, one per line.
    virtual void RunCommand(const QString& statements) = 0;
    virtual void RunMenuCommand(int id) = 0;
    // nullptr removes the callback.
    virtual void SetCallback(IStatusCallback* callback) = 0;
    // The running companion programs, 1-based; nullptr for a position without a program.
    virtual int MBApplicationCount() = 0;
    virtual IMapBasicApplication* MBApplication(int position) = 0;
    // The GIS version times 100, as text ("950").
    virtual QString Version() = 0;
};
