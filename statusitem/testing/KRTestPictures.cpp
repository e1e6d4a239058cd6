/*
 * Makes picture files and byte arrays for tests, and reads results back. Ordinary pictures go from
 * the red and blue pattern through Qt's image writer in memory, get their orientation, and only
 * then reach the disk. Pictures with a false size start as a real 16 x 16 image whose header
 * fields are overwritten in place, while the TIFF with extra samples is laid out byte by byte
 * around a zlib stream. The functions share no state, and a failure comes back as false, an empty
 * array, a null image or -1.
 */
#include "statusitem/testing/KRTestPictures.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <libexif/exif-data.h>
#include <zlib.h>

#include <cstdlib>

QImage KRTestPictures::pattern(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter painter(&image);
    // At least one pixel is red even when halving gives 0: a 1 x 1 picture is wholly red.
    painter.fillRect(QRect(0, 0, std::max(1, size.width() / 2), std::max(1, size.height() / 2)), Qt::red);
    return image;
}

QByteArray KRTestPictures::exifBlock(int orientation)
{
    ExifData* data = exif_data_new();
    exif_data_set_byte_order(data, EXIF_BYTE_ORDER_INTEL);
    ExifEntry* entry = exif_entry_new();
    // The entry joins its directory before it is initialized, because libexif finds the byte order
    // through the parent. Initializing also allocates entry->data, which the next call fills.
    exif_content_add_entry(data->ifd[EXIF_IFD_0], entry);
    exif_entry_initialize(entry, EXIF_TAG_ORIENTATION);
    exif_set_short(entry->data, EXIF_BYTE_ORDER_INTEL, ExifShort(orientation));
    // The directory holds its own reference by now, so this drops only the local one; the entry
    // goes with the data at exif_data_unref.
    exif_entry_unref(entry);
    unsigned char* bytes = nullptr;
    unsigned int size = 0;
    exif_data_save_data(data, &bytes, &size);
    QByteArray block(reinterpret_cast<const char*>(bytes), int(size));
    // libexif allocated this buffer for the caller, and the QByteArray above has already copied
    // it.
    std::free(bytes);
    exif_data_unref(data);
    return block;
}

