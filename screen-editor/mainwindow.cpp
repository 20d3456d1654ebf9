#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "howtouse.h"
#include "scribblearea.h"
#include "widgeteditorprompts.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>

static void initEditorResources()
{
    // The resources live in a static library, which the linker would otherwise drop.
    Q_INIT_RESOURCE(myResource);
}

namespace {

constexpr QSize NormalCanvasMinimum{170, 674};

QString documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

} // namespace

MainWindow::MainWindow(std::unique_ptr<EditorPrompts> editorPrompts, QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , prompts(editorPrompts ? std::move(editorPrompts) : std::make_unique<WidgetEditorPrompts>())
{
    initEditorResources();
    ui->setupUi(this);

    canvas = new ScribbleArea;
    canvas->setObjectName(QStringLiteral("scribbleArea"));
    canvas->setMinimumSize(ScribbleArea::ImageSize);
    canvas->setAttribute(Qt::WA_OpaquePaintEvent);

    scrollArea = new QScrollArea;
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setAttribute(Qt::WA_OpaquePaintEvent);
    scrollArea->setWidget(canvas);
    scrollArea->setAutoFillBackground(false);
    canvas->setAutoFillBackground(false);

    // The canvas paints whole frames itself, so a scroll must repaint all of it.
    connect(scrollArea->horizontalScrollBar(), &QScrollBar::valueChanged, canvas,
            &ScribbleArea::scrollBarMoved);
    connect(scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, canvas,
            &ScribbleArea::scrollBarMoved);

    setCentralWidget(scrollArea);
    createActions();
    createMenus();
    setWindowTitle(tr("Tessary Boot Screen Editor"));
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::createActions()
{
    const auto makeAction = [this](const QString &text, const char *objectName) {
        auto *action = new QAction(text, this);
        action->setObjectName(QLatin1String(objectName));
        return action;
    };

    saveAct = makeAction(tr("&Save"), "actionSave");
    connect(saveAct, &QAction::triggered, this, &MainWindow::exportHex);

    openAct = makeAction(tr("&Open"), "actionOpen");
    connect(openAct, &QAction::triggered, this, &MainWindow::importHex);

    exitAct = makeAction(tr("E&xit"), "actionExit");
    exitAct->setShortcuts(QKeySequence::Quit);
    connect(exitAct, &QAction::triggered, this, &MainWindow::close);

    invertScreenAct = makeAction(tr("&Invert Screen"), "actionInvert_Screen");
    connect(invertScreenAct, &QAction::triggered, canvas, &ScribbleArea::invertImage);

    // "Fill" lights every cell, which the canvas calls clearing to white.
    fillScreenAct = makeAction(tr("&Fill Screen"), "actionFill_Screen");
    connect(fillScreenAct, &QAction::triggered, canvas, &ScribbleArea::clearImage);

    clearScreenAct = makeAction(tr("&Clear Screen"), "actionClear_Screen");
    connect(clearScreenAct, &QAction::triggered, canvas, &ScribbleArea::fillImage);

    zoomInAct = makeAction(tr("&Zoom In"), "actionZoom_In");
    zoomInAct->setCheckable(true);
    zoomInAct->setChecked(false);
    connect(zoomInAct, &QAction::triggered, this, &MainWindow::zoomIn);

    normalSizeAct = makeAction(tr("&Normal Size"), "actionNormal_Size");
    normalSizeAct->setCheckable(true);
    normalSizeAct->setChecked(true);
    connect(normalSizeAct, &QAction::triggered, this, &MainWindow::normalSize);

    aboutAct = makeAction(tr("&About"), "actionAbout");
    connect(aboutAct, &QAction::triggered, this, &MainWindow::about);

    howToAct = makeAction(tr("&How To Use This Program"), "actionHow_To_Use_This_Program");
    connect(howToAct, &QAction::triggered, this, &MainWindow::howTo);
}

void MainWindow::createMenus()
{
    fileMenu = menuBar()->addMenu(tr("&File"));
    fileMenu->addAction(saveAct);
    fileMenu->addAction(openAct);
    fileMenu->addSeparator();
    fileMenu->addAction(exitAct);

    optionMenu = menuBar()->addMenu(tr("&Options"));
    optionMenu->addSeparator()->setText(tr("Drawing Mode"));
    optionMenu->addSeparator()->setText(tr("Full Screen Operations"));
    optionMenu->addAction(invertScreenAct);
    optionMenu->addAction(fillScreenAct);
    optionMenu->addAction(clearScreenAct);

    viewMenu = menuBar()->addMenu(tr("&View"));
    viewMenu->addAction(zoomInAct);
    viewMenu->addAction(normalSizeAct);

    helpMenu = menuBar()->addMenu(tr("&Help"));
    helpMenu->addAction(howToAct);
    helpMenu->addSeparator();
    helpMenu->addAction(aboutAct);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (maybeSave())
        event->accept();
    else
        event->ignore();
}

void MainWindow::exportHex()
{
    exportHexFile("tbs");
}

bool MainWindow::exportHexFile(const QByteArray &fileFormat)
{
    const QString format = QString::fromLatin1(fileFormat);
    const QString proposedPath =
        QDir(documentsFolder()).filePath(QStringLiteral("untitled.") + format);
    const QString filter = tr("%1 Files (*.%2);;All Files (*)").arg(format.toUpper(), format);

    const QString fileName = prompts->saveFileName(this, tr("Save File As"), proposedPath, filter);
    if (fileName.isEmpty())
        return false;
    return canvas->exportHexImage(fileName);
}

void MainWindow::importHex()
{
    if (!maybeSave())
        return;
    const QString fileName = prompts->openFileName(this, tr("Open File"), QDir::homePath(),
                                                   tr("Tessary Boot Screen File (*.tbs)"));
    if (fileName.isEmpty())
        return;
    if (canvas->importHexImage(fileName))
        canvas->displayImportedHex();
}

bool MainWindow::maybeSave()
{
    if (!canvas->isModified())
        return true;
    const auto choice = prompts->askToSave(
        this, tr("Scribble"),
        tr("The image has been modified.\nDo you want to save your changes?"));
    switch (choice) {
    case EditorPrompts::SaveChoice::Save:
        // A cancelled or failed save also cancels what was about to discard the drawing.
        return exportHexFile("tbs");
    case EditorPrompts::SaveChoice::Discard:
        return true;
    case EditorPrompts::SaveChoice::Cancel:
        break;
    }
    return false;
}

void MainWindow::zoomIn()
{
    normalSizeAct->setChecked(false);
    zoomInAct->setChecked(true);
    canvas->setMinimumSize(ScribbleArea::ImageSize);
    canvas->zoomIn();
}

void MainWindow::normalSize()
{
    zoomInAct->setChecked(false);
    normalSizeAct->setChecked(true);
    canvas->setMinimumSize(NormalCanvasMinimum);
    canvas->normalSize();
}

QString MainWindow::aboutText()
{
    // __DATE__ pads single-digit days with a blank; the box shows "Dec 6 2026".
    const QString buildDate = QString::fromLatin1(__DATE__).simplified();
    QString text;
    text += tr("Tessary Boot Screen Editor: ") + buildDate + QLatin1Char(' ')
            + QLatin1String(__TIME__) + QLatin1Char('\n');
    text += tr("Copyright (C) Harrow. All rights reserved.\n");
    text += tr("This program uses libraries of the Qt toolkit, Copyright (C) The Qt Company Ltd. "
               "and other contributors, used under the GNU Lesser General Public License "
               "version 3.\n");
    text += tr("This program is provided as is, without warranty of any kind, express or "
               "implied.\n");
    text += tr("Having Trouble? Contact Harrow customer support") + QStringLiteral(" @ ")
            + QStringLiteral("support.tessary.example") + QLatin1Char('\n');
    return text;
}

void MainWindow::about()
{
    prompts->about(this, tr("About"), aboutText());
}

void MainWindow::howTo()
{
    // Non-modal, and a new one each time; closing one frees it, the rest go with the window.
    auto *dialog = new howToUse(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}
