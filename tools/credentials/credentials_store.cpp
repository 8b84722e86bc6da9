/*
 * Derives a salted key from a password and puts it into a JSON credentials file, which is replaced
 * whole rather than edited in place. derive_user_key touches no file, so it can run before
 * store_user_key, which takes the rewrite lock, loads the record, passes it through with_user and
 * saves the result. with_user changes only its own copy in memory, so a refusal there leaves the
 * file alone. Failures found here are thrown as ToolError with a French message for the user.
 */
#include "credentials_store.h"

#include "core/descriptor_io.h"
#include "core/file_lock.h"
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
    // Returned as a string, because a later strerror call may overwrite the buffer this one points
    // to.
    return std::strerror(error);
}

void create_folder_of(const std::filesystem::path& path)
{
    const std::filesystem::path folder = core::folder_of(path);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // The error code decides, not the return value: create_directories also returns false when the
    // folder already exists.
    if (error) {
        throw ToolError("cr\u00e9ation du dossier " + folder.string() +
                        " impossible : " + error.message());
    }
}

// 16 random bytes from the system's secure source, as lower-case hex.
std::string random_salt_hex()
{
    std::array<unsigned char, 16> salt{};
    // Only 1 means success; on any other result the salt must not be used, as its bytes may not be
    // random.
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
        throw ToolError("la source al\u00e9atoire du syst\u00e8me a \u00e9chou\u00e9");
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : salt) {
        // High half first: 0x3a gives '3' then 'a', so 16 bytes make 32 characters.
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return hex;
}

// Writes the record to the file `given` leads to through a temporary file in the same folder,
// readable by the owner only, then renamed over it (a link stays a link). The folder of
// `given` exists and the caller holds the file's rewrite lock.
void save_credentials(const std::filesystem::path& given, const core::Json& credentials)
{
    std::error_code link_error;
    // rename replaces a link itself, not what it points to, so everything below works on the
    // resolved path. The temporary then also lies in the real file's folder, and the rename stays
    // within one directory.
    const std::filesystem::path path = core::resolve_links(given, link_error);
    if (link_error) {
        throw ToolError("le lien " + given.string() +
                        " ne m\u00e8ne \u00e0 aucun fichier : " + link_error.message());
    }
    const std::filesystem::path folder = core::folder_of(path);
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
        // write_whole returns the error number itself, 0 for success, so errno is not read here.
        if (const int err = core::write_whole(fd, credentials.dump(2) + "\n"); err != 0) {
            throw ToolError("\u00e9criture de " + temp + " impossible : " + errno_text(err));
        }
        core::keep_group_and_mode(fd, path, false);
        // Comes after keep_group_and_mode so that owner-only access wins whatever mode that call
        // left. The fsync must precede the rename, or a crash could leave the final name on
        // incomplete contents.
        if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0 || ::fsync(fd) != 0) {
            throw ToolError("\u00e9criture de " + temp + " impossible : " + errno_text(errno));
        }
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    // Outside the try block, so that a failed close does not reach the handler and close the
    // descriptor a second time.
    if (::close(fd) != 0) {
        // Kept before unlink, which may change errno.
        const int saved = errno;
        ::unlink(temp.c_str());
        throw ToolError("\u00e9criture de " + temp + " impossible : " + errno_text(saved));
    }
    // Asked just before the rename: if another run took over the lock while this one was stopped,
    // renaming would put older data over that run's changes.
    if (!core::may_publish(path)) {
        ::unlink(temp.c_str());
        throw ToolError("remplacement de " + path.string() +
                        " abandonné : une autre copie a repris son verrou pendant l'arrêt de "
                        "celle-ci");
    }
    // The switch is atomic: a reader opens either the old file or the complete new one.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        throw ToolError("remplacement de " + path.string() + " impossible : " + errno_text(saved));
    }
    // A failure here is not reported, since the new file is already in place and an error would
    // suggest that nothing had changed.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir); // the rename itself survives a crash
        ::close(dir);
    }
}

} // namespace

