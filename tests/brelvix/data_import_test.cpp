/*
 * Exercises the FEC import end to end, then two computations on its table: the detection of the
 * fiscal year and the last bank entry per account. Typical tests build entry lines with the
 * fixture helpers, change a field or two, join them under the standard header and write the bytes
 * to a temporary file for the real import to read. The resulting table is inspected directly or
 * handed on to the computation under test. Amounts are compared as integers at the table's scale,
 * texts through pool ids or field_text, and failures by their exact French message. Tests share no
 * mutable state, so they can run in any order.
 */
#include "brelvix/data_import.h"

#include "brelvix/error.h"
#include "fec_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace brelvix;
using namespace brelvix_test;

// Import failures carry this prefix before their detail. Errors from detection_exo come without
// it, which is why those tests compare against bare messages.
const std::string kPrefix = "Erreur lors de l'importation du fichier FEC : ";

TEST(ImportFec, ReadsCommaAmountsExactlyAndEmptyOnesAsMissing)
{
    // An empty amount is stored as 0, so the value alone cannot tell it from a written "0,00". The
    // missing flags keep the difference: row 1 has no credit and row 2 no debit, while the debit
    // of row 3 is a real zero.
    const FecTable df = import_lines({entry("401", "1234,56", "0,00"), entry("401", "-12,5", ""),
                                      entry("401", "", "0,00"), entry("401", "0,00", "17")});
    ASSERT_EQ(df.size(), 4u);
    EXPECT_EQ(df.amount_scale, 2);
    // Values are integers in units of 10^-scale. At scale 2, "-12,5" is padded to -12.50 and
    // becomes -1250, and "17" becomes 1700.
    EXPECT_EQ(values(df.debit), (std::vector<std::int64_t>{123456, -1250, 0, 0}));
    EXPECT_EQ(values(df.credit), (std::vector<std::int64_t>{0, 0, 0, 1700}));
    EXPECT_FALSE(df.debit_missing(1));
    EXPECT_TRUE(df.credit_missing(1));
    EXPECT_TRUE(df.debit_missing(2));
    EXPECT_FALSE(df.debit_missing(3));
}

TEST(ImportFec, AmountColumnsOfWholeNumbersPointsOrNothingAreValid)
{
    // Whole numbers only, decimal points only, and a column with no value at all.
    const FecTable whole = import_lines({entry("401", "100", "0"), entry("401", "7", "3")});
    // The scale stays at 2 even when no amount has decimals, so "100" is 10000 and not 100.
    EXPECT_EQ(values(whole.debit), (std::vector<std::int64_t>{10000, 700}));
    const FecTable points = import_lines({entry("401", "100.25", "0.5"), entry("401", "7.1", "3")});
    EXPECT_EQ(values(points.debit), (std::vector<std::int64_t>{10025, 710}));
    EXPECT_EQ(values(points.credit), (std::vector<std::int64_t>{50, 300}));
    const FecTable empty = import_lines({entry("401", "", ""), entry("401", "", "")});
    EXPECT_TRUE(empty.debit_missing(0) && empty.credit_missing(1));
}

TEST(ImportFec, MoreDecimalsRaiseTheScaleOfEveryAmount)
{
    // One amount with three decimals is enough: "0,125" needs scale 3, so "1,25" becomes 1250
    // rather than 125. The credits follow although none of them has decimals, because both columns
    // share one scale; "2" is therefore 2000.
    const FecTable df = import_lines({entry("401", "1,25", "0"), entry("401", "0,125", "2")});
    EXPECT_EQ(df.amount_scale, 3);
    EXPECT_EQ(values(df.debit), (std::vector<std::int64_t>{1250, 125}));
    EXPECT_EQ(values(df.credit), (std::vector<std::int64_t>{0, 2000}));
}

