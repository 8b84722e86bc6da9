#pragma once

// The client keyword index: typed words to the client folders they name.

#include "operations/catalogues.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace operations {

// The one normalisation of client labels and typed text: trimmed, lower
// case, accents dropped, white-space runs collapsed to one blank.
std::string _normalize_text(std::string_view s);

// One entry of the client keyword index: the label as written (trimmed) and
// the client's folder path (trimmed).
struct KeywordEntry {
    std::string key;
    std::string label;
    std::string path;
};

// Normalised client label -> (label, path). Iterates in insertion order,
// that is the order of the records in folders.json.
class KeywordIndex {
public:
    // Adds the entry unless the key is empty or already present (the first
    // writer keeps a key). Returns whether it was added.
    bool insert(std::string key, std::string label, std::string path);

    const KeywordEntry* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    const std::vector<KeywordEntry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept
        {
            return std::hash<std::string_view>{}(text);
        }
    };
    std::vector<KeywordEntry> entries_;
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> positions_;
};

// Builds the index from the client records in order: each record with a
// non-blank folder_path contributes its folder_name, raison_sociale,
// nickname and keywords.
KeywordIndex build_keyword_index(const std::vector<ClientFolder>& folders);

} // namespace operations
