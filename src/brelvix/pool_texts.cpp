/*
 * Turns ids of the entry table into cells, keeping one converted text per pool and id in texts_. A
 * request goes from field_cell or fill_text_column through ids_of, which finds the column's pool
 * and ids, to cell, which looks in texts_ before it borrows, shares or converts. Each filled slot
 * of texts_ owns one reference, which the destructor gives back.
 */
#include "brelvix/pool_texts.h"

#include "core/utf8.h"

namespace brelvix {

PoolTexts::~PoolTexts()
{
    for (const auto& pool : texts_)
        for (const CellText* t : pool)
            if (t != nullptr)
                t->release();
}

Cell PoolTexts::cell(Pool p, std::uint32_t id)
{
    if (id == 0)
        return {};
    // The pools of df_ come first in this numbering and its text lists follow, so k - pools.size()
    // is the index of a list.
    const auto k = static_cast<size_t>(p);
    auto& texts = texts_[k];
    if (id < texts.size() && texts[id] != nullptr)
        return Cell::of_text(texts[id]);
    // ASCII, and well-formed UTF-8 in a UTF-8 file, show as they stand.
    const std::string_view raw = df_.raw(p, id);
    // Decides between using the stored bytes directly and converting them through df_.text.
    const bool as_is =
        core::utf8::is_ascii(raw) ||
        (df_.encoding == Encoding::Utf8 && first_invalid_utf8(raw) == std::string_view::npos);
    // The texts of the two columns whose values seldom repeat are borrowed
    // from the table rather than copied, one per entry.
    if (as_is && k >= df_.pools.size())
        return Cell::of_borrowed_text(df_.lists[k - df_.pools.size()].place(id));
    if (texts.size() <= id) {
        const std::uint32_t size =
            k < df_.pools.size() ? df_.pools[k].size() : df_.lists[k - df_.pools.size()].size();
        // Sized for the whole pool on first use, so later ids seldom make it grow; the maximum
        // keeps texts[id] in range in any case.
        texts.resize(std::max<size_t>(size, id + size_t{1}), nullptr);
    }
    if (!as_is && k >= df_.pools.size()) {
        std::vector<Recent>& recent = recent_[k - df_.pools.size()];
        if (recent.empty())
            recent.resize(kRecentSlots);
        const std::uint64_t h = hash_bytes(raw.data(), raw.size());
        // The low 14 bits of the hash pick the slot and the high 32 are the tag, so two labels in
        // one slot are mostly told apart without reading the older one. The bytes are still
        // compared, since tags can be equal.
        Recent& seen = recent[h & (kRecentSlots - 1)];
        const auto tag = static_cast<std::uint32_t>(h >> 32);
        if (seen.id != 0 && seen.hash == tag && same_bytes(df_.raw(p, seen.id), raw)) {
            // Two slots now point to one text, and the destructor releases both, hence the extra
            // reference.
            texts[id] = texts[seen.id];
            texts[id]->acquire();
            return Cell::of_text(texts[id]);
        }
        seen = {tag, id};
    }
    texts[id] = as_is ? CellText::make(raw) : CellText::make(df_.text(p, id));
    return Cell::of_text(texts[id]);
}

const Column<std::uint32_t>* PoolTexts::ids_of(Col c, Pool& p) const
{
    struct TextColumn {
        Col col;
        Pool pool;
        Column<std::uint32_t> FecTable::*ids;
    };
    static constexpr TextColumn kTextColumns[] = {
        {Col::JournalCode, Pool::JournalCode, &FecTable::journal_code},
        {Col::JournalLib, Pool::JournalLib, &FecTable::journal_lib},
        {Col::CompteNum, Pool::CompteNum, &FecTable::compte_num},
        {Col::CompteLib, Pool::CompteLib, &FecTable::compte_lib},
        {Col::CompAuxNum, Pool::CompAuxNum, &FecTable::comp_aux_num},
        {Col::CompAuxLib, Pool::CompAuxLib, &FecTable::comp_aux_lib},
        {Col::PieceRef, Pool::PieceRef, &FecTable::piece_ref},
        {Col::EcritureLib, Pool::EcritureLib, &FecTable::ecriture_lib},
    };
    // Tested first so that a column the table lacks gives null instead of an array of ids with no
    // meaning.
    if (!df_.has(c))
        return nullptr;
    for (const TextColumn& t : kTextColumns)
        if (t.col == c) {
            p = t.pool;
            return &(df_.*t.ids);
        }
    return nullptr;
}

bool PoolTexts::fill_text_column(Col c, std::span<const std::uint32_t> entries, Cell* first,
                                 size_t stride)
{
    Pool pool{};
    const Column<std::uint32_t>* column = ids_of(c, pool);
    if (column == nullptr)
        return false;
    std::vector<std::uint32_t> ids(entries.size());
    for (size_t k = 0; k < entries.size(); ++k)
        ids[k] = (*column)[entries[k]];
    // Cells are written stride apart, so a caller can fill one column of a row-by-row block: with
    // a stride of 5, entry 2 lands in first[10].
    for (size_t k = 0; k < entries.size(); ++k)
        first[k * stride] = cell(pool, ids[k]);
    return true;
}

Cell PoolTexts::field_cell(size_t i, Col c)
{
    switch (c) {
    case Col::EcritureDate:
        return df_.date[i] == kNoDate ? Cell{} : Cell::of_date(df_.date[i]);
    case Col::Debit:
        return df_.debit_missing(i) ? Cell{} : Cell::of_amount(df_.debit[i], df_.amount_scale);
    case Col::Credit:
        return df_.credit_missing(i) ? Cell{} : Cell::of_amount(df_.credit[i], df_.amount_scale);
    default:
        break;
    }
    if (!df_.has(c))
        return {};
    Pool p{};
    if (const Column<std::uint32_t>* ids = ids_of(c, p))
        return cell(p, (*ids)[i]);
    // Reached by columns the table has but ids_of does not list; their text is made anew at each
    // call.
    return Cell::of_text(df_.field_text(i, c));
}

} // namespace brelvix
