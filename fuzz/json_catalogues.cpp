// A JSON file as every catalogue reader of the operations takes it: the strict parser, the
// client and base-folder records, the file table, the settings and the reply texts. Each reader
// either gives its table or fails in the way its contract names.
#include "support.h"

#include "core/environment.h"
#include "support/fake_environment.h"
#include "core/json_file.h"
#include "operations/catalogues.h"
#include "operations/messages.h"
#include "operations/settings.h"
#include "platform/recording_platform.h"

namespace {

// The reader's own refusals; anything else escapes and stops the run.
template <typename Read> void refused_or_read(Read read)
{
    try {
        read();
    } catch (const core::JsonFileError&) {
    } catch (const operations::CatalogueFormatError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = fuzz::as_text(data, size);
    const std::filesystem::path& dir = fuzz::work_dir();

    try {
        const core::Json document = core::parse_json_text(text);
        refused_or_read([&] { operations::parse_client_folders(document); });
        refused_or_read([&] { operations::parse_base_folders(document); });
    } catch (const core::JsonFileError&) {
    }

    for (const char* name : {"base_folders.json", "base_files.json",
                             operations::OPERATIONS_SETTINGS_FILE, "operations_messages.json"})
        fuzz::write_file(name, text);
    platform::RecordingPlatform platform;
    platform.set_known_folder(platform::KnownFolder::Home, dir / "home");
    refused_or_read([&] { operations::load_folder_data(dir, platform); });
    refused_or_read([&] { operations::load_files_data(dir / "base_files.json", platform); });
    operations::load_operations_settings(dir);

    core::FakeEnvironment environment({{"KA_LANG", "fr"}});
    operations::MessageCatalogue messages(dir, environment);
    for (const char* lang : {"fr", "en"}) {
        messages.reload_operations_messages(lang);
        for (const char* category : {"folder", "website"})
            for (const char* key : {"opened", "not_found", "error_opening"})
                messages.get_msg(category, key, {{"name", "clients"}, {"error", "refused"}});
    }
    return 0;
}
