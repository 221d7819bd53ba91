/*
 * Checks the sentence shown when an export is refused. Reasons about a path put that path into a
 * translated template, while Reason::System carries a ready message that is returned unchanged
 * whatever the language.
 */
#include "shell/export_refusal_text.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>

namespace kv {
namespace {

using Reason = ExportRefusal::Reason;

TEST(ExportRefusalText, EveryRefusalNamesItsPathInEveryLanguage) {
  for (const char* language : {"it", "en", "de", "fr", "es", "zh"}) {
    const HostTexts& texts = host_texts_for(language);
    // System is left out because its second field is a message, not a path.
    for (Reason reason : {Reason::LinkOfOtherUser, Reason::FileOfOtherUser, Reason::Folder, Reason::CannotWriteIn,
                          Reason::UnusableName}) {
      const std::string said = export_refusal_text({reason, "/home/anna/Documenti"}, texts);
      EXPECT_NE(said.find("/home/anna/Documenti"), std::string::npos) << language << " " << static_cast<int>(reason);
      // A leftover {} would mean that the template's placeholder was never filled.
      EXPECT_EQ(said.find("{}"), std::string::npos) << language;
    }
  }
}

TEST(ExportRefusalText, SpeaksTheAppsLanguageAndPassesTheSystemsTextAsItIs) {
  EXPECT_EQ(export_refusal_text({Reason::CannotWriteIn, "/srv/archivio"}, host_texts_for("en")),
            "Cannot write in /srv/archivio.");
  EXPECT_EQ(export_refusal_text({Reason::CannotWriteIn, "/srv/archivio"}, host_texts_for("it")),
            "Impossibile scrivere in /srv/archivio.");
  EXPECT_EQ(export_refusal_text({Reason::System, "No space left on device"}, host_texts_for("de")),
            "No space left on device");
}

TEST(ExportRefusalText, APathThatIsNotTextIsShownAsText) {
  // The bytes ff and fe never occur in UTF-8. The result must be valid text and still keep the
  // readable start of the path.
  const std::string said = export_refusal_text({Reason::UnusableName, "/tmp/archivio-\xff\xfe"}, host_texts_for("en"));
  EXPECT_TRUE(g_utf8_validate(said.c_str(), -1, nullptr));
  EXPECT_NE(said.find("/tmp/archivio-"), std::string::npos);
}

}  // namespace
}  // namespace kv