QByteArray KRTestPictures::withExifSegment(const QByteArray& jpeg, const QByteArray& block)
{
    // A JPEG segment's length counts its own two bytes but not the marker: a block of 34 bytes
    // gives 36, stored as 00 24. The field has 16 bits, so a block can have at most 65,533 bytes.
    const int length = int(block.size()) + 2;
    QByteArray segment("\xFF\xE1", 2);
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(block);
    // The first two bytes are the start-of-image marker, which has to stay in front; the new
    // segment goes directly after it, before whatever the writer put there.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// Encodes into memory first, so a failed encoding creates no file and a JPEG can still be changed
// before it is saved. The pixels stay as the pattern has them; only the stored orientation
// differs. For formats other than JPEG and TIFF the orientation is ignored.
bool KRTestPictures::write(const QString& path, const QSize& size, const char* format, int orientation)
{
    const QImage image = pattern(size);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    const bool tiff = qstrcmp(format, "tiff") == 0;
    // Qt's TIFF writer stores the transformation as the orientation tag. Only 3, 6 and 8 are
    // mapped here; another value is written as no transformation, whereas the JPEG branch below
    // stores the number as given.
    if (tiff && orientation > 0)
        writer.setTransformation(QImageIOHandler::Transformations(
            orientation == 6 ? QImageIOHandler::TransformationRotate90
            : orientation == 8 ? QImageIOHandler::TransformationRotate270
            : orientation == 3 ? QImageIOHandler::TransformationRotate180
                               : QImageIOHandler::TransformationNone));
    if (!writer.write(image))
        return false;
    if (qstrcmp(format, "jpeg") == 0 && orientation > 0)
        bytes = withExifSegment(bytes, exifBlock(orientation));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

namespace {

// Overwrites bytes that must already exist, most significant first: 30,000 in two bytes becomes 75
// 30. Higher bits that do not fit in the size are dropped.
void putBigEndian(QByteArray& bytes, qsizetype at, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + i] = char(value >> (8 * (size - 1 - i)) & 0xFF);
}

// The CRC-32 that PNG chunks use, one bit at a time. Subtracting the low bit from 0 gives a mask
// of all ones or all zeros, so the polynomial is applied only when that bit is set. zlib declares
// a crc32 as well; the parameter types tell the two apart.
quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The frame header's height and width (SOF0 or SOF2), found by walking the segments; with
// fullChroma, every component sampled as the first (4:4:4). The scans still code the
// picture as written, so a decoder reads them as damaged data.
bool claimInJpeg(QByteArray& jpeg, const QSize& claimed, bool fullChroma)
{
    qsizetype at = 2;
    while (at + 9 <= jpeg.size() && quint8(jpeg[at]) == 0xFF) {
        const quint8 marker = quint8(jpeg[at + 1]);
        if (marker == 0xC0 || marker == 0xC2) {
            // From the marker at offset 0, the length is at 2, the sample precision at 4, the
            // height at 5, the width at 7 and the component count at 9. Both sizes have 16 bits,
            // so a claim can reach 65,535 a side.
            putBigEndian(jpeg, at + 5, quint32(claimed.height()), 2);
            putBigEndian(jpeg, at + 7, quint32(claimed.width()), 2);
            const int components = quint8(jpeg[at + 9]);
            // Each component takes three bytes: its id, its sampling factors and its quantization
            // table. The middle one becomes 0x11, one by one, so component 0 is changed at offset
            // 11 and component 1 at 14.
            for (int i = 0; fullChroma && i < components; ++i)
                jpeg[at + 10 + 3 * i + 1] = char(0x11);
            return true;
        }
        // The stored length leaves out the two marker bytes: a segment with length 67 moves the
        // walk on by 69.
        at += 2 + (quint8(jpeg[at + 2]) << 8 | quint8(jpeg[at + 3]));
    }
    return false;
}

// The IHDR chunk's width and height, with its checksum made again.
bool claimInPng(QByteArray& png, const QSize& claimed)
{
    if (png.mid(12, 4) != "IHDR")
        return false;
    putBigEndian(png, 16, quint32(claimed.width()), 4);
    putBigEndian(png, 20, quint32(claimed.height()), 4);
    // The checksum covers the chunk type and its 13 data bytes, 17 from offset 12, so it has to be
    // computed after both sizes are in place. A stale one would let a decoder reject the header
    // before it looks at the size.
    putBigEndian(png, 29, crc32(png.mid(12, 17)), 4);
    return true;
}

// The first directory's width and length entries of a little-endian TIFF, as 32-bit values.
bool claimInTiff(QByteArray& tiff, const QSize& claimed)
{
    auto read = [&](qsizetype at, int size) {
        quint32 value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = value << 8 | quint8(tiff[at + i]);
        return value;
    };
    auto write = [&](qsizetype at, quint32 value, int size) {
        for (int i = 0; i < size; ++i)
            tiff[at + i] = char(value >> (8 * i) & 0xFF);
    };
    if (!tiff.startsWith(QByteArray("II*\0", 4)))
        return false;
    // Bytes 4 to 7 hold the directory's offset. The directory starts with a 2-byte count, followed
    // by entries of 12 bytes: tag, type, count and value.
    const qsizetype directory = read(4, 4);
    const quint32 entries = read(directory, 2);
    int patched = 0;
    for (quint32 i = 0; i < entries; ++i) {
        const qsizetype entry = directory + 2 + 12 * qsizetype(i);
        const quint32 tag = read(entry, 2);
        if (tag != 256 && tag != 257)
            continue;
        // The type is set as well as the value, since a writer may have stored a 16-bit SHORT, of
        // which a reader would take just two bytes.
        write(entry + 2, 4, 2); // LONG
        write(entry + 4, 1, 4);
        write(entry + 8, quint32(tag == 256 ? claimed.width() : claimed.height()), 4);
        ++patched;
    }
    return patched == 2;
}

} // namespace

// The format name picks both the encoder and the patch: "jpeg-progressive-444" is written as a
// progressive "jpeg" in colour and then patched with full chroma. Names without a colour suffix
// get a plain grey image, which keeps the file small. A format that has no patch function gives an
// empty array even if Qt can write it.
QByteArray KRTestPictures::claimingSize(const char* format, const QSize& claimed)
{
    const QByteArray name(format);
    const bool progressive = name.startsWith("jpeg-progressive");
    const bool colour = name == "jpeg-progressive-420" || name == "jpeg-progressive-444";
    const QByteArray written = progressive ? QByteArray("jpeg") : name;
    QImage image = colour ? pattern({16, 16}) : QImage(16, 16, QImage::Format_Grayscale8);
    if (!colour)
        image.fill(128);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, written);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image))
        return {};
    const bool patched = written == "jpeg" ? claimInJpeg(bytes, claimed, name == "jpeg-progressive-444")
        : written == "png"                 ? claimInPng(bytes, claimed)
        : written == "tiff"                ? claimInTiff(bytes, claimed)
                                           : false;
    return patched ? bytes : QByteArray();
}

