// Writes a realistic FEC export of a French company: opening entries, sales,
// purchases, bank payments and receipts, payroll, sundry entries, with
// suppliers and customers, Latin-1 labels and lettering. The same seed and
// line count always give the same bytes.
//
//   bench_fec_generate OUTPUT [LINES=1000000] [SEED=42] [KIND=ordinary]
//
// KIND "471" puts every entry line, after the opening balances, on five
// suspense accounts (a "Grand Livre 471" of all of them); "tiers" on
// suppliers left in debit (a "Grand Livre Tiers" of all of them); "tiers-all"
// on suppliers left in debit and customers left in credit, three of each on
// five accounts, accented third-party and journal labels, nothing lettered and
// one plain label per entry (a "Grand Livre Tiers" of every line);
// "tiers-many" the same entries, each on its own third party ("T" and the
// entry number, "Tiers " and the number) on both its lines, as a retailer
// with an account per client: a ledger of a group heading and a subtotal
// every line.

#include "bench_args.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// An account as the CompteNum and CompteLib columns show it, the label in Latin-1 bytes.
struct Account {
    std::string num;
    std::string lib;
};

// Fills the CompAuxNum and CompAuxLib columns. Same shape as Account but a type of its own, so the
// compiler refuses one in place of the other.
struct ThirdParty {
    std::string num;
    std::string lib;
};

// Turns one entry line into one record of the file and counts it. It borrows the stream: main
// opens it, writes the column names and closes it.
class Writer {
public:
    explicit Writer(std::FILE* out) : out_(out) {}

    // Writes 18 fields parted by 17 tabs, in the order of the column names main writes first; the
    // two must change together. Texts go out as they are, so none may hold a tab or a line break.
    // One date serves the entry, the piece and the validation. An amount goes on one side and 0 on
    // the other, both in cents.
    void line(const std::string& journal, const std::string& journal_lib, long ecriture_num,
              const std::string& date, const Account& account, const ThirdParty* third,
              const std::string& piece, const std::string& lib, std::int64_t debit_cents,
              std::int64_t credit_cents, const std::string& let)
    {
        buf_.clear();
        buf_ += journal + '\t' + journal_lib + '\t' + std::to_string(ecriture_num) + '\t' + date +
                '\t' + account.num + '\t' + account.lib + '\t';
        // Without a third party the tab between its two columns is still written; otherwise every
        // later field would move one column to the left.
        if (third)
            buf_ += third->num + '\t' + third->lib;
        else
            buf_ += '\t';
        buf_ += '\t' + piece + '\t' + date + '\t' + lib + '\t';
        amount(debit_cents);
        buf_ += '\t';
        amount(credit_cents);
        // The lettering date is filled only when there is a lettering code. The last two columns,
        // for foreign currency, stay empty.
        buf_ += '\t' + let + '\t' + (let.empty() ? "" : date) + '\t' + date + "\t\t\r\n";
        // The result is not looked at here: the stream remembers a failure, and main asks for it
        // once at the end.
        std::fwrite(buf_.data(), 1, buf_.size(), out_);
        ++lines_;
    }

    long lines() const { return lines_; }

private:
    // Appends cents as units with a decimal comma, in whole numbers so that nothing is rounded:
    // 1234567 gives "12345,67" and 5 gives "0,05". The amount must not be negative, as the sign
    // would also show up after the comma.
    void amount(std::int64_t cents)
    {
        char b[32];
        std::snprintf(b, sizeof b, "%lld,%02lld", static_cast<long long>(cents / 100),
                      static_cast<long long>(cents % 100));
        buf_ += b;
    }

    std::FILE* out_;
    std::string buf_;
    long lines_ = 0;
};

// Turns a day of 2023, counted from 0, into YYYYMMDD by taking off whole months. Day 59 loses 31,
// then 28, and is 20230301; day 364 is 20231231. The day must lie within 0 to 364, or the loop
// runs past the table.
std::string date_of(int day_of_year)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int m = 0;
    while (day_of_year >= kDays[m]) {
        day_of_year -= kDays[m];
        ++m;
    }
    char b[32];
    std::snprintf(b, sizeof b, "2023%02d%02d", (m + 1) % 100, (day_of_year + 1) % 100);
    return b;
}

