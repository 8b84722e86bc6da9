#pragma once

// The texts of report cells, shared between the cells that show them.

#include <atomic>
#include <cstdint>
#include <string_view>

namespace brelvix {

// An immutable UTF-8 text held once however many cells show it, with what
// the report needs to know of it measured once: its length in characters and
// whether it can be written into a sheet as it stands. Shared by counting the
// cells that hold it (Cell does the counting; the count is atomic, so cells
// may be copied and dropped on any thread).
class CellText {
public:
    // A new text, held once by the caller (release it). Never null.
    static const CellText* make(std::string_view s);

    // What chars() and plain_xml() tell of a text, measured.
    struct Measure {
        std::uint32_t chars;
        bool plain_xml;
    };
    static Measure measure(std::string_view s);

    std::string_view view() const { return {data(), size_}; }
    // Number of characters (code points) of a well-formed text; for other
    // bytes, the bytes that begin no continuation.
    std::uint32_t chars() const { return chars_; }
    // Whether the text goes into the sheet's XML byte for byte: well-formed
    // UTF-8, at most 32,767 characters, no character that XML cannot hold or
    // that needs an entity (carriage returns included), no underscore that
    // begins a spreadsheet's escape (core/sheet_text.h), no blank at either
    // end.
    bool plain_xml() const { return plain_xml_; }

    void acquire() const { refs_.fetch_add(1, std::memory_order_relaxed); }
    void release() const;

    CellText(const CellText&) = delete;
    CellText& operator=(const CellText&) = delete;

private:
    CellText(std::uint32_t size, std::uint32_t chars, bool plain)
        : size_(size), chars_(chars), plain_xml_(plain)
    {
    }
    ~CellText() = default;
    const char* data() const { return reinterpret_cast<const char*>(this + 1); }

    mutable std::atomic<std::uint32_t> refs_{1};
    std::uint32_t size_;
    std::uint32_t chars_;
    bool plain_xml_;
};

} // namespace brelvix
