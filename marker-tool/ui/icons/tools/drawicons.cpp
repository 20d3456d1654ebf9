// Draws the tool's icons. They are drawn at 52 x 52 and shown at 26 x 26 in the toolbars, so
// every shape is bold and every icon keeps to two or three colours.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// The shared palette. Each icon uses a few of these plus white, and its darker edge shades are
// given inline.
const QColor Ink(0x26, 0x30, 0x3c);
const QColor Steel(0x8a, 0x94, 0xa0);
const QColor Light(0xf4, 0xf6, 0xf9);
const QColor Blue(0x2d, 0x6c, 0xdf);
const QColor Green(0x2e, 0x9e, 0x44);
const QColor Red(0xd2, 0x3b, 0x2f);
const QColor Amber(0xe8, 0xa3, 0x17);

QPen outline(qreal width = 2.5, const QColor &colour = Ink)
{
    // Round caps and joins keep the ends and corners of thick strokes smooth once the icon is
    // halved.
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// An arrow from `from` to `to` with a filled head.
void arrow(QPainter &p, QPointF from, QPointF to, const QColor &colour, qreal width = 6,
           qreal head = 13)
{
    const QLineF line(from, to);
    // The angle is turned back into a unit vector, so dir has length 1 whatever the arrow's
    // length. normal is dir turned a quarter turn.
    const qreal angle = std::atan2(line.dy(), line.dx());
    const QPointF dir(std::cos(angle), std::sin(angle));
    const QPointF normal(-dir.y(), dir.x());
    // base lies head units back from the tip. For (26,26)→(48,4) with head 15, dir is about
    // (0.707,-0.707), so base is about (37.4,14.6).
    const QPointF base = to - dir * head;
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
    // The flat-capped shaft ends 1 unit past base, under the head, so no seam shows between shaft
    // and head.
    p.drawLine(from, base + dir * 1.0);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The head's half-width is 0.75 × head, so head 15 gives a triangle 22.5 wide at its base.
    p.drawPolygon(QPolygonF({to, base + normal * head * 0.75, base - normal * head * 0.75}));
}

// A flat square chip with pins on all four sides.
void chip(QPainter &p, QRectF body)
{
    const int pins = 4;
    const qreal pinLength = 5;
    // The pitch is taken from the width and used for the side pins too, so the pins line up only
    // on a square body. A 26-wide body gives pitch 5.2, with pins at 5.2, 10.4, 15.6 and 20.8.
    const qreal pitch = body.width() / (pins + 1);
    p.setPen(Qt::NoPen);
    p.setBrush(Steel);
    for (int i = 1; i <= pins; ++i) {
        const qreal x = body.left() + i * pitch;
        const qreal y = body.top() + i * pitch;
        // Each pin is 3 wide, centred on its position, and touches the body edge. The body is
        // drawn after the pins, over any overlap.
        p.drawRect(QRectF(x - 1.5, body.top() - pinLength, 3, pinLength));
        p.drawRect(QRectF(x - 1.5, body.bottom(), 3, pinLength));
        p.drawRect(QRectF(body.left() - pinLength, y - 1.5, pinLength, 3));
        p.drawRect(QRectF(body.right(), y - 1.5, pinLength, 3));
    }
    p.setBrush(Ink);
    p.drawRoundedRect(body, 2, 2);
    p.setBrush(Steel);
    // A pin-1 dot sits 5 units in from the body's top-left corner.
    p.drawEllipse(QPointF(body.left() + 5, body.top() + 5), 2, 2);
}

// A round badge with a white mark in it, in the icon's lower right corner.
void badge(QPainter &p, const QColor &colour, const std::function<void(QPainter &)> &mark)
{
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(colour);
    // The disc spans 25.5 to 50.5 on both axes, just inside the 52-unit icon. The white 2-unit
    // ring separates it from the drawing underneath.
    p.drawEllipse(QPointF(38, 38), 12.5, 12.5);
    // The mark runs with the painter state badge left behind, so it sets its own pen.
    mark(p);
}

void drawNew(QPainter &p)
{
    QPainterPath page;
    page.moveTo(10, 4);
    page.lineTo(32, 4);
    // The page's top-right corner is cut from (32,4) to (42,14). The fold triangle at the next
    // polygon fills that cut in a darker grey.
    page.lineTo(42, 14);
    page.lineTo(42, 48);
    page.lineTo(10, 48);
    page.closeSubpath();
    p.setPen(outline());
    p.setBrush(Light);
    p.drawPath(page);
    p.setBrush(QColor(0xd6, 0xdb, 0xe2));
    p.drawPolygon(QPolygonF({QPointF(32, 4), QPointF(32, 14), QPointF(42, 14)}));
    // A sparkle: the page is new.
    p.setPen(Qt::NoPen);
    p.setBrush(Amber);
    QPainterPath star;
    const QPointF c(36, 38);
    for (int i = 0; i < 8; ++i) {
        // The star has eight points, alternating between radius 13 and radius 4, 45 degrees apart.
        // The start of -90 degrees is straight up because y grows downward, so i=0 gives (36,25)
        // and i=2 gives (49,38).
        const qreal r = (i % 2 == 0) ? 13 : 4;
        const qreal a = i * M_PI / 4 - M_PI / 2;
        const QPointF pt = c + QPointF(std::cos(a), std::sin(a)) * r;
        i == 0 ? star.moveTo(pt) : star.lineTo(pt);
    }
    star.closeSubpath();
    // The star's edge is a darker amber, 1.5 wide.
    p.setPen(outline(1.5, QColor(0xa8, 0x72, 0x0c)));
    p.drawPath(star);
}

void drawFloppy(QPainter &p)
{
    QPainterPath disk;
    disk.moveTo(5, 5);
    disk.lineTo(40, 5);
    // A cut corner at the top right, as on a disk.
    disk.lineTo(47, 12);
    disk.lineTo(47, 47);
    disk.lineTo(5, 47);
    disk.closeSubpath();
    p.setPen(outline(2.5));
    p.setBrush(Blue);
    p.drawPath(disk);
    // Metal shutter with its window.
    p.setBrush(QColor(0xc9, 0xcf, 0xd6));
    p.drawRect(QRectF(14, 5, 22, 15));
    p.setPen(Qt::NoPen);
    p.setBrush(Ink);
    // The dark slot in the shutter.
    p.drawRect(QRectF(28, 8, 5, 9));
    // Label.
    p.setPen(outline(2));
    p.setBrush(Light);
    p.drawRect(QRectF(11, 27, 30, 20));
    p.setPen(QPen(Steel, 2));
    p.drawLine(QPointF(15, 33), QPointF(37, 33));
    p.drawLine(QPointF(15, 39), QPointF(37, 39));
}

void drawFolder(QPainter &p)
{
    // Back of the folder with its tab.
    QPainterPath back;
    back.moveTo(4, 44);
    back.lineTo(4, 9);
    back.lineTo(18, 9);
    back.lineTo(22, 14);
    back.lineTo(42, 14);
    back.lineTo(42, 22);
    p.setPen(outline());
    p.setBrush(QColor(0xc7, 0x85, 0x0c));
    // The filled copy runs down to (42,44) and closes back to (4,44), so the back panel is a solid
    // shape.
    QPainterPath backFilled = back;
    backFilled.lineTo(42, 44);
    backFilled.closeSubpath();
    p.drawPath(backFilled);
    // A sheet sticking out.
    p.setBrush(Light);
    p.drawRect(QRectF(10, 17, 28, 20));
    // The front flap, opened towards the viewer.
    p.setBrush(Amber);
    // The flap's top edge reaches x 49 while its bottom stops at 42, so it leans out as if opened.
    p.drawPolygon(QPolygonF({QPointF(4, 44), QPointF(12, 24), QPointF(49, 24), QPointF(42, 44)}));
}

// Two arrows chasing each other round a circle.
void drawSync(QPainter &p)
{
    const QPointF c(26, 26);
    const qreal r = 16;
    const QRectF circle(c.x() - r, c.y() - r, 2 * r, 2 * r);
    for (int half = 0; half < 2; ++half) {
        // Qt arcs count counter-clockwise from 3 o'clock. The starts are 200 and 380 degrees (that
        // is, 20), and the span of -120 runs clockwise, so the arcs end at 80 and 260 degrees.
        const qreal startDeg = 200 + half * 180; // Qt angles: counter-clockwise from 3 o'clock
        const qreal spanDeg = -120;
        p.setPen(QPen(half == 0 ? Blue : Green, 6, Qt::SolidLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        // drawArc takes sixteenths of a degree, so 200 becomes 3200.
        p.drawArc(circle, int(startDeg * 16), int(spanDeg * 16));
        // Head at the end of the arc, pointing along the clockwise direction.
        const qreal endRad = (startDeg + spanDeg) * M_PI / 180;
        // The sine is negated because Qt's angles turn counter-clockwise while screen y grows
        // downward. At 80 degrees the end is about (28.8, 10.2).
        const QPointF end = c + QPointF(std::cos(endRad), -std::sin(endRad)) * r;
        // (sin, cos) is the clockwise direction in screen coordinates. At 80 degrees it is about
        // (0.98, 0.17), which points right near the top of the circle.
        const QPointF tangent(std::sin(endRad), std::cos(endRad)); // clockwise on screen
        const QPointF normal(-tangent.y(), tangent.x());
        const QPointF tip = end + tangent * 10;
        p.setPen(Qt::NoPen);
        p.setBrush(half == 0 ? Blue : Green);
        // The head is 10 units long and 18 wide, and its base sits 1 unit back so it overlaps the
        // arc's flat end.
        p.drawPolygon(QPolygonF({tip, end + normal * 9 - tangent * 1, end - normal * 9 - tangent * 1}));
    }
}

void drawRecord(QPainter &p)
{
    p.setPen(outline(3, QColor(0x8c, 0x1d, 0x16)));
    p.setBrush(Red);
    p.drawEllipse(QPointF(26, 26), 17, 17);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 110));
    // A translucent white disc up and to the left of centre acts as a highlight.
    p.drawEllipse(QPointF(20, 20), 5, 5);
}

void drawExecute(QPainter &p)
{
    p.setPen(outline(2.5, QColor(0x1d, 0x6b, 0x2d)));
    p.setBrush(Green);
    p.drawEllipse(QPointF(26, 26), 22, 22);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // A play triangle pointing right, inside the disc.
    p.drawPolygon(QPolygonF({QPointF(20, 14), QPointF(38, 26), QPointF(20, 38)}));
}

void drawPause(QPainter &p)
{
    p.setPen(outline(2.5, QColor(0x9a, 0x6a, 0x08)));
    p.setBrush(Amber);
    p.drawEllipse(QPointF(26, 26), 22, 22);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(16, 14, 7, 24), 1.5, 1.5);
    // Two 7-wide bars, 6 apart, centred on x 26.
    p.drawRoundedRect(QRectF(29, 14, 7, 24), 1.5, 1.5);
}

