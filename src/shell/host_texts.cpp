#include "shell/host_texts.hpp"

#include <array>
#include <cctype>
#include <utility>

namespace kv {
namespace {

constexpr HostTexts kItalian{"Salva file", "_Annulla", "_Salva",          "_OK", "_Chiudi", "Informazioni su ",
                             "_Copia",     "_Incolla", "Seleziona _tutto"};

constexpr std::array<std::pair<std::string_view, HostTexts>, 6> kTables{{
    {"it", kItalian},
    {"en", {"Save File", "_Cancel", "_Save", "_OK", "_Close", "About ", "_Copy", "_Paste", "Select _All"}},
    {"de",
     {"Datei speichern", "_Abbrechen", "_Speichern", "_OK", "_Schließen", "Über ", "_Kopieren", "_Einfügen",
      "_Alles auswählen"}},
    {"fr",
     {"Enregistrer le fichier", "_Annuler", "_Enregistrer", "_OK", "_Fermer", "À propos de ", "_Copier", "C_oller",
      "_Tout sélectionner"}},
    {"es",
     {"Guardar archivo", "_Cancelar", "_Guardar", "_Aceptar", "_Cerrar", "Acerca de ", "_Copiar", "_Pegar",
      "Seleccionar _todo"}},
    {"zh", {"保存文件", "取消(_C)", "保存(_S)", "确定(_O)", "关闭(_C)", "关于 ", "复制(_C)", "粘贴(_P)", "全选(_A)"}},
}};

const HostTexts* table_of(std::string_view code) {
  for (const auto& [name, texts] : kTables) {
    if (name == code) return &texts;
  }
  return nullptr;
}

}  // namespace

const HostTexts& host_texts_for(std::string_view language) {
  const HostTexts* texts = table_of(language);
  return texts ? *texts : kItalian;
}

std::string host_language_from_locales(const std::vector<std::string>& web_languages) {
  if (web_languages.empty()) return "it";
  std::string code = web_languages.front().substr(0, 2);
  for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return table_of(code) ? code : "it";
}

void HostLanguage::set(std::string_view code) {
  if (table_of(code)) code_ = std::string(code);
}

}  // namespace kv
