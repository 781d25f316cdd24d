#include "app/url_schemes.h"

#include <gtest/gtest.h>

#include <ostream>

#include "app_test_support.h"

namespace quorvelle::app {
namespace {

struct MappingCase {
    const char* url;
    const char* expected;  // empty: left untouched
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MappingCase; failures then show the URL instead of raw bytes.
void PrintTo(const MappingCase& c, std::ostream* out) {
    *out << c.url;
}

class LocalhostMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(LocalhostMapping, RedirectsOnlyTheNotesSchemes) {
    const auto mapped = map_localhost_url(QUrl(QString::fromUtf8(GetParam().url)), localhost_schemes());
    if (*GetParam().expected == '\0') {
        // The streamed message is evaluated only when the check fails, which is when mapped holds
        // a value, so the dereference is valid.
        EXPECT_FALSE(mapped.has_value()) << mapped->toString().toStdString();
    } else {
        // ASSERT leaves the test here, before the next line dereferences an empty result.
        ASSERT_TRUE(mapped.has_value());
        // Fully encoded because the default form would decode %E4%BD%A0 into a character and no
        // longer match the table.
        EXPECT_EQ(mapped->toString(QUrl::FullyEncoded).toStdString(), GetParam().expected);
    }
}

// Path, query and fragment are carried over unchanged. A refused URL has another scheme, a port, a
// user name, a label before or after the host, or a host outside the notes schemes; the last case
// has the name only in its path.
INSTANTIATE_TEST_SUITE_P(
    Addresses, LocalhostMapping,
    ::testing::Values(
        MappingCase{"http://note-image.localhost/a/b?c", "note-image://localhost/a/b?c"},
        MappingCase{"http://note-export-image.localhost/x.png", "note-export-image://localhost/x.png"},
        MappingCase{"http://note-image.localhost/%E4%BD%A0?q=1#f", "note-image://localhost/%E4%BD%A0?q=1#f"},
        MappingCase{"http://ipc.localhost/cmd", ""}, MappingCase{"http://quorvelle.localhost/index.html", ""},
        MappingCase{"https://note-image.localhost/a", ""},
        MappingCase{"http://note-image.localhost:8080/a", ""},
        MappingCase{"http://note-image.localhost.evil.example/a", ""},
        MappingCase{"http://evil.note-image.localhost/a", ""},
        MappingCase{"http://user@note-image.localhost/a", ""},
        MappingCase{"http://example.com/note-image.localhost", ""}),
    [](const auto& info) { return testing::case_name(info.index, info.param.url); });

// The http form counts only without a port, and https does not count; the app's own pages are not
// notes requests either.
TEST(NotesSchemeRequests, EitherFormOfEitherSchemeGetsTheWindowLabel) {
    for (const char* url : {"note-image://localhost/abc", "note-export-image://localhost/abc",
                            "http://note-image.localhost/abc", "http://note-export-image.localhost/abc?x"})
        EXPECT_TRUE(is_notes_scheme_request(QUrl(QString::fromUtf8(url)))) << url;
    for (const char* url : {"quorvelle://localhost/index.html", "http://example.com/note-image", "https://note-image.localhost/a",
                            "http://note-image.localhost:81/a"})
        EXPECT_FALSE(is_notes_scheme_request(QUrl(QString::fromUtf8(url)))) << url;
}

struct OriginCase {
    const char* url;
    bool own;
};

// OriginCase needs an overload of its own for the same readable failure output.
void PrintTo(const OriginCase& c, std::ostream* out) {
    *out << c.url;
}

class OwnOrigin : public ::testing::TestWithParam<OriginCase> {};

TEST_P(OwnOrigin, IsTheAppSchemeOnLocalhostOnly) {
    EXPECT_EQ(is_own_origin(QUrl(QString::fromUtf8(GetParam().url))), GetParam().own) << GetParam().url;
}

// QUrl lowers the case of scheme and host while parsing, so the upper-case address is accepted. A
// port, a user name, another host or another scheme makes the origin foreign, and so does an empty
// URL.
INSTANTIATE_TEST_SUITE_P(
    Addresses, OwnOrigin,
    ::testing::Values(OriginCase{"quorvelle://localhost/", true},
                      OriginCase{"quorvelle://localhost/index.html?note-window=1&noteId=a", true},
                      OriginCase{"QUORVELLE://LOCALHOST/index.html", true},
                      OriginCase{"quorvelle://localhost:81/", false}, OriginCase{"quorvelle://other/", false},
                      OriginCase{"quorvelle://user@localhost/", false},
                      OriginCase{"http://localhost/", false},
                      OriginCase{"http://quorvelle.localhost/", false},
                      OriginCase{"note-image://localhost/", false}, OriginCase{"about:blank", false},
                      OriginCase{"", false}),
    [](const auto& info) { return testing::case_name(info.index, info.param.url); });

// A leading slash is optional: "index.html" and "/index.html" both end up with one slash after
// localhost, and the query stays a query.
TEST(AppUrl, PutsThePageUnderTheOwnOrigin) {
    EXPECT_EQ(app_url("index.html").toString().toStdString(), "quorvelle://localhost/index.html");
    EXPECT_EQ(app_url("/index.html?note-window=1&noteId=n1").toString().toStdString(),
              "quorvelle://localhost/index.html?note-window=1&noteId=n1");
    EXPECT_TRUE(is_own_origin(app_url("index.html?settings=1&page=a&attempt=2")));
}

}  // namespace
}  // namespace quorvelle::app