// Writes n, 0 or more, in base 26 with A as the digit 0, so that different numbers give different
// codes: 0 is "A", 25 is "Z", 26 is "BA" and 700 is "BAY". The loop tests at its end so that 0
// still gives a letter.
std::string letters(long n)
{
    std::string s;
    do {
        s.insert(s.begin(), static_cast<char>('A' + n % 26));
        n /= 26;
    } while (n > 0);
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    bench::Arguments args(
        argc, argv,
        "bench_fec_generate OUTPUT [LINES] [SEED] [ordinary|471|tiers|tiers-all|tiers-many]\n"
        "writes to OUTPUT a FEC file of about LINES entry lines (1 or more; 1000000 unless\n"
        "given), drawn from SEED (a whole number; 42 unless given), of the kind named\n"
        "(ordinary unless given)\n");
    args.count(1, 4, "output file");
    args.file(1);
    const long target = args.number(2, "LINES", 1L, std::numeric_limits<long>::max(), 1000000L);
    const unsigned long seed =
        args.number(3, "SEED", 0UL, std::numeric_limits<unsigned long>::max(), 42UL);
    const std::string kind_name = args.ok() && args.given() > 3 ? args[4] : "ordinary";
    if (kind_name != "ordinary" && kind_name != "471" && kind_name != "tiers" &&
        kind_name != "tiers-all" && kind_name != "tiers-many") {
        args.refuse("unknown kind \"" + kind_name + "\"");
    }
    // Comes before the file is opened, since opening it for writing empties one that is already
    // there.
    if (!args.ok())
        return args.status();
    // Binary mode, so that the "\r\n" line ends and Latin-1 bytes are written unchanged on every
    // platform.
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    // The one source of chance for the whole file. Adding, removing or moving a draw changes all
    // that follows for a given seed, even where the drawn value goes unused.
    std::mt19937_64 rng(seed);
    // Both ends are included. How a distribution maps the engine's numbers is left to the standard
    // library, so equal bytes hold for builds with the same one.
    auto uniform = [&](long lo, long hi) {
        return std::uniform_int_distribution<long>(lo, hi)(rng);
    };
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };

    // Written past the Writer, so the line of column names is not in its count.
    std::fputs("JournalCode\tJournalLib\tEcritureNum\tEcritureDate\tCompteNum\tCompteLib\t"
               "CompAuxNum\tCompAuxLib\tPieceRef\tPieceDate\tEcritureLib\tDebit\tCredit\t"
               "EcritureLet\tDateLet\tValidDate\tMontantdevise\tIdevise\r\n",
               out);

    const Account capital{"101000", "Capital social"};
    const Account result{"120000", "R\xE9sultat de l'exercice"};
    // The text is cut in two because a hex escape takes in every hex digit after it: "\xE9"
    // followed directly by "d" would be read as one longer number. The other cut labels below need
    // it for the same reason.
    const Account loan{"164000", "Emprunts aupr\xE8s des \xE9tablissements de cr\xE9"
                                 "dit"};
    const Account suppliers{"401000", "Fournisseurs"};
    const Account customers{"411000", "Clients"};
    const Account wages_due{"421000", "Personnel - r\xE9mun\xE9rations dues"};
    const Account urssaf{"431000", "S\xE9"
                                   "curit\xE9 sociale"};
    const Account vat_paid{"445660", "TVA d\xE9"
                                     "ductible sur ABS"};
    const Account vat_collected{"445710", "TVA collect\xE9"
                                          "e"};
    const Account suspense{"471000", "Compte d'attente"};
    const Account wages{"641000", "R\xE9mun\xE9rations du personnel"};
    const Account social{"645000", "Charges de s\xE9"
                                   "curit\xE9 sociale"};
    const Account stock{"355000", "Stocks de produits finis"};
    // The draws below pick from these lists by fixed ranges (0 to 2 for banks), so a list and its
    // range must change together. The first bank also carries the opening balance.
    const std::vector<Account> banks = {{"512100", "Banque Cr\xE9"
                                                   "dit Agricole"},
                                        {"512200", "Banque BNP Paribas"},
                                        {"512300", "Banque Soci\xE9t\xE9 G\xE9n\xE9rale"}};
    const std::vector<Account> fixed = {{"205000", "Logiciels"},
                                        {"215400", "Mat\xE9riel industriel"},
                                        {"218300", "Mat\xE9riel de bureau et informatique"}};
    const std::vector<Account> expenses = {{"601000", "Achats de mati\xE8res premi\xE8res"},
                                           {"606100", "Fournitures non stockables"},
                                           {"613200", "Locations immobili\xE8res"},
                                           {"615000", "Entretien et r\xE9parations"},
                                           {"616000", "Primes d'assurances"},
                                           {"622600", "Honoraires"},
                                           {"625100", "Voyages et d\xE9placements"},
                                           {"625700", "R\xE9"
                                                      "ceptions"},
                                           {"626000", "Frais postaux et t\xE9l\xE9"
                                                      "communications"},
                                           {"627000", "Services bancaires"}};
    const std::vector<Account> revenue = {{"701000", "Ventes de produits finis"},
                                          {"706000", "Prestations de services"},
                                          {"707000", "Ventes de marchandises"}};

    std::vector<ThirdParty> supplier_list, customer_list;
    // Built without any draw, so the third parties are the same for every seed: suppliers F10000
    // to F12499, customers C100000 to C107999. The first supplier has letters(3), hence
    // "FOURNISSEUR D SAS".
    for (long i = 0; i < 2500; ++i)
        supplier_list.push_back({"F" + std::to_string(10000 + i),
                                 "FOURNISSEUR " + letters(i * 7 + 3) + (i % 3 ? " SARL" : " SAS")});
    for (long i = 0; i < 8000; ++i)
        customer_list.push_back({"C" + std::to_string(100000 + i),
                                 "CLIENT " + letters(i * 11 + 5) + (i % 4 ? "" : " & Fils")});

    Writer w(out);
    // Raised once before each entry, so that all lines of an entry share its number.
    long num = 0;
    const std::string opening = "20230101";
    // Opening balances, except where every line is on a third party.
    const bool all_tiers = kind_name == "tiers-all" || kind_name == "tiers-many";
    // One balanced entry of four lines: 50000,00 and 120000,00 in credit against 34000,00 and
    // 136000,00 in debit. It is written whatever the target, so with LINES below 4 the file still
    // has four lines.
    if (!all_tiers) {
        ++num;
        w.line("AN", "A nouveaux", num, opening, capital, nullptr, "AN2023", "Reprise capital", 0,
               5000000, "");
        w.line("AN", "A nouveaux", num, opening, loan, nullptr, "AN2023", "Reprise emprunt", 0,
               12000000, "");
        w.line("AN", "A nouveaux", num, opening, stock, nullptr, "AN2023", "Reprise stock", 3400000,
               0, "");
        w.line("AN", "A nouveaux", num, opening, banks[0], nullptr, "AN2023", "Reprise banque",
               13600000, 0, "");
    }

    long letter = 0;
    const std::vector<Account> suspense_accounts = {{"471000", "Compte d'attente"},
                                                    {"471100", "Attente banque"},
                                                    {"471200", "Attente caisse"},
                                                    {"471300", "Attente ventes"},
                                                    {"471400", "Attente achats \xE0 classer"}};
    // Each entry is a single line, in debit or credit with equal chance, so the loop stops exactly
    // at the target. Having reached it, this kind and "tiers" also skip the ordinary loop at the
    // end, which tests only the line count and all_tiers.
    while (kind_name == "471" && w.lines() < target) {
        ++num;
        const std::string date = date_of(static_cast<int>(uniform(0, 364)));
        const Account& a = suspense_accounts[static_cast<size_t>(uniform(0, 4))];
        const std::int64_t cents = uniform(1, 2000000);
        const bool debit = chance(0.5);
        w.line("OD", "Op\xE9rations diverses", num, date, a, nullptr, "OD" + std::to_string(num),
               "Attente " + a.lib + " " + std::to_string(num), debit ? cents : 0, debit ? 0 : cents,
               "");
    }
    // Suppliers paid more than they invoiced: each ends in debit.
    while (kind_name == "tiers" && w.lines() < target) {
        ++num;
        const std::string date = date_of(static_cast<int>(uniform(0, 364)));
        const ThirdParty& s = supplier_list[static_cast<size_t>(uniform(0, 2499))];
        const std::int64_t cents = uniform(1, 2000000);
        // Invoices (credit) are 3 lines in 10 and payments (debit) 7 in 10, drawn from the same
        // range of amounts, so balances lean to the debit side as lines add up.
        const bool invoice = chance(0.3);
        const std::string piece = (invoice ? "FF" : "PF") + std::to_string(num);
        w.line(invoice ? "HA" : "BQ", invoice ? "Journal des achats" : "Banque", num, date,
               suppliers, &s, piece, (invoice ? "Facture " : "R\xE8glement ") + s.lib,
               invoice ? 0 : cents, invoice ? cents : 0, chance(0.5) ? letters(letter++) : "");
    }
    // Each entry moves an amount from a customer to a supplier: every supplier
    // ends in debit, every customer in credit.
    const std::vector<Account> supplier_accounts = {{"401000", "Fournisseurs"},
                                                    {"401100", "Fournisseurs groupe"}};
    const std::vector<Account> customer_accounts = {
        {"411000", "Clients"}, {"411100", "Clients export"}, {"411200", "Clients douteux"}};
    // The order matters: the first six are suppliers and the other nine customers, three in a row
    // to an account.
    const std::vector<ThirdParty> accented = {
        {"T01", "Soci\xE9t\xE9 G\xE9n\xE9rale d'\xC9quipement"},
        {"T02", "Entreprise Fran\xE7ois & Fr\xE8res"},
        {"T03", "Boulangerie de l'\xC9glise"},
        {"T04", "H\xF4tel du Ch\xE2teau"},
        {"T05", "C\xE9ramiques Lef\xE8vre"},
        {"T06", "Caf\xE9 de la Gare \xE0 S\xE8te"},
        {"T07", "\xC9lectricit\xE9 M\xE9ridionale"},
        {"T08", "Cr\xE8merie No\xEBl"},
        {"T09", "Pharmacie Andr\xE9"},
        {"T10", "Menuiserie G\xE9rard P\xE8re"},
        {"T11", "\xC9picerie Th\xE9r\xE8se"},
        {"T12", "Garage Beno\xEEt"},
        {"T13", "Librairie H\xE9l\xE8ne"},
        {"T14", "Fromagerie Jos\xE9"},
        {"T15", "Imprimerie L\xE9on"}};
    // Starts an entry only if both its lines fit, so an odd target ends one line short: 5 gives 4
    // lines.
    while (all_tiers && w.lines() + 1 < target) {
        ++num;
        const std::string date = date_of(static_cast<int>(uniform(0, 364)));
        const auto s = static_cast<size_t>(uniform(0, 5));
        // With c = 7 the account is the third, 411200 (7 / 3 = 2), and the third party
        // accented[13], T14. For "tiers-many" s and c choose only the accounts.
        const auto c = static_cast<size_t>(uniform(0, 8));
        const std::int64_t cents = uniform(1, 2000000);
        const std::string piece = "OD" + std::to_string(num);
        const std::string lib = "Compensation des tiers " + std::to_string(num);
        const ThirdParty own = {"T" + std::to_string(num), "Tiers " + std::to_string(num)};
        const bool many = kind_name == "tiers-many";
        // The same amount goes in debit here and in credit below, so the entry balances.
        w.line("OD", "Op\xE9rations diverses", num, date, supplier_accounts[s / 3],
               many ? &own : &accented[s], piece, lib, cents, 0, "");
        w.line("OD", "Op\xE9rations diverses", num, date, customer_accounts[c / 3],
               many ? &own : &accented[6 + c], piece, lib, 0, cents, "");
    }
    // Writes whole entries, so the file can pass the target by up to three lines, when a payroll
    // entry of four starts one line before it.
    while (!all_tiers && w.lines() < target) {
        ++num;
        const std::string date = date_of(static_cast<int>(uniform(0, 364)));
        // Works as a percentage: 38 sales, 32 purchases, 12 receipts, 12 supplier payments, 3
        // payrolls and 3 sundry entries in 100.
        const long kind = uniform(0, 99);
        const std::int64_t ht = uniform(1000, 2000000);
        // VAT at 20 %, rounded down to the cent: 1234 gives 246. The third party's line takes ht +
        // vat, 1480, from the same two numbers, so rounding cannot unbalance the entry.
        const std::int64_t vat = ht / 5;
        const bool lettered = chance(0.8);
        // The counter moves only when a code is used, and codes start again from "A" after 200,000
        // of them. Only the third party's line of an entry gets the code.
        const std::string let = lettered ? letters(letter++ % 200000) : "";
        if (kind < 38) { // sale
            const ThirdParty& c = customer_list[static_cast<size_t>(uniform(0, 7999))];
            const std::string piece = "FC" + std::to_string(num);
            const Account& r = revenue[static_cast<size_t>(uniform(0, 2))];
            w.line("VT", "Journal des ventes", num, date, customers, &c, piece,
                   "Facture " + piece + " " + c.lib, ht + vat, 0, let);
            w.line("VT", "Journal des ventes", num, date, r, nullptr, piece,
                   "Facture " + piece + " " + c.lib, 0, ht, "");
            w.line("VT", "Journal des ventes", num, date, vat_collected, nullptr, piece,
                   "TVA " + piece, 0, vat, "");
        } else if (kind < 70) { // purchase
            const ThirdParty& s = supplier_list[static_cast<size_t>(uniform(0, 2499))];
            const std::string piece = "FF" + std::to_string(num);
            const Account& e = expenses[static_cast<size_t>(uniform(0, 9))];
            w.line("HA", "Journal des achats", num, date, e, nullptr, piece,
                   s.lib + " fact. " + piece, ht, 0, "");
            w.line("HA", "Journal des achats", num, date, vat_paid, nullptr, piece, "TVA " + piece,
                   vat, 0, "");
            w.line("HA", "Journal des achats", num, date, suppliers, &s, piece,
                   s.lib + " fact. " + piece, 0, ht + vat, let);
        } else if (kind < 82) { // customer receipt
            // Receipts and payments take ht as the full amount moved: VAT was booked with the
            // invoice, so there are two lines and no tax.
            const ThirdParty& c = customer_list[static_cast<size_t>(uniform(0, 7999))];
            const Account& b = banks[static_cast<size_t>(uniform(0, 2))];
            const std::string piece = "RC" + std::to_string(num);
            w.line("BQ", "Banque", num, date, b, nullptr, piece, "Virement " + c.lib, ht, 0, "");
            w.line("BQ", "Banque", num, date, customers, &c, piece, "Virement " + c.lib, 0, ht,
                   let);
        } else if (kind < 94) { // supplier payment
            const ThirdParty& s = supplier_list[static_cast<size_t>(uniform(0, 2499))];
            const Account& b = banks[static_cast<size_t>(uniform(0, 2))];
            const std::string piece = "PF" + std::to_string(num);
            w.line("BQ", "Banque", num, date, suppliers, &s, piece, "R\xE8glement " + s.lib, ht, 0,
                   let);
            w.line("BQ", "Banque", num, date, b, nullptr, piece, "R\xE8glement " + s.lib, 0, ht,
                   "");
        } else if (kind < 97) { // payroll
            const std::string piece = "PAIE" + std::to_string(num);
            const std::int64_t gross = uniform(180000, 600000);
            // Both shares are rounded down, yet the entry balances, since the net is what is left
            // of the gross. For 200001 they are 44000 and 84000: debits 200001 + 84000 and credits
            // 128000 + 156001 both make 284001.
            const std::int64_t employee = gross * 22 / 100, employer = gross * 42 / 100;
            w.line("PAIE", "Journal de paie", num, date, wages, nullptr, piece, "Salaires", gross,
                   0, "");
            w.line("PAIE", "Journal de paie", num, date, social, nullptr, piece,
                   "Charges patronales", employer, 0, "");
            w.line("PAIE", "Journal de paie", num, date, urssaf, nullptr, piece, "URSSAF", 0,
                   employee + employer, "");
            w.line("PAIE", "Journal de paie", num, date, wages_due, nullptr, piece,
                   "Net \xE0 payer", 0, gross - employee, "");
        } else { // sundry: fixed assets, suspense, loan repayments
            const std::string piece = "OD" + std::to_string(num);
            const long which = uniform(0, 2);
            // An asset bought, an amount put in suspense or a loan repaid. The bank pays for the
            // first and last; suspense is set against account 120000, without a draw for the bank.
            const Account& debit = which == 0   ? fixed[static_cast<size_t>(uniform(0, 2))]
                                   : which == 1 ? suspense
                                                : loan;
            const Account& credit = which == 1 ? result : banks[static_cast<size_t>(uniform(0, 2))];
            w.line("OD", "Op\xE9rations diverses", num, date, debit, nullptr, piece,
                   "OD " + debit.lib, ht, 0, "");
            w.line("OD", "Op\xE9rations diverses", num, date, credit, nullptr, piece,
                   "OD " + debit.lib, 0, ht, "");
        }
    }
    // A write the system refused (a full disk) shows only now.
    const bool written = std::ferror(out) == 0;
    // The error flag is read before the stream is closed, as it cannot be asked for afterwards.
    // fclose stands first in the test so that it runs in any case; it writes out what is still
    // buffered and can fail in turn.
    if (std::fclose(out) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    std::printf("%ld lines written to %s\n", w.lines(), argv[1]);
    return 0;
}
