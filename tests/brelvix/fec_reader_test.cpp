#include "brelvix/fec_reader.h"

#include "brelvix/data_import.h"
#include "brelvix/error.h"
#include "fec_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

namespace {

using namespace brelvix;
using namespace brelvix_test;
using detail::FileReader;

constexpr size_t kBlock = FileReader::kBlockSize;

// Lines of `width` bytes, each ended by `eol`, up to at least `size` bytes.
std::string lines_of(size_t size, size_t width, const std::string& eol)
{
    std::string text;
    const std::string line = std::string(width, 'x') + eol;
    while (text.size() < size)
        text += line;
    return text;
}

TEST(FileReader, FirstReadStopsAtOneBlockWhateverTheLineEnd)
{
    // A file of bare carriage returns holds no line feed at all: it must not
    // be read whole to find one.
    TempDir dir;
    for (const std::string eol : {"\n", "\r\n", "\r"}) {
        FileReader reader(dir.write("big.txt", lines_of(3 * kBlock, 99, eol)));
        const char* start = reader.read_start();
        EXPECT_FALSE(reader.eof()) << "line end " << eol.size();
        EXPECT_EQ(static_cast<size_t>(reader.end() - start), kBlock) << "line end " << eol.size();
    }

    FileReader small(dir.write("small.txt", lines_of(1000, 9, "\r")));
    const char* start = small.read_start();
    EXPECT_TRUE(small.eof());
    EXPECT_EQ(static_cast<size_t>(small.end() - start), 1000u);
}

TEST(FileReader, ACarriageReturnEndingTheFirstBlockIsReadWithTheByteAfterIt)
{
    // Whether the file ends its lines with "\r" or "\r\n" shows only in the
    // byte after the first carriage return.
    TempDir dir;
    const std::string first_line = std::string(kBlock - 1, 'x') + "\r\n";
    FileReader reader(dir.write("fec.txt", first_line + lines_of(2 * kBlock, 99, "\r\n")));
    const char* start = reader.read_start();
    ASSERT_GT(static_cast<size_t>(reader.end() - start), kBlock);
    EXPECT_EQ(start[kBlock], '\n');
}

size_t open_descriptors()
{
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                             std::filesystem::directory_iterator()));
}

TEST(FileReader, AFolderLeavesNoFileOpen)
{
    TempDir dir;
    const size_t before = open_descriptors();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(error_of([&] { import_fec(dir.path().string()); }),
                  std::string(kImportErrorPrefix) + "'" + dir.path().string() +
                      "' est un dossier, pas un fichier");
    EXPECT_EQ(open_descriptors(), before);
}

} // namespace
