/*
 * Looks up a site's address, hands it to a browser and turns the result into a reply. open_website
 * loads the catalogue on each call and tolerates case and outer spaces in the key, while
 * open_website_edge searches websites_ for the key exactly as given and throws when it is absent.
 * Both take the address through entry_address and finish in open_address; open_mail is separate
 * and only shares the way failures become replies.
 */
#include "core/text.h"
#include "operations/operations.h"
#include "platform/platform.h"

namespace operations {

namespace {

bool is_ascii_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A letter, then letters, digits, "+", "." or "-", then "://".
bool has_scheme(std::string_view address)
{
    if (address.empty() || !is_ascii_letter(address[0])) {
        return false;
    }
    std::size_t i = 1;
    // The scan stops at the first character a scheme cannot hold. For "example.com:8080" that is
    // the colon, and the three characters ":80" are not "://", so the address counts as having no
    // scheme.
    while (i < address.size() &&
           (is_ascii_letter(address[i]) || (address[i] >= '0' && address[i] <= '9') ||
            address[i] == '+' || address[i] == '.' || address[i] == '-')) {
        ++i;
    }
    // When the scan reached the end, substr gives an empty view rather than throwing.
    return address.substr(i, 3) == "://";
}

// The address of a catalogue entry: the text itself, or the first non-empty
// text among a record's url, link and href.
std::optional<std::string> entry_address(const core::Json& entry)
{
    if (entry.is_string()) {
        if (entry.get_ref<const std::string&>().empty()) {
            return std::nullopt;
        }
        return entry.get<std::string>();
    }
    if (entry.is_object()) {
        // The order sets the priority, and an unusable field falls through to the next: an empty
        // url with link "a.fr" gives "a.fr".
        for (const char* field : {"url", "link", "href"}) {
            const auto it = entry.find(field);
            if (it != entry.end() && it->is_string() &&
                !it->get_ref<const std::string&>().empty()) {
                return it->get<std::string>();
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::string Operations::open_website(const std::string& site_key)
{
    const auto error_reply = [this](const char* key, const core::FormatArgs& args) {
        return replies_.get_error_response(get_msg("website", key, args));
    };

    core::Json catalogue;
    try {
        // The catalogue is loaded before the key is looked at, so a loading error is reported even
        // for an empty key.
        catalogue = load_json_resource("json/websites.json");
    } catch (const std::exception& error) {
        return error_reply("error_loading", {{"error", error.what()}});
    }
    const std::string key = core::unicode_lower(core::trim_unicode(site_key));
    if (key.empty()) {
        return error_reply("provide_valid", {});
    }
    if (!catalogue.is_object()) {
        return error_reply("error_loading",
                           {{"error", "websites.json: the top level is not an object"}});
    }
    const auto entry = catalogue.find(key);
    // Stays empty both for an unknown key and for an entry without a usable address; the two get
    // the same reply.
    std::optional<std::string> address;
    if (entry != catalogue.end()) {
        address = entry_address(*entry);
    }
    if (!address) {
        // The reply names the site as the user typed it, not the trimmed, lower-cased key used for
        // the search.
        return error_reply("no_mapping", {{"name", site_key}});
    }
    if (!has_scheme(*address)) {
        address = "https://" + *address;
    }
    return open_address(site_key, *address, Browser::Default);
}

std::string Operations::open_address(const std::string& site_key, const std::string& address,
                                     Browser browser)
{
    // Shared by the two ways of failing, a result that is not ok and an exception, so both give
    // the same reply.
    const auto opening_error = [&](const std::string& error) {
        return replies_.get_error_response(
            get_msg("website", "error_opening", {{"name", site_key}, {"error", error}}));
    };
    try {
        const platform::ActionResult result =
            browser == Browser::Default ? platform_.open_url(address)
                                        : platform_.open_url_in_alternate_browser(address);
        if (!result.ok) {
            return opening_error(result.error);
        }
        return replies_.get_success_response(get_msg("website", "opened", {{"name", site_key}}),
                                             "(" + address + ")");
    } catch (const std::exception& error) {
        return opening_error(error.what());
    }
}

std::string Operations::open_website_edge(const std::string& site_key)
{
    const auto entry = websites_.find(site_key);
    if (entry == websites_.end()) {
        // An absent key leaves by exception, unlike an entry without an address, which gets an
        // ordinary error reply.
        throw UnknownWebsiteKey(site_key);
    }
    const auto error_reply = [this](const char* key, const core::FormatArgs& args) {
        return replies_.get_error_response(get_msg("website", key, args));
    };
    const std::optional<std::string> address = entry_address(*entry);
    if (!address) {
        return error_reply("no_mapping", {{"name", site_key}});
    }
    // The address becomes a browser's argument: it must not read as an option.
    if (address->starts_with("-")) {
        return error_reply("error_opening",
                           {{"name", site_key}, {"error", "an address may not begin with '-'"}});
    }
    return open_address(site_key, *address, Browser::Alternate);
}

std::string Operations::open_mail()
{
    // As in open_address, a failed result and an exception both end as an error reply, so neither
    // reaches the caller as a throw from compose_mail.
    try {
        const platform::ActionResult result = platform_.compose_mail();
        if (!result.ok) {
            return replies_.get_error_response("Error opening the mail: " + result.error);
        }
        return replies_.get_success_response("opened a new mail", "(Outlook)");
    } catch (const std::exception& error) {
        return replies_.get_error_response(std::string("Error opening the mail: ") + error.what());
    }
}

} // namespace operations
