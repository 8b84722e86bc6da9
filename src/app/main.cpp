#include "core/clock.h"
#include "core/environment.h"
#include "core/paths.h"
#include "core/random.h"
#include "responses/responses.h"

#include <iostream>

int main()
{
    core::SystemClock clock;
    core::SystemRandom random;
    core::SystemEnvironment environment;
    const responses::Responses replies(core::program_dir() / "json", clock, random, environment);

    std::cout << "Korvani Agent\n"
              << "Reply language: " << replies.LANG() << "\n"
              << "Reply templates: "
              << (replies.config_file().empty() ? "none (built-in defaults)"
                                                : replies.config_file())
              << "\n"
              << replies.get_greeting() << "\n";
    return 0;
}