TEST(ImportFec, OneBadAmountFailsTheWholeImportWithItsText)
{
    struct Case {
        std::string debit, credit, expected;
    };
    const Case cases[] = {
        {"1,00", "1 234,56",
         "valeur non numérique dans la colonne 'Credit' à la ligne 3 : '1 234,56'"},
        {"1.234,56", "0", "valeur non numérique dans la colonne 'Debit' à la ligne 3 : '1.234,56'"},
        {"12\xE9", "0", "valeur non numérique dans la colonne 'Debit' à la ligne 3 : '12é'"},
        {"99999999999999999999", "0",
         "montant hors limites dans la colonne 'Debit' à la ligne 3 : '99999999999999999999'"},
    };
    for (const Case& c : cases) {
        // The good first entry does not save the import: the exception leaves import_lines without
        // a table, so no partial result can be used.
        const std::string text = error_of([&] {
            import_lines({entry("401", "1,00", "0"), entry("401", c.debit, c.credit)});
        });
        EXPECT_EQ(text, kPrefix + c.expected);
    }
}

TEST(ImportFec, DatesThatDoNotReadAsYearMonthDayAreMissing)
{
    std::vector<Line> lines;
    // The last two have eight digits like a valid date but name no real day: February has no 30th,
    // and 31012023 would be year 3101, month 20. A bad date is no error, unlike a bad amount; the
    // row is kept with kNoDate.
    for (const char* d : {"20230131", "2023-01-31", "", "20230230", "31012023"}) {
        Line l = entry("512", "1", "0");
        l.date = d;
        lines.push_back(l);
    }
    const FecTable df = import_lines(lines);
    EXPECT_EQ(values(df.date),
              (std::vector<Day>{day(2023, 1, 31), kNoDate, kNoDate, kNoDate, kNoDate}));
}

TEST(ImportFec, MissingColumnsAndUnreadableFilesGiveTheImportError)
{
    TempDir dir;
    std::string piped = fec_text({entry("401", "1", "0")});
    // Without tabs the whole header is a single column name, so no required column is found. The
    // message names EcritureDate and not JournalCode, although that is gone too: the import itself
    // does not insist on JournalCode.
    std::replace(piped.begin(), piped.end(), '\t', '|');
    EXPECT_EQ(error_of([&] { import_fec(dir.write("piped.txt", piped)); }),
              kPrefix + "'EcritureDate'");

    const std::string no_credit = "JournalCode\tEcritureDate\tDebit\nAN\t20230101\t1,00\n";
    EXPECT_EQ(error_of([&] { import_fec(dir.write("nocredit.txt", no_credit)); }),
              kPrefix + "'Credit'");
    // Names are matched exactly: a trailing blank or another case is another column.
    const std::string near = "JournalCode\tEcritureDate \tDebit\tCredit\n";
    EXPECT_EQ(error_of([&] { import_fec(dir.write("near.txt", near)); }),
              kPrefix + "'EcritureDate'");

    // Nothing is written under this name, so the path lies in an existing folder but leads to no
    // file.
    const std::string missing = (dir.path() / "absent.txt").string();
    EXPECT_EQ(error_of([&] { import_fec(missing); }),
              kPrefix + "fichier introuvable : '" + missing + "'");
    EXPECT_EQ(error_of([&] { import_fec(dir.path().string()); }),
              kPrefix + "'" + dir.path().string() + "' est un dossier, pas un fichier");
    EXPECT_EQ(error_of([&] { import_fec(dir.write("empty.txt", "")); }),
              kPrefix + "le fichier est vide");
}

TEST(ImportFec, HeaderOnlyGivesATableWithoutRows)
{
    // A header without entries is a valid file, unlike one of zero bytes. The column names are
    // still recorded, counted from 0, so index 2 is the third name.
    const FecTable df = import_text(std::string(kHeader) + "\n");
    EXPECT_EQ(df.size(), 0u);
    EXPECT_EQ(df.columns.size(), 18u);
    EXPECT_EQ(df.columns[2], "EcritureNum");
}

