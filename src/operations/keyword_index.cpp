/*
 * Builds and searches the index from normalised client labels to folder paths. Entries sit in a
 * vector in insertion order, while a hash map holds each key's position in it; insert has to keep
 * the two in step.
 */
#include "operations/keyword_index.h"

#include "core/text.h"

#include <algorithm>

namespace operations {

std::string _normalize_text(std::string_view s)
{
    return core::normalize_text(s);
}

bool KeywordIndex::insert(std::string key, std::string label, std::string path)
{
    if (key.empty() || positions_.find(std::string_view(key)) != positions_.end()) {
        return false;
    }
    // The key is copied into the map before it is moved into the entry, and the size taken before
    // push_back is the new entry's position.
    positions_.emplace(key, entries_.size());
    entries_.push_back({std::move(key), std::move(label), std::move(path)});
    return true;
}

// The pointer refers into the vector, so a later insert may invalidate it.
const KeywordEntry* KeywordIndex::find(std::string_view key) const
{
    const auto it = positions_.find(key);
    return it == positions_.end() ? nullptr : &entries_[it->second];
}

KeywordIndex build_keyword_index(const std::vector<ClientFolder>& folders)
{
    KeywordIndex index;
    std::vector<std::string> labels;
    for (const ClientFolder& folder : folders) {
        const std::string path = core::trim_unicode(folder.folder_path);
        if (path.empty()) {
            continue;
        }
        labels.clear();
        const auto gather = [&labels](const std::string& text) {
            std::string label = core::trim_unicode(text);
            if (!label.empty() && std::find(labels.begin(), labels.end(), label) == labels.end()) {
                labels.push_back(std::move(label));
            }
        };
        gather(folder.folder_name);
        gather(folder.raison_sociale);
        gather(folder.nickname);
        for (const std::string& keyword : folder.keywords) {
            gather(keyword);
        }
        for (std::string& label : labels) {
            // "North" and "NORTH" are both gathered as different texts but share the key "north",
            // so insert keeps the first.
            index.insert(_normalize_text(label), label, path);
        }
    }
    return index;
}

} // namespace operations
