#include "previewpanel.h"

#include "screenpreview.h"
#include "scribblearea.h"

#include <QAction>
#include <QGridLayout>
#include <QVBoxLayout>
#include <QCheckBox>
#include <QLabel>

namespace {

// A check box shows on and off at a glance, where a tool button's pressed look is faint.
QCheckBox *checkBoxFollowing(QAction *option)
{
    // The action's text without its mnemonic: the menu bar's Alt keys stay the menus'.
    auto *box = new QCheckBox(option->iconText());
    box->setObjectName(option->objectName() + QStringLiteral("CheckBox"));
    box->setToolTip(option->toolTip());
    box->setChecked(option->isChecked());
    QObject::connect(box, &QCheckBox::toggled, option, &QAction::setChecked);
    QObject::connect(option, &QAction::toggled, box, &QCheckBox::setChecked);
    return box;
}

} // namespace

PreviewPanel::PreviewPanel(ScribbleArea *canvas, const QList<QAction *> &options, QWidget *parent)
    : QWidget(parent)
{
    const auto makePreview = [canvas](int scale, const char *objectName) {
        auto *preview = new ScreenPreview(scale);
        preview->setObjectName(QLatin1String(objectName));
        preview->setSource([canvas] { return canvas->screenBytes(); });
        connect(canvas, &ScribbleArea::pictureChanged, preview, &ScreenPreview::refresh);
        return preview;
    };
    actualSize = makePreview(1, "actualSizePreview");
    enlarged = makePreview(4, "enlargedPreview");
    actualSizeLabel = new QLabel(tr("Actual size (1:1):"));
    enlargedLabel = new QLabel(tr("Enlarged (4:1):"));

    optionBoxes = new QWidget;
    auto *optionColumn = new QVBoxLayout(optionBoxes);
    optionColumn->setContentsMargins(0, 0, 0, 0);
    for (QAction *option : options)
        optionColumn->addWidget(checkBoxFollowing(option));

    grid = new QGridLayout(this);
    // The parts keep their own sizes at the top left; the room left over stays empty.
    grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    setFlow(Qt::Vertical);
}

ScreenPreview *PreviewPanel::preview(int scale) const
{
    return scale == 1 ? actualSize : enlarged;
}

void PreviewPanel::setMounting(BootScreen::Mounting mounting)
{
    actualSize->setMounting(mounting);
    enlarged->setMounting(mounting);
}

void PreviewPanel::setFlow(Qt::Orientation flow)
{
    // The same widgets placed again, so the check boxes and previews keep their state.
    for (QWidget *part : {static_cast<QWidget *>(actualSizeLabel), static_cast<QWidget *>(actualSize),
                          static_cast<QWidget *>(enlargedLabel), static_cast<QWidget *>(enlarged),
                          optionBoxes})
        grid->removeWidget(part);
    const Qt::Alignment topLeft = Qt::AlignTop | Qt::AlignLeft;
    grid->addWidget(actualSizeLabel, 0, 0, topLeft);
    grid->addWidget(actualSize, 1, 0, topLeft);
    if (flow == Qt::Vertical) {
        grid->addWidget(enlargedLabel, 2, 0, topLeft);
        grid->addWidget(enlarged, 3, 0, topLeft);
        grid->addWidget(optionBoxes, 4, 0, topLeft);
    } else {
        grid->addWidget(optionBoxes, 2, 0, topLeft);
        grid->addWidget(enlargedLabel, 0, 1, topLeft);
        grid->addWidget(enlarged, 1, 1, 2, 1, topLeft);
    }
}
