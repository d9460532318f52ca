// Fuzz target: an Office template as the reports and catalogues open it: the package with every
// part parsed, then as a workbook made from the template with cells of its sheets filled in.
#include "FuzzSupport.h"

#include "platform/office/Excel.h"
#include "platform/office/OfficeError.h"
#include "platform/office/OfficePackage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool limited = [] {
        TOfficePackage::SetLimits(1 << 22, 1 << 24);
        return true;
    }();
    (void)limited;
    const QString path = fuzz::PutFile(QStringLiteral("template.xltx"), data, size);
    try {
        std::unique_ptr<TOfficePackage> package = TOfficePackage::Load(path);
        for (const QString& part : package->Parts())
            if (part.endsWith(QLatin1String(".xml")) || part.endsWith(QLatin1String(".rels")))
                (void)package->Xml(part);
    } catch (const ETerravox&) {
    }
    TExcelApplication excel;
    excel.Connect();
    try {
        TExcelWorkbook& book = excel.Workbooks().Add(path);
        TExcelWorksheets sheets = book.Worksheets();
        for (int i = 1; i <= sheets.Count(); ++i)
            for (int r = 1; r <= 3; ++r)
                for (int c = 1; c <= 3; ++c)
                    sheets.Item(i).Cells(r, c).SetValue(QStringLiteral("текст"));
        book.Close(false);
    } catch (const ETerravox&) {
    }
    TExcelApplication::ResetSession();
    return 0;
}