QByteArray KRTestPictures::bilevelPng(const QSize& size)
{
    // One bit a pixel and every pixel alike, so the rows compress to almost nothing: 8,000 x 8,000
    // is 8,000,000 bytes of rows before compression.
    QImage image(size, QImage::Format_Mono);
    image.fill(0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    return writer.write(image) ? bytes : QByteArray();
}

namespace {

// A zlib stream of that many zero bytes, made a piece at a time.
QByteArray deflatedZeros(qint64 count)
{
    z_stream stream {};
    if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK)
        return {};
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    char buffer[1 << 16];
    qint64 left = count;
    int result = Z_OK;
    do {
        // Input goes in by pieces of at most 1 MiB, so memory stays small for a large count:
        // 192,000,000 zeros take 183 full pieces and one of 110,592 bytes. Only the last piece is
        // sent with Z_FINISH, which ends the stream.
        const qint64 piece = std::min<qint64>(left, zeros.size());
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
        stream.avail_in = uInt(piece);
        left -= piece;
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            result = deflate(&stream, flush);
            // A full output buffer means deflate may have more to give, so it is called again
            // before the next piece replaces next_in.
            out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
    } while (left > 0 && result == Z_OK);
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray();
}

// Appends, unlike putBigEndian, so the order of the calls is the layout of the file.
void putLittleEndian(QByteArray& bytes, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.append(char(value >> (8 * i) & 0xFF));
}

} // namespace

QByteArray KRTestPictures::tiffWithExtraSamples(const QSize& size, int extraSamples)
{
    // Fewer would be stored in the directory's entry itself.
    if (extraSamples < 3)
        return {};
    const int samples = 3 + extraSamples;
    // The first factor is widened to 64 bits, so the product does not overflow int for large
    // sizes.
    const QByteArray strip = deflatedZeros(qint64(size.width()) * size.height() * samples);
    if (strip.isEmpty())
        return {};
    // The header, the directory, then the per-sample arrays and the strip after it.
    constexpr int kEntries = 11;
    // With 125 extra samples the directory takes 138 bytes, so bitsAt is 146, extraAt 146 + 256 =
    // 402 and stripAt 402 + 250 = 652. kEntries must match the number of entry calls below, or
    // each of these offsets is wrong.
    const quint32 directorySize = 2 + 12 * kEntries + 4;
    const quint32 bitsAt = 8 + directorySize;
    const quint32 extraAt = bitsAt + 2 * quint32(samples);
    const quint32 stripAt = extraAt + 2 * quint32(extraSamples);
    QByteArray tiff("II*\0", 4);
    putLittleEndian(tiff, 8, 4);
    putLittleEndian(tiff, kEntries, 2);
    // The value always takes four bytes. In little-endian order a SHORT lies in the first two,
    // where readers look for it, so one helper serves both types. TIFF wants the entries in
    // ascending tag order.
    const auto entry = [&tiff](quint32 tag, quint32 type, quint32 count, quint32 value) {
        putLittleEndian(tiff, tag, 2);
        putLittleEndian(tiff, type, 2);
        putLittleEndian(tiff, count, 4);
        putLittleEndian(tiff, value, 4);
    };
    constexpr quint32 kShort = 3;
    constexpr quint32 kLong = 4;
    entry(256, kLong, 1, quint32(size.width()));
    entry(257, kLong, 1, quint32(size.height()));
    entry(258, kShort, quint32(samples), bitsAt);
    entry(259, kShort, 1, 8);         // deflate
    entry(262, kShort, 1, 2);         // RGB
    entry(273, kLong, 1, stripAt);
    entry(277, kShort, 1, quint32(samples));
    entry(278, kLong, 1, quint32(size.height()));
    entry(279, kLong, 1, quint32(strip.size()));
    entry(284, kShort, 1, 1);         // samples of a pixel together
    entry(338, kShort, quint32(extraSamples), extraAt); // unspecified
    putLittleEndian(tiff, 0, 4);      // no next directory
    for (int i = 0; i < samples; ++i)
        putLittleEndian(tiff, 8, 2);
    for (int i = 0; i < extraSamples; ++i)
        putLittleEndian(tiff, 0, 2);
    return tiff + strip;
}

QImage KRTestPictures::decodedJpeg(const QByteArray& jpeg)
{
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    // Keeps the stored pixels unturned, so a test can compare them with the orientation
    // separately.
    reader.setAutoTransform(false);
    return reader.read();
}

int KRTestPictures::redCorner(const QImage& image)
{
    if (image.isNull())
        return -1;
    const int right = image.width() - 1;
    const int bottom = image.height() - 1;
    // The order matches the Corner enum, so the index can be returned as a Corner.
    const QPoint corners[] = {{0, 0}, {right, 0}, {0, bottom}, {right, bottom}};
    int found = -1;
    for (int i = 0; i < 4; ++i) {
        const QColor colour = image.pixelColor(corners[i]);
        // The limits leave room for the colour shifts of lossy JPEG. In very small pictures
        // corners share pixels: a 2 x 1 pattern is red at top left and bottom left, which gives
        // -1.
        if (colour.red() > 160 && colour.blue() < 100) {
            if (found >= 0)
                return -1;
            found = i;
        }
    }
    return found;
}
