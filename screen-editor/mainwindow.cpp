#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "canvaschange.h"
#include "howtouse.h"
#include "previewpanel.h"
#include "screenpicture.h"
#include "screenpreview.h"
#include "widgeteditorprompts.h"

#include <QAction>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolBar>
#include <QUndoStack>

static void initEditorResources()
{
    // The resources live in a static library, which the linker would otherwise drop.
    Q_INIT_RESOURCE(myResource);
}

namespace {

// Enough for any step a person wants back; each step holds two 512-byte pictures.
constexpr int UndoSteps = 1000;
// A new help window sits this far below and right of the last one, so both stay visible.
constexpr QPoint HelpWindowOffset{40, 40};

// A menu sizes itself by its entries only, so a section heading longer than every entry
// would be cut off.
void fitSectionHeadings(QMenu *menu)
{
    QFont headingFont = menu->font();
    headingFont.setBold(true); // some styles draw headings bold
    const QFontMetrics metrics(headingFont);
    int widest = 0;
    for (QAction *entry : menu->actions())
        if (entry->isSeparator() && !entry->text().isEmpty())
            widest = qMax(widest, metrics.horizontalAdvance(entry->text()));
    if (widest > 0)
        menu->setMinimumWidth(widest + 4 * metrics.averageCharWidth());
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
    canvas->setAttribute(Qt::WA_OpaquePaintEvent);

    scrollArea = new QScrollArea;
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setAttribute(Qt::WA_OpaquePaintEvent);
    scrollArea->setWidget(canvas);
    // Room the grid does not need lies evenly around it, not in one strip beside it.
    scrollArea->setAlignment(Qt::AlignCenter);
    scrollArea->setAutoFillBackground(false);
    canvas->setAutoFillBackground(false);

    // The canvas paints whole frames itself, so a scroll must repaint all of it.
    connect(scrollArea->horizontalScrollBar(), &QScrollBar::valueChanged, canvas,
            &ScribbleArea::scrollBarMoved);
    connect(scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, canvas,
            &ScribbleArea::scrollBarMoved);

    undoStack = new QUndoStack(this);
    undoStack->setUndoLimit(UndoSteps);
    connect(canvas, &ScribbleArea::changeFinished, this, &MainWindow::recordChange);
    connect(undoStack, &QUndoStack::cleanChanged, canvas,
            [this](bool clean) { canvas->setModified(!clean); });
    connect(canvas, &ScribbleArea::modificationChanged, this, &QWidget::setWindowModified);

    setCentralWidget(scrollArea);
    createActions();
    createMenus();
    createToolBar();
    createPreview();
    drawingModeChanged();
    updateTitle();
    resize(DefaultSize);
}

MainWindow::~MainWindow()
{
    // The undo stack reports "clean" as it is cleared; once this destructor has run, the
    // children are deleted by a window that is only a QWidget, and the report must not reach
    // back into it. Deleting the stack here keeps it inside the whole window.
    delete undoStack;
    undoStack = nullptr;
    delete ui;
}

ScreenPreview *MainWindow::preview(int scale) const
{
    return previewPanel->preview(scale);
}

void MainWindow::createActions()
{
    const auto makeAction = [this](const QString &text, const char *objectName,
                                   QKeySequence::StandardKey shortcut = QKeySequence::UnknownKey) {
        auto *action = new QAction(text, this);
        action->setObjectName(QLatin1String(objectName));
        if (shortcut != QKeySequence::UnknownKey)
            action->setShortcuts(shortcut);
        return action;
    };
    const auto icon = [this](QStyle::StandardPixmap pixmap) { return style()->standardIcon(pixmap); };

    newAct = makeAction(tr("&New"), "actionNew", QKeySequence::New);
    newAct->setIcon(icon(QStyle::SP_FileIcon));
    connect(newAct, &QAction::triggered, this, &MainWindow::newScreen);

    saveAct = makeAction(tr("&Save"), "actionSave", QKeySequence::Save);
    saveAct->setIcon(icon(QStyle::SP_DialogSaveButton));
    connect(saveAct, &QAction::triggered, this, &MainWindow::exportHex);

    saveAsAct = makeAction(tr("Save &As..."), "actionSave_As", QKeySequence::SaveAs);
    connect(saveAsAct, &QAction::triggered, this, &MainWindow::saveAs);

    openAct = makeAction(tr("&Open"), "actionOpen", QKeySequence::Open);
    openAct->setIcon(icon(QStyle::SP_DialogOpenButton));
    connect(openAct, &QAction::triggered, this, &MainWindow::importHex);

    importPictureAct = makeAction(tr("&Import Picture..."), "actionImport_Picture");
    connect(importPictureAct, &QAction::triggered, this, &MainWindow::importPicture);

    exportPictureAct = makeAction(tr("&Export Picture..."), "actionExport_Picture");
    connect(exportPictureAct, &QAction::triggered, this, &MainWindow::exportPicture);

    exitAct = makeAction(tr("E&xit"), "actionExit", QKeySequence::Quit);
    connect(exitAct, &QAction::triggered, this, &MainWindow::close);

    undoAct = undoStack->createUndoAction(this, tr("&Undo"));
    undoAct->setObjectName(QStringLiteral("actionUndo"));
    undoAct->setShortcuts(QKeySequence::Undo);
    undoAct->setIcon(icon(QStyle::SP_ArrowBack));
    redoAct = undoStack->createRedoAction(this, tr("&Redo"));
    redoAct->setObjectName(QStringLiteral("actionRedo"));
    redoAct->setShortcuts(QKeySequence::Redo);
    redoAct->setIcon(icon(QStyle::SP_ArrowForward));

    screenOrientationAct =
        makeAction(tr("Draw in &Screen Orientation"), "actionDraw_In_Screen_Orientation");
    screenOrientationAct->setCheckable(true);
    screenOrientationAct->setChecked(settings.drawsInScreenOrientation());
    connect(screenOrientationAct, &QAction::toggled, this, &MainWindow::drawingModeChanged);

    flipAct = makeAction(tr("&Flip 180°"), "actionFlip_180");
    flipAct->setCheckable(true);
    flipAct->setChecked(settings.mounting() == BootScreen::Mounting::Flipped);
    flipAct->setToolTip(tr("The marker's display is mounted upside down"));
    connect(flipAct, &QAction::toggled, this, &MainWindow::drawingModeChanged);

    invertScreenAct = makeAction(tr("&Invert Screen"), "actionInvert_Screen");
    connect(invertScreenAct, &QAction::triggered, canvas, &ScribbleArea::invertImage);

    // "Fill" lights every cell, which the canvas calls clearing to white.
    fillScreenAct = makeAction(tr("&Fill Screen"), "actionFill_Screen");
    connect(fillScreenAct, &QAction::triggered, canvas, &ScribbleArea::clearImage);

    clearScreenAct = makeAction(tr("&Clear Screen"), "actionClear_Screen");
    connect(clearScreenAct, &QAction::triggered, canvas, &ScribbleArea::fillImage);

    zoomInAct = makeAction(tr("&Zoom In"), "actionZoom_In", QKeySequence::ZoomIn);
    zoomInAct->setCheckable(true);
    zoomInAct->setChecked(false);
    connect(zoomInAct, &QAction::triggered, this, &MainWindow::zoomIn);

    // With two scales, zooming out is going back to normal size.
    normalSizeAct = makeAction(tr("&Normal Size"), "actionNormal_Size");
    normalSizeAct->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_0),
                                 QKeySequence(QKeySequence::ZoomOut)});
    normalSizeAct->setCheckable(true);
    normalSizeAct->setChecked(true);
    connect(normalSizeAct, &QAction::triggered, this, &MainWindow::normalSize);

    aboutAct = makeAction(tr("&About"), "actionAbout");
    connect(aboutAct, &QAction::triggered, this, &MainWindow::about);

    howToAct = makeAction(tr("&How To Use This Program"), "actionHow_To_Use_This_Program",
                          QKeySequence::HelpContents);
    connect(howToAct, &QAction::triggered, this, &MainWindow::howTo);
}

