/*
 * Turns a refusal into one sentence for the user: the reason picks a template in the chosen
 * language, and the path is put into it. A System refusal skips the templates, since its subject
 * is already the text to show.
 */
#include "shell/export_refusal_text.hpp"

#include <glib.h>

#include "common/gobject_ptr.hpp"

namespace kv {
namespace {

std::string with_path(std::string sentence, const std::string& path) {
  GCharPtr shown(g_filename_display_name(path.c_str()));
  // Searched once, before the path goes in, so a path that itself contains "{}" is left as it is.
  const auto at = sentence.find("{}");
  if (at != std::string::npos) sentence.replace(at, 2, shown.get());
  return sentence;
}

}  // namespace

std::string export_refusal_text(const ExportRefusal& refusal, const HostTexts& texts) {
  using Reason = ExportRefusal::Reason;
  switch (refusal.reason) {
    case Reason::System:
      return refusal.subject;
    case Reason::LinkOfOtherUser:
      return with_path(texts.export_link_of_other_user, refusal.subject);
    case Reason::FileOfOtherUser:
      return with_path(texts.export_file_of_other_user, refusal.subject);
    case Reason::Folder:
      return with_path(texts.export_is_folder, refusal.subject);
    case Reason::CannotWriteIn:
      return with_path(texts.export_cannot_write_in, refusal.subject);
    case Reason::UnusableName:
      return with_path(texts.export_unusable_name, refusal.subject);
  }
  return refusal.subject;
}

}  // namespace kv
