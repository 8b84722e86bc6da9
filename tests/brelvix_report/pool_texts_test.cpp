#include "brelvix/pool_texts.h"

#include "brelvix/fec_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace brelvix;
using namespace brelvix_test;

// Latin-1 entry labels come back on entries far apart; each distinct label
// is converted once and its cells share that text, as the interned columns'
// texts are shared.
TEST(PoolTexts, EachDistinctConvertedTextIsMadeOnceWhereverItsEntriesLie)
{
    const char* labels[] = {"R\xE8glement Andr\xE9", "Facture Jos\xE9",
                            "R\xE8glement Andr\xE9", "Ecriture",
                            "Facture Jos\xE9",       "R\xE8glement Andr\xE9"};
    std::vector<Line> lines;
    for (const char* label : labels) {
        Line l = aux("401000", "Andr\xE9", "1,00", "0,00");
        l.ecriture_lib = label;
        l.piece = "P" + std::to_string(lines.size()); // apart, as each entry's own
        lines.push_back(l);
    }
    const FecTable df = import_text(fec_text(lines));
    ASSERT_EQ(df.size(), 6u);
    PoolTexts texts(df);
    std::vector<Cell> cells;
    for (size_t i = 0; i < df.size(); ++i)
        cells.push_back(texts.field_cell(i, Col::EcritureLib));
    EXPECT_EQ(cells[0].text(), "R\xC3\xA8glement Andr\xC3\xA9");
    EXPECT_EQ(cells[1].text(), "Facture Jos\xC3\xA9");
    EXPECT_EQ(cells[3].text(), "Ecriture");
    for (const auto& [first, again] : {std::pair{0, 2}, {0, 5}, {1, 4}}) {
        EXPECT_EQ(cells[again].text(), cells[first].text());
        EXPECT_EQ(cells[again].text().data(), cells[first].text().data())
            << "entry " << again << " shares the text of entry " << first;
    }
    EXPECT_NE(cells[1].text().data(), cells[0].text().data());
    // The third party's name, an interned value, is shared likewise.
    EXPECT_EQ(texts.field_cell(0, Col::CompAuxLib).text().data(),
              texts.field_cell(5, Col::CompAuxLib).text().data());
}

} // namespace
