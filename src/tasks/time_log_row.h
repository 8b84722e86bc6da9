#pragma once
#include "core/json_file.h"
#include <functional>
#include <string>
namespace tasks {
// One ended task: an ordered JSON object with exactly the keys "DATE", "DÉBUT", "FIN",
// "TACHES", "DUREE (en minutes)" in this order, all text values.
using TimeLogRow = core::Json;
// The panel's output callback: a text and a display tag ("system", "success", "alert_down" ...).
using Output = std::function<void(const std::string& text, const std::string& tag)>;
} // namespace tasks
