#pragma once

#include "operations/dialogs.h"

class QWidget;

namespace gui {

// The operations' questions as modal dialogs over a window: the window owns
// them, and its event loop (its timers) keeps running while they are open.
// Without an owner they stand alone.
class WindowDialogs final : public operations::Dialogs {
public:
    explicit WindowDialogs(QWidget* owner) : owner_(owner) {}

    std::optional<int> ask_priority(const std::string& title, const std::string& prompt, int min,
                                    int max, int initial) override;
    std::optional<std::filesystem::path> ask_fec_file(const std::string& title,
                                                      const std::filesystem::path& start_dir,
                                                      const std::string& filter) override;

private:
    QWidget* owner_;
};

} // namespace gui
