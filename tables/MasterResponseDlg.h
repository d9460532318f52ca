#pragma once
// The import of state-cadastre documents: XML files and archives of them (a folder tree or a
// list of files) into the layer tables under a root folder, one log line per source file, the
// new objects shown in a new map at the end.

#include "BatchWizard.h"

#include <QElapsedTimer>
#include <QTimer>

#include <memory>

class QAction;
class QMenu;
class TCadastreImporter;

struct TFieldTable;
// The import wizard's own typed field: the root folder of the layers.
const TFieldTable& MasterResponseFields();

class TMasterResponseDlg final : public TBatchWizard {
    Q_OBJECT
public:
    explicit TMasterResponseDlg(QWidget* Parent = nullptr);
    ~TMasterResponseDlg() override;

    // The coordinate order, the program's option FCoordSystem (0 mathematical, 1 geodetic).
    void UpdateCoordOrderLabel();
    void LabelCurCoordSysClick();
    void PopupMathCoordsClick();
    void PopupGeoCoordsClick();

    // The number of source items of the run (archives and documents, or the lines of the list).
    int Total() const { return int(FSources.size()); }

    // Where the classifier schemas are read; empty: the folder "GKN" beside the program.
    QString ClassifierFolder;

    QLabel* Label2;
    QLineEdit* DirectoryEditLayers;
    QPushButton* DirectoryLayersButton;
    QCheckBox* CheckBoxOpenLayers;
    QWidget* PanelCoordSys;
    QLabel* LabelCoordSys;
    QLabel* LabelCurCoordSys;
    QMenu* PopupMenu1;
    QAction* PopupMathCoords;
    QAction* PopupGeoCoords;
    // Hidden: the parent of the work map that the import keeps while it writes rows.
    QWidget* PanelMap;

protected:
    void CheckOwnInputs() override;
    void Refused(const QString& Reason) override;
    void LoadOwnSettings(TIniFile& Ini, const QString& Section) override;
    void SaveOwnSettings(TIniFile& Ini, const QString& Section) override;
    void OnShowOwn() override;
    void BeforeWork() override;
    void AfterWork() override;
    void RunWorker(const QList<TBatchItem>& Items) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    struct TSource {
        QString Path;
        QString Line; // the item line without its number
    };
    // The sources in run order: for a folder every archive (".zip", then ".7z") and then every
    // document, each walk over the whole tree; for a list its lines.
    QList<TSource> CollectSources() const;
    QString FolderPattern(const QString& Extension) const;
    void SetCoordOrder(int Order);
    bool CheckCancelled();

    // The log lines not yet in the memo go there.
    void ShowLog();

    QList<TSource> FSources;
    qsizetype FShownLines = 0;
    QElapsedTimer FPumped;
    // While the run writes row lines the memo takes them a few times a second.
    bool FThrottleLog = false;
    QElapsedTimer FLogShown;
    QTimer FLogTimer;
    std::unique_ptr<TCadastreImporter> FImporter;
};