// A plug (cable from the left, tapering body, two prongs) and a socket with its cable to the
// right. `gap` pulls them apart.
void plugAndSocket(QPainter &p, qreal gap, const QColor &plugColour, const QColor &socketColour)
{
    // The gap is split evenly. With gap 12, the plug moves 6 to the left and the socket 6 to the
    // right.
    const qreal plug = -gap / 2;
    const qreal socket = gap / 2;
    p.setPen(QPen(Ink, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(2, 26), QPointF(10 + plug, 26));
    p.drawLine(QPointF(40 + socket, 26), QPointF(50, 26));
    p.setPen(outline(1.5));
    p.setBrush(Light);
    p.drawRect(QRectF(20 + plug, 17, 10, 4));
    p.drawRect(QRectF(20 + plug, 31, 10, 4));
    p.setPen(outline(2));
    p.setBrush(plugColour);
    p.drawPolygon(QPolygonF({QPointF(8 + plug, 19), QPointF(20 + plug, 12),
                             QPointF(20 + plug, 40), QPointF(8 + plug, 33)}));
    p.setBrush(socketColour);
    // The socket is drawn last. With gap 0 its left edge at 27 covers the prong tips, which reach
    // to 30, so the plug looks inserted.
    p.drawRoundedRect(QRectF(27 + socket, 10, 13, 32), 4, 4);
    // The socket holes are drawn only when the two are apart. With gap 12, the prongs end at 24
    // and the holes start at 33.
    if (gap > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(Ink);
        p.drawRect(QRectF(27 + socket, 17, 5, 4));
        p.drawRect(QRectF(27 + socket, 31, 5, 4));
    }
}

void drawConnect(QPainter &p)
{
    plugAndSocket(p, 0, Green, Green);
}

void drawDisconnect(QPainter &p)
{
    const QColor off(0xb9, 0xc0, 0xc9);
    // Both halves are drawn in a grey for "not connected".
    plugAndSocket(p, 12, off, off);
    // A red stroke through the gap: no contact.
    p.setPen(QPen(Red, 4, Qt::SolidLine, Qt::RoundCap));
    // The stroke crosses the gap between the prong tips and the socket.
    p.drawLine(QPointF(31, 6), QPointF(23, 46));
}

void drawReadChip(QPainter &p)
{
    chip(p, QRectF(9, 17, 26, 26));
    // Data comes out of the chip.
    arrow(p, QPointF(26, 26), QPointF(48, 4), Green, 7, 15);
}

void drawWriteChip(QPainter &p)
{
    // The same chip placement as the read icon, with the arrow reversed to end on the chip.
    chip(p, QRectF(9, 17, 26, 26));
    // Data goes into the chip.
    arrow(p, QPointF(49, 3), QPointF(28, 24), Blue, 7, 15);
}

void drawEraseChip(QPainter &p)
{
    // The chip sits higher and further left than in read and write, so the badge covers only its
    // corner.
    chip(p, QRectF(6, 6, 28, 28));
    badge(p, Red, [](QPainter &q) {
        q.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
        // The cross is centred on the badge centre (38,38), 5 units each way.
        q.drawLine(QPointF(33, 33), QPointF(43, 43));
        q.drawLine(QPointF(43, 33), QPointF(33, 43));
    });
}

// A wide screen like the marker's, showing a small picture, on a stand.
void drawScreen(QPainter &p)
{
    p.setPen(outline(2));
    p.setBrush(Steel);
    // The stand and its foot are drawn first, so the bezel covers the stand's top.
    p.drawPolygon(QPolygonF({QPointF(21, 36), QPointF(31, 36), QPointF(34, 45), QPointF(18, 45)}));
    p.drawRoundedRect(QRectF(12, 44, 28, 5), 2, 2);
    p.setBrush(Ink);
    p.drawRoundedRect(QRectF(2, 9, 48, 29), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x0b, 0x10, 0x18));
    // The screen area is 40 × 21, inside the bezel.
    p.drawRect(QRectF(6, 13, 40, 21));
    // Pixel art on it: a mountain and a sun.
    p.setBrush(QColor(0x7f, 0xd4, 0xff));
    // Each entry is {column, row} on a grid of 3 × 2.6 cells starting at (6,13). For example,
    // {3,6} fills x 15 to 18 from y 28.6.
    const int cells[][2] = {{3, 6}, {4, 5}, {5, 4}, {6, 3}, {7, 4}, {8, 5}, {9, 4}, {10, 5},
                            {11, 6}, {2, 7}, {12, 7}};
    for (const auto &cell : cells)
        p.drawRect(QRectF(6 + cell[0] * 3, 13 + cell[1] * 2.6, 3, 2.6));
    // Row 7 runs across the full 40-unit width.
    p.drawRect(QRectF(6, 13 + 7 * 2.6, 40, 2.6));
    p.setBrush(Amber);
    p.drawEllipse(QPointF(38, 18), 3.5, 3.5);
}

