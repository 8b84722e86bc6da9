/*
 * Reads a ledger file of tab-separated lines into the columns of a FecTable. Parser settles the
 * encoding and line end from the start of the file, maps the header's columns to the wanted ones,
 * reserves room, then takes the entries one buffer of whole lines at a time. Each line is split
 * into views of the buffer, by a fast path unless it holds a quote; its amounts become integers at
 * one scale shared by the table, and its repeated texts become pool ids. The first malformed line
 * fails the import, with its number in the message.
 */
#include "brelvix/fec_parser.h"

#include "brelvix/fec_split.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace brelvix::detail {

// f is at the opening quote. A field without doubled quotes comes back as a view of the line
// itself; one with them is rebuilt in scratch, and its view lasts only until scratch changes. For
// example "a ""b""" puts a, a space and one quote in scratch, then b and one quote, and gives a
// "b".
FieldRead read_quoted_field(const char* f, const char* end, std::string& scratch)
{
    const char* q = f + 1;
    bool escaped = false;
    scratch.clear();
    for (;;) {
        const auto* quote =
            static_cast<const char*>(std::memchr(q, '"', static_cast<size_t>(end - q)));
        // No closing quote before the end of the line: the field is reported as open, and the
        // callers in Parser turn that into a failure.
        if (!quote)
            return {std::string_view(f, static_cast<size_t>(end - f)), end, true};
        if (quote + 1 < end && quote[1] == '"') {
            scratch.append(q, static_cast<size_t>(quote + 1 - q));
            q = quote + 2;
            escaped = true;
            continue;
        }
        if (quote + 1 == end || quote[1] == '\t') {
            if (!escaped)
                return {std::string_view(f + 1, static_cast<size_t>(quote - f - 1)), quote + 1};
            scratch.append(q, static_cast<size_t>(quote - q));
            return {std::string_view(scratch), quote + 1};
        }
        break;
    }
    // Not a well-formed quoted field: taken as written.
    const auto* t = static_cast<const char*>(std::memchr(f, '\t', static_cast<size_t>(end - f)));
    // The search restarts at the opening quote, so "ab"c is returned with its quotes, and a tab
    // inside such quotes ends the field.
    if (!t)
        t = end;
    return {std::string_view(f, static_cast<size_t>(t - f)), t};
}

namespace {

// Interns s, first trying the id the same column had in a related place (the
// previous line, or the last entry of the same account).
inline std::uint32_t intern_cached(StringPool& pool, std::string_view s, std::uint32_t& cached)
{
    if (s.empty())
        return 0;
    if (cached != 0) {
        const std::string_view v = pool.view(cached);
        if (same_bytes(v, s))
            return cached;
    }
    // The slot is the caller's, so a label that has changed becomes the one tried next time.
    cached = pool.intern(s);
    return cached;
}

// The ids of short texts (account numbers, most of them) met lately, found
// without hashing the text or probing the pool.
class ShortTextCache {
public:
    std::uint32_t intern(StringPool& pool, std::string_view s)
    {
        if (s.empty())
            return 0;
        if (s.size() > 8)
            return pool.intern(s);
        // Packs up to 8 bytes, the first one lowest: 512 gives 0x323135. Equal words of equal size
        // mean equal texts, so a hit needs no look at the pool.
        std::uint64_t word = 0;
        for (size_t i = 0; i < s.size(); ++i)
            word |= static_cast<std::uint64_t>(static_cast<unsigned char>(s[i])) << (8 * i);
        // The top 12 bits of the product choose one of 4096 entries. Two texts that fall on the
        // same entry replace each other, which costs another pool lookup but never gives a wrong
        // id, since word and size are both compared.
        Entry& e = entries_[((word ^ s.size()) * 0x9E3779B97F4A7C15ull) >> (64 - kBits)];
        if (e.id != 0 && e.word == word && e.size == s.size())
            return e.id;
        e = Entry{word, static_cast<std::uint32_t>(s.size()), pool.intern(s)};
        return e.id;
    }

private:
    struct Entry {
        std::uint64_t word;
        // Tells apart texts that pack to the same word, such as one that ends in a zero byte and
        // the same text without it.
        std::uint32_t size;
        std::uint32_t id;
    };
    static constexpr int kBits = 12;
    std::vector<Entry> entries_ = std::vector<Entry>(size_t{1} << kBits, Entry{0, 0, 0});
};

// Ids serve as indexes here, so the cache grows to the highest key met, new slots starting at 0
// for "nothing tried yet". The reference holds only until the next growth and must be used at
// once.
inline std::uint32_t& cache_slot(std::vector<std::uint32_t>& cache, std::uint32_t key)
{
    if (key >= cache.size())
        cache.resize(static_cast<size_t>(key) + 1, 0);
    return cache[key];
}

// Holds the state of one import. Its caches keep ids of the pools of t_, so a Parser cannot serve
// a second table.
class Parser {
public:
    Parser(FileReader& file, FecTable& t) : file_(file), t_(t) {}

