/*
 * Reads a compressed journal with plain POSIX reads, skips its signature, inflates the rest with
 * zlib in 64 KiB chunks directly into expat's own buffers and parses them with callbacks that do
 * nothing. The result is true only when the whole signature was read, every inflate and parse step
 * succeeded and the final empty parse call accepted the document as complete.
 */
#include "BareJournalRead.h"

#include "ZoClasses.h"

#include <QFile>
#include <expat.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

// Size of each read from the file and of each expat buffer that the inflater fills.
constexpr int ChunkSize = 65536;

void XMLCALL NoStart(void *, const XML_Char *, const XML_Char **) {}
void XMLCALL NoEnd(void *, const XML_Char *) {}
void XMLCALL NoText(void *, const XML_Char *, int) {}

} // namespace

bool JrnBareInflateAndParse(const QString &FileName)
{
    const int fd = ::open(QFile::encodeName(FileName).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    std::vector<Bytef> in(ChunkSize);
    // The signature bytes are read into the input buffer and discarded. A short read leaves ok
    // false, so the loop never runs and the final parse is skipped.
    bool ok = ::read(fd, in.data(), TZoCompactFileStream::SignatureLength) == TZoCompactFileStream::SignatureLength;
    z_stream z{};
    inflateInit(&z);
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, &NoStart, &NoEnd);
    XML_SetCharacterDataHandler(parser, &NoText);
    int rc = Z_OK;
    while (ok && rc != Z_STREAM_END) {
        const ssize_t n = ::read(fd, in.data(), ChunkSize);
        // A read of zero or fewer bytes ends the loop, and the final XML_Parse call then decides
        // whether the document was complete.
        if (n <= 0)
            break;
        z.next_in = in.data();
        z.avail_in = uInt(n);
        // Inflate repeats into fresh parser buffers while the output buffer comes back full,
        // because zlib may still hold output for the current input.
        do {
            void *out = XML_GetBuffer(parser, ChunkSize);
            z.next_out = static_cast<Bytef *>(out);
            z.avail_out = ChunkSize;
            rc = inflate(&z, Z_NO_FLUSH);
            // Any other zlib result fails the read; otherwise exactly the bytes inflate produced
            // are handed to expat.
            if (rc != Z_OK && rc != Z_STREAM_END)
                ok = false;
            else if (XML_ParseBuffer(parser, int(ChunkSize - z.avail_out), XML_FALSE) != XML_STATUS_OK)
                ok = false;
        } while (ok && z.avail_out == 0 && rc == Z_OK);
    }
    ok = ok && XML_Parse(parser, nullptr, 0, XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    inflateEnd(&z);
    ::close(fd);
    return ok;
}
