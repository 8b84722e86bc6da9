#include "brelvix/cell_text.h"

#include "core/sheet_text.h"
#include "core/utf8.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace brelvix {

namespace {

// Longest text a cell holds, in characters.
constexpr std::uint32_t kMaxCellChars = 32767;

bool needs_care(unsigned char c)
{
    // Control characters and carriage returns (which an XML reader turns
    // into line feeds), the XML entities' characters, and 0xEF, which may
    // begin U+FFFE or U+FFFF.
    return (c < 0x20 && c != '\t' && c != '\n') || c == '&' || c == '<' || c == '>' || c == 0xEF;
}

bool blank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

CellText::Measure CellText::measure(std::string_view s)
{
    std::uint32_t chars = 0;
    bool plain = s.size() <= 4 * std::size_t{kMaxCellChars};
    bool ascii = true;
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        chars += (c & 0xC0) != 0x80;
        ascii = ascii && c < 0x80;
        plain = plain && !needs_care(c) && !(c == '_' && core::sheet_text::begins_escape(s, i));
    }
    plain = plain && chars <= kMaxCellChars &&
            (s.empty() || (!blank(static_cast<unsigned char>(s.front())) &&
                           !blank(static_cast<unsigned char>(s.back())))) &&
            (ascii || core::utf8::find_invalid(s) == std::string_view::npos);
    return {chars, plain};
}

const CellText* CellText::make(std::string_view s)
{
    // Far beyond what a cell shows (the writer cuts it), and what the sizes
    // count.
    s = s.substr(0, std::numeric_limits<std::uint32_t>::max());
    const Measure m = measure(s);
    void* memory = ::operator new(sizeof(CellText) + s.size());
    auto* text = new (memory) CellText(static_cast<std::uint32_t>(s.size()), m.chars, m.plain_xml);
    if (!s.empty())
        std::memcpy(const_cast<char*>(text->data()), s.data(), s.size());
    return text;
}

void CellText::release() const
{
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        this->~CellText();
        ::operator delete(const_cast<CellText*>(this));
    }
}

} // namespace brelvix
