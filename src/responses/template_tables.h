#pragma once

// Tolerant reading of the reply template tables (internal to responses).

#include "core/json_file.h"

#include <string>
#include <string_view>
#include <vector>

// Tolerant reading of the template tables: a value of the wrong shape reads
// as absent, so a hand-edited file can never break a reply.
namespace responses::detail {

// object[key], or null when object is not an object or lacks the key.
const core::Json& member(const core::Json& object, const std::string& key);

// The texts of a JSON list, in order; elements that are not texts are
// skipped. Anything but a list gives no texts.
std::vector<std::string> texts_of(const core::Json& value);

// config[key] as texts; config[key][slot] when a slot is given.
std::vector<std::string> texts_at(const core::Json& config, const std::string& key);
std::vector<std::string> texts_at(const core::Json& config, const std::string& key,
                                  const std::string& slot);

// Fills the one field a template may use. A template that names another
// field or has an unbalanced brace is used as it stands.
std::string fill_field(std::string_view text, const std::string& field, const std::string& value);

// Logs one warning for each value of the template table that the builders
// will ignore or use as it stands; file names the table in the messages.
void warn_about_shapes(const core::Json& config, const std::string& file);

} // namespace responses::detail