TEST(ImportFec, LineEndsBlankLinesAndShortLines)
{
    const std::vector<Line> lines = {entry("401", "1,00", "0"), entry("411", "0", "2,00")};
    // The same content must give the same rows under each line end. fec_text already ends its last
    // entry with eol, so the eol added in front of the short line makes an empty line, which must
    // not become a row.
    for (const std::string eol : {"\n", "\r\n", "\r"}) {
        std::string text = fec_text(lines, eol);
        text += eol + "AN\tA nouveaux\t1\t20230101" + eol; // blank line, then a short line
        const FecTable df = import_text(text);
        ASSERT_EQ(df.size(), 3u) << "line end " << (eol == "\r" ? "CR" : "LF");
        EXPECT_EQ(df.text(Pool::CompteNum, df.compte_num[1]), "411");
        EXPECT_EQ(df.field_text(1, Col::EcritureLib), "Ecriture");
        EXPECT_EQ(df.text(Pool::JournalCode, df.journal_code[2]), "AN");
        // The short line stops after its fourth field, the date. Fields it does not reach behave
        // like empty ones: pool id 0 for the account, missing amounts and an empty label.
        EXPECT_EQ(df.compte_num[2], 0u);
        EXPECT_TRUE(df.debit_missing(2) && df.credit_missing(2));
        EXPECT_EQ(df.field_text(2, Col::EcritureLib), "");
    }
}

TEST(ImportFec, ExtraFieldsAreAnErrorUnlessEmpty)
{
    const std::string base = fec_text({entry("401", "1", "0")});
    // text() yields exactly 18 fields, the last two of them empty. Two more tabs add two empty
    // fields, which are tolerated, whereas one tab followed by text makes a 19th field with
    // content. Ignoring that could hide a stray tab that shifted the amounts.
    const std::string line = entry("401", "1", "0").text();
    EXPECT_EQ(import_text(base + line + "\t\t\n").size(), 2u);
    EXPECT_EQ(error_of([&] { import_text(base + line + "\tde trop\n"); }),
              kPrefix + "la ligne 3 compte 19 champs au lieu de 18");
}

TEST(ImportFec, QuotedFieldsLoseTheirQuotesOnlyWhenWellFormed)
{
    // Quotes are removed before the amount is read, and a doubled quote inside a quoted field
    // stands for one. In "Loyer" janvier, text follows the closing quote, so the field is not well
    // formed and keeps its quotes as written.
    Line a = entry("401", "\"12,50\"", "0");
    a.aux_lib = "\"DUPONT \"\"SARL\"\"\"";
    a.ecriture_lib = "\"Loyer\" janvier";
    Line b = entry("\"401\"", "1", "0");
    // Inside quotes a tab belongs to the text. If it split the field, the columns after it would
    // shift by one and the debit would be read from the wrong place.
    b.ecriture_lib = "\"a\tb\"";
    const FecTable df = import_lines({a, b});
    ASSERT_EQ(df.size(), 2u);
    EXPECT_EQ(df.debit[0], 1250);
    EXPECT_EQ(df.text(Pool::CompAuxLib, df.comp_aux_lib[0]), "DUPONT \"SARL\"");
    EXPECT_EQ(df.field_text(0, Col::CompAuxLib), "DUPONT \"SARL\"");
    EXPECT_EQ(df.field_text(0, Col::EcritureLib), "\"Loyer\" janvier");
    // Equal ids show that the quotes are gone before the text enters the pool; otherwise "401" and
    // 401 would count as two accounts.
    EXPECT_EQ(df.compte_num[0], df.compte_num[1]);
    EXPECT_EQ(df.field_text(1, Col::EcritureLib), "a\tb");
}

