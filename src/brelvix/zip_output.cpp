/*
 * Builds a zip file in one forward pass through a 1 MiB output buffer. begin() emits a local
 * header with blank sizes, write() feeds the compressor, and end_part(), reached from the next
 * begin() or from finish(), drains it and patches the header in place. finish() then writes the
 * directory from the entries gathered on the way. written_ counts buffered bytes too, so it gives
 * the file offset of the next byte at any time.
 */
#include "brelvix/zip_output.h"

#include "brelvix/error.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <unistd.h>
#include <utility>

namespace brelvix {

namespace {

constexpr size_t kOutBlock = size_t{1} << 20;
// 1980-01-01 00:00, the earliest time a zip entry holds: the package's bytes
// do not depend on the moment it was written.
constexpr std::uint16_t kDosTime = 0;
// Day in the low five bits, month in the next four, years since 1980 above: 0 years, month 1, day
// 1 gives 33.
constexpr std::uint16_t kDosDate = (1 << 5) | 1;

// Zip fields are little-endian: 0x1234 is stored as 34 then 12, whatever the machine's byte order.
void put16(std::string& s, std::uint32_t v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& s, std::uint32_t v)
{
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

} // namespace

struct ZipOutput::Stream {
    isal_zstream z;
    std::uint32_t crc = 0;
};

// level_ has the size meant for compression level 1, the level begin() sets, so the two must
// change together. stream_ is the last member, so nothing can throw after its allocation and leak
// it.
ZipOutput::ZipOutput(int fd, std::filesystem::path file)
    : file_(std::move(file)), fd_(fd), out_(kOutBlock), level_(ISAL_DEF_LVL1_DEFAULT),
      stream_(new Stream)
{
}

// Neither flushes the buffer nor closes the descriptor: bytes not flushed by finish() are dropped.
ZipOutput::~ZipOutput()
{
    delete stream_;
}

// errno is set last, because building the message may change it.
void ZipOutput::fail(int err) const
{
    std::string message =
        "Erreur lors de l'écriture du rapport " + file_.string() + " : " + std::strerror(err);
    Error error(message);
    errno = err;
    throw error;
}

std::uint32_t ZipOutput::offset32(std::uint64_t v) const
{
    if (v > std::numeric_limits<std::uint32_t>::max())
        fail(EFBIG);
    return static_cast<std::uint32_t>(v);
}

void ZipOutput::flush_out()
{
    size_t done = 0;
    // write() may take fewer bytes than asked, so the loop resumes after those taken; a call
    // interrupted by a signal is repeated.
    while (done < out_used_) {
        const ssize_t n = ::write(fd_, out_.data() + done, out_used_ - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        done += static_cast<size_t>(n);
    }
    out_used_ = 0;
}

void ZipOutput::emit(const void* data, size_t n)
{
    const auto* p = static_cast<const unsigned char*>(data);
    while (n > 0) {
        if (out_used_ == out_.size())
            flush_out();
        const size_t k = std::min(n, out_.size() - out_used_);
        std::memcpy(out_.data() + out_used_, p, k);
        out_used_ += k;
        p += k;
        n -= k;
        written_ += k;
    }
}

void ZipOutput::begin(std::string name)
{
    // Comes before anything else: end_part() works on entries_.back() and adds to written_, which
    // gives the new part's offset.
    end_part();
    Entry e;
    e.name = std::move(name);
    e.offset = written_;
    // The local header, its sizes and checksum filled in once the part ends.
    std::string h;
    put32(h, 0x04034b50);
    put16(h, 20); // version needed: deflate
    put16(h, 0);  // flags
    put16(h, 8);  // deflate
    put16(h, kDosTime);
    put16(h, kDosDate);
    put32(h, 0); // crc
    put32(h, 0); // compressed size
    put32(h, 0); // size
    put16(h, static_cast<std::uint32_t>(e.name.size()));
    put16(h, 0); // extra field
    h += e.name;
    emit(h.data(), h.size());
    entries_.push_back(std::move(e));

    // The initialisation resets the stream, so level, buffer and format are set again for each
    // part. IGZIP_DEFLATE yields raw deflate data, without the gzip header and trailer a zip entry
    // does not have.
    isal_deflate_init(&stream_->z);
    stream_->z.level = 1;
    stream_->z.level_buf = level_.data();
    stream_->z.level_buf_size = static_cast<std::uint32_t>(level_.size());
    stream_->z.gzip_flag = IGZIP_DEFLATE;
    stream_->z.flush = NO_FLUSH;
    stream_->crc = 0;
    open_part_ = true;
}

void ZipOutput::deflate(const unsigned char* data, size_t n, bool last)
{
    isal_zstream& z = stream_->z;
    Entry& e = entries_.back();
    stream_->crc = crc32_gzip_refl(stream_->crc, data, n);
    e.size += n;
    // The compressor takes at most 4 GiB at a time.
    constexpr size_t kMaxIn = size_t{1} << 30;
    // Both loops test at the end, so the call with no bytes and `last` set still runs the
    // compressor once to finish its stream.
    do {
        const size_t take = std::min(n, kMaxIn);
        z.next_in = const_cast<unsigned char*>(data);
        z.avail_in = static_cast<std::uint32_t>(take);
        // Set on the final slice only: 2.5 GiB goes in as 1, 1 and 0.5 GiB, and just the third has
        // take == n.
        z.end_of_stream = last && take == n ? 1 : 0;
        data += take;
        n -= take;
        do {
            if (out_used_ == out_.size())
                flush_out();
            z.next_out = out_.data() + out_used_;
            z.avail_out = static_cast<std::uint32_t>(out_.size() - out_used_);
            const std::uint32_t before = z.avail_out;
            if (isal_deflate(&z) != COMP_OK)
                fail(EIO);
            const size_t made = before - z.avail_out;
            out_used_ += made;
            written_ += made;
            // Input used up is not enough for the last call: compressed bytes may still wait
            // inside the compressor until it reaches ZSTATE_END.
            e.compressed += made;
        } while (z.avail_in > 0 || (z.end_of_stream && z.internal_state.state != ZSTATE_END));
    } while (n > 0);
}

void ZipOutput::write(std::string_view bytes)
{
    if (!bytes.empty())
        deflate(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), false);
}

void ZipOutput::end_part()
{
    // Makes the call harmless before the first part and after a part already ended.
    if (!open_part_)
        return;
    open_part_ = false;
    deflate(nullptr, 0, true);
    Entry& e = entries_.back();
    e.crc = stream_->crc;
    // Fill in the local header once its bytes are in the file.
    flush_out();
    std::string fields;
    put32(fields, e.crc);
    put32(fields, offset32(e.compressed));
    put32(fields, offset32(e.size));
    // The checksum follows 14 bytes of header: a 4-byte signature and five 2-byte fields. pwrite()
    // leaves the file position alone, so later writes still append.
    const auto at = static_cast<off_t>(e.offset + 14);
    if (::pwrite(fd_, fields.data(), fields.size(), at) != static_cast<ssize_t>(fields.size()))
        fail(errno != 0 ? errno : EIO);
}

void ZipOutput::finish()
{
    end_part();
    // Read after end_part(), whose last compressed bytes move the place where the directory
    // starts.
    const std::uint64_t directory = written_;
    std::string d;
    for (const Entry& e : entries_) {
        put32(d, 0x02014b50);
        put16(d, 20); // made by
        put16(d, 20); // needed
        put16(d, 0);
        put16(d, 8);
        put16(d, kDosTime);
        put16(d, kDosDate);
        put32(d, e.crc);
        put32(d, offset32(e.compressed));
        put32(d, offset32(e.size));
        put16(d, static_cast<std::uint32_t>(e.name.size()));
        put16(d, 0); // extra
        put16(d, 0); // comment
        put16(d, 0); // disk
        put16(d, 0); // internal attributes
        put32(d, 0); // external attributes
        put32(d, offset32(e.offset));
        d += e.name;
    }
    // Taken before the end record joins the same string, since that record is not part of the
    // directory's size.
    const std::uint64_t directory_size = d.size();
    put32(d, 0x06054b50);
    put16(d, 0); // this disk
    put16(d, 0); // the directory's disk
    put16(d, static_cast<std::uint32_t>(entries_.size()));
    put16(d, static_cast<std::uint32_t>(entries_.size()));
    put32(d, offset32(directory_size));
    put32(d, offset32(directory));
    put16(d, 0); // comment
    emit(d.data(), d.size());
    flush_out();
}

} // namespace brelvix
