/*
 * Checks how client labels become search keys. The first half feeds strings to _normalize_text
 * through a value-parameterised test and compares the folded text; the second builds small indexes
 * from records made by client() and looks at keys, labels and paths. The halves are linked: the
 * index files a label under its folded form, so a changed folding rule also moves the keys
 * expected in the second half.
 */
#include "operations/keyword_index.h"

#include <gtest/gtest.h>

namespace {

using operations::_normalize_text;
using operations::build_keyword_index;
using operations::ClientFolder;

struct NormalizeCase {
    const char* input;
    const char* expected;
};

void PrintTo(const NormalizeCase& c, std::ostream* out)
{
    // Bytes outside printable ASCII as \xHH, so the case reads on one line.
    for (const char* p = c.input; *p != '\0'; ++p) {
        // char may be signed, so a byte such as 0xC3 could turn negative and index before the
        // digits. As unsigned it gives digits[12] and digits[3], and é prints as \xC3\xA9.
        const auto byte = static_cast<unsigned char>(*p);
        if (byte >= 0x20 && byte < 0x7F) {
            *out << *p;
        } else {
            constexpr char digits[] = "0123456789ABCDEF";
            *out << "\\x" << digits[byte >> 4] << digits[byte & 0xF];
        }
    }
}

class Normalize : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(Normalize, FoldsCaseAccentsAndSpacing)
{
    EXPECT_EQ(_normalize_text(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    KeywordIndex, Normalize,
    ::testing::Values(
        NormalizeCase{"", ""}, NormalizeCase{" \t\n\u00A0 ", ""},
        NormalizeCase{"L\u2019Atelier d'Aur\u00E9lie", "l\u2019atelier d'aurelie"},
        NormalizeCase{"  \u00C9l\u00E9phant   Bleu ", "elephant bleu"},
        NormalizeCase{"\u00C9COLE-Nord", "ecole-nord"}, NormalizeCase{"\uFB01n", "fin"},
        NormalizeCase{"\uFF23\uFF21\uFF26\uFF25", "cafe"}, NormalizeCase{"\tA\u00A0 b\n", "a b"},
        // Lower-casing comes before decomposition: the bold capital
        // has no lower case and decomposes to a capital A.
        NormalizeCase{"\U0001D400bc", "Abc"}, NormalizeCase{"Stra\u00DFe", "stra\u00DFe"},
        NormalizeCase{"\u0152uvre", "\u0153uvre"}, NormalizeCase{"Nord-Est", "nord-est"},
        NormalizeCase{"\u0301\u0300", ""}, NormalizeCase{"Nguy\u1EC5n", "nguyen"}));

// The parameter order is not the key order: legal comes last here, yet the index lists its key
// right after the folder name's.
ClientFolder client(std::string folder_name, std::string nickname, std::string path,
                    std::vector<std::string> keywords = {}, std::string legal = "")
{
    ClientFolder folder;
    folder.folder_name = std::move(folder_name);
    folder.nickname = std::move(nickname);
    folder.folder_path = std::move(path);
    folder.keywords = std::move(keywords);
    folder.raison_sociale = std::move(legal);
    return folder;
}

std::vector<std::string> keys_of(const operations::KeywordIndex& index)
{
    std::vector<std::string> keys;
    for (const auto& entry : index) {
        keys.push_back(entry.key);
    }
    return keys;
}

TEST(KeywordIndex, FirstRecordKeepsASharedKeyAndTheLaterOneStaysReachable)
{
    const auto index = build_keyword_index({
        client("ALPHA SARL", "Boulangerie", "/clients/alpha"),
        client("BETA SAS", "BOULANGERIE", "/clients/beta", {"pain"}),
    });
    // Stops the test on a missing key, because the next lines dereference the pointer.
    ASSERT_NE(index.find("boulangerie"), nullptr);
    EXPECT_EQ(index.find("boulangerie")->label, "Boulangerie");
    EXPECT_EQ(index.find("boulangerie")->path, "/clients/alpha");
    ASSERT_NE(index.find("beta sas"), nullptr);
    EXPECT_EQ(index.find("beta sas")->path, "/clients/beta");
    EXPECT_EQ(index.find("pain")->path, "/clients/beta");
}

TEST(KeywordIndex, KeepsFileOrderAndLabelsAsWrittenButTrimmed)
{
    const auto index = build_keyword_index({
        client("  Zeta  ", "Zed", " /clients/zeta  ", {"  Z\u00E9 ta  "}, "Z SARL"),
        client("Alpha", "", "/clients/alpha"),
    });
    // A record gives its folder name, raison_sociale, nickname and then keywords. Alpha adds a
    // single key because its other labels are empty.
    EXPECT_EQ(keys_of(index),
              (std::vector<std::string>{"zeta", "z sarl", "zed", "ze ta", "alpha"}));
    EXPECT_EQ(index.find("zeta")->label, "Zeta");
    EXPECT_EQ(index.find("zeta")->path, "/clients/zeta");
    EXPECT_EQ(index.find("ze ta")->label, "Z\u00E9 ta");
}

TEST(KeywordIndex, SkipsRecordsWithoutPathAndBlankOrDuplicateLabels)
{
    // The first two paths are empty once trimmed, so even unique labels are dropped. In the third
    // record the lone accent folds to nothing, and the nickname and last keyword fold to a key
    // already there, which leaves one entry.
    const auto index = build_keyword_index({
        client("NoPath", "Unique", ""),
        client("BlankPath", "Other", "   "),
        client("Same", "Same", "/clients/same", {"", "  ", "\u0301", "same"}),
    });
    EXPECT_EQ(keys_of(index), (std::vector<std::string>{"same"}));
    EXPECT_EQ(index.size(), 1u);
}

TEST(KeywordIndex, EmptyCatalogueGivesEmptyIndex)
{
    EXPECT_TRUE(build_keyword_index({}).empty());
}

} // namespace
