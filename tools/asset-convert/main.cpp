// lumora-asset-convert MODE INPUT OUTPUT WIDTH HEIGHT
//   surface: scale the day-surface image and write it (format from the output name).
//   clouds:  flatten the cloud image onto black (no transparency left), scale, write.
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <cstdio>

namespace {

int fail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "lumora-asset-convert: %s: %s\n", what, qPrintable(detail));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 6)
        return fail("usage", "MODE INPUT OUTPUT WIDTH HEIGHT");
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString input = QString::fromLocal8Bit(argv[2]);
    const QString output = QString::fromLocal8Bit(argv[3]);
    const QSize size(QString::fromLocal8Bit(argv[4]).toInt(), QString::fromLocal8Bit(argv[5]).toInt());
    if (mode != "surface" && mode != "clouds")
        return fail("unknown mode", mode);
    if (size.isEmpty())
        return fail("bad size", QString::fromLocal8Bit(argv[4]) + "x" + QString::fromLocal8Bit(argv[5]));

    QImageReader reader(input);
    QImage image = reader.read();
    if (image.isNull())
        return fail("cannot read", input + ": " + reader.errorString());

    if (mode == "clouds") {
        // Screen blending treats black as "no cloud", so transparency becomes black.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::black);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        painter.end();
        image = flat;
    } else {
        image = image.convertToFormat(QImage::Format_RGB32);
    }
    image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (!image.save(output, nullptr, 92))
        return fail("cannot write", output);
    return 0;
}
