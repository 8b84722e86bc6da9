#pragma once

// The questions an operation asks the user, implemented by the main window.

#include <filesystem>
#include <optional>
#include <string>

namespace operations {

// What an operation needs to ask the user. The main window implements it
// (its dialogs are modal and owned by the window); tests answer from a script.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A whole number from `min` to `max`, the field starting at `initial`;
    // nothing when the user cancels or closes the dialog. Values out of
    // bounds are refused by the dialog itself.
    virtual std::optional<int> ask_priority(const std::string& title, const std::string& prompt,
                                            int min, int max, int initial) = 0;

    // An existing file the user picks, starting in `start_dir`, offered with
    // the name filter `filter` ("FEC (*.txt);;All files (*)"); nothing when
    // the user cancels.
    virtual std::optional<std::filesystem::path>
    ask_fec_file(const std::string& title, const std::filesystem::path& start_dir,
                 const std::string& filter) = 0;
};

} // namespace operations