void drawAbort(QPainter &p)
{
    QPolygonF octagon;
    for (int i = 0; i < 8; ++i) {
        // The π/8 offset puts the vertices at 22.5 degrees and every 45 after that, so the flat
        // sides face up, down, left and right.
        const qreal a = M_PI / 8 + i * M_PI / 4;
        octagon << QPointF(26 + 23 * std::cos(a), 26 + 23 * std::sin(a));
    }
    // The 3-wide white border straddles the radius-23 edge.
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Red);
    p.drawPolygon(octagon);
    p.setPen(outline(1.5, QColor(0x8c, 0x1d, 0x16)));
    p.setBrush(Qt::NoBrush);
    QPolygonF rim;
    for (int i = 0; i < 8; ++i) {
        const qreal a = M_PI / 8 + i * M_PI / 4;
        // At radius 24.5 the dark-red rim lies on the outer edge of the white border.
        rim << QPointF(26 + 24.5 * std::cos(a), 26 + 24.5 * std::sin(a));
    }
    p.drawPolygon(rim);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The bar is 28 × 8, centred on (26,26).
    p.drawRoundedRect(QRectF(12, 22, 28, 8), 2, 2);
}

void drawVerify(QPainter &p)
{
    p.setPen(outline(2.5, QColor(0x1d, 0x6b, 0x2d)));
    p.setBrush(Green);
    p.drawEllipse(QPointF(26, 26), 22, 22);
    p.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // A check mark in a 7-wide white line with round caps and joins.
    p.drawPolyline(QPolygonF({QPointF(15, 27), QPointF(23, 35), QPointF(38, 17)}));
}