UserKey derive_user_key(const std::string& password, long long iterations)
{
    UserKey key;
    key.salt_hex = random_salt_hex();
    // Travels with the key so that with_user can compare it with the file's count.
    key.iterations = iterations;
    try {
        key.hash_hex = signin::derive_key_hex(password, key.salt_hex, iterations);
    } catch (const std::invalid_argument& error) {
        throw ToolError(std::string("calcul de la cl\u00e9 impossible : ") + error.what());
    }
    return key;
}

core::Json with_user(core::Json credentials, const std::string& user, const UserKey& key)
{
    const long long iterations = key.iterations;
    // store_user_key passes null when there is no file yet.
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
    // Binds to one of two named objects without a copy. It must not be read once a key is added to
    // credentials below.
    const core::Json& current_users =
        credentials.contains("users") ? credentials["users"] : no_users;
    std::size_t others = 0;
    for (std::size_t i = 0; i < current_users.size(); ++i) {
        if (!current_users[i].is_object()) {
            throw ToolError("fichier des identifiants invalide : l'utilisateur n\u00b0 " +
                            std::to_string(i + 1) + " n'est pas un objet JSON");
        }
        // With three records, a match leaves two others; a new user leaves three.
        if (!position || i != *position) {
            ++others;
        }
    }
    // One count serves the whole file. If it is 1000 with users A and B, setting A at 2000 is
    // refused because B's key needs 1000; with A alone, the count simply changes.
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

    if (position) {
        // Only the salt and key are replaced; the stored name and other fields of the record stay.
        core::Json& record = users[*position];
        record["salt_hex"] = key.salt_hex;
        record["hash_hex"] = key.hash_hex;
    } else {
        users.push_back(
            core::Json{{"user", user}, {"salt_hex", key.salt_hex}, {"hash_hex", key.hash_hex}});
    }
    return credentials;
}

void store_user_key(const std::filesystem::path& path, const std::string& user, const UserKey& key,
                    std::chrono::milliseconds lock_wait)
{
    create_folder_of(path);
    // Held until the function returns, so the load, the change and the save form one step for
    // other runs.
    const core::FileLock lock = core::lock_for_rewrite(path, lock_wait);
    if (lock.state() == core::FileLock::State::Busy) {
        // The wait is rounded up to whole seconds: 1500 ms gives (1500 + 999) / 1000 = 2.
        throw ToolError(
            "le fichier " + path.string() +
            " est en cours de modification par une autre ex\u00e9cution depuis plus de " +
            std::to_string((lock_wait.count() + 999) / 1000) + " s" +
            (lock.holder() ? " (" + lock.holder()->description_fr() + ")" : std::string()) +
            " ; rien n'a \u00e9t\u00e9 modifi\u00e9, r\u00e9essayez plus tard");
    }
    if (!lock.held()) {
        throw ToolError("verrouillage de " + path.string() + " impossible (" +
                        lock.file().string() + " : " + lock.error() +
                        ") ; rien n'a \u00e9t\u00e9 modifi\u00e9");
    }
    core::Json credentials;
    try {
        // The file the lock was named from, whatever a link does meanwhile.
        credentials = core::load_json_file(lock.guarded_file());
    } catch (const core::JsonFileError& e) {
        // A missing file leaves credentials null and a new record is started. Other read errors
        // must stop here, or the save would replace existing users with this one alone.
        if (e.kind() != core::JsonFileErrorKind::NotFound) {
            throw ToolError(std::string("lecture du fichier des identifiants impossible : ") +
                            e.what());
        }
    }
    // with_user runs before save_credentials is entered, so a refusal comes before any temporary
    // file exists.
    save_credentials(lock.guarded_file(), with_user(std::move(credentials), user, key));
}

} // namespace credentials_tool
