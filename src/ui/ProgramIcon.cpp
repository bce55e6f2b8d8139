/*
 * Describes the icon once, as a list of filled vector shapes on a 256-unit grid painted back to
 * front, and turns it into two outputs. render paints the shapes scaled into a square bitmap. svg
 * writes each shape as a path element with the same colours, gradient and fill rule. icon gathers
 * a render at every size in Sizes. shapes() rebuilds the list on each call.
 */
#include "ui/ProgramIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRegularExpression>

namespace ProgramIcon {

namespace {

// One filled shape of the drawing. A gradient runs from top to bottom of the grid.
struct Shape
{
    QPainterPath path;
    QColor colour;
    QColor gradientEnd; // invalid for a plain fill
};

constexpr qreal Grid = 256;

// The drawing, on a 256-unit grid: a dark tile, a speech bubble, a crow in it.
QList<Shape> shapes()
{
    QList<Shape> result;

    QPainterPath tile;
    tile.addRoundedRect(QRectF(4, 4, 248, 248), 48, 48);
    // The tile fades from blue at the top to near black at the bottom.
    result.append({tile, QColor(0x24, 0x3b, 0x6b), QColor(0x0a, 0x10, 0x1e)});

    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(30, 40, 196, 140), 40, 40);
    QPainterPath tail;
    tail.moveTo(66, 170);
    tail.lineTo(50, 226);
    tail.lineTo(116, 172);
    tail.closeSubpath();
    // Bubble and tail are united into one path, so they fill as one outline with no seam.
    result.append({bubble.united(tail), QColor(0xf2, 0xf4, 0xf8), {}});

    // The crow, facing right: tail, body, head, beak.
    QPainterPath crow;
    QPolygonF tailFeathers;
    tailFeathers << QPointF(92, 124) << QPointF(50, 150) << QPointF(58, 156) << QPointF(100, 138);
    crow.addPolygon(tailFeathers);
    QPainterPath body;
    body.addEllipse(QPointF(0, 0), 48, 26);
    // The body is made at the origin so it turns about its own centre; the transform rotates it by
    // -18 degrees first, then moves its centre to (122, 124).
    crow = crow.united(QTransform().translate(122, 124).rotate(-18).map(body));
    QPainterPath head;
    head.addEllipse(QPointF(158, 92), 24, 22);
    crow = crow.united(head);
    QPolygonF beak;
    beak << QPointF(174, 80) << QPointF(206, 96) << QPointF(176, 104);
    QPainterPath beakPath;
    beakPath.addPolygon(beak);
    crow = crow.united(beakPath);
    QPolygonF legs;
    legs << QPointF(112, 144) << QPointF(118, 144) << QPointF(116, 166) << QPointF(110, 166);
    QPainterPath legsPath;
    legsPath.addPolygon(legs);
    crow = crow.united(legsPath);
    result.append({crow, QColor(0x10, 0x12, 0x18), {}});

    // Added after the crow, so the eye is painted over it.
    QPainterPath eye;
    eye.addEllipse(QPointF(164, 88), 5, 5);
    result.append({eye, QColor(0xff, 0xd0, 0x40), {}});
    return result;
}

QString number(qreal value)
{
    return QString::number(value, 'f', 3).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

// Qt stores a cubic curve as a CurveToElement holding the first control point, followed by two
// CurveToDataElements, so each C carries three points. Ellipses and rounded rectangles come out as
// such curves.
QString svgPathData(const QPainterPath& path)
{
    QStringList parts;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const QString point = number(e.x) + u' ' + number(e.y);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            parts << QStringLiteral("M") + point;
            break;
        case QPainterPath::LineToElement:
            parts << QStringLiteral("L") + point;
            break;
        case QPainterPath::CurveToElement:
            parts << QStringLiteral("C") + point;
            break;
        case QPainterPath::CurveToDataElement:
            parts << point;
            break;
        }
    }
    return parts.join(u' ');
}

} // namespace

QImage render(int size)
{
    // The bitmap starts fully transparent, so the area outside the tile's rounded corners stays
    // clear.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Draws in grid units. At size 16 the factor is 16/256 = 0.0625, so the tile's 4 to 252 lands
    // on 0.25 to 15.75 pixels.
    p.scale(size / Grid, size / Grid);
    p.setPen(Qt::NoPen);
    for (const Shape& shape : shapes()) {
        if (shape.gradientEnd.isValid()) {
            // The gradient is given in grid units, since the painter is scaled, so it spans the
            // full height at every size.
            QLinearGradient gradient(0, 0, 0, Grid);
            gradient.setColorAt(0, shape.colour);
            gradient.setColorAt(1, shape.gradientEnd);
            p.setBrush(gradient);
        } else {
            p.setBrush(shape.colour);
        }
        p.drawPath(shape.path);
    }
    return image;
}

QByteArray svg()
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" "
                                  "height=\"256\" viewBox=\"0 0 256 256\">\n");
    int gradients = 0;
    for (const Shape& shape : shapes()) {
        QString fill = shape.colour.name();
        if (shape.gradientEnd.isValid()) {
            const QString id = QStringLiteral("g%1").arg(++gradients);
            text +=
                QStringLiteral("<defs><linearGradient id=\"%1\" gradientUnits=\"userSpaceOnUse\" "
                               "x1=\"0\" y1=\"0\" x2=\"0\" y2=\"256\"><stop offset=\"0\" "
                               "stop-color=\"%2\"/><stop offset=\"1\" stop-color=\"%3\"/>"
                               "</linearGradient></defs>\n")
                    .arg(id, shape.colour.name(), shape.gradientEnd.name());
            fill = QStringLiteral("url(#%1)").arg(id);
        }
        // The SVG keeps the path's own fill rule, so overlapping parts fill the same way as in
        // render.
        const QString rule = shape.path.fillRule() == Qt::WindingFill ? QStringLiteral("nonzero")
                                                                      : QStringLiteral("evenodd");
        text += QStringLiteral("<path fill=\"%1\" fill-rule=\"%2\" d=\"%3\"/>\n")
                    .arg(fill, rule, svgPathData(shape.path));
    }
    text += QStringLiteral("</svg>\n");
    return text.toUtf8();
}

QIcon icon()
{
    QIcon result;
    // One pixmap per listed size, each drawn from the vectors rather than scaled from another
    // bitmap.
    for (int size : Sizes)
        result.addPixmap(QPixmap::fromImage(render(size)));
    return result;
}

} // namespace ProgramIcon
