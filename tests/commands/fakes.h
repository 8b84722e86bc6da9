#pragma once

#include "commands/services.h"
#include "operations/dialogs.h"
#include "operations/keyword_index.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace commands_test {

// Services that record each call as "operation(argument)" and answer with a
// text naming the call, so a test sees both which operation ran and what it
// received. Errors and greetings come back marked the same way.
class RecordingServices : public commands::Services {
public:
    std::vector<std::string> calls;
    operations::KeywordIndex index;
    // What the review does with the path; by default it succeeds.
    std::function<void(const std::string&)> review = [](const std::string&) {};
    // The reply of open_website_edge; an exception thrown by the test's
    // function escapes like the operation's.
    std::function<std::string(const std::string&)> edge = [](const std::string& key) {
        return "edge[" + key + "]";
    };

    const operations::KeywordIndex& KEYWORD_INDEX() const override { return index; }

    std::string open_da_folder(const std::string& a) override { return call("open_da_folder", a); }
    std::string open_reporting(const std::string& a) override { return call("open_reporting", a); }
    std::string open_tva(const std::string& a) override { return call("open_tva", a); }
    std::string open_folder(const std::string& a) override { return call("open_folder", a); }
    std::string open_file(const std::string& a) override { return call("open_file", a); }
    std::string open_website(const std::string& a) override { return call("open_website", a); }
    std::string open_website_edge(const std::string& a) override
    {
        call("open_website_edge", a);
        return edge(a);
    }
    std::string open_mail() override { return call("open_mail", ""); }
    std::string launch(const std::string& a) override { return call("launch", a); }
    std::string editer_balances(const std::string& a) override
    {
        return call("editer_balances", a);
    }
    std::string list_json_folders() override { return call("list_json_folders", ""); }
    std::string list_json_files() override { return call("list_json_files", ""); }
    std::string open_service_with_prompt(const std::string& prompt,
                                         const std::string& service) override
    {
        return call("open_service_with_prompt", prompt + "|" + service);
    }
    std::string new_planned_task(const std::string& name, operations::Dialogs* window) override
    {
        planned_window = window;
        return call("new_planned_task", name);
    }
    std::string get_error_response(const std::string& error_type) override
    {
        return "ERR[" + error_type + "]";
    }
    std::string get_greeting() override
    {
        ++greetings;
        return greeting;
    }
    void analyser_fec(const std::string& file_path) override
    {
        calls.push_back("analyser_fec(" + file_path + ")");
        review(file_path);
    }

    operations::Dialogs* planned_window = nullptr;
    std::string greeting = "GREET";
    int greetings = 0;

private:
    std::string call(const std::string& name, const std::string& argument)
    {
        calls.push_back(name + "(" + argument + ")");
        return name + "[" + argument + "]";
    }
};

// Dialogs answered from the test: the file picked (none: cancelled), and
// what the dialog was asked with.
class FakeDialogs : public operations::Dialogs {
public:
    std::optional<std::filesystem::path> fec_file;
    std::optional<int> priority = 2;
    std::vector<std::string> asked; // "title|start_dir|filter", "title|prompt"

    std::optional<int> ask_priority(const std::string& title, const std::string& prompt, int, int,
                                    int) override
    {
        asked.push_back(title + "|" + prompt);
        return priority;
    }
    std::optional<std::filesystem::path> ask_fec_file(const std::string& title,
                                                      const std::filesystem::path& start_dir,
                                                      const std::string& filter) override
    {
        asked.push_back(title + "|" + start_dir.string() + "|" + filter);
        return fec_file;
    }
};

} // namespace commands_test
