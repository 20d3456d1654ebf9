#pragma once

#include "editorprompts.h"

#include <QMainWindow>

#include <memory>

class QAction;
class QMenu;
class QScrollArea;
class ScribbleArea;

namespace Ui {
class MainWindow;
}

// The editor's window: the canvas in a scroll area, the menus, the boot screen file
// dialogs and the unsaved-changes guard.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Without `prompts` the window asks a person through message boxes and file dialogs.
    explicit MainWindow(std::unique_ptr<EditorPrompts> prompts = {}, QWidget *parent = nullptr);
    ~MainWindow() override;

    ScribbleArea *scribbleArea() const { return canvas; }

    static QString aboutText();

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void exportHex();
    void importHex();
    void about();
    void zoomIn();
    void normalSize();
    void howTo();

private:
    bool exportHexFile(const QByteArray &fileFormat);
    bool maybeSave();
    void createActions();
    void createMenus();

    Ui::MainWindow *ui;
    std::unique_ptr<EditorPrompts> prompts;
    ScribbleArea *canvas = nullptr;
    QScrollArea *scrollArea = nullptr;

    QMenu *fileMenu = nullptr;
    QMenu *optionMenu = nullptr;
    QMenu *viewMenu = nullptr;
    QMenu *helpMenu = nullptr;

    QAction *saveAct = nullptr;
    QAction *openAct = nullptr;
    QAction *exitAct = nullptr;
    QAction *invertScreenAct = nullptr;
    QAction *fillScreenAct = nullptr;
    QAction *clearScreenAct = nullptr;
    QAction *zoomInAct = nullptr;
    QAction *normalSizeAct = nullptr;
    QAction *aboutAct = nullptr;
    QAction *howToAct = nullptr;
};
