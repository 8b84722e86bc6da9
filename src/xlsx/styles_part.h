#pragma once

#include "xlsx/number_format.h"
#include "xlsx/style.h"

#include <pugixml.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace xlsx::detail {

// One entry of cellXfs: what a cell's style index points to.
struct Xf {
    int num_fmt = 0;
    int font = 0;
    int fill = 0;
    int border = 0;
    std::optional<int> xf_id; // the named style it derives from
    std::optional<bool> apply_number_format, apply_font, apply_fill, apply_border, apply_alignment,
        apply_protection, quote_prefix, pivot_button;
    std::optional<Alignment> alignment;
    std::optional<Protection> protection;
    std::string ext_xml;
};

// The styles part: parsed once, extended with new combinations (without duplicates) and
// written back only when something was added.
class StylesPart {
public:
    // Parses styles.xml; throws std::runtime_error when it is not well formed.
    explicit StylesPart(const std::string& xml);
    static std::string default_xml();

    std::size_t xf_count() const { return xfs_.size(); }
    // The number of style indexes the part held when loaded: the only ones a stored cell can
    // mean, even after new ones are added.
    std::size_t stored_xf_count() const { return stored_xf_count_; }
    NumberKind number_kind(std::uint32_t xf) const;

    const Font& font(std::uint32_t xf) const;
    const Fill& fill(std::uint32_t xf) const;
    const Border& border(std::uint32_t xf) const;
    Alignment alignment(std::uint32_t xf) const;
    Protection protection(std::uint32_t xf) const;
    std::string number_format(std::uint32_t xf) const;
    CellStyle style(std::uint32_t xf) const;

    // Style indexes equal to xf except for one part.
    std::uint32_t with_font(std::uint32_t xf, const Font& font);
    std::uint32_t with_fill(std::uint32_t xf, const Fill& fill);
    std::uint32_t with_border(std::uint32_t xf, const Border& border);
    std::uint32_t with_alignment(std::uint32_t xf, const Alignment& alignment);
    std::uint32_t with_number_format(std::uint32_t xf, std::string_view code);
    std::uint32_t with_style(std::uint32_t xf, const CellStyle& style);

    bool modified() const { return modified_; }
    std::string xml() const;

private:
    const Xf& xf_at(std::uint32_t xf) const;
    void name_listed_parts_only(pugi::xml_node root);
    int intern_font(const Font& f);
    int intern_fill(const Fill& f);
    int intern_border(const Border& b);
    int intern_num_fmt(std::string_view code);
    std::uint32_t intern_xf(const Xf& xf);
    pugi::xml_node section(const char* name, const char* before_any[]);

    // The last value of a kind turned into an index: runs of cells given the same font, border
    // or format (the usual case) skip building its key.
    template <class T> struct Recent {
        std::optional<T> value;
        int id = -1;
    };
    template <class T, class Intern>
    int recent_id(Recent<T>& recent, const T& value, Intern intern);
    // The style index equal to xf but for one part, remembered per (part, xf).
    template <class Apply> std::uint32_t derive(int kind, int part, std::uint32_t xf, Apply apply);
    void append(pugi::xml_node parent, const std::string& fragment);

    pugi::xml_document doc_;
    std::string prefix_;
    std::vector<Font> fonts_;
    std::vector<Fill> fills_;
    std::vector<Border> borders_;
    std::vector<Xf> xfs_;
    std::map<int, std::string> custom_formats_;
    std::vector<NumberKind> kinds_;
    std::unordered_map<std::string, int> font_ids_, fill_ids_, border_ids_;
    std::unordered_map<std::string, std::uint32_t> xf_ids_;
    bool modified_ = false;
    std::size_t stored_xf_count_ = 0;
    Recent<Font> recent_font_;
    Recent<Fill> recent_fill_;
    Recent<Border> recent_border_;
    Recent<Alignment> recent_alignment_;
    Recent<std::string> recent_format_;
    int next_alignment_id_ = 0;
    std::unordered_map<std::uint64_t, std::uint32_t> derived_;
};

} // namespace xlsx::detail