// The maker's badge: a white T on a dark blue disc with a blue ring.
void drawLogo(QPainter &p, qreal size)
{
    const qreal s = size / 52;
    // Scaling the painter lets one 52-unit drawing fill any frame. Size 256 gives a scale of about
    // 4.92. The scale stays on the painter, which save ends right after drawing.
    p.scale(s, s);
    p.setPen(QPen(Blue, 4));
    p.setBrush(Ink);
    p.drawEllipse(QPointF(26, 26), 23, 23);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(13, 13, 26, 7));
    // The T's bar spans 13 to 39 and its stem 22.5 to 29.5, both centred on x 26.
    p.drawRect(QRectF(22.5, 13, 7, 27));
}

// At 16 x 16 curves blur: a square tile with a T of whole pixels.
void drawSmallLogo(QPainter &p)
{
    // Antialiasing is off and every rectangle is given in whole pixels of the 16-pixel frame, with
    // no scaling. The blue shows only as a 1-pixel border around the ink inset.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(Blue);
    p.drawRect(0, 0, 16, 16);
    p.setBrush(Ink);
    p.drawRect(1, 1, 14, 14);
    p.setBrush(Qt::white);
    p.drawRect(3, 3, 10, 3);
    // The 4-wide stem sits at x 6 to 10, centred in 16.
    p.drawRect(6, 3, 4, 10);
}

