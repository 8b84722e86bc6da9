#include "fixture.h"
#include "support/thrown.h"

#include <gtest/gtest.h>

namespace {

using operations_test::OperationsFixture;
using operations_test::write_file;
using platform::CallKind;

std::vector<std::string> urls(const platform::RecordingPlatform& platform, CallKind kind)
{
    std::vector<std::string> found;
    for (const auto& call : platform.calls_of(kind)) {
        found.push_back(call.arguments.at(0));
    }
    return found;
}

class Websites : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture.write_catalogue("websites.json", core::Json::parse(R"({
          "weather": "meteofrance.com",
          "Weather": "https://upper.example",
          "secure": "https://www.impots.gouv.fr",
          "odd scheme": "git+ssh://host/repo",
          "mailto": "mailto:office@example.fr",
          "record": {"url": "", "link": "https://link.example", "href": "https://href.example"},
          "href only": {"href": "href.example"},
          "no address": {"label": "nothing"},
          "empty": "",
          "null": null,
          "number": 5,
          "dash": "--user-data-dir=/tmp/x"
        })"));
    }
    OperationsFixture fixture;
};

TEST_F(Websites, OpensTheAddressOfTheTrimmedLowerCaseKey)
{
    auto& ops = fixture.make();
    struct Case {
        const char* typed;
        const char* address;
    };
    for (const Case& c :
         {Case{"  Weather ", "https://meteofrance.com"},
          Case{"secure", "https://www.impots.gouv.fr"}, Case{"ODD SCHEME", "git+ssh://host/repo"},
          Case{"mailto", "https://mailto:office@example.fr"},
          Case{"record", "https://link.example"}, Case{"href only", "https://href.example"}}) {
        EXPECT_EQ(ops.open_website(c.typed),
                  std::string("SUCCESS[website.opened name=") + c.typed + "][(" + c.address + ")]");
    }
    EXPECT_EQ(urls(fixture.platform, CallKind::OpenUrl),
              (std::vector<std::string>{"https://meteofrance.com", "https://www.impots.gouv.fr",
                                        "git+ssh://host/repo", "https://mailto:office@example.fr",
                                        "https://link.example", "https://href.example"}));
}

TEST_F(Websites, EntriesWithoutAnAddressHaveNoMapping)
{
    auto& ops = fixture.make();
    for (const char* typed : {"No Address", "empty", "null", "number", "unknown"}) {
        EXPECT_EQ(ops.open_website(typed),
                  std::string("ERROR[website.no_mapping name=") + typed + "]");
    }
    EXPECT_EQ(ops.open_website("   "), "ERROR[website.provide_valid]");
    EXPECT_TRUE(fixture.platform.calls().empty());
}

TEST_F(Websites, ReadsTheCatalogueAtEveryCall)
{
    auto& ops = fixture.make();
    write_file(fixture.json_dir() / "websites.json", R"({"fresh": "fresh.example"})");
    EXPECT_EQ(ops.open_website("fresh"),
              "SUCCESS[website.opened name=fresh][(https://fresh.example)]");
    EXPECT_THROW(ops.open_website_edge("fresh"), operations::UnknownWebsiteKey);

    write_file(fixture.json_dir() / "websites.json", "{");
    EXPECT_EQ(ops.open_website("fresh").rfind("ERROR[website.error_loading error=", 0), 0u);
}

TEST_F(Websites, BrowserFailureBecomesTheOpeningErrorReply)
{
    auto& ops = fixture.make();
    fixture.platform.set_result(CallKind::OpenUrl,
                                platform::ActionResult::failure("no browser found"));
    EXPECT_EQ(ops.open_website("Secure"),
              "ERROR[website.error_opening name=Secure error=no browser found]");
}

TEST_F(Websites, AlternateBrowserUsesTheKeyAsPassedAndTheStoredAddress)
{
    auto& ops = fixture.make();
    EXPECT_EQ(ops.open_website_edge("Weather"),
              "SUCCESS[website.opened name=Weather][(https://upper.example)]");
    EXPECT_EQ(ops.open_website_edge("weather"),
              "SUCCESS[website.opened name=weather][(meteofrance.com)]");
    EXPECT_EQ(urls(fixture.platform, CallKind::OpenUrlInAlternateBrowser),
              (std::vector<std::string>{"https://upper.example", "meteofrance.com"}));
    EXPECT_EQ(
        ka_test::thrown<operations::UnknownWebsiteKey>([&] { ops.open_website_edge("WEATHER"); }),
        "Unknown website key: WEATHER");
}

TEST_F(Websites, AlternateBrowserFailuresAreReplies)
{
    auto& ops = fixture.make();
    EXPECT_EQ(ops.open_website_edge("dash"),
              "ERROR[website.error_opening name=dash error=an address may not begin with '-']");
    EXPECT_TRUE(fixture.platform.calls().empty());

    fixture.platform.set_result(CallKind::OpenUrlInAlternateBrowser,
                                platform::ActionResult::failure("no alternate browser found"));
    EXPECT_EQ(ops.open_website_edge("secure"),
              "ERROR[website.error_opening name=secure error=no alternate browser found]");
}

TEST_F(Websites, MailOpensTheComposer)
{
    auto& ops = fixture.make();
    EXPECT_EQ(ops.open_mail(), "SUCCESS[opened a new mail][(Outlook)]");
    EXPECT_EQ(fixture.platform.calls_of(CallKind::ComposeMail).size(), 1u);
    fixture.platform.set_result(CallKind::ComposeMail,
                                platform::ActionResult::failure("no mail client found"));
    EXPECT_EQ(ops.open_mail(), "ERROR[Error opening the mail: no mail client found]");
}

} // namespace
