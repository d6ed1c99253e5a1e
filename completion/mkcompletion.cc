// Writes the bash completion of the tools' one word, from the catalogue of settings.
//
// Usage: mkcompletion FILE. Each kind of tool offers its own words for the first word, in upper
// case or, where the typed part begins with a small letter, in lower case; "-" offers --help and
// --version. Every tool is completed under its name and under the name in lower case; SWSHOW,
// which has no catalogue row, offers the names of the tools that have one.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/show/show.h"
#include "tools/switch/catalogue.h"

namespace {

// One kind of tool: the shell function that completes it, the words it offers in upper and in
// lower case (empty: the same words), whether bash shows them in the order given rather than
// sorted as text, and the tools of that kind.
struct CompletionKind {
  std::string function;
  std::string upperWords;
  std::string lowerWords;
  bool keepOrder;
  std::vector<std::string> tools;
};

std::vector<CompletionKind> Kinds() {
  CompletionKind switches{"_swtools_switch", "ON OFF", "on off", false, {}};
  // The common modem and serial speeds, lowest first, that the 16-bit field stores as typed.
  CompletionKind speeds{"_swtools_speed", "300 1200 2400 4800 9600 14400 19200 28800 33600 38400 57600", "", true, {}};
  CompletionKind show{"_swtools_show", "", "", false, {std::string(kShowToolName)}};
  for (const SwitchSpec& spec : kSwitchSpecs) {
    (spec.format == SettingFormat::kSpeed ? speeds : switches).tools.emplace_back(spec.name);
    show.upperWords += (show.upperWords.empty() ? "" : " ") + std::string(spec.name);
  }
  show.lowerWords = LowerCaseName(show.upperWords);
  return {switches, speeds, show};
}

std::string Script() {
  std::string script =
      "# Bash completion of the Spitfire board setting tools' word.\n"
      "# Written by completion/mkcompletion from the catalogue of settings; change that, not this.\n"
      "\n"
      "# Offers $1 (or $2, where the word typed so far begins with a small letter) for the first word.\n"
      "_swtools_offer()\n"
      "{\n"
      "    local current=${COMP_WORDS[COMP_CWORD]} words=$1\n"
      "    COMPREPLY=()\n"
      "    [ \"$COMP_CWORD\" -eq 1 ] || return 0\n"
      "    case $current in\n"
      "        -*) words='--help --version' ;;\n"
      "        [a-z]*) [ -n \"$2\" ] && words=$2 ;;\n"
      "    esac\n"
      "    COMPREPLY=($(compgen -W \"$words\" -- \"$current\"))\n"
      "}\n";
  for (const CompletionKind& kind : Kinds()) {
    script += "\n" + kind.function + "()\n{\n    _swtools_offer '" + kind.upperWords + "' '" + kind.lowerWords +
              "'\n}\ncomplete " + (kind.keepOrder ? "-o nosort " : "") + "-F " + kind.function;
    for (const std::string& tool : kind.tools) script += " " + tool + " " + LowerCaseName(tool);
    script += "\n";
  }
  return script;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkcompletion FILE\n");
    return 2;
  }
  if (std::ofstream(argv[1], std::ios::binary) << Script()) return 0;
  std::fprintf(stderr, "mkcompletion: cannot write %s\n", argv[1]);
  return 1;
}