struct Icon
{
    const char *file;
    // size is the side of the square image in pixels. Most draw functions paint in 52 units and
    // assume size 52. drawLogo scales itself.
    int size;
    std::function<void(QPainter &)> draw;
};

bool save(const Icon &icon, const QDir &out)
{
    QImage image(icon.size, icon.size, QImage::Format_ARGB32_Premultiplied);
    // A premultiplied ARGB image cleared to transparent, so anything left unpainted stays
    // see-through in the PNG.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    icon.draw(painter);
    // The painter is ended before saving, so all drawing is finished in the image.
    painter.end();
    const QString path = out.filePath(QString::fromLatin1(icon.file));
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// The logo at the sizes a Windows program icon holds, for scripts/make-icons to pack into
// the .ico: Explorer and the task bar pick the nearest size.
int drawProgramIconFrames(const QDir &out)
{
    // logo returns a drawer with its size captured, so each frame draws at its own scale.
    const auto logo = [](int size) { return [size](QPainter &p) { drawLogo(p, size); }; };
    const Icon frames[] = {
        {"program-icon-16.png", 16, drawSmallLogo},
        {"program-icon-32.png", 32, logo(32)},
        {"program-icon-48.png", 48, logo(48)},
        {"program-icon-64.png", 64, logo(64)},
        {"program-icon-256.png", 256, logo(256)},
    };
    for (const Icon &frame : frames) {
        // The first file that cannot be written stops the run with 1. Frames already written stay
        // on disk.
        if (!save(frame, out))
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // "--program-icon DIR" writes only the program-icon frames into DIR.
    if (argc > 2 && qstrcmp(argv[1], "--program-icon") == 0)
        return drawProgramIconFrames(QDir(QString::fromLocal8Bit(argv[2])));
    // The second form takes an optional output folder and defaults to the current directory.
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));

    // File names are written exactly as listed, including their mix of upper- and lower-case
    // extensions.
    const Icon icons[] = {
        {"clear.png", 52, drawNew},
        {"saveIcon.PNG", 52, drawFloppy},
        {"open.png", 52, drawFolder},
        {"syncSettings.PNG", 52, drawSync},
        {"record.png", 52, drawRecord},
        {"execute.png", 52, drawExecute},
        {"pause.png", 52, drawPause},
        {"connect1.PNG", 52, drawConnect},
        {"disconnect1.PNG", 52, drawDisconnect},
        {"readtqfp.png", 52, drawReadChip},
        {"writetqfp.png", 52, drawWriteChip},
        {"erasetqfp.png", 52, drawEraseChip},
        {"custScreen.PNG", 52, drawScreen},
        {"abort.png", 52, drawAbort},
        {"verify.png", 52, drawVerify},
        {"Hlogo.PNG", 64, [](QPainter &p) { drawLogo(p, 64); }},
        {"Tessary_T_16.PNG", 16, drawSmallLogo},
    };

    for (const Icon &icon : icons) {
        // As with the frames, the first failure returns 1 and earlier files remain.
        if (!save(icon, out))
            return 1;
    }
    return 0;
}
