// lumora-winbuild ico ARTWORK.svg OUTPUT.ico
//   Renders the artwork at the sizes Windows asks for (taskbar, title bar, Explorer views)
//   and writes one icon file with a PNG image per size (Windows Vista and later read them).
// lumora-winbuild grab OUTPUT.png
//   Saves the whole X screen named by DISPLAY (a program running under Wine on Xvfb).
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSvgRenderer>
#include <QtEndian>
#include <cstdio>

namespace {

int fail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "lumora-winbuild: %s: %s\n", what, qPrintable(detail));
    return 1;
}

void put16(QByteArray& out, quint16 v)
{
    const quint16 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&le), 2);
}

void put32(QByteArray& out, quint32 v)
{
    const quint32 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&le), 4);
}

int makeIcon(const QString& input, const QString& output)
{
    QSvgRenderer renderer(input);
    if (!renderer.isValid())
        return fail("cannot read artwork", input);
    static const int sizes[] = {16, 20, 24, 32, 40, 48, 64, 128, 256};
    QList<QByteArray> images;
    for (int size : sizes) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
        painter.end();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG"))
            return fail("cannot encode", QString::number(size));
        images.append(png);
    }
    // ICONDIR, then one ICONDIRENTRY per image, then the images.
    QByteArray out;
    const int count = int(std::size(sizes));
    put16(out, 0);
    put16(out, 1);
    put16(out, quint16(count));
    quint32 offset = quint32(6 + 16 * count);
    for (int i = 0; i < count; ++i) {
        const int size = sizes[i];
        out.append(char(size >= 256 ? 0 : size)); // 0 means 256
        out.append(char(size >= 256 ? 0 : size));
        out.append(char(0)); // no palette
        out.append(char(0));
        put16(out, 1);  // planes
        put16(out, 32); // bits per pixel
        put32(out, quint32(images[i].size()));
        put32(out, offset);
        offset += quint32(images[i].size());
    }
    for (const QByteArray& png : images)
        out.append(png);
    QFile file(output);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.flush())
        return fail("cannot write", output);
    return 0;
}

int grabScreen(const QString& output)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return fail("no screen", qEnvironmentVariable("DISPLAY"));
    const QPixmap shot = screen->grabWindow(0);
    if (shot.isNull() || !shot.save(output, "PNG"))
        return fail("cannot grab into", output);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "ico" && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (mode == "ico" && argc == 4)
        return makeIcon(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (mode == "grab" && argc == 3)
        return grabScreen(QString::fromLocal8Bit(argv[2]));
    return fail("usage", "ico ARTWORK.svg OUTPUT.ico | grab OUTPUT.png");
}
