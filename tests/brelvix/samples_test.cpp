/*
 * Runs the import and the full analysis on sample files kept on disk, where other tests build
 * their lines in memory. One file goes through both steps without an anomaly; the other imports
 * but is refused by the analysis, which shows that a missing column is an error only at the second
 * step.
 */
#include "brelvix/analyzer.h"

#include "fec_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace brelvix;
using namespace brelvix_test;

std::string sample(const char* name)
{
    return std::string(KA_TEST_SOURCE_DIR) + "/fixtures/tryton_account_fr/" + name;
}

TEST(TrytonSample, ImportsEveryEntryWithItsAmountsAndDates)
{
    const FecTable df = import_fec(sample("FEC.csv"));
    // ASSERT, because the checks below index entries up to 7.
    ASSERT_EQ(df.size(), 8u);
    EXPECT_EQ(df.columns.size(), 18u);
    EXPECT_EQ(df.columns.back(), "Idevise") << "the carriage return is not part of the name";
    EXPECT_EQ(values(df.debit), (std::vector<std::int64_t>{500, 0, 0, 1000, 0, 4200, 4200, 0}));
    EXPECT_EQ(values(df.credit), (std::vector<std::int64_t>{0, 500, 1000, 0, 4200, 0, 0, 4200}));
    for (size_t i = 0; i < df.size(); ++i)
        EXPECT_EQ(df.date[i], day(2018, 1, 1));
    // A text column holds an index into its pool, so the text is looked up through the pool of the
    // same name. field_text takes the entry and the column instead.
    EXPECT_EQ(df.text(Pool::CompteLib, df.compte_lib[6]), "Caisse en monnaie nationale");
    EXPECT_EQ(df.text(Pool::CompAuxLib, df.comp_aux_lib[7]), "Party");
    EXPECT_TRUE(df.lettered(5) && df.lettered(7) && !df.lettered(3));
    EXPECT_EQ(df.field_text(5, Col::PieceRef), "-");
    EXPECT_EQ(df.field_text(7, Col::JournalLib), "Cash");
}

TEST(TrytonSample, ReviewsWithoutAnomaly)
{
    const ReviewResult r = analyser_fec(sample("FEC.csv"));
    // OUV is no opening-balance journal code: the earliest date opens the year.
    EXPECT_TRUE(r.journal_codes_an_used.empty());
    EXPECT_EQ(r.date_ouverture, day(2018, 1, 1));
    // The closing date is the first day of the next year, not 2018-12-31.
    EXPECT_EQ(r.date_cloture, day(2019, 1, 1));
    // The customer Party is in debit (57 against 42), the cash account too.
    EXPECT_TRUE(r.df_details.rows.empty());
    EXPECT_TRUE(r.df_summary.empty());
    EXPECT_TRUE(r.vigilances.rows.empty());
    EXPECT_TRUE(r.df_transactions.empty());
    EXPECT_TRUE(r.dates_dernieres_ecritures_512.empty());
    ASSERT_EQ(r.df_data.account_groups.size(), 3u);
    EXPECT_EQ(r.df_data.text(Pool::CompteNum, r.df_data.account_groups[0].compte_num), "4111");
    // Groups count in cents: debits of 500, 1000 and 4200 make 5700, which is 57 euros.
    EXPECT_EQ(r.df_data.account_groups[0].debit, 5700);
    EXPECT_EQ(r.df_data.account_groups[0].credit, 4200);
}

TEST(TrytonSample, OldVersionWithBlankAfterNamesLacksItsJournalCode)
{
    const FecTable df = import_fec(sample("FEC-2018-04-09.csv"));
    ASSERT_EQ(df.size(), 4u);
    EXPECT_FALSE(df.has(Col::JournalCode));
    EXPECT_EQ(df.columns[0], "JournalCode ");
    // A negative credit keeps its sign and its column; it is not turned into a debit.
    EXPECT_EQ(df.credit[0], -500);
    // UTF-8 without a byte-order mark is read as Latin-1.
    EXPECT_EQ(df.text(Pool::CompteLib, df.compte_lib[1]), "Autres comptes dÃ©biteurs");
    // The name with its trailing blank does not match the column, so the analysis fails with the
    // quoted column name as its whole message.
    EXPECT_EQ(error_of([&] { analyser_fec(sample("FEC-2018-04-09.csv")); }), "'JournalCode'");
}

} // namespace
