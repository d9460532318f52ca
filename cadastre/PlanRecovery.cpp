/*
 * Asks the user, one copy at a time, what to do with plans and zones documents an interrupted run
 * left behind. Each offer first reads the copy back in full; only a readable one leads to the
 * Yes/No/Cancel question, while an unreadable one is kept aside and reported. A document is handed
 * to its window before its copy is discarded, so an exception in between leaves the copy in place.
 * Each round stops at the first restored document.
 */
#include "PlanRecovery.h"

#include "BoundaryPlan.h"
#include "FormMP.h"
#include "ZonesFile.h"
#include "ZonesWindow.h"

#include "core/Errors.h"
#include "frame/ExceptionReport.h"
#include "widgets/UiServices.h"

#include <QDir>

#include <algorithm>
#include <new>

namespace {

QString PlanName(const TLeftPlanCopy& Copy) {
    return Copy.FileName.isEmpty() ? QStringLiteral("Новый") : QDir::toNativeSeparators(Copy.FileName);
}

// Written is converted to local time, so the message shows the hour on the user's own clock.
QString LeftAt(const TLeftPlanCopy& Copy) {
    return Copy.Written.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

// The plan in quotes after a blank, when the copy says which it is.
QString Named(const TLeftPlanCopy& Copy) {
    // With any other version the name is left out, so that an empty FileName is not shown as a new
    // plan.
    const bool said = Copy.SchemaVersion == 3 || Copy.SchemaVersion == 4;
    return said ? QStringLiteral(" \"%1\"").arg(PlanName(Copy)) : QString();
}

// Offers one copy; true when its plan is now in the window.
bool Offer(TLeftPlanCopy& Copy, TFormMP& Window) {
    std::unique_ptr<TBoundaryPlan> plan;
    QString fault;
    // Only ETerravox and a lack of memory count as an unreadable copy. Any other exception leaves
    // Offer and ends the whole round in OfferLeftPlanCopies.
    try {
        plan = Copy.Read(Window.Pages4());
    } catch (const ETerravox& e) {
        fault = e.Message();
    } catch (const std::bad_alloc&) {
        fault = QStringLiteral("недостаточно памяти.");
    }
    if (!plan) {
        // KeepAside comes before the message box, which shows the path it returns.
        const QString kept = Copy.KeepAside();
        UiServices().MessageBox(
            nullptr,
            QStringLiteral("Копию межевого плана%1, оставленную %2 при прерванном открытии другого плана, "
                           "не удалось прочитать: %3\nКопия сохранена в файле \"%4\".")
                .arg(Named(Copy), LeftAt(Copy), fault, QDir::toNativeSeparators(kept)),
            MessageBoxTitle(), TMsgIcon::Warning, TMsgButtons::Ok);
        return false;
    }
    const QString text =
        Copy.Edits
            ? QStringLiteral("Работа программы прервалась %2. Несохраненные изменения межевого плана \"%1\" "
                             "(версия XML-схемы - 0%3) остались в копии.\nВосстановить их?\n"
                             "\"Да\" - открыть план с изменениями в окне \"Межевой план\", \"Нет\" - удалить "
                             "копию, \"Отмена\" - спросить при следующем запуске.")
            : QStringLiteral("Работа программы прервалась %2, когда открывался другой межевой план. Межевой план "
                             "\"%1\" (версия XML-схемы - 0%3) остался в копии и не сохранен.\nВосстановить его?\n"
                             "\"Да\" - открыть план в окне \"Межевой план\", \"Нет\" - удалить копию, "
                             "\"Отмена\" - спросить при следующем запуске.");
    // The arguments go in by one call, so a "%2" inside a file name is not taken for a
    // placeholder. Schema version 4 shows as "04", the zero being part of the text.
    const TMsgResult answer = UiServices().MessageBox(
        nullptr, text.arg(PlanName(Copy), LeftAt(Copy), QString::number(plan->SchemaVersion())), MessageBoxTitle(),
        TMsgIcon::Question, TMsgButtons::YesNoCancel);
    if (answer == TMsgResult::No)
        Copy.Discard();
    // An answer that is neither Yes nor No passes both tests and leaves the copy untouched.
    if (answer != TMsgResult::Yes)
        return false;
    Window.RestorePlan(std::move(plan));
    Copy.Discard();
    return true;
}

} // namespace

namespace {

// Offers one copy of a zones document; true when it is now in the window.
bool OfferZones(TLeftPlanCopy& Copy, TFormMainZones& Window) {
    std::unique_ptr<TZonesDocument> doc;
    // A fault already recorded in the copy skips the opening and goes straight to the report.
    QString fault = Copy.Fault;
    if (fault.isEmpty())
        try {
            doc = TZonesDocument::Open(Copy.CopyFileName());
            // Open was given the path of the copy. The user's own file name and the other
            // attributes come from the copy's record, so that the restored document does not take
            // the copy for its file.
            doc->FileName = Copy.FileName;
            doc->SourceFileName = Copy.SourceFileName;
            doc->TemplateMode = Copy.TemplateMode;
            doc->Stamp = Copy.Stamp;
        } catch (const ETerravox& e) {
            fault = e.Message();
        } catch (const std::bad_alloc&) {
            fault = QStringLiteral("недостаточно памяти.");
        }
    if (!doc) {
        const QString kept = Copy.KeepAside();
        UiServices().MessageBox(nullptr,
                                QStringLiteral("Копию документа территориальных зон \"%1\", оставленную %2, не удалось "
                                               "прочитать: %3\nКопия сохранена в файле \"%4\".")
                                    .arg(PlanName(Copy), LeftAt(Copy), fault, QDir::toNativeSeparators(kept)),
                                MessageBoxTitle(), TMsgIcon::Warning, TMsgButtons::Ok);
        return false;
    }
    const TMsgResult answer = UiServices().MessageBox(
        nullptr,
        QStringLiteral("Работа программы прервалась %2. Несохраненные изменения документа территориальных зон "
                       "\"%1\" остались в копии.\nВосстановить их?\n\"Да\" - открыть документ с изменениями в окне "
                       "\"Территориальные зоны\", \"Нет\" - удалить копию, \"Отмена\" - спросить при следующем "
                       "запуске.")
            .arg(PlanName(Copy), LeftAt(Copy)),
        MessageBoxTitle(), TMsgIcon::Question, TMsgButtons::YesNoCancel);
    if (answer == TMsgResult::No)
        Copy.Discard();
    if (answer != TMsgResult::Yes)
        return false;
    Window.RestoreDocument(std::move(doc));
    Copy.Discard();
    return true;
}

} // namespace

void OfferLeftZonesCopies(TFormMainZones& Window) {
    try {
        // Taken in the order TakeLeftPlanCopies returns them: there is one kind of copy here, so
        // nothing is merged or sorted.
        for (TLeftPlanCopy& copy : TakeLeftPlanCopies(QStringLiteral("edits-zones-")))
            if (OfferZones(copy, Window))
                break;
    } catch (...) {
        ReportException(std::current_exception());
    }
}

void OfferLeftPlanCopies(TFormMP& Window) {
    try {
        // The plans of cut reopens and the unsaved edits, the oldest first.
        std::vector<TLeftPlanCopy> left = TakeLeftPlanCopies();
        for (TLeftPlanCopy& c : TakeLeftPlanCopies(QStringLiteral("edits-plan-")))
            left.push_back(std::move(c));
        // Stable, so copies with equal times keep the cut reopens ahead of the unsaved edits.
        // Reopens left at 10:00 and 12:00 and edits left at 11:00 are asked about as 10:00, 11:00,
        // 12:00.
        std::stable_sort(left.begin(), left.end(),
                         [](const TLeftPlanCopy& A, const TLeftPlanCopy& B) { return A.Written < B.Written; });
        for (TLeftPlanCopy& copy : left)
            if (Offer(copy, Window))
                break;
    } catch (...) {
        // Whatever the offers let through ends the round and is reported here, and the caller goes
        // on.
        ReportException(std::current_exception());
    }
}
