#include "credentials_store.h"

#include "core/file_save.h"

#include "signin/credentials.h"
#include "signin/sign_in.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace credentials_tool {

namespace {

std::string errno_text(int error)
{
    return std::strerror(error);
}

void write_all(int fd, const std::string& bytes, const std::string& name)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw ToolError("\u00e9criture de " + name + " impossible : " + errno_text(errno));
        }
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

core::Json with_user(core::Json credentials, const std::string& user, const std::string& password,
                     const std::string& salt_hex, long long iterations)
{
    if (credentials.is_null()) {
        credentials = core::Json::object();
    }
    std::optional<std::size_t> position;
    long long current = 0;
    try {
        current = signin::iteration_count(credentials);
        position = signin::find_user(credentials, user);
    } catch (const signin::CredentialsFormatError& error) {
        throw ToolError(std::string("fichier des identifiants invalide : ") + error.what());
    }
    // find_user has checked the records up to the match; the file is
    // rewritten whole, so every record must be an object.
    const core::Json no_users = core::Json::array();
    const core::Json& current_users =
        credentials.contains("users") ? credentials["users"] : no_users;
    std::size_t others = 0;
    for (std::size_t i = 0; i < current_users.size(); ++i) {
        if (!current_users[i].is_object()) {
            throw ToolError("fichier des identifiants invalide : l'utilisateur n\u00b0 " +
                            std::to_string(i + 1) + " n'est pas un objet JSON");
        }
        if (!position || i != *position) {
            ++others;
        }
    }
    if (current != iterations && others > 0) {
        throw ToolError("le nombre d'it\u00e9rations du fichier (" + std::to_string(current) +
                        ") vaut pour tous les utilisateurs et diff\u00e8re de " +
                        std::to_string(iterations) +
                        " ; les cl\u00e9s des autres utilisateurs ne peuvent pas \u00eatre "
                        "recalcul\u00e9es sans leurs mots de passe. Rien n'a \u00e9t\u00e9 "
                        "modifi\u00e9.");
    }
    // Set before the users are touched: adding a key may move the others.
    credentials["iterations"] = iterations;
    if (!credentials.contains("users")) {
        credentials["users"] = core::Json::array();
    }
    core::Json& users = credentials["users"];

    const std::string hash_hex = signin::derive_key_hex(password, salt_hex, iterations);
    if (position) {
        core::Json& record = users[*position];
        record["salt_hex"] = salt_hex;
        record["hash_hex"] = hash_hex;
    } else {
        users.push_back(core::Json{{"user", user}, {"salt_hex", salt_hex}, {"hash_hex", hash_hex}});
    }
    return credentials;
}

std::string random_salt_hex()
{
    std::array<unsigned char, 16> salt{};
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
        throw ToolError("la source al\u00e9atoire du syst\u00e8me a \u00e9chou\u00e9");
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : salt) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return hex;
}

void save_credentials(const std::filesystem::path& path, const core::Json& credentials)
{
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        throw ToolError("cr\u00e9ation du dossier " + folder.string() +
                        " impossible : " + error.message());
    }
    // A save broken off leaves a copy of every user's record beside the file; the next save
    // removes those over an hour old.
    core::remove_stale_temporaries_of(path);
    const core::NewTemporary created = core::create_temporary(path, S_IRUSR | S_IWUSR);
    const std::string temp = created.path.string();
    const int fd = created.fd;
    if (fd < 0) {
        throw ToolError("cr\u00e9ation d'un fichier dans " + folder.string() +
                        " impossible : " + errno_text(errno));
    }
    try {
        write_all(fd, credentials.dump(2) + "\n", temp);
        if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0 || ::fsync(fd) != 0) {
            throw ToolError("\u00e9criture de " + temp + " impossible : " + errno_text(errno));
        }
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    if (::close(fd) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        throw ToolError("\u00e9criture de " + temp + " impossible : " + errno_text(saved));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        throw ToolError("remplacement de " + path.string() + " impossible : " + errno_text(saved));
    }
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir); // the rename itself survives a crash
        ::close(dir);
    }
}

} // namespace credentials_tool
