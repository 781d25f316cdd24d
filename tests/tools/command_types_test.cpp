/*
 * Checks the generator that turns a command catalogue into a TypeScript module. Small catalogues
 * built with entry() go through command_types_module(), and the tests search the returned text or
 * error for the expected pieces. The refresh test goes through a real file in a temporary folder,
 * where each step builds on the file the step before it left. The last test feeds in the program's
 * real catalogue, so a command the generator refuses fails here.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "command_types.h"

namespace quorvelle::tools {
namespace {

namespace fs = std::filesystem;
using commands::ArgType;
using commands::CallerRule;
using commands::CatalogueEntry;
using commands::Kind;

// The defaults give a command without arguments that any window may call and whose reply is not
// described. The kind is fixed because the generator does not read it.
CatalogueEntry entry(std::string name, std::vector<commands::CatalogueArg> args = {}, CallerRule rule = {},
                     std::string reply = {}) {
    return {std::move(name), Kind::Inline, std::move(args), std::move(rule), std::move(reply)};
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CommandTypes, WritesEachEntryWithItsArgumentsReplyAndCallers) {
    // Together the entries cover the four caller scopes, required and optional arguments, and both
    // layouts: relay and long_one would pass 120 characters on one line, so they are expected with
    // one argument a line.
    const std::vector<CatalogueEntry> catalogue = {
        entry("open_thing", {{"url", ArgType::Text, true}, {"silent", ArgType::Boolean, false}}, {}, "boolean"),
        entry("quit", {}, {CallerRule::Scope::Windows, {"main", "export"}, "no"}, "text?"),
        entry("place", {{"label", ArgType::Text, true}, {"width", ArgType::F64, true}},
              {CallerRule::Scope::LabelArgument, {"main"}, "no"}),
        entry("relay", {{"request", ArgType::Value, true}, {"ids", ArgType::TextList, true},
                        {"bindings", ArgType::TextObject, false}, {"record", ArgType::Record, false}},
              {CallerRule::Scope::NoteWindow, {}, "no"}),
        entry("long_one",
              {{"aaaaaaaaaaaaaaaaaaaa", ArgType::U64, true}, {"bbbbbbbbbbbbbbbbbbbb", ArgType::I64, true},
               {"cccccccccccccccccccc", ArgType::U32, false}, {"dddddddddddddddddddd", ArgType::U8, true}}),
    };
    auto text = command_types_module(catalogue);
    ASSERT_TRUE(text) << text.error();
    const std::string names = "export const NativeCommand = {\n"
                              "  open_thing: 'open_thing',\n"
                              "  quit: 'quit',\n"
                              "  place: 'place',\n"
                              "  relay: 'relay',\n"
                              "  long_one: 'long_one',\n"
                              "} as const\n";
    // Searched as one block, so a missing name, an extra one or another order fails.
    EXPECT_NE(text->find(names), std::string::npos) << *text;
    for (const char* line : {
             "  open_thing: { args: { url: string; silent?: boolean | null }; reply: boolean; callers: 'any' }\n",
             "  quit: { args: Record<string, never>; reply: string | null; callers: { windows: 'main' | 'export' } }\n",
             "  place: { args: { label: string; width: number }; reply: unknown; callers: { labelArgument: 'main' } }\n",
             "  relay: {\n    args: {\n      request: unknown\n      ids: readonly string[]\n"
             "      bindings?: Readonly<Record<string, string>> | null\n      record?: unknown\n    }\n"
             "    reply: unknown\n    callers: 'note-window'\n  }\n",
             "  long_one: {\n    args: {\n      aaaaaaaaaaaaaaaaaaaa: number\n      bbbbbbbbbbbbbbbbbbbb: number\n"
             "      cccccccccccccccccccc?: number | null\n      dddddddddddddddddddd: number\n    }\n",
         })
        EXPECT_NE(text->find(line), std::string::npos) << line << "\nnot in\n" << *text;
    // The table keeps the catalogue's order.
    EXPECT_LT(text->find("  open_thing: {"), text->find("  quit: {"));
    // Each search includes the opening brace, which only the table has; the names block has a
    // quote there.
    EXPECT_LT(text->find("  relay: {"), text->find("  long_one: {"));
}

TEST(CommandTypes, RefusesAnEntryItCannotExpressNamingIt) {
    struct Case {
        const char* what;
        std::vector<CatalogueEntry> catalogue;
        const char* error;
    };
    // Each catalogue breaks one rule. The type 99 matches no enumerator and so falls out of the
    // generator's switch, and "nothing?" would mean null or null. The error is only a part of the
    // message, but it includes the command's name, so that a failed build points at the entry.
    const std::vector<Case> cases = {
        {"unknown reply word", {entry("good"), entry("bad_reply", {}, {}, "strin")}, "bad_reply: reply type \"strin\""},
        {"or-null of nothing", {entry("bad_reply", {}, {}, "nothing?")}, "bad_reply: reply type \"nothing?\""},
        {"argument type outside the list",
         {entry("bad_arg", {{"value", static_cast<ArgType>(99), true}})},
         "bad_arg: argument value has a type"},
        {"key that is no identifier", {entry("bad_key", {{"rail-left", ArgType::F64, true}})}, "bad_key: argument \"rail-left\""},
        {"key twice", {entry("twice", {{"id", ArgType::Text, true}, {"id", ArgType::U64, false}})}, "twice: argument id is listed twice"},
        {"name twice", {entry("same"), entry("same")}, "same is in the catalogue twice"},
        {"name of another form", {entry("Open-Thing")}, "\"Open-Thing\" is not a command name"},
        {"window rule without windows", {entry("nobody", {}, {CallerRule::Scope::Windows, {}, "no"})}, "nobody: its caller rule"},
        {"label with a quote", {entry("quoted", {}, {CallerRule::Scope::Windows, {"ma'in"}, "no"})}, "quoted: caller window"},
    };
    for (const Case& c : cases) {
        auto text = command_types_module(c.catalogue);
        ASSERT_FALSE(text) << c.what;
        EXPECT_NE(text.error().find(c.error), std::string::npos) << c.what << ": " << text.error();
    }
}

TEST(CommandTypes, RefreshWritesOnlyAChangedModuleAndNeverAPartOne) {
    // The process id keeps test programs that run at the same time apart, and remove_all clears
    // what an earlier run with the same id may have left.
    const fs::path folder = fs::temp_directory_path() / ("command-types-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path module = folder / "commands.generated.ts";

    // No file exists yet, so the refresh has to write one and return true.
    auto wrote = refresh_command_types({entry("first")}, module);
    ASSERT_TRUE(wrote) << wrote.error();
    EXPECT_TRUE(*wrote);
    const std::string first = read_text(module);
    EXPECT_EQ(first, *command_types_module({entry("first")}));
    // Taken after the first write; an equal time after the second call shows that the file was not
    // written again.
    const auto stamp = fs::last_write_time(module);

    auto again = refresh_command_types({entry("first")}, module);
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
    EXPECT_EQ(fs::last_write_time(module), stamp);

    // The first entry is good and the second is not. The old file must stay whole, which holds
    // because the text is built completely before the file is touched.
    auto bad = refresh_command_types({entry("first"), entry("second", {}, {}, "strin")}, module);
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("second"), std::string::npos);
    EXPECT_EQ(read_text(module), first);
    // One entry in the folder means the module alone: no temporary file stayed behind from any of
    // the three calls.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    fs::remove_all(folder);
}

// Stops with the generator's own message, which names the entry, when the real catalogue holds
// something it cannot express.
TEST(CommandTypes, ExpressesTheWholeCatalogue) {
    auto text = command_types_module(commands::command_catalogue());
    ASSERT_TRUE(text) << text.error();
    for (const CatalogueEntry& e : commands::command_catalogue())
        EXPECT_NE(text->find("  " + e.name + ": '" + e.name + "',\n"), std::string::npos) << e.name;
}

}  // namespace
}  // namespace quorvelle::tools
