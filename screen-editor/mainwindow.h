#pragma once

#include "editorprompts.h"
#include "editorsettings.h"
#include "scribblearea.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>

class QAction;
class QDockWidget;
class QMenu;
class QScrollArea;
class QUndoStack;
class PreviewPanel;
class ScreenPreview;
class howToUse;

namespace Ui {
class MainWindow;
}

// The editor's window: the canvas in a scroll area, the display preview beside it, the
// menus and tool bar, the file and picture dialogs, the history of changes and the
// unsaved-changes guard.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Without `prompts` the window asks a person through message boxes and file dialogs.
    explicit MainWindow(std::unique_ptr<EditorPrompts> prompts = {}, QWidget *parent = nullptr);
    ~MainWindow() override;

    ScribbleArea *scribbleArea() const { return canvas; }
    QUndoStack *history() const { return undoStack; }
    QString currentFile() const { return currentFilePath; }
    ScreenPreview *preview(int scale) const;

    static QString aboutText();
    // Fits the whole grid at normal scale in either orientation, the preview and the title.
    static constexpr QSize DefaultSize{820, 800};

    // A boot screen file, as Open reads it after its dialog.
    bool openFile(const QString &fileName);

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void newScreen();
    void exportHex();
    void saveAs();
    void importHex();
    void importPicture();
    void exportPicture();
    void about();
    void zoomIn();
    void normalSize();
    void howTo();
    void drawingModeChanged();

private:
    bool exportHexFile(const QByteArray &fileFormat);
    bool saveTo(const QString &fileName);
    bool maybeSave();
    void createActions();
    void createMenus();
    void createToolBar();
    void createPreview();
    static Qt::DockWidgetArea previewAreaFor(bool screenOrientation);
    void placePreview();
    void recordChange(const CanvasState &before, const QString &description);
    void fitCanvas();
    void updateTitle();
    BootScreen::Mounting mounting() const;
    // The name the person typed, with `suffix` added when it has none. Empty when adding it
    // would replace another file the person does not want replaced.
    QString nameWithSuffix(const QString &typed, const QString &suffix);

    Ui::MainWindow *ui;
    std::unique_ptr<EditorPrompts> prompts;
    EditorSettings settings;
    ScribbleArea *canvas = nullptr;
    QScrollArea *scrollArea = nullptr;
    QUndoStack *undoStack = nullptr;
    QDockWidget *previewDock = nullptr;
    PreviewPanel *previewPanel = nullptr;
    QPointer<howToUse> lastHelp;
    QString currentFilePath;

    QMenu *fileMenu = nullptr;
    QMenu *editMenu = nullptr;
    QMenu *optionMenu = nullptr;
    QMenu *viewMenu = nullptr;
    QMenu *helpMenu = nullptr;

    QAction *newAct = nullptr;
    QAction *saveAct = nullptr;
    QAction *saveAsAct = nullptr;
    QAction *openAct = nullptr;
    QAction *importPictureAct = nullptr;
    QAction *exportPictureAct = nullptr;
    QAction *exitAct = nullptr;
    QAction *undoAct = nullptr;
    QAction *redoAct = nullptr;
    QAction *screenOrientationAct = nullptr;
    QAction *flipAct = nullptr;
    QAction *invertScreenAct = nullptr;
    QAction *fillScreenAct = nullptr;
    QAction *clearScreenAct = nullptr;
    QAction *zoomInAct = nullptr;
    QAction *normalSizeAct = nullptr;
    QAction *aboutAct = nullptr;
    QAction *howToAct = nullptr;
};
