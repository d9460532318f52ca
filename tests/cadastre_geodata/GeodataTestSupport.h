#pragma once
// What the geodata tests of both schemas share: the globals a test changes, restored after it,
// the map selection from a fixture, screenshots, modal dialogs, and the written XML.

#include "SelectionFixture.h"

#include "core/NumberFormat.h"
#include "core/OptionsSettings.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

// The settings and the area unit as they were before a test, restored after it with the
// locale's decimal separator.
class TGeodataGlobalsGuard {
public:
    TGeodataGlobalsGuard() : FSaved(Options()), FSavedUnit(SelectionUnits.AreaUnit) {}
    ~TGeodataGlobalsGuard() {
        Options() = FSaved;
        SelectionUnits.AreaUnit = FSavedUnit;
        SetLocaleDecimalSeparator(QChar());
    }
    TGeodataGlobalsGuard(const TGeodataGlobalsGuard&) = delete;
    TGeodataGlobalsGuard& operator=(const TGeodataGlobalsGuard&) = delete;

private:
    TOptionsSettings FSaved;
    QString FSavedUnit;
};

// The map selection and its area unit as a fixture gives them.
inline void SelectFixture(const QString& Name) {
    const TSelectionFixture s = ReadSelectionFixture(Name);
    SelectedObjects = s.Objects;
    SelectionUnits.AreaUnit = s.AreaUnit;
}

// Screenshots go where TERRAVOX_SHOT_DIR points, when it is set.
inline void Shot(QWidget& W, const QString& Name) {
    const QString dir = qEnvironmentVariable("TERRAVOX_SHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    W.grab().save(dir + QLatin1Char('/') + Name);
}

// Runs Action on the modal dialog once it is shown.
inline void OnModal(std::function<void(QWidget*)> Action) {
    QTimer::singleShot(0, [Action] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_NE(w, nullptr);
        Action(w);
    });
}

// The written document from its root element on.
inline QString Body(const QByteArray& Bytes) {
    const QString s = QString::fromUtf8(Bytes);
    return s.mid(s.indexOf(QStringLiteral("<Host"))).trimmed();
}
