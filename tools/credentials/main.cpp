// Creates or updates one user's record in the credentials file the sign-in
// dialog checks:  ka-credentials [--file PATH] [--] USER
// The password is read twice without echo from the terminal, or as two lines
// from standard input when that is not a terminal. It is never printed.
#include "credentials_store.h"

#include "core/file_lock.h"
#include "core/scope_exit.h"
#include "core/utf8.h"
#include "signin/secret.h"
#include "signin/sign_in.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr const char* kUsage =
    "usage : ka-credentials [--file CHEMIN] [--] UTILISATEUR\n"
    "Cr\u00e9e ou met \u00e0 jour le compte UTILISATEUR dans CHEMIN (par d\u00e9faut\n"
    "json/credentials.json sous le dossier courant). Le mot de passe est demand\u00e9\n"
    "deux fois et n'est jamais affich\u00e9.\n";

// The terminal's settings while echo is off, for the signal handler.
termios saved_terminal{};
volatile std::sig_atomic_t echo_off = 0;

void restore_terminal_and_reraise(int signal)
{
    if (echo_off != 0) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// One line from standard input without its line break; none at end of input.
std::optional<std::string> read_line()
{
    std::string line;
    int c = 0;
    bool any = false;
    while ((c = std::getchar()) != EOF) {
        any = true;
        if (c == '\n') {
            break;
        }
        line.push_back(static_cast<char>(c));
    }
    if (!any) {
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

std::optional<std::string> read_hidden(const std::string& prompt)
{
    std::cerr << prompt << std::flush;
    termios terminal{};
    if (::tcgetattr(STDIN_FILENO, &terminal) != 0) {
        return read_line();
    }
    saved_terminal = terminal;
    terminal.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    terminal.c_lflag |= ECHONL;
    echo_off = 1;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &terminal);
    auto line = read_line();
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
    echo_off = 0;
    return line;
}

int fail(const std::string& message)
{
    std::cerr << "ka-credentials: " << message << "\n";
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::string file = "json/credentials.json";
    std::string user_arg;
    long long iterations = credentials_tool::kIterations;
    std::chrono::milliseconds lock_wait = core::kRewriteLockWait;
    // After "--" every argument is a name, so that one may begin with "-".
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool option = !options_done && !arg.empty() && arg[0] == '-';
        if (option && arg == "--") {
            options_done = true;
            continue;
        }
        if (option && (arg == "--help" || arg == "-h")) {
            std::cout << kUsage;
            return 0;
        }
        if (option && arg == "--file" && i + 1 < argc) {
            file = argv[++i];
        } else if (option && arg == "--iterations" && i + 1 < argc) {
            // Not for production use: lets tests derive keys quickly.
            try {
                std::size_t used = 0;
                const std::string value = argv[++i];
                iterations = std::stoll(value, &used);
                if (used != value.size() || iterations < 1 || iterations > 2147483647LL) {
                    throw std::invalid_argument(value);
                }
            } catch (const std::exception&) {
                return fail("--iterations attend un nombre entier de 1 \u00e0 2147483647");
            }
        } else if (option && arg == "--lock-wait-ms" && i + 1 < argc) {
            // Not for production use: lets tests see a busy lock refused quickly.
            try {
                std::size_t used = 0;
                const std::string value = argv[++i];
                lock_wait = std::chrono::milliseconds(std::stoll(value, &used));
                if (used != value.size() || lock_wait.count() < 0) {
                    throw std::invalid_argument(value);
                }
            } catch (const std::exception&) {
                return fail("--lock-wait-ms attend un nombre entier positif");
            }
        } else if (option) {
            std::cerr << kUsage;
            return fail("option inconnue : " + arg);
        } else if (user_arg.empty()) {
            user_arg = arg;
        } else {
            std::cerr << kUsage;
            return fail("un seul nom d'utilisateur");
        }
    }
    const std::string user = signin::normalise_user_name(user_arg);
    if (core::utf8::find_invalid(user_arg) != std::string::npos) {
        return fail("le nom d'utilisateur n'est pas en UTF-8 valide");
    }
    if (user.empty()) {
        std::cerr << kUsage;
        return fail("un nom d'utilisateur est requis");
    }

    std::signal(SIGINT, restore_terminal_and_reraise);
    std::signal(SIGTERM, restore_terminal_and_reraise);
    const bool terminal = ::isatty(STDIN_FILENO) != 0;
    std::optional<std::string> first;
    std::optional<std::string> second;
    if (terminal) {
        first = read_hidden("Mot de passe de " + user + " : ");
        if (first) {
            second = read_hidden("Confirmez le mot de passe : ");
        }
    } else {
        first = read_line();
        second = read_line();
    }
    const core::ScopeExit wipe_both([&first, &second] {
        for (std::optional<std::string>* typed : {&first, &second}) {
            if (*typed) {
                signin::wipe(**typed);
            }
        }
    });

    if (!first || !second) {
        return fail("le mot de passe doit \u00eatre saisi deux fois (deux lignes)");
    }
    if (*first != *second) {
        return fail("les deux mots de passe diff\u00e8rent ; rien n'a \u00e9t\u00e9 modifi\u00e9");
    }
    if (first->empty()) {
        return fail("le mot de passe est vide ; rien n'a \u00e9t\u00e9 modifi\u00e9");
    }
    if (core::utf8::find_invalid(*first) != std::string::npos) {
        return fail(
            "le mot de passe n'est pas en UTF-8 valide ; rien n'a \u00e9t\u00e9 modifi\u00e9");
    }

    try {
        // The slow derivation comes first, so that runs at once hold the file's lock only
        // for the moment of their read and save.
        const credentials_tool::UserKey key = credentials_tool::derive_user_key(*first, iterations);
        credentials_tool::store_user_key(file, user, key, lock_wait);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    std::cout << "Mot de passe de \u00ab " << user << " \u00bb enregistr\u00e9 dans " << file
              << "\n";
    return 0;
}
