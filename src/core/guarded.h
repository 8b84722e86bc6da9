#pragma once

// Running a piece of work whose failure must not travel further: across Qt's
// event loop, out of a worker thread, or out of a destructor.

#include "core/logging.h"

#include <exception>
#include <string>

namespace core {

// Runs `action`; whatever it throws is logged as an error, "<what> failed:
// <reason>" ("unknown error" for an exception that is not a std::exception),
// and goes no further. Returns whether the action ended normally.
template <typename Action> bool run_guarded(const std::string& what, Action&& action)
{
    try {
        action();
        return true;
    } catch (const std::exception& error) {
        logging::error(what + " failed: " + error.what());
    } catch (...) {
        logging::error(what + " failed: unknown error");
    }
    return false;
}

} // namespace core
