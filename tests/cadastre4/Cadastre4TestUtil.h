#pragma once

#include "cadastre/BoundaryPlan.h"
#include "cadastre4/Annex4Pages.h"
#include "cadastre4/Document4Page.h"
#include "cadastre4/Title4Page.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdlib>
#include <functional>

inline QString Plan4Fixture(const QString& Name) {
    return QString::fromLocal8Bit(std::getenv("TERRAVOX_FIXTURES")) + QStringLiteral("/cadastre4/") + Name;
}

inline QByteArray ReadAll(const QString& FileName) {
    QFile f(FileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void WriteAll(const QString& FileName, const QByteArray& Bytes) {
    QFile f(FileName);
    if (f.open(QIODevice::WriteOnly))
        f.write(Bytes);
}

// "ControlName|message" of the EControlException the action raises; empty when none.
inline QString Failure(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const EControlException& e) {
        return e.ControlName + QLatin1Char('|') + e.Message();
    }
    return {};
}

template <class T> T& Page(const TBoundaryPlan& Plan, const char* Field) {
    return dynamic_cast<T&>(*Plan.Section(QString::fromLatin1(Field)));
}

// The element the page writes under a bare root, as text without the declaration.
inline QString Written(TPageModel& Page, bool Template = false) {
    TXmlDocument out(QStringLiteral("R"));
    TSaveContext c;
    c.TemplateMode = Template;
    Page.SaveToXml(out.Root(), c);
    const QByteArray b = out.ToBytes();
    return QString::fromUtf8(b.mid(b.indexOf("<R")).trimmed());
}
