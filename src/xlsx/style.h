#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace xlsx {

// A colour as the styles part stores it: an ARGB text, a theme slot or a palette index, with a
// tint; "auto" is the system colour.
struct Color {
    std::string rgb; // "FF215381"; empty when the colour is not given as RGB
    std::optional<int> theme;
    std::optional<int> indexed;
    bool automatic = false;
    double tint = 0.0;

    // An RGB colour as most programs write it: "215381" becomes "00215381".
    static Color from_rgb(std::string_view rgb);
    bool operator==(const Color&) const = default;
};

struct Font {
    std::optional<std::string> name;
    std::optional<double> size;
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool outline = false;
    bool shadow = false;
    bool condense = false;
    bool extend = false;
    std::optional<std::string> underline; // "single", "double", "singleAccounting" ...
    std::optional<std::string> vert_align;
    std::optional<int> family;
    std::optional<int> charset;
    std::optional<std::string> scheme;
    std::optional<Color> color;
    bool operator==(const Font&) const = default;
};

// A pattern fill; a gradient fill is kept as its XML so that it survives unchanged.
struct Fill {
    std::string pattern_type; // "solid", "gray125" ...; empty for no fill
    std::optional<Color> fg_color;
    std::optional<Color> bg_color;
    std::string gradient_xml; // the whole <gradientFill> element when the fill is a gradient
    bool is_gradient() const { return !gradient_xml.empty(); }
    bool operator==(const Fill&) const = default;
};

struct Side {
    std::string style; // "thin", "medium", "dashed" ...; empty for no line
    std::optional<Color> color;
    bool operator==(const Side&) const = default;
};

struct Border {
    Side left;
    Side right;
    Side top;
    Side bottom;
    Side diagonal;
    Side vertical;
    Side horizontal;
    bool diagonal_up = false;
    bool diagonal_down = false;
    std::optional<bool> outline;
    bool operator==(const Border&) const = default;
};

struct Alignment {
    std::optional<std::string> horizontal; // "center", "left", "general" ...
    std::optional<std::string> vertical;
    std::optional<int> text_rotation;
    bool wrap_text = false;
    bool shrink_to_fit = false;
    std::optional<int> indent;
    std::optional<int> relative_indent;
    bool justify_last_line = false;
    std::optional<int> reading_order;
    bool operator==(const Alignment&) const = default;
};

struct Protection {
    bool locked = true;
    bool hidden = false;
    bool operator==(const Protection&) const = default;
};

// Everything a cell's style index stands for.
struct CellStyle {
    Font font;
    Fill fill;
    Border border;
    Alignment alignment;
    Protection protection;
    std::string number_format = "General";
    bool operator==(const CellStyle&) const = default;
};

} // namespace xlsx