TEST(ImportFec, ALineEndingInsideAQuotedFieldFailsTheImport)
{
    // The rest of the field would be read as an entry of its own, and the
    // amounts of the broken one lost.
    auto broken = [](std::string ecriture_lib) {
        Line l = entry("401", "12,50", "0");
        l.ecriture_lib = std::move(ecriture_lib);
        return l;
    };
    struct Case {
        std::string text;
        size_t line;
    };
    const Line first = entry("401", "1,00", "0");
    // The end of the file closes the last line too, so a quote still open there is reported like
    // one cut by a line end.
    const std::string unterminated = fec_text({first}) + "VT\t\"Journal";
    const Case cases[] = {
        {fec_text({first, broken("\"Loyer\njanvier\"")}), 3},
        {fec_text({first, broken("\"Loyer\r\njanvier\"")}, "\r\n"), 3},
        {fec_text({first, broken("\"Loyer\rjanvier\"")}, "\r"), 3},
        {fec_text({broken("\"DUPONT \"\"SARL\"\"\nsuite\"")}), 2},
        {fec_text({broken("\"\"\"\nsuite\"")}), 2},
        {std::string(kHeader) + "\n\n" + broken("\"a\nb\"").text() + "\n", 3},
        {unterminated, 3},
        {"JournalCode\t\"Ecriture\nDate\"\tDebit\tCredit\n", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_of([&] { import_text(c.text); }),
                  kPrefix + "la ligne " + std::to_string(c.line) +
                      " se termine dans un champ entre guillemets")
            << c.text;

    // Closed on its line, a quoted field may hold the other line-end byte.
    const FecTable cr = import_text(fec_text({first, broken("\"a\nb\"")}, "\r"));
    // Two rows and not three: where lines end in a carriage return, the line feed inside the
    // quotes is ordinary text.
    ASSERT_EQ(cr.size(), 2u);
    EXPECT_EQ(cr.field_text(1, Col::EcritureLib), "a\nb");
    EXPECT_EQ(cr.debit[1], 1250);
}

TEST(ImportFec, Latin1IsDecodedAndAUtf8ByteOrderMarkIsHonoured)
{
    Line l = entry("44571", "0", "20,00");
    // The literal is split because a hexadecimal escape takes in as many hex digits as follow, and
    // the "e" is one of them.
    l.lib = "TVA collect\xE9"
            "e";
    const FecTable latin = import_lines({l});
    EXPECT_EQ(latin.encoding, Encoding::Latin1);
    EXPECT_EQ(latin.text(Pool::CompteLib, latin.compte_lib[0]), "TVA collectée");

    l.lib = "TVA collectée"; // UTF-8 bytes
    // The mark has to be removed before the header is split. Left in place, it would become part
    // of the first column name, and JournalCode would no longer be found.
    const FecTable utf8 = import_text("\xEF\xBB\xBF" + fec_text({l}));
    EXPECT_EQ(utf8.encoding, Encoding::Utf8);
    EXPECT_EQ(utf8.columns[0], "JournalCode");
    EXPECT_EQ(utf8.text(Pool::JournalCode, utf8.journal_code[0]), "VT");
    EXPECT_EQ(utf8.text(Pool::CompteLib, utf8.compte_lib[0]), "TVA collectée");
    EXPECT_EQ(utf8.credit[0], 2000);

    // The same UTF-8 bytes without the mark are read as Latin-1.
    const FecTable unmarked = import_text(fec_text({l}));
    // In UTF-8 "é" is the two bytes C3 A9, which Latin-1 reads as "Ã" and "©". The import does not
    // guess the encoding from the content; the mark alone decides.
    EXPECT_EQ(unmarked.text(Pool::CompteLib, unmarked.compte_lib[0]), "TVA collectÃ©e");
}

// A file that announces UTF-8 holds nothing else: a byte that breaks it is
// named with its place in the file (from 0, the mark included) and its line.
TEST(ImportFec, AByteOrderMarkFollowedByBytesThatAreNoUtf8IsAnImportError)
{
    const std::string bom = "\xEF\xBB\xBF";
    const std::string header = std::string(kHeader) + "\n";
    Line good = entry("44571", "0", "20,00");
    Line latin = good;
    latin.lib = "TVA collect\xE9"
                "e";
    Line cut = good;
    cut.lib = "TVA \xC3"; // a sequence cut short by the tab
    struct Case {
        std::string text;
        size_t position;
        int line;
        const char* byte;
    };
    // Offsets are derived from the parts of the file rather than written out: the first entry
    // starts after the 3 bytes of the mark and the header with its line end.
    const size_t first = bom.size() + header.size();
    // The three entries are identical up to the label, so the offset measured in the good one
    // holds for the others.
    const size_t lib_at = good.text().find("Libelle");
    // The extra 1 is the line feed after the first entry.
    const size_t second = first + good.text().size() + 1;
    // "TVA collect" is 11 bytes long, hence lib_at + 11 for E9; "TVA " is 4, hence lib_at + 4 for
    // C3. For the cut sequence the lead byte is named, not the tab that breaks it. In the header,
    // 3 bytes of mark and 7 of "Journal" put C9 at position 10. A0 can only continue a sequence,
    // so it is invalid at the start of a line.
    const Case cases[] = {
        {bom + header + latin.text() + "\n", first + lib_at + 11, 2, "0xE9"},
        {bom + header + good.text() + "\n" + latin.text() + "\n", second + lib_at + 11, 3, "0xE9"},
        {bom + header + good.text() + "\n" + cut.text() + "\n", second + lib_at + 4, 3, "0xC3"},
        {bom + "Journal\xC9" + header.substr(7), 10, 1, "0xC9"},
        {bom + header + good.text() + "\n\xA0", second, 3, "0xA0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_of([&] { import_text(c.text); }),
                  std::string(kImportErrorPrefix) + "octet " + c.byte +
                      " non valide en UTF-8 à la position " + std::to_string(c.position) +
                      " du fichier (ligne " + std::to_string(c.line) + ")")
            << c.position;
    // Without the mark the same bytes are Latin-1.
    EXPECT_EQ(error_of([&] { import_lines({latin}); }), "");
}

// Amounts the original's number reading accepts, taken exactly.
TEST(ImportFec, AmountsWithAnExponentOrANoBreakSpaceAreReadExactly)
{
    // Decimals are counted after the exponent is applied: 1.84963e3 is 1849.63, so five written
    // decimals do not raise the scale above 2. Likewise 1,5E-1 is 0.15, stored as 15, and 0,1e1 is
    // 1, stored as 100. The no-break space is dropped at either end of the amount.
    const FecTable latin = import_lines({entry("401", "1.84963e3", "1849,63\xA0"), entry("401",
                                                                                         "\xA0"
                                                                                         "1,5E-1",
                                                                                         "0,1e1")});
    EXPECT_EQ(values(latin.debit), (std::vector<std::int64_t>{184963, 15}));
    EXPECT_EQ(values(latin.credit), (std::vector<std::int64_t>{184963, 100}));

    // In UTF-8 the no-break space takes two bytes, C2 A0, and must be recognised as one blank
    // after decoding.
    const FecTable utf8 =
        import_text("\xEF\xBB\xBF" + fec_text({entry("401", "1849,63\xC2\xA0", "2e2")}));
    EXPECT_EQ(utf8.debit[0], 184963);
    EXPECT_EQ(utf8.credit[0], 20000);

    // In a Latin-1 file C2 A0 are two letters, not a blank.
    EXPECT_NE(error_of([&] { import_lines({entry("401", "1849,63\xC2\xA0", "0")}); }), "");
}

TEST(ImportFec, TheTwelveColumnsStayReadableAsWritten)
{
    Line l = entry("0401", "1234,5", "");
    l.piece = "FA-2023-001";
    l.ecriture_lib = "Facture n\xB0 12";
    Line other = entry("0401", "0", "2");
    other.piece = "FA-2023-002";
    // The first and third rows come from the same line and the middle one differs in its piece, so
    // a reader that mixed up rows or reused the previous text would be noticed.
    const FecTable df = import_lines({l, other, l});
    EXPECT_EQ(df.field_text(2, Col::PieceRef), "FA-2023-001");
    EXPECT_EQ(df.field_text(1, Col::PieceRef), "FA-2023-002");
    EXPECT_EQ(df.field_text(2, Col::EcritureLib), "Facture n° 12");
    EXPECT_EQ(df.field_text(2, Col::CompteNum), "0401") << "no numeric reading of the text";
    EXPECT_EQ(df.field_text(2, Col::JournalLib), "Journal VT");
    // Dates and amounts are written back from their parsed values, not from the file's bytes:
    // 20230115 gains hyphens, and "1234,5" gets a point and is padded to the scale. The missing
    // credit gives an empty text, not "0.00".
    EXPECT_EQ(df.field_text(2, Col::EcritureDate), "2023-01-15");
    EXPECT_EQ(df.field_text(2, Col::Debit), "1234.50");
    EXPECT_EQ(df.field_text(2, Col::Credit), "");
    EXPECT_EQ(df.field_text(2, Col::CompAuxLib), "");

    // These three columns are enough for an import. Asking for a column the file lacks gives an
    // empty text instead of an error.
    const FecTable short_header = import_text("EcritureDate\tDebit\tCredit\n20230101\t1\t0\n");
    EXPECT_EQ(short_header.field_text(0, Col::PieceRef), "") << "an absent column";
}

TEST(DetectionExo, OpeningJournalsGiveTheOpeningDate)
{
    Line ran = in_journal(entry("101", "0", "1"), "RAN", "20230101");
    Line an = in_journal(ran, "AN", "20230101");
    // Earlier than the opening, outside the opening journals.
    const Line later = in_journal(entry("401", "1", "0"), "VT", "20221231");
    // The codes are listed once each, in order of first appearance, so the second RAN line adds
    // nothing. The VT entry is older than the opening entries but does not move the opening date,
    // since opening journals take precedence when present.
    const FiscalYear fy = detection_exo(import_lines({later, ran, an, ran}));
    EXPECT_EQ(fy.journal_codes_an_used, (std::vector<std::string>{"RAN", "AN"}));
    EXPECT_EQ(fy.date_ouverture, day(2023, 1, 1));
    EXPECT_EQ(fy.date_cloture, day(2024, 1, 1)) << "365 days, not a calendar year";

    // 2024 has 366 days, so adding 365 to 1 January lands on 31 December of the same year, whereas
    // in 2023 it reaches 1 January of the next.
    an.date = ran.date = "20240101";
    const FiscalYear leap = detection_exo(import_lines({an, ran}));
    EXPECT_EQ(leap.date_cloture, day(2024, 12, 31));
}

TEST(DetectionExo, OpeningJournalsWithoutOneSingleDateAreAnError)
{
    const std::string text =
        "Les écritures des journaux d'à-nouveaux n'ont pas une seule date unique.";
    const Line a = in_journal(entry("101", "0", "1"), "AN", "20230101");
    const Line b = in_journal(a, "AN", "20230102");
    // This entry has a valid date in an ordinary journal. It shows that there is no fallback to
    // the earliest date once an opening journal exists, even when the opening entries have no date
    // at all.
    const Line other = entry("401", "1", "0");
    EXPECT_EQ(error_of([&] { detection_exo(import_lines({a, b, other})); }), text);
    const Line undated = in_journal(a, "AN", "");
    EXPECT_EQ(error_of([&] { detection_exo(import_lines({undated, undated, other})); }), text);
    // A missing date beside the single date is no second date.
    EXPECT_EQ(detection_exo(import_lines({a, undated})).date_ouverture, day(2023, 1, 1));
}

TEST(DetectionExo, WithoutOpeningJournalTheEarliestDateIsTheOpening)
{
    // Codes are matched exactly, so neither "an" nor "AN " counts as an opening journal. The third
    // date would be the earliest but is unreadable, hence missing, and must not win the minimum; 1
    // February remains.
    const Line lower = in_journal(entry("101", "0", "1"), "an", "20230301");
    const Line blank = in_journal(lower, "AN ", "20230201");
    const Line bad = in_journal(lower, "VT", "2023-01-01");
    const FiscalYear fy = detection_exo(import_lines({lower, blank, bad}));
    EXPECT_TRUE(fy.journal_codes_an_used.empty());
    EXPECT_EQ(fy.date_ouverture, day(2023, 2, 1));
    EXPECT_EQ(fy.date_cloture, day(2024, 2, 1));

    const std::string none =
        "Impossible de déterminer la date d'ouverture car aucune date valide n'est disponible.";
    EXPECT_EQ(error_of([&] { detection_exo(import_lines({bad, bad})); }), none);
    EXPECT_EQ(error_of([&] { detection_exo(import_text(std::string(kHeader) + "\n")); }), none);
    // The import accepts this file, and the failure comes from detection_exo, which needs the
    // journal codes. Its message is the bare column name, without the import prefix.
    EXPECT_EQ(error_of([&] {
                  detection_exo(import_text("EcritureDate\tDebit\tCredit\n20230101\t1\t0\n"));
              }),
              "'JournalCode'");
}

TEST(BankLastEntries, OneRowPerAccountAndLabelInAscendingOrder)
{
    auto bank = [](std::string compte, std::string lib, std::string date) {
        Line l = entry(std::move(compte), "1", "0");
        l.lib = std::move(lib);
        l.date = std::move(date);
        return l;
    };
    // The latest date must win wherever it stands: it comes second for 51210 and first for 5121
    // "Banque A". Labels differing in case are separate rows. 4512 contains 512 but does not start
    // with it. An account without a date is kept with kNoDate, while the entry with an empty label
    // is left out, which leaves four rows.
    const FecTable df = import_lines({
        bank("51210", "Banque B", "20230105"),
        bank("5121", "Banque A", "20230310"),
        bank("51210", "Banque B", "20230601"),
        bank("5121", "banque A", "20230101"),
        bank("5121", "Banque A", "20230201"),
        bank("4512", "Pas une banque", "20230101"),
        bank("5122", "Sans date", ""),
        bank("5123", "", "20230101"),
    });
    const auto rows = obtenir_dates_dernieres_ecritures_banque(df, "512");
    ASSERT_EQ(rows.size(), 4u);
    // Numbers written with digits only are ordered by value: 5121 < 5122 < 51210.
    EXPECT_EQ(account_of(df, rows[0].compte_num, rows[0].compte_lib), "5121 Banque A");
    EXPECT_EQ(rows[0].derniere_date, day(2023, 3, 10));
    // Within one account the labels are ordered with capitals before small letters, so "Banque A"
    // precedes "banque A".
    EXPECT_EQ(account_of(df, rows[1].compte_num, rows[1].compte_lib), "5121 banque A");
    EXPECT_EQ(account_of(df, rows[2].compte_num, rows[2].compte_lib), "5122 Sans date");
    EXPECT_EQ(rows[2].derniere_date, kNoDate);
    EXPECT_EQ(account_of(df, rows[3].compte_num, rows[3].compte_lib), "51210 Banque B");
    EXPECT_EQ(rows[3].derniere_date, day(2023, 6, 1));

    // A prefix that matches no account gives an empty list, not an error.
    EXPECT_TRUE(obtenir_dates_dernieres_ecritures_banque(df, "513").empty());
}

TEST(BankLastEntries, AccountNumbersWithLettersAreOrderedAsText)
{
    // One account number with a letter makes the whole column textual. The comparison then goes
    // character by character: 51210 comes before 5122 because "1" is less than "2" in the fourth
    // place, and 512B comes last because letters follow digits. By value, 5122 would have been
    // first.
    Line a = entry("512B", "1", "0");
    Line b = entry("51210", "1", "0");
    Line c = entry("5122", "1", "0");
    const FecTable df = import_lines({a, b, c});
    EXPECT_FALSE(df.numeric_compte_num);
    const auto rows = obtenir_dates_dernieres_ecritures_banque(df, "512");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(df.text(Pool::CompteNum, rows[0].compte_num), "51210");
    EXPECT_EQ(df.text(Pool::CompteNum, rows[1].compte_num), "5122");
    EXPECT_EQ(df.text(Pool::CompteNum, rows[2].compte_num), "512B");
}

TEST(ImportFec, ALongFileOfBareCarriageReturnsIsReadBlockAfterBlock)
{
    const std::string a = entry("401", "1,01", "0,02").text() + "\r";
    const std::string b = entry("411", "1,01", "0,02").text() + "\r";
    std::string text = std::string(kHeader) + "\r";
    size_t count = 0;
    // The limit is 5 * 8 MiB / 2, or 20 MiB. Two entries are added per round, so count rises by 2.
    for (; text.size() < 5 * (size_t{8} << 20) / 2; count += 2) // lines cross the read blocks
        text += a + b;
    text += entry("512", "1,01", "0,02").text(); // and the last one has no line end
    ++count;

    const FecTable df = import_text(text);
    ASSERT_EQ(df.size(), count);
    EXPECT_EQ(df.field_text(1, Col::CompteNum), "411");
    EXPECT_EQ(df.field_text(df.size() - 1, Col::CompteNum), "512");
    // The sums catch what the row count may miss: an amount damaged where a line is cut between
    // two blocks. With 1.01 and 0.02 on each line, they must be exactly 101 and 2 times the count.
    std::int64_t debit = 0, credit = 0;
    for (size_t i = 0; i < df.size(); ++i) {
        debit += df.debit[i];
        credit += df.credit[i];
    }
    EXPECT_EQ(debit, 101 * static_cast<std::int64_t>(count));
    EXPECT_EQ(credit, 2 * static_cast<std::int64_t>(count));
}

TEST(ImportFec, ALongFileWhoseLinesShortenIsReadWhole)
{
    // Long lines first make the import reserve too little; then the per-entry
    // columns must grow past the huge-page size, lines cross the read blocks,
    // and one line is longer than a block.
    std::string text = std::string(kHeader) + "\n";
    Line long_line = entry("401000", "1,01", "0");
    long_line.ecriture_lib = std::string(900, 'x');
    while (text.size() < (2u << 20))
        text += long_line.text() + "\n";
    // One line end belongs to the header and is not an entry.
    const auto long_count = static_cast<size_t>(std::count(text.begin(), text.end(), '\n') - 1);
    const std::string short_line = entry("6", "0", "0,02").text() + "\n";
    const size_t short_count = 300000;
    text.reserve(text.size() + short_count * short_line.size());
    for (size_t i = 0; i < short_count; ++i) {
        text += short_line;
        // The long line follows short entry number short_count / 2 + 1, which gives it the row
        // index long_count + short_count / 2 + 1 checked below. Its 9 MiB label has to be
        // assembled from more than one read.
        if (i == short_count / 2) { // a line longer than the read buffer
            Line huge = entry("6", "0", "0,02");
            huge.ecriture_lib = std::string(9u << 20, 'y');
            text += huge.text() + "\n";
        }
    }
    text.pop_back(); // no line end after the last line

    const FecTable df = import_text(text);
    ASSERT_EQ(df.size(), long_count + short_count + 1);
    EXPECT_EQ(df.field_text(0, Col::EcritureLib).size(), 900u);
    EXPECT_EQ(df.field_text(long_count + short_count / 2 + 1, Col::EcritureLib).size(), 9u << 20);
    EXPECT_EQ(df.field_text(df.size() - 1, Col::CompteNum), "6");
    // Groups are ordered by account value, so 6 precedes 401000 although it comes later in the
    // file and would also sort later as text. The very long entry is booked on account 6 as well,
    // hence short_count + 1 credits of 2 each.
    ASSERT_EQ(df.account_groups.size(), 2u);
    EXPECT_EQ(df.account_groups[0].credit, static_cast<std::int64_t>(short_count + 1) * 2);
    EXPECT_EQ(df.account_groups[1].debit, static_cast<std::int64_t>(long_count) * 101);
}

} // namespace