void MainWindow::createMenus()
{
    fileMenu = menuBar()->addMenu(tr("&File"));
    fileMenu->addAction(newAct);
    fileMenu->addAction(openAct);
    fileMenu->addAction(saveAct);
    fileMenu->addAction(saveAsAct);
    fileMenu->addSeparator();
    fileMenu->addAction(importPictureAct);
    fileMenu->addAction(exportPictureAct);
    fileMenu->addSeparator();
    fileMenu->addAction(exitAct);

    editMenu = menuBar()->addMenu(tr("&Edit"));
    editMenu->addAction(undoAct);
    editMenu->addAction(redoAct);

    optionMenu = menuBar()->addMenu(tr("&Options"));
    optionMenu->addSection(tr("Drawing Mode"));
    optionMenu->addAction(screenOrientationAct);
    optionMenu->addAction(flipAct);
    optionMenu->addSection(tr("Full Screen Operations"));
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

    for (QMenu *menu : {fileMenu, editMenu, optionMenu, viewMenu, helpMenu})
        fitSectionHeadings(menu);
}

void MainWindow::createToolBar()
{
    QToolBar *bar = ui->mainToolBar;
    bar->setWindowTitle(tr("Main Tool Bar"));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->addAction(newAct);
    bar->addAction(openAct);
    bar->addAction(saveAct);
    bar->addSeparator();
    bar->addAction(undoAct);
    bar->addAction(redoAct);
    bar->addSeparator();
    bar->addAction(zoomInAct);
    bar->addAction(normalSizeAct);
}

