// Renders the program's icon, drawn as SVG, into the PNG sizes the desktops
// look for:
//
//   dentarc_render_icons ICON.svg OUTPUT_DIR
//
// writes OUTPUT_DIR/NxN/apps/<name>.png for N = 16 ... 256.

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

// Returns 2 for wrong arguments and 1 for a failure; the first icon that cannot be saved ends the
// run, leaving the smaller ones already written.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: dentarc_render_icons ICON.svg OUTPUT_DIR\n");
        return 2;
    }
    const QString svg = QString::fromLocal8Bit(argv[1]);
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    // Only the last suffix is dropped: a.b.svg gives a.b.png.
    const QString name = QFileInfo(svg).completeBaseName();
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // One arg call fills both places of %1, so 16 gives 16x16/apps.
        const QString folder =
            QDir(QString::fromLocal8Bit(argv[2])).filePath(QStringLiteral("%1x%1/apps").arg(size));
        QDir().mkpath(folder);
        QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it must be cleared before drawing.
        icon.fill(Qt::transparent);
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing);
        // Each size is drawn afresh from the vector picture, scaled to fill the square.
        renderer.render(&p);
        p.end();
        const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
        if (!icon.save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
