/*
 * Checks the rules the desktop shell applies around the web page: the window settings, which
 * built-in commands a window may call, which addresses and permissions are allowed, and which
 * language the host speaks. The bridge tests cover both directions, decoding a message from the
 * page into a command call and encoding the reply as JSON. Most tests are tables of inputs with
 * the exact expected answer, since the page sees these texts as they are.
 */
#include <gtest/gtest.h>

#include "app_config.hpp"
#include "shell/builtin_commands.hpp"
#include "shell/command_bridge.hpp"
#include "shell/host_texts.hpp"
#include "shell/navigation_policy.hpp"
#include "shell/system_languages.hpp"
#include "shell/web_view_facilities.hpp"

namespace kv {
namespace {

TEST(Configuration, MainWindowAndGrants) {
  auto ctx = generated_context(embedded_asset_table());
  ASSERT_EQ(ctx.windows.size(), 1u);
  const auto& w = ctx.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Kestravale \xC2\xB7 Quantum-Safe Endpoint");
  // Counted in bytes: the title has 34 characters, but the middle dot takes two bytes in UTF-8.
  EXPECT_EQ(w.title.size(), 35u);
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1240, 820));
  EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(960, 640));
  EXPECT_TRUE(w.resizable);
  EXPECT_FALSE(w.centered);
  EXPECT_FALSE(w.devtools);
  EXPECT_EQ(ctx.config.product_name, "Kestravale");
  EXPECT_EQ(ctx.config.version, "1.2.0");
  // Packs the three numbers into one check: 1 * 100 + 2 * 10 + 0 = 120.
  EXPECT_EQ(ctx.package.version.major * 100 + ctx.package.version.minor * 10 + ctx.package.version.patch, 120);
  EXPECT_EQ(ctx.icon.size(), 4096u);
}

// Two refusals are kept apart: a known command without a grant is "not allowed by ACL", an unknown
// one is "not found". Grants belong to a window, so "other" is refused the same listen call that
// "main" may make.
TEST(BuiltinCommands, OnlyTheEventSubscriptionPairIsGrantedToMain) {
  auto ctx = generated_context(embedded_asset_table());
  struct Case {
    const char* window;
    const char* name;
    bool ok;
    std::string text;
  };
  const Case cases[] = {
      {"main", "plugin:event|listen", true, "7"},
      {"main", "plugin:event|unlisten", true, "null"},
      {"main", "plugin:event|emit", false, "Command plugin:event|emit not allowed by ACL"},
      {"main", "plugin:window|minimize", false, "Command plugin:window|minimize not allowed by ACL"},
      {"main", "plugin:path|resolve_directory", false, "Command plugin:path|resolve_directory not allowed by ACL"},
      {"other", "plugin:event|listen", false, "Command plugin:event|listen not allowed by ACL"},
      {"main", "plugin:window|no_such_command", false, "Command plugin:window|no_such_command not found"},
      {"main", "plugin:nonsense", false, "Command plugin:nonsense not found"},
  };
  for (const auto& c : cases) {
    // All cases send the same arguments; listen answers with the handler number it was given,
    // hence the text "7".
    auto reply = handle_builtin_command(ctx.permissions, c.window, c.name,
                                        ArgPayload{{{"event", "kv://lock-vault"}, {"handler", 7}}});
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(reply->ok, c.ok) << c.name;
    EXPECT_EQ(reply->text, c.text) << c.name;
  }
  // A command that is not built in gives an empty result instead of a "not found" reply, so the
  // caller can still look for it elsewhere.
  EXPECT_FALSE(handle_builtin_command(ctx.permissions, "main", "secure_store_get", ArgPayload{}));
  EXPECT_EQ(command_not_found("Vault_pin_set").text, "Command Vault_pin_set not found");
}

TEST(CommandBridge, ReplyEncoding) {
  // Compared as whole strings, so the order of the keys counts too: "ok" comes first.
  EXPECT_EQ(encode_bridge_reply(CommandReply::value(OrderedJson("x"))), R"({"ok":true,"value":"x"})");
  EXPECT_EQ(encode_bridge_reply(CommandReply::value(nullptr)), R"({"ok":true,"value":null})");
  EXPECT_EQ(encode_bridge_reply(CommandReply::error("PIN \"x\"")), R"({"ok":false,"error":"PIN \"x\""})");
  // A byte that is not UTF-8 becomes U+FFFD, so even a broken error text gives a valid JSON reply
  // instead of a failure while encoding.
  EXPECT_EQ(encode_bridge_reply(CommandReply::error("bad \xFF")), "{\"ok\":false,\"error\":\"bad \xEF\xBF\xBD\"}");
}

