#include "ui/ProgramIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace ProgramIcon {

QImage render(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 256-unit grid.
    p.scale(size / 256.0, size / 256.0);

    QLinearGradient tile(0, 0, 0, 256);
    tile.setColorAt(0, QColor(0x24, 0x3b, 0x6b));
    tile.setColorAt(1, QColor(0x0a, 0x10, 0x1e));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(4, 4, 248, 248), 48, 48);

    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(30, 40, 196, 140), 40, 40);
    QPainterPath tail;
    tail.moveTo(66, 170);
    tail.lineTo(50, 226);
    tail.lineTo(116, 172);
    tail.closeSubpath();
    p.setBrush(QColor(0xf2, 0xf4, 0xf8));
    p.drawPath(bubble.united(tail));

    // The crow, facing right: tail, body, head, beak.
    QPainterPath crow;
    QPolygonF tailFeathers;
    tailFeathers << QPointF(92, 124) << QPointF(50, 150) << QPointF(58, 156) << QPointF(100, 138);
    crow.addPolygon(tailFeathers);
    QPainterPath body;
    body.addEllipse(QPointF(0, 0), 48, 26);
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
    p.setBrush(QColor(0x10, 0x12, 0x18));
    p.drawPath(crow);

    p.setBrush(QColor(0xff, 0xd0, 0x40));
    p.drawEllipse(QPointF(164, 88), 5, 5);
    return image;
}

QIcon icon()
{
    QIcon result;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        result.addPixmap(QPixmap::fromImage(render(size)));
    return result;
}

} // namespace ProgramIcon