void MainWindow::createPreview()
{
    previewPanel = new PreviewPanel(canvas, {screenOrientationAct, flipAct});
    previewDock = new QDockWidget(tr("Screen Preview"), this);
    previewDock->setObjectName(QStringLiteral("previewDock"));
    previewDock->setWidget(previewPanel);
    connect(previewDock, &QDockWidget::dockLocationChanged, previewPanel,
            [this](Qt::DockWidgetArea area) {
                const bool beside = area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea;
                previewPanel->setFlow(beside ? Qt::Vertical : Qt::Horizontal);
            });
    addDockWidget(previewAreaFor(false), previewDock);
    viewMenu->addSeparator();
    viewMenu->addAction(previewDock->toggleViewAction());
}

Qt::DockWidgetArea MainWindow::previewAreaFor(bool screenOrientation)
{
    // The grid stands 641 pixels tall in its own orientation and lies 641 wide in the
    // display's: the preview goes beside the tall grid and below the wide one.
    return screenOrientation ? Qt::BottomDockWidgetArea : Qt::RightDockWidgetArea;
}

void MainWindow::placePreview()
{
    // Only a preview in the way moves: one floated, or docked where it leaves the grid its
    // room, stays where the person put it.
    if (previewDock->isFloating())
        return;
    const Qt::DockWidgetArea area = dockWidgetArea(previewDock);
    const bool beside = area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea;
    if (beside == canvas->inScreenOrientation())
        addDockWidget(previewAreaFor(canvas->inScreenOrientation()), previewDock);
}

BootScreen::Mounting MainWindow::mounting() const
{
    return flipAct->isChecked() ? BootScreen::Mounting::Flipped : BootScreen::Mounting::Upright;
}

void MainWindow::drawingModeChanged()
{
    canvas->setScreenOrientation(screenOrientationAct->isChecked(), mounting());
    previewPanel->setMounting(mounting());
    settings.setDrawsInScreenOrientation(screenOrientationAct->isChecked());
    settings.setMounting(mounting());
    fitCanvas();
    placePreview();
}

void MainWindow::fitCanvas()
{
    // Exactly the grid, at its scale and in its orientation: the image around the cells is
    // no part of the screen, and returning to normal size shrinks the canvas again.
    canvas->setFixedSize(canvas->gridSize());
}

void MainWindow::updateTitle()
{
    const QString name =
        currentFilePath.isEmpty() ? tr("untitled") : QFileInfo(currentFilePath).fileName();
    setWindowTitle(tr("%1[*] - Tessary Boot Screen Editor").arg(name));
    setWindowModified(canvas->isModified());
}

void MainWindow::recordChange(const CanvasState &before, const QString &description)
{
    if (before == canvas->state())
        return;
    undoStack->push(new CanvasChange(canvas, before, canvas->state(), description));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (maybeSave())
        event->accept();
    else
        event->ignore();
}

void MainWindow::zoomIn()
{
    normalSizeAct->setChecked(false);
    zoomInAct->setChecked(true);
    canvas->zoomIn();
    fitCanvas();
}

void MainWindow::normalSize()
{
    zoomInAct->setChecked(false);
    normalSizeAct->setChecked(true);
    canvas->normalSize();
    fitCanvas();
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
    if (lastHelp && lastHelp->isVisible())
        dialog->move(lastHelp->pos() + HelpWindowOffset);
    dialog->show();
    lastHelp = dialog;
}