TEST(CommandBridge, MessageDecoding) {
  auto call = command_call_from_message(Json::parse(R"({"cmd":"secure_store_get","args":{"key":"k"},"bytes":false})"));
  ASSERT_TRUE(call);
  EXPECT_EQ(call.value().name, "secure_store_get");
  EXPECT_EQ(call.value().args.value, Json::parse(R"({"key":"k"})"));
  EXPECT_FALSE(call.value().args.is_bytes);
  EXPECT_TRUE(command_call_from_message(Json::parse(R"({"cmd":"x","args":null,"bytes":true})")).value().args.is_bytes);
  // Missing arguments count as an empty object, so commands need not tell the two apart.
  EXPECT_EQ(command_call_from_message(Json::parse(R"({"cmd":"x"})")).value().args.value, Json::object());
  // Only a JSON true marks the arguments as bytes; a string, a number or null counts as false and
  // does not make the call invalid.
  for (const char* odd : {R"({"cmd":"x","bytes":"yes"})", R"({"cmd":"x","bytes":1})", R"({"cmd":"x","bytes":null})"}) {
    auto decoded = command_call_from_message(Json::parse(odd));
    ASSERT_TRUE(decoded) << odd;
    EXPECT_FALSE(decoded.value().args.is_bytes) << odd;
  }
  // Not an object, no "cmd", or a "cmd" that is not a string: all give the same error.
  for (const char* bad : {R"([])", R"("cmd")", R"({})", R"({"cmd":5})", "null"}) {
    auto decoded = command_call_from_message(Json::parse(bad));
    ASSERT_FALSE(decoded) << bad;
    EXPECT_EQ(decoded.error(), "invalid command call: a command name is required");
  }
}

TEST(NavigationPolicy, OnlyTheAppOriginIsShown) {
  const std::pair<const char*, bool> cases[] = {
      {"kestravale://app/index.html", true},
      {"kestravale://app", true},
      {"kestravale://app/#x", true},
      {"kestravale://application/", false},
      {"kestravale://app.evil/", false},
      {"https://example.org/", false},
      {"http://localhost:1420/", false},
      {"file:///etc/passwd", false},
      {"about:blank", true},
      {"about:srcdoc", false},
      {"blob:kestravale://app/1234", true},
      {"blob:https://example.org/1234", false},
      {"data:text/html,hi", false},
  };
  for (const auto& [uri, allowed] : cases) EXPECT_EQ(is_allowed_navigation(uri), allowed) << uri;
  // A blank page may be navigated to, yet it does not count as a page of the app, so the two
  // checks cannot stand in for each other.
  EXPECT_FALSE(is_app_page("about:blank"));
}

TEST(SystemLanguages, LocaleNamesBecomeWebLanguages) {
  // The charset is cut off and the underscore becomes a hyphen, so "de_AT.UTF-8" and "de_AT" both
  // give "de-AT", which is kept once at its first place. "C" and "POSIX" name no language and are
  // dropped.
  EXPECT_EQ(web_languages_from_locales({"de_AT.UTF-8", "de_AT", "de.UTF-8", "de", "C"}),
            (std::vector<std::string>{"de-AT", "de"}));
  EXPECT_EQ(web_languages_from_locales({"sr_RS@latin", "C.UTF-8", "POSIX"}), (std::vector<std::string>{"sr-RS"}));
}

TEST(PermissionQueries, OnlyTheWakeLockOfOurOriginIsGranted) {
  EXPECT_TRUE(grants_permission_query("screen-wake-lock", "kestravale://app"));
  for (auto [permission, origin] :
       {std::pair{"screen-wake-lock", "https://example.org"}, std::pair{"screen-wake-lock", "kestravale://app.example"},
        std::pair{"microphone", "kestravale://app"}, std::pair{"camera", "kestravale://app"},
        std::pair{"notifications", "kestravale://app"}, std::pair{"geolocation", "kestravale://app"}}) {
    EXPECT_FALSE(grants_permission_query(permission, origin)) << permission << " " << origin;
  }
}

TEST(HostTexts, TheHostSpeaksThePagesLanguage) {
  EXPECT_STREQ(host_texts_for("en").save_title, "Save File");
  // The underscore marks the letter used as keyboard shortcut in GTK labels.
  EXPECT_STREQ(host_texts_for("en").save, "_Save");
  EXPECT_STREQ(host_texts_for("de").cancel, "_Abbrechen");
  EXPECT_STREQ(host_texts_for("it").save_title, "Salva file");
  // Any other code gets the page's fallback, Italian.
  for (const char* code : {"", "EN", "pt", "en-US"})
    EXPECT_STREQ(host_texts_for(code).save_title, "Salva file") << code;

  // The region is dropped here, "fr-CH" to "fr", because host_texts_for knows bare codes only:
  // above, "en-US" got Italian.
  HostLanguage language(host_language_from_locales({"fr-CH", "en"}));
  EXPECT_EQ(language.code(), "fr");
  language.set("zh");
  EXPECT_EQ(language.code(), "zh");
  language.set("klingon");
  EXPECT_EQ(language.code(), "zh") << "an unknown report is ignored";
  EXPECT_EQ(host_language_from_locales({"pt-BR", "en"}), "it") << "the page looks at the first language only";
  EXPECT_EQ(host_language_from_locales({}), "it");
}

}  // namespace
}  // namespace kv