    // The order matters: the mark decides whether bytes are checked, the line end is needed to
    // find lines, and the header must be mapped before any entry is split.
    void run()
    {
        const char* const start = file_.read_start();
        const char* p = start;
        const char* const end = file_.end();
        if (end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
            t_.encoding = Encoding::Utf8;
            p += 3;
        }
        detect_line_end(p, end);
        const auto* first_end =
            static_cast<const char*>(std::memchr(p, line_end_, static_cast<size_t>(end - p)));
        check_encoding(p, first_end ? first_end : end, 0);
        p = read_header(p, end);
        reserve(p, end, static_cast<size_t>(p - start));
        read_entries(p);
    }

private:
    void detect_line_end(const char* p, const char* end)
    {
        const auto* nl =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* stop = nl ? nl : end;
        const auto* cr =
            static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(stop - p)));
        // Looks at the first carriage return before the first newline. If the newline follows it
        // directly, the file has CR LF ends and '\n' is kept; otherwise, or with no newline at
        // all, '\r' alone ends the lines.
        if (cr && cr + 1 != nl)
            line_end_ = '\r';
    }

    // A file that announces UTF-8 with its byte-order mark holds nothing else:
    // a byte that breaks the encoding fails the import, naming it and its
    // place, rather than turning into a replacement character.
    // `lines_before` lines of the file lie before p.
    void check_encoding(const char* p, const char* end, size_t lines_before) const
    {
        if (t_.encoding != Encoding::Utf8)
            return;
        const size_t bad = first_invalid_utf8(std::string_view(p, static_cast<size_t>(end - p)));
        if (bad == std::string_view::npos)
            return;
        const auto byte = static_cast<unsigned char>(p[bad]);
        const size_t line =
            lines_before + static_cast<size_t>(std::count(p, p + bad, line_end_)) + 1;
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", byte);
        fail("octet " + std::string(hex) + " non valide en UTF-8 à la position " +
             std::to_string(file_.offset_of(p + bad)) + " du fichier (ligne " +
             std::to_string(line) + ")");
    }

    const char* read_header(const char* p, const char* end)
    {
        const char* next = p;
        const char* eol = p;
        // Blank lines before the header are skipped but counted, which keeps later line numbers
        // true to the file.
        while (p < end) {
            ++line_no_;
            eol = detail::line_end_of(p, end, line_end_, next);
            if (eol > p)
                break;
            p = next;
        }
        if (p >= end)
            fail("le fichier est vide");
        std::string scratch;
        for (const char* q = p;;) {
            const detail::FieldRead f = detail::read_field(q, eol, scratch);
            if (f.open)
                open_quote_failure();
            const int col = static_cast<int>(t_.columns.size());
            // Names must match exactly, and when a name appears twice the first column keeps it.
            for (int c = 0; c < kColCount; ++c)
                if (t_.column_index[c] < 0 && f.text == column_name(static_cast<Col>(c)))
                    t_.column_index[c] = col;
            t_.columns.push_back(t_.to_utf8(f.text));
            if (f.sep == eol)
                break;
            q = f.sep + 1;
        }
        // Of the twelve, these three alone are required here. Another column that is absent gets
        // no slot in want_, so its field stays empty on every line.
        for (const Col c : {Col::EcritureDate, Col::Debit, Col::Credit})
            t_.require(c); // the missing-column text, as the cause
        ncols_ = static_cast<int>(t_.columns.size());
        // The inverse of column_index, so that splitting a line can go from a file column straight
        // to its slot.
        want_.assign(static_cast<size_t>(ncols_), -1);
        for (int c = 0; c < kColCount; ++c)
            if (t_.column_index[c] >= 0)
                want_[static_cast<size_t>(t_.column_index[c])] = c;
        return next;
    }

    // Reserves the per-entry columns for the entries the file seems to hold,
    // judged from the lines in the buffer after the header (`consumed` bytes
    // of the file lie before them).
    void reserve(const char* p, const char* end, size_t consumed)
    {
        const size_t in_buffer = static_cast<size_t>(end - p);
        const size_t hint = file_.size_hint();
        const size_t rest = std::max(in_buffer, hint > consumed ? hint - consumed : 0);
        const size_t sample = std::min<size_t>(in_buffer, 1 << 20);
        const size_t lines = static_cast<size_t>(std::count(p, p + sample, line_end_));
        // Dividing first keeps the product small, and the added lines make up for the remainder
        // lost. With 10 MiB left and 8000 lines in a 1 MiB sample: 10 * 8000 + 8000 = 88000, then
        // 88000 + 1375 + 16 = 89391 entries reserved.
        size_t estimate = sample == 0 ? 0 : (lines == 0 ? 1 : rest / sample * lines + lines);
        // An entry line of the standard layout holds at least its 17 tabs and
        // its line end.
        estimate = std::min(estimate + estimate / 64 + 16, rest / 16 + 16);
        for (auto* v : {&t_.journal_code, &t_.journal_lib, &t_.compte_num, &t_.compte_lib,
                        &t_.comp_aux_num, &t_.comp_aux_lib, &t_.piece_ref, &t_.ecriture_lib})
            v->reserve(estimate);
        t_.date.reserve(estimate);
        t_.debit.reserve(estimate);
        t_.credit.reserve(estimate);
        t_.flags.reserve(estimate);
        for (TextList& list : t_.lists)
            list.reserve(estimate / 2);
    }

    // Returns the amount as an integer in units of the table's scale: at scale 2, digits 125 with
    // 1 decimal become 1250.
    std::int64_t amount(std::string_view text, Col col)
    {
        const ParsedAmount a = parse_fec_amount(text, t_.encoding == Encoding::Utf8);
        if (a.status == ParsedAmount::Status::Ok) {
            // The scale is raised first, so the exponent below is never negative.
            if (a.decimals > t_.amount_scale)
                rescale(a.decimals);
            std::int64_t v;
            if (__builtin_mul_overflow(a.digits, pow10_i64(t_.amount_scale - a.decimals), &v))
                amount_failure("montant hors limites", text, col);
            return v;
        }
        if (a.status == ParsedAmount::Status::TooLarge)
            amount_failure("montant hors limites", text, col);
        amount_failure("valeur non numérique", text, col);
    }

    [[noreturn]] void amount_failure(const char* what, std::string_view text, Col col)
    {
        fail(std::string(what) + " dans la colonne '" + std::string(column_name(col)) +
             "' à la ligne " + std::to_string(line_no_) + " : '" + t_.to_utf8(text) + "'");
    }

    // The rest of such a field lies on the following lines, which would be read
    // as entries of their own: its amounts would be lost without a word.
    [[noreturn]] void open_quote_failure() const
    {
        fail("la ligne " + std::to_string(line_no_) + " se termine dans un champ entre guillemets");
    }

    // Brings the amounts already stored to a finer scale: going from 2 to 3 decimals multiplies
    // each by 10, and 1250 becomes 12500. The scale only ever grows, so no decimal is lost.
    void rescale(int scale)
    {
        const std::int64_t factor = pow10_i64(scale - t_.amount_scale);
        for (auto* column : {&t_.debit, &t_.credit})
            for (std::int64_t& v : *column)
                if (__builtin_mul_overflow(v, factor, &v))
                    fail("montant hors limites avec " + std::to_string(scale) + " décimales");
        t_.amount_scale = scale;
    }

    // Stores the wanted fields of a line without quotes. Returns the number of
    // fields, trailing empty ones beyond the header left out, or -1 when the
    // line holds a double quote.
    int split_fast(const char* p, const char* eol, std::array<std::string_view, kColCount>& f) const
    {
        static_assert(std::endian::native == std::endian::little);
        constexpr std::uint64_t kOnes = 0x0101010101010101ull;
        constexpr std::uint64_t kTabs = kOnes * '\t', kQuotes = kOnes * '"';
        int col = 0, fields = 0;
        const char* field = p;
        auto end_field = [&](const char* sep) {
            // Within the header's width each field counts, even an empty one; beyond it only a
            // field with text does. Under an 18-column header, two extra empty fields still give
            // 18, but text in the 20th gives 20.
            if (col < ncols_) {
                if (const int slot = want_[static_cast<size_t>(col)]; slot >= 0)
                    f[slot] = std::string_view(field, static_cast<size_t>(sep - field));
                fields = col + 1;
            } else if (sep > field) {
                fields = col + 1;
            }
            ++col;
            field = sep + 1;
        };
        const char* q = p;
        // Takes 8 bytes at a time while 8 remain before eol; the loop after it handles the last 0
        // to 7 one by one.
        for (; q + 8 <= eol; q += 8) {
            std::uint64_t w;
            std::memcpy(&w, q, 8);
            if (bytes_equal(w, kQuotes))
                return -1;
            // Each pass handles the lowest set bit and clears it, so tabs come in text order. A
            // tab in the third byte sets bit 23, and 23 >> 3 gives offset 2; this relies on the
            // little-endian order asserted above.
            for (std::uint64_t m = bytes_equal(w, kTabs); m; m &= m - 1)
                end_field(q + (__builtin_ctzll(m) >> 3));
        }
        for (; q < eol; ++q) {
            if (*q == '"')
                return -1;
            if (*q == '\t')
                end_field(q);
        }
        // The last field has no tab after it and ends with the line.
        end_field(eol);
        return fields;
    }

    int split_quoted(const char* p, const char* eol, std::array<std::string_view, kColCount>& f,
                     std::array<std::string, kColCount>& scratch)
    {
        int fields = 0;
        for (int col = 0;; ++col) {
            const int slot = col < ncols_ ? want_[static_cast<size_t>(col)] : -1;
            // Each wanted field has its own scratch string, because all the views of a line must
            // stay valid until read_lines has stored them.
            const detail::FieldRead r =
                detail::read_field(p, eol, slot >= 0 ? scratch[slot] : extra_scratch_);
            if (r.open)
                open_quote_failure();
            if (slot >= 0)
                f[slot] = r.text;
            if (col < ncols_ || !r.text.empty())
                fields = col + 1;
            if (r.sep == eol)
                return fields;
            p = r.sep + 1;
        }
    }

    // The high bit of each byte of w that equals the byte repeated in pattern.
    static std::uint64_t bytes_equal(std::uint64_t w, std::uint64_t pattern)
    {
        constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
        // A byte of x is zero just where w matches. Adding 0x7F to its low 7 bits sets the high
        // bit unless they are all zero, and cannot carry into the next byte. Against a tab, 0x09
        // gives 0x00, then 0x7F, and the inversion leaves 0x80; 0x41 gives 0x48, then 0xC7, and
        // leaves 0.
        const std::uint64_t x = w ^ pattern;
        return ~(((x & kLow7) + kLow7) | x | kLow7);
    }

    void read_entries(const char* p)
    {
        for (;;) {
            // Whole lines only, unless the file has ended.
            const char* end = file_.end();
            if (!file_.eof()) {
                const auto* last =
                    static_cast<const char*>(memrchr(p, line_end_, static_cast<size_t>(end - p)));
                // Not one whole line in the buffer: more is read, keeping the text from p on, and
                // the search starts again.
                if (!last) {
                    p = file_.refill(p, line_end_);
                    continue;
                }
                end = last + 1;
            }
            // line_no_ counts every line read so far, blank ones included, so it is the number of
            // lines before p. The check comes before any of these lines is stored.
            check_encoding(p, end, line_no_);
            read_lines(p, end);
            if (file_.eof())
                return;
            // What follows the last line end is the start of an unfinished line, carried over to
            // the next round.
            p = file_.refill(end, line_end_);
        }
    }

    void read_lines(const char* p, const char* const end)
    {
        auto& pools = t_.pools;
        while (p < end) {
            ++line_no_;
            // The bytes further on are fetched while this line is read: the
            // hardware does not cross into the next page by itself.
            __builtin_prefetch(p + 2048);
            __builtin_prefetch(p + 4096);
            const char* next;
            const char* const eol = detail::line_end_of(p, end, line_end_, next);
            if (eol == p) { // blank lines are skipped
                p = next;
                continue;
            }
            fields_.fill(std::string_view());
            int fields = split_fast(p, eol, fields_);
            if (fields < 0) { // a quote somewhere in the line
                // split_fast may have stored some fields before it met the quote; on a short line
                // they would otherwise remain.
                fields_.fill(std::string_view());
                fields = split_quoted(p, eol, fields_, scratch_);
            }
            // Only longer lines fail. A shorter one is accepted, its missing fields left empty.
            if (fields > ncols_)
                fail("la ligne " + std::to_string(line_no_) + " compte " + std::to_string(fields) +
                     " champs au lieu de " + std::to_string(ncols_));

            auto at = [&](Col c) { return static_cast<int>(c); };
            std::uint8_t flags = 0;
            const std::string_view debit = fields_[at(Col::Debit)],
                                   credit = fields_[at(Col::Credit)];
            // The debit is stored before the credit is parsed, so if the credit brings more
            // decimals, rescale reaches this line's debit too.
            t_.debit.push_back(debit.empty() ? 0 : amount(debit, Col::Debit));
            t_.credit.push_back(credit.empty() ? 0 : amount(credit, Col::Credit));
            // An empty amount is stored as 0; the flag is what tells it from a written zero.
            if (debit.empty())
                flags |= FecTable::kDebitMissing;
            if (credit.empty())
                flags |= FecTable::kCreditMissing;
            if (!fields_[at(Col::EcritureLet)].empty())
                flags |= FecTable::kLettered;
            t_.flags.push_back(flags);
            t_.date.push_back(parse_fec_date(fields_[at(Col::EcritureDate)]));

            auto intern = [&](Pool pool, Col c, std::uint32_t& cached) {
                return intern_cached(pools[static_cast<int>(pool)], fields_[at(c)], cached);
            };
            // Codes go through the short-text caches, and each label is then tried against the
            // last one seen with the same code. When an account repeats its label, one comparison
            // replaces the pool lookup.
            const std::uint32_t jc = journal_cache_.intern(
                pools[static_cast<int>(Pool::JournalCode)], fields_[at(Col::JournalCode)]);
            const std::uint32_t jl =
                intern(Pool::JournalLib, Col::JournalLib, cache_slot(lib_of_journal_, jc));
            const std::uint32_t cn = compte_cache_.intern(pools[static_cast<int>(Pool::CompteNum)],
                                                          fields_[at(Col::CompteNum)]);
            const std::uint32_t cl =
                intern(Pool::CompteLib, Col::CompteLib, cache_slot(lib_of_compte_, cn));
            const std::uint32_t an = aux_cache_.intern(pools[static_cast<int>(Pool::CompAuxNum)],
                                                       fields_[at(Col::CompAuxNum)]);
            const std::uint32_t al =
                intern(Pool::CompAuxLib, Col::CompAuxLib, cache_slot(lib_of_aux_, an));
            // Each column gets exactly one value per entry line, so index i means the same entry
            // in all of them; build_groups depends on this.
            t_.journal_code.push_back(jc);
            t_.journal_lib.push_back(jl);
            t_.compte_num.push_back(cn);
            t_.compte_lib.push_back(cl);
            t_.comp_aux_num.push_back(an);
            t_.comp_aux_lib.push_back(al);
            t_.piece_ref.push_back(t_.lists[0].add(fields_[at(Col::PieceRef)]));
            t_.ecriture_lib.push_back(t_.lists[1].add(fields_[at(Col::EcritureLib)]));
            p = next;
        }
    }

    FileReader& file_;
    FecTable& t_;
    // Per line: the twelve fields, and room for those read out of quotes.
    std::array<std::string_view, kColCount> fields_;
    std::array<std::string, kColCount> scratch_;
    // One cache per pool: an entry does not record which pool its id belongs to.
    ShortTextCache journal_cache_, compte_cache_, aux_cache_;
    // The last label of each journal code, account number and aux number.
    std::vector<std::uint32_t> lib_of_journal_, lib_of_compte_, lib_of_aux_;
    char line_end_ = '\n'; // '\r' for files with bare carriage returns
    int ncols_ = 0;
    std::vector<int> want_; // header column -> one of the twelve, or -1
    std::string extra_scratch_;
    size_t line_no_ = 0;
};

} // namespace

// Expects a fresh table, since header names are appended and an index below 0 means "not found
// yet". After a failure t is left partly filled, its columns possibly of unequal length.
void parse_fec(FileReader& file, FecTable& t)
{
    Parser(file, t).run();
}

} // namespace brelvix::detail
