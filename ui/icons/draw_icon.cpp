// SPDX-License-Identifier: GPL-2.0-or-later
// Draws Tervolt's icon, a chip with a lightning bolt on it, at every size
// the desktop asks for, into the directory given as the first argument.

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

namespace {

void DrawIcon(QPainter& p, double s) {
    p.setRenderHint(QPainter::Antialiasing);
    // Chip body, a DIP package seen from above.
    const QRectF body(0.22 * s, 0.08 * s, 0.56 * s, 0.84 * s);
    const int pins = s >= 32 ? 4 : 3;
    const double pitch = body.height() / pins;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xc8, 0xcc, 0xd2));
    for (int i = 0; i < pins; ++i) {
        const double y = body.top() + pitch * (i + 0.5) - 0.05 * s;
        p.drawRect(QRectF(0.06 * s, y, 0.18 * s, 0.1 * s));
        p.drawRect(QRectF(0.76 * s, y, 0.18 * s, 0.1 * s));
    }
    p.setBrush(QColor(0x26, 0x2b, 0x33));
    p.drawRoundedRect(body, 0.06 * s, 0.06 * s);
    if (s >= 32) {
        p.setBrush(QColor(0x4a, 0x52, 0x5e));
        p.drawEllipse(QPointF(body.center().x(), body.top() + 0.07 * s), 0.05 * s, 0.05 * s);
    }
    // The bolt: the current that writes the chip.
    QPainterPath bolt;
    bolt.moveTo(0.58 * s, 0.16 * s);
    bolt.lineTo(0.34 * s, 0.54 * s);
    bolt.lineTo(0.49 * s, 0.54 * s);
    bolt.lineTo(0.40 * s, 0.86 * s);
    bolt.lineTo(0.68 * s, 0.44 * s);
    bolt.lineTo(0.53 * s, 0.44 * s);
    bolt.closeSubpath();
    p.setBrush(QColor(0xff, 0xc8, 0x1e));
    p.setPen(QPen(QColor(0xb3, 0x6b, 0x00), s >= 32 ? 0.02 * s : 0.7));
    p.drawPath(bolt);
}

}  // namespace

int main(int argc, char** argv) {
    // Raster painting with no text needs no application object.
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    for (int size : {16, 32, 48, 64, 128, 256}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        DrawIcon(painter, size);
        painter.end();
        if (!image.save(QStringLiteral("%1/tervolt-%2.png").arg(dir).arg(size)))
            return 1;
    }
    return 0;
}
